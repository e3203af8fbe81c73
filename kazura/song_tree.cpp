#include "kazura/song_tree.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include "host/dos/dos_names.h"
#include "host/dos/fixed_text.h"
#include "host/dos/host_dos_files.h"
#include "host/file_system.h"
#include "host/terminal/code_page.h"
#include "kazura/archive.h"
#include "kazura/directory_walk.h"
#include "kazura/text.h"

namespace kazura {
namespace {

// Why the DOS view passes over a host name: DOS could not see the file.
std::string passed_over_reason(host::HostDosFiles& files, const std::string& name) {
    std::string converted;
    std::string dos_name;
    if (!host::host_to_dos_text(name, converted)) {
        return "no Shift-JIS form, so no DOS name";
    }
    if (!host::make_dos_name(name, dos_name)) {
        return "not an 8.3 name";
    }
    return "a twin of " + shown_host_text(files.host_name_of(dos_name.c_str()));
}

// Whether a name the DOS view passes over is a folder: from the walk's
// listing where it tells, else from the name's one lookup, never following a
// link. A name that cannot be looked up counts as one, and is left out.
bool is_folder(const WalkedDirectory& walked, const std::string& name) {
    host::fs::Listed::Type type = host::fs::Listed::Type::Unknown;
    for (std::size_t i = 0; i < walked.listing.size(); ++i) {
        if (walked.listing.name(i) == name) {
            type = walked.listing.type(i);
            break;
        }
    }
    if (type != host::fs::Listed::Type::Unknown) {
        return type == host::fs::Listed::Type::Directory;
    }
    host::fs::Status status;
    return host::fs::stat_link_at(walked.file(), name.c_str(), status) != 0 ||
           status.kind == host::fs::Kind::Directory;
}

// The songs of one folder of the walk, read through a DOS view rooted at its
// open handle and taken from its listing: each song opened once, from the
// handle, and no name looked up by its path.
void visit_folder(const WalkedDirectory& walked, const std::string& below, Totals& totals,
                  const SongVisitor& visit) {
    host::HostDosFiles files(walked.file(), walked.full_path, &walked.listing);
    files.keep_passed_over();
    files.open_each_file_once();
    std::vector<std::pair<std::string, std::string>> songs;  // host name, DOS name
    host::DirEntry entry;
    for (int found = files.find_first("*.*", entry); found == 0; found = files.find_next(entry)) {
        const std::string dos_name(host::text_view(entry.name));
        if (has_song_extension(dos_name)) {
            songs.emplace_back(files.host_name_of(dos_name.c_str()), dos_name);
        }
    }
    ++totals.folders;
    // Taken before the songs are read: their own searches come after.
    const std::vector<std::string> passed_over = files.passed_over();
    for (const auto& [host_name, dos_name] : songs) {
        SongFacts song;
        song.path = join_host_path(walked.path, host_name);
        song.host_name = host_name;
        song = read_dos_song(files, std::move(song), dos_name);
        ++totals.songs;
        totals.problems += song.error.empty() ? 0 : 1;
        visit(song, below);
    }
    for (const std::string& host_name : passed_over) {
        if (!has_song_extension(host_name) || is_folder(walked, host_name)) {
            continue;
        }
        SongFacts song;
        song.path = join_host_path(walked.path, host_name);
        song.host_name = host_name;
        song.error = passed_over_reason(files, host_name);
        ++totals.songs;
        ++totals.problems;
        visit(song, below);
    }
}

}  // namespace

bool for_each_song(std::vector<NamedRoot> roots, bool recursive, Output& output, Totals& totals,
                   const SongVisitor& visit) {
    bool all_found = true;
    std::vector<std::string> root_paths;
    root_paths.reserve(roots.size());
    for (const NamedRoot& named : roots) {
        root_paths.push_back(named.path);
    }
    DirectoryWalk walk(recursive);
    const std::size_t told = output.errors_told();
    if (!add_roots(walk, std::move(roots), output)) {
        all_found = false;
        totals.problems += output.errors_told() - told;
    }
    std::string root;
    WalkedDirectory walked;
    while (walk.next(walked)) {
        const std::string& directory = walked.path;
        if (!walked.failure.empty()) {
            output.error(directory, walked.failure);
            ++totals.problems;
            all_found = false;
            continue;
        }
        if (std::find(root_paths.begin(), root_paths.end(), directory) != root_paths.end()) {
            root = directory;
        }
        const std::string below =
            directory.size() > root.size() ? directory.substr(root.size() + 1) : "";
        visit_folder(walked, below, totals, visit);
    }
    return all_found;
}

bool for_each_song(const std::vector<std::string>& paths, bool recursive, Output& output,
                   Totals& totals, const SongVisitor& visit) {
    bool all_found = true;
    // The files of one directory, as a shell's pattern gives them, share
    // its DOS view: one listing for all of them.
    std::string file_directory;
    std::unique_ptr<host::HostDosFiles> files;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // The directories named one after another are one walk, so that
        // none of them is gone through twice. Each is opened once here, and
        // the first path that is none is a file.
        std::vector<NamedRoot> roots = open_named_roots(paths, i);
        if (!roots.empty() && !for_each_song(std::move(roots), recursive, output, totals, visit)) {
            all_found = false;
        }
        if (i == paths.size()) {
            break;
        }
        const std::string& path = paths[i];
        std::string here;
        std::string last;
        split_host_path(path, here, last);
        SongFacts song;
        song.error = host_file_error(path);
        if (song.error.empty()) {
            if (!files || here != file_directory) {
                file_directory = here;
                files = std::make_unique<host::HostDosFiles>(file_directory);
            }
            song = read_song(*files, path, last);
        } else {
            song.path = path;
            song.host_name = last;
        }
        ++totals.songs;
        totals.problems += song.error.empty() ? 0 : 1;
        visit(song, "");
    }
    return all_found;
}

}  // namespace kazura
