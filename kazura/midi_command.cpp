// kazura midi: Recomposer songs to Standard MIDI Files, one file or a whole
// tree. Songs are read, never written: every output goes outside the folders
// the songs come from, and no file there is replaced unless asked.
#include <algorithm>
#include <array>
#include <cerrno>
#include <map>

#include "host/dos/host_dos_files.h"
#include "host/file_system.h"
#include "kazura/commands.h"
#include "kazura/directory_walk.h"
#include "kazura/midi/convert.h"
#include "kazura/output_file.h"
#include "kazura/song.h"
#include "kazura/text.h"
#include "kazura/totals.h"
#include "viewer/song_kinds.h"

namespace kazura {
namespace {

constexpr const char* recomposer_extensions[] = {"RCP", "R36", "G18", "G36"};

std::string upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

std::string extension_of(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string() : upper_ascii(name.substr(dot + 1));
}

bool is_recomposer_name(std::string_view name) {
    const std::string extension = extension_of(name);
    return std::any_of(std::begin(recomposer_extensions), std::end(recomposer_extensions),
                       [&](const char* known) { return extension == known; });
}

// A name the viewer takes for a song of some kind by its extension.
bool is_song_name(std::string_view name) {
    const std::string extension = extension_of(name);
    for (const viewer::SongKindRow& row : viewer::song_kind_rows()) {
        for (const char* known : row.extensions) {
            if (known != nullptr && extension == known) {
                return true;
            }
        }
    }
    return false;
}

std::string base_of(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    return std::string(dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot));
}

int read_host_file(const std::string& path, std::string& bytes) {
    host::fs::File file = host::fs::no_file;
    int error = host::fs::open_for_reading(path.c_str(), file);
    if (error != 0) {
        return error;
    }
    std::array<unsigned char, 65536> buffer{};
    for (;;) {
        std::size_t count = 0;
        error = host::fs::read(file, buffer.data(), buffer.size(), count);
        if (error != 0 || count == 0) {
            break;
        }
        bytes.append(reinterpret_cast<const char*>(buffer.data()), count);
    }
    host::fs::close(file);
    return error;
}

void add_name(void* context, const host::fs::Listed& entry) {
    static_cast<std::vector<std::string>*>(context)->emplace_back(entry.name);
}

// One song to convert, or one named and passed over.
struct Job {
    std::string song;     // host path
    std::string folder;   // its directory, whose DOS view holds its set-up files
    std::string output;   // host path, or "-"
    std::string skipped;  // why it is not converted, when it is not
    bool named = false;   // given by name: passing it over fails the run
};

// The songs of one folder into `into`: NAME.mid, or the whole name and
// .mid for songs whose NAME another song of the folder shares.
void add_folder_songs(const std::string& folder, const std::vector<std::string>& names,
                      const std::string& into, std::vector<Job>& jobs) {
    std::map<std::string, int> bases;
    for (const std::string& name : names) {
        if (is_recomposer_name(name)) {
            ++bases[upper_ascii(base_of(name))];
        }
    }
    for (const std::string& name : names) {
        Job job;
        job.song = join_host_path(folder, name);
        job.folder = folder;
        if (!is_recomposer_name(name)) {
            job.skipped = "skipped: not a Recomposer song";
        } else {
            const bool twin = bases[upper_ascii(base_of(name))] > 1;
            job.output = join_host_path(into, (twin ? name : base_of(name)) + ".mid");
        }
        jobs.push_back(std::move(job));
    }
}

struct FolderListing {
    std::vector<std::string> songs;  // names with a song's extension, sorted
    int error = 0;
};

FolderListing list_folder(const std::string& folder) {
    FolderListing listing;
    std::vector<std::string> names;
    listing.error = host::fs::read_directory(folder, add_name, &names);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        host::fs::Status status;
        if (is_song_name(name) &&
            host::fs::stat_path(join_host_path(folder, name).c_str(), status) == 0 &&
            status.kind == host::fs::Kind::Regular) {
            listing.songs.push_back(name);
        }
    }
    return listing;
}

// Whether `path` is `folder` or lies below it (full paths).
bool is_within(const std::string& path, const std::string& folder) {
    if (path.size() < folder.size() || path.compare(0, folder.size(), folder) != 0) {
        return false;
    }
    return path.size() == folder.size() || path[folder.size()] == '/' || folder.back() == '/';
}

// Makes `path` and the directories above it where missing.
int make_directories(const std::string& path) {
    host::fs::Status status;
    if (host::fs::stat_path(path.c_str(), status) == 0) {
        return status.kind == host::fs::Kind::Directory ? 0 : ENOTDIR;
    }
    std::string parent;
    std::string last;
    split_host_path(path, parent, last);
    if (parent != path && parent != "." && parent != "/") {
        const int error = make_directories(parent);
        if (error != 0) {
            return error;
        }
    }
    const int error = host::fs::make_directory(path.c_str());
    return error == EEXIST ? 0 : error;
}

}  // namespace

int run_midi(const MidiOptions& options, Output& output) {
    const bool to_file = !options.output_file.empty();
    if (to_file == !options.output_directory.empty()) {
        output.error("", "kazura midi needs -o FILE or -d DIR, not both");
        return status_usage;
    }
    if (options.songs.empty()) {
        output.error("", "kazura midi needs a SONG or a DIR");
        return status_usage;
    }
    int status = status_done;
    Totals totals;
    std::size_t converted = 0;
    std::size_t skipped = 0;
    if (options.archives) {
        output.error("", "--archives: archives are not read yet; the songs beside them are");
        status = status_failed;
    }
    const bool data_out = to_file && options.output_file == standard_output_path;
    std::vector<Job> jobs;
    // The full paths of the folders read, and whether all below each is read too.
    std::vector<std::pair<std::string, bool>> collection;
    auto note_folder = [&](const std::string& folder, bool tree) {
        ++totals.folders;
        std::string full;
        if (host::fs::full_path(folder, full) == 0) {
            collection.emplace_back(full, tree);
        }
    };
    for (const std::string& operand : options.songs) {
        host::fs::Status state;
        const int error = host::fs::stat_path(operand.c_str(), state);
        if (error != 0) {
            output.error(operand, host::error_text(error));
            ++totals.problems;
            status = status_failed;
            continue;
        }
        if (state.kind == host::fs::Kind::Directory) {
            if (to_file) {
                output.error(operand, "a directory: -d DIR converts the songs of directories");
                return status_usage;
            }
            DirectoryWalk walk(options.recursive);
            std::string full;
            walk.add_root(operand, host::fs::full_path(operand, full) == 0 ? full : operand);
            WalkedDirectory walked;
            while (walk.next(walked)) {
                const std::string& folder = walked.path;
                if (!walked.failure.empty()) {
                    output.error(folder, walked.failure);
                    status = status_failed;
                    continue;
                }
                note_folder(folder, options.recursive);
                const FolderListing listing = list_folder(folder);
                if (listing.error != 0) {
                    output.error(folder, host::error_text(listing.error));
                    ++totals.problems;
                    status = status_failed;
                    continue;
                }
                std::string into = options.output_directory;
                if (folder.size() > operand.size() &&
                    folder.compare(0, operand.size(), operand) == 0) {
                    std::string below = folder.substr(operand.size());
                    while (!below.empty() && below.front() == '/') {
                        below.erase(0, 1);
                    }
                    into = join_host_path(into, below);
                }
                add_folder_songs(folder, listing.songs, into, jobs);
            }
            continue;
        }
        std::string folder;
        std::string name;
        split_host_path(operand, folder, name);
        note_folder(folder, false);
        const std::size_t first = jobs.size();
        add_folder_songs(folder, {name}, options.output_directory, jobs);
        jobs[first].song = operand;
        jobs[first].named = true;
        if (to_file) {
            jobs[first].output = options.output_file;
        }
    }
    if (to_file && jobs.size() > 1) {
        output.error("", "-o FILE takes one song; -d DIR takes many");
        return status_usage;
    }
    // Twins named one by one into one directory: each takes its whole name.
    if (!to_file) {
        std::map<std::string, int> taken;
        for (const Job& job : jobs) {
            if (job.named && job.skipped.empty()) {
                ++taken[upper_ascii(job.output)];
            }
        }
        for (Job& job : jobs) {
            if (job.named && job.skipped.empty() && taken[upper_ascii(job.output)] > 1) {
                std::string folder;
                std::string name;
                split_host_path(job.song, folder, name);
                job.output = join_host_path(options.output_directory, name + ".mid");
            }
        }
    }
    // Nothing is ever written among the songs.
    if (!data_out) {
        std::string target_folder = options.output_directory;
        std::string last;
        if (to_file) {
            split_host_path(options.output_file, target_folder, last);
        }
        std::string probe = target_folder;
        std::string full;
        // The first directory up that exists says where the output lands.
        while (host::fs::full_path(probe, full) != 0) {
            std::string parent;
            split_host_path(probe, parent, last);
            if (parent == probe) {
                break;
            }
            probe = parent;
        }
        for (const auto& [folder, tree] : collection) {
            if (!full.empty() && (full == folder || (tree && is_within(full, folder)))) {
                output.error(to_file ? options.output_file : options.output_directory,
                             "lies among the songs; kazura midi writes outside the collection");
                return status_usage;
            }
        }
    }
    std::map<std::string, std::string> written;  // output path to its song, this run
    for (const Job& job : jobs) {
        nlohmann::json summary = nlohmann::json::object();
        put_host_text(summary, "song", job.song);
        std::string outcome;
        std::string problem;
        std::vector<std::string> warnings;
        ++totals.songs;
        if (!job.skipped.empty()) {
            ++skipped;
            outcome = "skipped";
            problem = job.skipped;
            if (job.named) {
                status = status_failed;
            }
        } else if (written.count(job.output) != 0) {
            outcome = "failed";
            problem = "its MIDI file " + shown_host_text(job.output) + " is " +
                      shown_host_text(written[job.output]) + "'s already";
            status = status_failed;
            ++totals.problems;
        } else {
            std::string bytes;
            const int error = read_host_file(job.song, bytes);
            midi::ConvertOptions convert;
            convert.endless_loops = options.loops;
            convert.setup = options.setup;
            host::HostDosFiles folder_files(job.folder);
            const midi::SetupFiles setup_files = [&](std::string_view dos_name, std::string& data) {
                const std::string name(dos_name);
                const int handle = folder_files.open(name.c_str(), host::OpenMode::Raw);
                if (handle < 0) {
                    return false;
                }
                std::array<unsigned char, 65536> buffer{};
                std::int32_t count = 0;
                while ((count = folder_files.read(handle, buffer.data(), buffer.size())) > 0) {
                    data.append(reinterpret_cast<const char*>(buffer.data()),
                                static_cast<std::size_t>(count));
                }
                (void)folder_files.close(handle);
                return count == 0;
            };
            const midi::Conversion conversion =
                error == 0 ? midi::convert_song(bytes, convert, setup_files) : midi::Conversion{};
            warnings = conversion.warnings;
            if (error != 0) {
                outcome = "failed";
                problem = host::error_text(error);
            } else if (!conversion.refusal.empty()) {
                outcome = "refused";
                problem = conversion.refusal;
            } else {
                std::string into;
                std::string last;
                split_host_path(job.output, into, last);
                const int folder_error = data_out ? 0 : make_directories(into);
                const OutputOutcome put =
                    folder_error != 0
                        ? OutputOutcome{false, false, host::error_text(folder_error)}
                        : write_output_file(job.output, conversion.smf,
                                            options.force ? Existing::Replace : Existing::Keep,
                                            output);
                if (put.exists) {
                    outcome = "exists";
                    problem = "exists; --force replaces it";
                } else if (!put.written) {
                    outcome = "failed";
                    problem = put.reason;
                } else {
                    outcome = "written";
                    written[job.output] = job.song;
                }
            }
            if (outcome != "written") {
                status = status_failed;
                ++totals.problems;
            } else {
                ++converted;
            }
        }
        for (const std::string& warning : warnings) {
            output.error(job.song, "warning: " + warning);
        }
        if (!problem.empty()) {
            output.error(outcome == "exists" ? job.output : job.song, problem);
        }
        if (data_out) {
            continue;
        }
        summary["outcome"] = outcome;
        if (!job.output.empty()) {
            put_host_text(summary, "output", job.output);
        }
        if (!problem.empty()) {
            summary["error"] = problem;
        }
        summary["warnings"] = warnings;
        if (options.json) {
            output.json_line(summary);
        } else if (outcome == "written") {
            output.line(shown_host_text(job.song) + ": " + shown_host_text(job.output));
        }
    }
    totals.done.push_back(count_of(converted, "MIDI file", "MIDI files") + " written");
    if (skipped > 0) {
        totals.done.push_back(std::to_string(skipped) + " of other kinds passed over");
    }
    if (!options.quiet) {
        output.error("", totals_text(totals));
    }
    return status;
}

}  // namespace kazura
