// kazura find: the songs whose texts, names or folders hold the query,
// folded as the catalogue page folds its search, so that the shell finds
// what the page finds.
#include "kazura/commands.h"
#include "kazura/fold.h"
#include "kazura/song.h"
#include "kazura/song_fields.h"
#include "kazura/song_tree.h"
#include "kazura/text.h"

namespace kazura {
namespace {

// The fields searched, in the order a match is told by: the title first.
constexpr SongField searched[] = {
    SongField::Title,      SongField::DataTitle, SongField::MetaText01, SongField::MetaText03,
    SongField::MetaText06, SongField::Memo,      SongField::NoteTitle,  SongField::Name,
};

std::string trimmed(const std::string& text) {
    std::string out(without_trailing_blanks(text));
    // The ideographic space pads a memo line too.
    while (out.size() >= 3 && out.compare(out.size() - 3, 3, "\xE3\x80\x80") == 0) {
        out.resize(out.size() - 3);
        out = std::string(without_trailing_blanks(out));
    }
    return out;
}

// What a match in `field` shows: the memo's line that holds it, or all of
// the memo when the query runs on from one line into the next.
std::string matched_text(const nlohmann::json& song, SongField field, const std::string& query) {
    if (field != SongField::Memo) {
        return trimmed(field_text(song, field_row(field)));
    }
    std::string all;
    for (const nlohmann::json& line : song[field_key(SongField::Memo)]) {
        std::string text = trimmed(line.get<std::string>());
        if (fold_text(text).find(query) != std::string::npos) {
            return text;
        }
        if (!text.empty()) {
            all.append(all.empty() ? "" : " / ").append(text);
        }
    }
    return all;
}

// The field the query is found in first, or false for none. A memo is
// searched as one text, as a word may run on from one line into the next.
bool find_match(const nlohmann::json& song, const std::string& below, const std::string& query,
                SongField& field, bool& in_folder) {
    for (const SongField candidate : searched) {
        std::string text = field_text(song, field_row(candidate));
        if (candidate == SongField::Memo) {
            std::erase(text, '\n');
        }
        if (fold_text(text).find(query) != std::string::npos) {
            field = candidate;
            in_folder = false;
            return true;
        }
    }
    in_folder = fold_text(shown_host_text(below)).find(query) != std::string::npos;
    return in_folder;
}

}  // namespace

int run_find(const FindOptions& options, Output& output) {
    const std::string query = fold_text(options.query);
    Totals totals;
    std::size_t found = 0;
    const auto match = [&](const SongFacts& song, const std::string& below) {
        // Counted among the problems, not told one by one: a collection
        // holds many a file named like a song that is none.
        if (!song.error.empty()) {
            return;
        }
        const nlohmann::json object = song_json(song);
        SongField field = SongField::Title;
        bool in_folder = false;
        if (!find_match(object, below, query, field, in_folder)) {
            return;
        }
        ++found;
        if (options.json) {
            output.json_line(object);
            return;
        }
        std::string line = shown_host_text(song.path) + ": " +
                           trimmed(field_text(object, field_row(SongField::Title)));
        if (in_folder) {
            line.append(" (folder: ").append(shown_host_text(below)).append(")");
        } else if (field != SongField::Title) {
            line.append(" (").append(field_row(field).title).append(": ");
            line.append(matched_text(object, field, query)).append(")");
        }
        output.line(line);
    };
    (void)for_each_song(options.directories, options.recursive, output, totals, match);
    if (!options.quiet) {
        totals.done.push_back(std::to_string(found) + " found");
        output.error("", totals_text(totals));
    }
    return found > 0 ? status_done : status_failed;
}

}  // namespace kazura
