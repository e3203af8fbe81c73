#include "kazura/index_summary.h"

#include <array>
#include <cstdio>

#include "kazura/song.h"
#include "kazura/text.h"
#include "kazura/totals.h"

namespace kazura {
namespace {

std::string names_text(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text.append(text.empty() ? "" : ", ").append(shown_host_text(name));
    }
    return text;
}

std::string reasons_text(const std::vector<NamedReason>& names) {
    std::string text;
    for (const NamedReason& named : names) {
        text.append(text.empty() ? "" : ", ").append(shown_host_text(named.name));
        text.append(" (").append(named.reason).append(")");
    }
    return text;
}

}  // namespace

std::string summary_line(const DirectoryResult& result) {
    using Outcome = DirectoryResult::Outcome;
    std::string line = shown_host_text(result.path) + ": ";
    const std::string records =
        result.records == 0
            ? "no songs, the placeholder records"
            : count_of(static_cast<std::size_t>(result.records), "record", "records");
    switch (result.outcome) {
        case Outcome::Written:
            line.append(records).append(" written");
            break;
        case Outcome::Unchanged:
            line.append("unchanged, ").append(records);
            break;
        case Outcome::WouldWrite:
            line.append("would write ").append(records);
            break;
        case Outcome::LeftAlone:
            line.append("no songs, left alone");
            break;
        case Outcome::Refused:
        case Outcome::Failed:
            line.append(result.failure);
            break;
    }
    if (!result.left_out.empty()) {
        line.append("; ")
            .append(count_of(result.left_out.size(), "song", "songs"))
            .append(" left out past the 800th: ")
            .append(names_text(result.left_out));
    }
    if (!result.passed_over.empty()) {
        line.append("; ")
            .append(count_of(result.passed_over.size(), "name", "names"))
            .append(" passed over: ")
            .append(reasons_text(result.passed_over));
    }
    if (!result.unrecognised.empty()) {
        line.append("; ")
            .append(std::to_string(result.unrecognised.size()))
            .append(" unrecognised: ")
            .append(names_text(result.unrecognised));
    }
    if (!result.not_opened.empty()) {
        line.append("; ")
            .append(std::to_string(result.not_opened.size()))
            .append(" could not be opened: ")
            .append(reasons_text(result.not_opened));
    }
    if (!result.directory_error.empty()) {
        line.append("; the index's directory line is empty, as the path cannot be read (")
            .append(result.directory_error)
            .append(")");
    }
    return line;
}

nlohmann::json names_json(const std::vector<std::string>& names) {
    nlohmann::json list = nlohmann::json::array();
    for (const std::string& name : names) {
        nlohmann::json entry = nlohmann::json::object();
        put_host_text(entry, "name", name);
        list.push_back(std::move(entry));
    }
    return list;
}

nlohmann::json reasons_json(const std::vector<NamedReason>& names) {
    nlohmann::json list = nlohmann::json::array();
    for (const NamedReason& named : names) {
        nlohmann::json entry = nlohmann::json::object();
        put_host_text(entry, "name", named.name);
        entry["reason"] = named.reason;
        list.push_back(std::move(entry));
    }
    return list;
}

nlohmann::json summary_json(const DirectoryResult& result) {
    using Outcome = DirectoryResult::Outcome;
    nlohmann::json object = nlohmann::json::object();
    put_host_text(object, "directory", result.path);
    const char* outcome = "failed";
    switch (result.outcome) {
        case Outcome::Written:
            outcome = "written";
            break;
        case Outcome::Unchanged:
            outcome = "unchanged";
            break;
        case Outcome::WouldWrite:
            outcome = "would_write";
            break;
        case Outcome::LeftAlone:
            outcome = "left_alone";
            break;
        case Outcome::Refused:
            outcome = "refused";
            break;
        case Outcome::Failed:
            break;
    }
    object["outcome"] = outcome;
    if (!result.failure.empty()) {
        object["error"] = result.failure;
    }
    object["records"] = result.records;
    object["songs"] = result.songs;
    object["left_out"] = names_json(result.left_out);
    object["passed_over"] = reasons_json(result.passed_over);
    object["unrecognised"] = names_json(result.unrecognised);
    object["not_opened"] = reasons_json(result.not_opened);
    if (result.archive_songs >= 0) {
        object["archive_songs"] = result.archive_songs;
    }
    if (!result.directory_error.empty()) {
        object["directory_error"] = result.directory_error;
    }
    return object;
}

bool has_notes(const DirectoryResult& result) {
    return result.left_out.size() + result.passed_over.size() + result.unrecognised.size() +
               result.not_opened.size() >
           0;
}

std::string progress_text(const WalkProgress& progress, std::size_t songs,
                          std::chrono::steady_clock::duration elapsed) {
    const auto tenths =
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / 100;
    std::array<char, 128> text{};
    std::snprintf(text.data(), text.size(),
                  "kazura index: %zu of %zu%s directories, %zu songs, %lld.%lld s",
                  progress.delivered, progress.found, progress.walk_over ? "" : "+", songs,
                  static_cast<long long>(tenths / 10), static_cast<long long>(tenths % 10));
    return text.data();
}

void add_to_totals(const DirectoryResult& result, IndexTotals& totals) {
    using Outcome = DirectoryResult::Outcome;
    ++totals.totals.folders;
    totals.totals.songs += static_cast<std::size_t>(result.songs);
    totals.totals.problems +=
        result.left_out.size() + result.unrecognised.size() + result.not_opened.size() +
        (result.outcome == Outcome::Failed || result.outcome == Outcome::Refused ? 1 : 0);
    switch (result.outcome) {
        case Outcome::Written:
            ++totals.written;
            break;
        case Outcome::Unchanged:
            ++totals.unchanged;
            break;
        case Outcome::WouldWrite:
            ++totals.would_write;
            break;
        case Outcome::LeftAlone:
            ++totals.left_alone;
            break;
        case Outcome::Refused:
        case Outcome::Failed:
            break;
    }
}

std::string totals_line(const IndexTotals& totals, bool dry_run) {
    Totals shown = totals.totals;
    if (dry_run) {
        shown.done.push_back(count_of(totals.would_write, "index", "indexes") +
                             " would be written");
    } else {
        shown.done.push_back(count_of(totals.written, "index", "indexes") + " written");
    }
    if (totals.unchanged > 0) {
        shown.done.push_back(std::to_string(totals.unchanged) + " unchanged");
    }
    if (totals.left_alone > 0) {
        shown.done.push_back(count_of(totals.left_alone, "folder", "folders") +
                             " without songs left alone");
    }
    return totals_text(shown);
}

}  // namespace kazura
