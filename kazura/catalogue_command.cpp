// kazura catalogue: one HTML page of every song in the directories asked
// for, each song read as kazura show reads it, through one DOS view per
// directory. Nothing is written but the page.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "host/directory_listing.h"
#include "host/dos/fixed_text.h"
#include "host/dos/host_dos_files.h"
#include "host/file_system.h"
#include "index_builder/state.h"
#include "kazura/archive.h"
#include "kazura/archive_songs.h"
#include "kazura/catalogue/catalogue_page.h"
#include "kazura/commands.h"
#include "kazura/directory_walk.h"
#include "kazura/output_file.h"
#include "kazura/song.h"
#include "kazura/text.h"
#include "kazura/totals.h"

namespace kazura {
namespace {

std::string date_text(std::uint16_t date_word) {
    std::array<char, 11> text{};
    std::snprintf(text.data(), text.size(), "%04u/%02u/%02u", 1980U + (date_word >> 9U),
                  (date_word >> 5U) & 0x0FU, date_word & 0x1FU);
    return text.data();
}

// An archive that holds no song keeps a row of its own, which says so.
nlohmann::json archive_row(const std::string& path, const std::string& name,
                           const host::fs::Status& status) {
    nlohmann::json row = nlohmann::json::object();
    put_host_text(row, "path", path);
    put_host_text(row, "name", name);
    put_host_text(row, "archive", path);
    row["kind_name"] = upper_extension(name);
    row["title"] = "no song inside";
    row["size"] = status.size;
    row["date"] = date_text(status.date_word);
    return row;
}

// The rows one worker makes of one directory, ready for the page, which
// takes them in the order the walk found the directories.
struct DirectoryRows {
    const catalogue::CataloguePage* page = nullptr;
    std::vector<catalogue::CataloguePage::PreparedRow> rows;
    std::size_t songs = 0;
    std::size_t problems = 0;

    void add(const nlohmann::json& row) { rows.push_back(page->prepare(row)); }
    void add(DirectoryRows&& more) {
        rows.insert(rows.end(), std::make_move_iterator(more.rows.begin()),
                    std::make_move_iterator(more.rows.end()));
        songs += more.songs;
        problems += more.problems;
    }
    void add(const nlohmann::json& row, bool problem) {
        add(row);
        ++songs;
        problems += problem ? 1 : 0;
    }
};

// A row for each song inside an archive and each that cannot be read,
// their folders the paths through the archive. The archive is opened from
// its folder's handle, or where `files` has it, by its DOS name there.
void add_archive(const WalkedDirectory& directory, const std::string& path, const std::string& name,
                 DirectoryRows& rows, host::HostDosFiles* files = nullptr,
                 const char* dos_name = nullptr) {
    const auto add = [&](const ArchiveSong& song) { rows.add(archive_song_json(song)); };
    const ArchiveTally tally =
        files != nullptr
            ? for_each_archive_song_in(*files, dos_name, directory.full_path, path, "", add)
            : for_each_archive_song_at(directory.file(), directory.full_path, path, name, "", add);
    if (tally.songs == 0 && tally.problems == 0) {
        rows.add(archive_row(path, name, tally.status));
    }
    rows.songs += tally.songs;
    rows.problems += tally.problems;
}

// The kind of a listed entry: the listing's own where it tells, else its one
// lookup, a link followed. false when it cannot be looked up.
bool kind_of(WalkedDirectory& directory, std::size_t index, host::fs::Kind& kind) {
    const host::DirectoryListing& listing = directory.listing;
    if (const host::fs::Status* listed = listing.status(index); listed != nullptr) {
        kind = listed->kind;
        return true;
    }
    switch (listing.type(index)) {
        case host::fs::Listed::Type::Regular:
            kind = host::fs::Kind::Regular;
            return true;
        case host::fs::Listed::Type::Directory:
            kind = host::fs::Kind::Directory;
            return true;
        case host::fs::Listed::Type::Other:
            kind = host::fs::Kind::Other;
            return true;
        case host::fs::Listed::Type::Unknown:
        case host::fs::Listed::Type::Link:
            break;
    }
    host::fs::Status status;
    if (host::fs::stat_at(directory.file(), std::string(listing.name(index)).c_str(), status) !=
        0) {
        return false;
    }
    directory.listing.set_status(index, status);
    kind = status.kind;
    return true;
}

// The rows of one directory's songs, in the order of their host names, read
// through a DOS view rooted at the walk's open handle, from its listing:
// each song opened once, and nothing looked up that the listing tells.
DirectoryRows read_directory_rows(WalkedDirectory& directory, bool archives,
                                  const catalogue::CataloguePage& page) {
    DirectoryRows rows;
    rows.page = &page;
    if (!directory.failure.empty()) {
        return rows;
    }
    host::DirectoryListing& listing = directory.listing;
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < listing.size(); ++i) {
        order.push_back(i);
    }
    std::sort(order.begin(), order.end(), [&](std::size_t one, std::size_t other) {
        return listing.name(one) < listing.name(other);
    });
    struct Candidate {
        std::size_t index;
        bool archive;
        host::fs::Kind kind;
    };
    std::vector<Candidate> candidates;
    for (const std::size_t i : order) {
        const std::string_view name = listing.name(i);
        ArchiveFormat format{};
        const bool archive = archives && archive_format_of(name, format);
        if (!archive && !has_song_extension(name)) {
            continue;
        }
        host::fs::Kind kind = host::fs::Kind::Other;
        if (!kind_of(directory, i, kind) || kind == host::fs::Kind::Directory) {
            continue;
        }
        candidates.push_back({i, archive, kind});
    }
    if (candidates.empty()) {
        return rows;
    }
    host::HostDosFiles files(directory.file(), directory.full_path, &listing);
    files.open_each_file_once();
    const auto song_row = [&](const std::string& name) {
        nlohmann::json row =
            song_json(read_song(files, join_host_path(directory.path, name), name));
        // What DOS and the index make of the name, as kazura index tells it.
        if (const std::string unseen = why_dos_never_sees(files, name); !unseen.empty()) {
            row["unseen"] = unseen;
        }
        return row;
    };
    // Only a directory of more files than an index has records can have
    // songs it leaves out. Which they are, the index builder's own scan and
    // loop tell; each song (and archive) the loop has read is read here at
    // once, from the file the loop has just closed and the view keeps open,
    // so that nothing is opened twice. Its rows wait for their place in the
    // order of names.
    struct ReadEarly {
        std::optional<nlohmann::json> song;  // its left-out mark still to come
        std::optional<DirectoryRows> archive;
    };
    std::vector<std::string> left_out;
    std::vector<ReadEarly> read_early;
    if (listing.size() > static_cast<std::size_t>(index_builder::max_index_records)) {
        std::unordered_map<std::string_view, std::size_t> regular;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            if (candidates[i].kind == host::fs::Kind::Regular) {
                regular.emplace(listing.name(candidates[i].index), i);
            }
        }
        read_early.resize(candidates.size());
        const auto read_now = [&](const std::string& name, const char* dos_name) {
            const auto found = regular.find(name);
            if (found == regular.end()) {
                return;
            }
            ReadEarly& early = read_early[found->second];
            if (!candidates[found->second].archive) {
                if (!early.song) {
                    early.song = song_row(name);
                }
            } else if (!early.archive) {
                early.archive.emplace();
                early.archive->page = &page;
                add_archive(directory, join_host_path(directory.path, name), name, *early.archive,
                            &files, dos_name);
            }
        };
        left_out = songs_left_out(files, archives, read_now);
        std::sort(left_out.begin(), left_out.end());
    }
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const Candidate& candidate = candidates[i];
        ReadEarly* early = i < read_early.size() ? &read_early[i] : nullptr;
        const std::string name(listing.name(candidate.index));
        const std::string path = join_host_path(directory.path, name);
        // A FIFO or a device named like a song is a row that says why it is
        // not read; it is never opened, so nothing waits on it.
        if (candidate.kind != host::fs::Kind::Regular) {
            SongFacts irregular;
            irregular.path = path;
            irregular.host_name = name;
            irregular.error = not_regular_file;
            rows.add(song_json(irregular), true);
            continue;
        }
        if (candidate.archive) {
            if (early != nullptr && early->archive) {
                rows.add(std::move(*early->archive));
            } else {
                add_archive(directory, path, name, rows);
            }
            continue;
        }
        nlohmann::json row =
            early != nullptr && early->song ? std::move(*early->song) : song_row(name);
        if (std::binary_search(left_out.begin(), left_out.end(), name)) {
            row["left_out"] = true;
        }
        const bool problem = row.contains("error");
        rows.add(row, problem);
    }
    return rows;
}

}  // namespace

int run_catalogue(const CatalogueOptions& options, Output& output) {
    int status = status_done;
    DirectoryWalk walk(options.recursive);
    Totals totals;
    std::vector<std::string> full_paths;
    if (!add_roots(walk, options.directories, output, &full_paths)) {
        status = status_failed;
        totals.problems = output.errors_told();
    }
    std::vector<catalogue::CatalogueRoot> roots;
    for (std::size_t i = 0; i < options.directories.size(); ++i) {
        const std::string& root = options.directories[i];
        std::string full = full_paths[i];
        if (!full.empty() || host::fs::full_path(root, full) == 0) {
            roots.push_back({shown_host_text(root), shown_host_text(full)});
        }
    }
    // The page goes out as its rows come: no more of it is held than the
    // rows of the directories the workers have in hand.
    OutputFile page_file(output);
    const OutputOutcome opened = page_file.open(options.output, Existing::Replace);
    catalogue::CataloguePage page(roots, [&](std::string_view bytes) {
        return opened.reason.empty() ? page_file.write(bytes) : 0;
    });
    SongProgress progress(output, "catalogue", options.progress);
    WalkPool<DirectoryRows> pool(options.jobs, [&](WalkedDirectory& directory, unsigned) {
        return read_directory_rows(directory, options.archives, page);
    });
    const auto deliver = [&](WalkedDirectory& directory, DirectoryRows& rows) {
        ++totals.folders;
        if (!directory.failure.empty()) {
            output.error(directory.path, directory.failure);
            ++totals.problems;
            status = status_failed;
        }
        for (const catalogue::CataloguePage::PreparedRow& row : rows.rows) {
            page.add(row);
        }
        rows.rows.clear();
        totals.songs += rows.songs;
        totals.problems += rows.problems;
        progress.update(totals);
    };
    pool.run(walk, deliver, {}, std::chrono::milliseconds(100));
    progress.end();
    const int page_error = page.finish();
    OutputOutcome outcome = opened;
    if (outcome.reason.empty()) {
        outcome = page_file.close();
        if (outcome.written && page_error != 0) {
            outcome = OutputOutcome{false, false, host::error_text(page_error)};
        }
    }
    if (!outcome.written) {
        output.error(options.output, outcome.reason);
        status = status_failed;
        ++totals.problems;
    } else {
        totals.done.push_back(options.output == "-"
                                  ? std::string("the page written to standard output")
                                  : shown_host_text(options.output) + " written");
    }
    if (!options.quiet) {
        output.error("", totals_text(totals));
    }
    return status;
}

}  // namespace kazura
