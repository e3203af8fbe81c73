// kazura catalogue: one HTML page of every song in the directories asked
// for, each song read as kazura show reads it, through one DOS view per
// directory. Nothing is written but the page.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>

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

// A row for each song inside an archive and each that cannot be read,
// their folders the paths through the archive.
void add_archive(const std::string& path, const std::string& name, const host::fs::Status& status,
                 catalogue::CataloguePage& page, Totals& totals) {
    const ArchiveTally tally = for_each_archive_song(
        path, "", [&](const ArchiveSong& song) { page.add(archive_song_json(song)); });
    if (tally.songs == 0 && tally.problems == 0) {
        page.add(archive_row(path, name, status));
    }
    totals.songs += tally.songs;
    totals.problems += tally.problems;
}

// The songs of a directory its index leaves out past the 800th, by host
// name, sorted: only a directory of more files than an index has records
// can have any.
std::vector<std::string> left_out_of(const WalkedDirectory& directory, bool archives,
                                     std::size_t listed) {
    std::vector<std::string> left_out;
    if (listed > static_cast<std::size_t>(index_builder::max_index_records)) {
        left_out = songs_left_out(directory, archives);
        std::sort(left_out.begin(), left_out.end());
    }
    return left_out;
}

// The rows of one directory's songs, in the order of their host names, read
// through a DOS view rooted at the walk's open handle, from its listing.
void add_directory(WalkedDirectory& directory, bool archives, catalogue::CataloguePage& page,
                   Totals& totals, SongProgress& progress) {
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
        host::fs::Status status;
    };
    std::vector<Candidate> candidates;
    for (const std::size_t i : order) {
        const std::string_view name = listing.name(i);
        ArchiveFormat format{};
        const bool archive = archives && archive_format_of(name, format);
        if (!archive && !has_song_extension(name)) {
            continue;
        }
        // Its one lookup, which the DOS view then takes from the listing.
        host::fs::Status status;
        if (const host::fs::Status* listed = listing.status(i); listed != nullptr) {
            status = *listed;
        } else if (host::fs::stat_at(directory.file(), std::string(name).c_str(), status) != 0) {
            continue;
        }
        // A FIFO or a device named like a song is a row that says why it is
        // not read; it is never opened, so nothing waits on it.
        if (status.kind == host::fs::Kind::Directory) {
            continue;
        }
        if (status.kind == host::fs::Kind::Regular) {
            listing.set_status(i, status);
        }
        candidates.push_back({i, archive, status});
    }
    if (candidates.empty()) {
        return;
    }
    const std::vector<std::string> left_out = left_out_of(directory, archives, listing.size());
    host::HostDosFiles files(directory.file(), directory.full_path, &listing);
    for (const Candidate& candidate : candidates) {
        const std::string name(listing.name(candidate.index));
        const std::string path = join_host_path(directory.path, name);
        if (candidate.status.kind != host::fs::Kind::Regular) {
            SongFacts irregular;
            irregular.path = path;
            irregular.host_name = name;
            irregular.error = "not a regular file";
            ++totals.songs;
            ++totals.problems;
            page.add(song_json(irregular));
            progress.update(totals);
            continue;
        }
        if (candidate.archive) {
            add_archive(path, name, candidate.status, page, totals);
            progress.update(totals);
            continue;
        }
        nlohmann::json row = song_json(read_song(files, path, name));
        // What DOS and the index make of the name, as kazura index tells it.
        if (const std::string unseen = why_dos_never_sees(files, name); !unseen.empty()) {
            row["unseen"] = unseen;
        }
        if (std::binary_search(left_out.begin(), left_out.end(), name)) {
            row["left_out"] = true;
        }
        ++totals.songs;
        totals.problems += row.contains("error") ? 1 : 0;
        page.add(row);
        progress.update(totals);
    }
}

}  // namespace

int run_catalogue(const CatalogueOptions& options, Output& output) {
    int status = status_done;
    DirectoryWalk walk(options.recursive);
    Totals totals;
    if (!add_roots(walk, options.directories, output)) {
        status = status_failed;
        totals.problems = output.errors_told();
    }
    std::vector<catalogue::CatalogueRoot> roots;
    for (const std::string& root : options.directories) {
        std::string full;
        if (host::fs::full_path(root, full) == 0) {
            roots.push_back({shown_host_text(root), shown_host_text(full)});
        }
    }
    // Each row goes into the page's text as it is read, and is let go: the
    // page, not a tree of every row, is what stays in memory.
    std::string text;
    catalogue::CataloguePage page(roots, [&text](std::string_view bytes) {
        text += bytes;
        return 0;
    });
    SongProgress progress(output, "catalogue", options.progress);
    // No worker threads: the directories are read on this thread, which
    // draws the progress song by song.
    WalkPool<bool> pool(0, [&](WalkedDirectory& directory, unsigned) {
        ++totals.folders;
        if (directory.failure.empty()) {
            add_directory(directory, options.archives, page, totals, progress);
        }
        return true;
    });
    const auto deliver = [&](WalkedDirectory& directory, bool&) {
        if (!directory.failure.empty()) {
            output.error(directory.path, directory.failure);
            ++totals.problems;
            status = status_failed;
        }
        progress.update(totals);
    };
    pool.run(walk, deliver, {}, std::chrono::milliseconds(100));
    progress.end();
    static_cast<void>(page.finish());  // into memory: nothing fails
    const OutputOutcome outcome =
        write_output_file(options.output, text, Existing::Replace, output);
    if (!outcome.written) {
        output.error(options.output, outcome.reason);
        status = status_failed;
        ++totals.problems;
    } else {
        totals.done.push_back(shown_host_text(options.output) + " written");
    }
    if (!options.quiet) {
        output.error("", totals_text(totals));
    }
    return status;
}

}  // namespace kazura
