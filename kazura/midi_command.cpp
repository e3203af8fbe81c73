// kazura midi: Recomposer songs to Standard MIDI Files, one file or a whole
// tree. Songs are read, never written: every output goes outside the folders
// the songs come from, and no file there is replaced unless asked.
#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>
#include <map>

#include "host/dos/host_dos_files.h"
#include "host/file_system.h"
#include "kazura/archive.h"
#include "kazura/archive_files.h"
#include "kazura/archive_songs.h"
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

// The rest of an open file into `bytes`, and the file closed: 0, or the
// errno value.
int read_open_file(host::fs::File file, std::string& bytes) {
    int error = 0;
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

int read_host_file(const std::string& path, std::string& bytes) {
    host::fs::File file = host::fs::no_file;
    const int error = host::fs::open_for_reading(path.c_str(), file);
    return error != 0 ? error : read_open_file(file, bytes);
}

// The regular file `name` of the open folder `folder`, read whole: an empty
// text, or why it could not be. A name the listing shows as a link is
// followed, as the walk took it for what it points to; any other is opened
// only if it is no link still, so that one swapped for a link since the
// listing leads nowhere else.
std::string read_entry(host::fs::File folder, const std::string& name, bool link,
                       std::string& bytes) {
    host::fs::File file = host::fs::no_file;
    int error = link ? host::fs::open_for_reading_at(folder, name.c_str(), file)
                     : host::fs::open_entry_at(folder, name.c_str(), file);
    if (error != 0) {
        return host::error_text(error);
    }
    host::fs::Status status;
    error = host::fs::stat_file(file, status);
    if (error == 0 && status.kind != host::fs::Kind::Regular) {
        host::fs::close(file);
        return irregular_file_error(status.kind);
    }
    if (error == 0) {
        error = read_open_file(file, bytes);
    } else {
        host::fs::close(file);
    }
    return error != 0 ? host::error_text(error) : std::string();
}

// One song to convert, or one named and passed over; or an archive, or a
// place inside one, whose songs are converted as they are read.
struct Job {
    std::string song;         // host path
    std::string folder;       // its directory, whose DOS view holds its set-up files
    std::string output;       // host path, or "-"; for an archive the directory of its songs
    std::string skipped;      // why it is not converted, when it is not
    std::string failure;      // why it cannot be converted, when it cannot
    bool named = false;       // given by name: passing it over fails the run
    std::string archive;      // the archive's host path, for an archive
    std::string inner;        // the path inside it ("" for all of it)
    bool whole_name = false;  // the one song it names takes its whole name
    // A directory, and with -r all below it: `song` its path as given,
    // `folder` its full path, `output` the directory its songs go to.
    bool tree = false;
    // The tree's directory, open since it was named; null when it is opened
    // by its path at its turn.
    std::shared_ptr<const DirectoryHandle> opened;
};

// The output name of a song among the names of its folder: NAME.mid, or its
// whole name and .mid where another song of the folder shares NAME.
std::string output_name(const std::string& name, const std::map<std::string, int>& bases) {
    const auto found = bases.find(upper_ascii(base_of(name)));
    const bool twin = found != bases.end() && found->second > 1;
    return (twin ? name : base_of(name)) + ".mid";
}

std::map<std::string, int> recomposer_bases(const std::vector<std::string>& names) {
    std::map<std::string, int> bases;
    for (const std::string& name : names) {
        if (is_recomposer_name(name)) {
            ++bases[upper_ascii(base_of(name))];
        }
    }
    return bases;
}

// The song `name` of a folder, whose Recomposer songs' NAMEs are `bases`,
// into `into`.
Job folder_song_job(const std::string& folder, const std::string& name, const std::string& into,
                    const std::map<std::string, int>& bases) {
    Job job;
    job.song = join_host_path(folder, name);
    job.folder = folder;
    if (!is_recomposer_name(name)) {
        job.skipped = "skipped: not a Recomposer song";
    } else {
        job.output = join_host_path(into, output_name(name, bases));
    }
    return job;
}

struct FolderListing {
    std::vector<std::string> songs;     // names with a song's extension, sorted
    std::vector<std::string> archives;  // names of archives, sorted, where asked for
    // Every name the listing shows as a link, sorted: the songs' and those
    // of the set-up files the songs name.
    std::vector<std::string> links;
};

// Whether the folder's listing shows `name` as a link (or could not tell,
// and no lookup since has), which counts as what it points to.
bool listed_as_link(const host::DirectoryListing& listing, std::size_t index) {
    const host::fs::Listed::Type type = listing.type(index);
    return type == host::fs::Listed::Type::Link ||
           (type == host::fs::Listed::Type::Unknown && listing.status(index) == nullptr);
}

// The songs and archives of a folder of the walk, and the names it shows as
// links, from the walk's own listing in one pass: a name is looked up only
// where the listing does not tell its kind (a link, which counts as what it
// points to), from the folder's handle.
FolderListing list_folder(const WalkedDirectory& walked, bool archives) {
    FolderListing listing;
    std::vector<std::size_t> order(walked.listing.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::sort(order.begin(), order.end(), [&](std::size_t one, std::size_t other) {
        return walked.listing.name(one) < walked.listing.name(other);
    });
    ArchiveFormat format{};
    for (const std::size_t i : order) {
        const std::string name(walked.listing.name(i));
        const bool link = listed_as_link(walked.listing, i);
        if (link) {
            listing.links.push_back(name);
        }
        const bool song = is_song_name(name);
        const bool archive = archives && !song && archive_format_of(name, format);
        if (!song && !archive) {
            continue;
        }
        bool regular = walked.listing.type(i) == host::fs::Listed::Type::Regular;
        if (const host::fs::Status* known = walked.listing.status(i); known != nullptr) {
            regular = known->kind == host::fs::Kind::Regular;
        } else if (link) {
            host::fs::Status status;
            regular = host::fs::stat_at(walked.file(), name.c_str(), status) == 0 &&
                      status.kind == host::fs::Kind::Regular;
        }
        if (regular) {
            (song ? listing.songs : listing.archives).push_back(name);
        }
    }
    return listing;
}

bool is_link_of(const FolderListing& listing, const std::string& name) {
    return std::binary_search(listing.links.begin(), listing.links.end(), name);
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

// Whether a set-up file's name, as a song gives it, names a file beside the
// song: one with a folder or a drive in it could lead anywhere.
bool is_name_beside(std::string_view dos_name) {
    return !dos_name.empty() && dos_name.find_first_of("\\/:") == std::string_view::npos &&
           dos_name != "." && dos_name != "..";
}

// The set-up files a song names, looked up in the DOS view of its folder.
midi::SetupFiles setup_files_in(host::DosFiles& files) {
    return [&files](std::string_view dos_name, std::string& data) {
        if (!is_name_beside(dos_name)) {
            return false;
        }
        const std::string name(dos_name);
        const int handle = files.open(name.c_str(), host::OpenMode::Raw);
        if (handle < 0) {
            return false;
        }
        std::array<unsigned char, 65536> buffer{};
        std::int32_t count = 0;
        while ((count = files.read(handle, buffer.data(), buffer.size())) > 0) {
            data.append(reinterpret_cast<const char*>(buffer.data()),
                        static_cast<std::size_t>(count));
        }
        (void)files.close(handle);
        return count == 0;
    };
}

// The same in a folder of the walk, whose DOS view `files` is rooted at its
// handle: each read from that handle as the folder's own songs are.
midi::SetupFiles setup_files_at(const WalkedDirectory& walked, const FolderListing& listing,
                                host::HostDosFiles& files) {
    return [&walked, &listing, &files](std::string_view dos_name, std::string& data) {
        if (!is_name_beside(dos_name)) {
            return false;
        }
        const std::string name = files.host_name_of(std::string(dos_name).c_str());
        if (name.empty()) {
            return false;
        }
        return read_entry(walked.file(), name, is_link_of(listing, name), data).empty();
    };
}

// A folder's or a file's name from inside an archive as a name of the
// output tree: never one that climbs out of it or names another place, on
// this host or the one the tree is copied to. false when there is none.
bool output_part(std::string_view part, std::string& name) {
    if (part.empty() || part == "." || part == "..") {
        return false;
    }
    name.clear();
    for (const char c : part) {
        const auto byte = static_cast<unsigned char>(c);
        const bool refused = byte < 0x20 || byte == 0x7F ||
                             std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos;
        name.push_back(refused ? '_' : c);
    }
    return true;
}

// A song, read and converted, on its way to its MIDI file.
struct Prepared {
    Job job;
    midi::Conversion conversion;
    nlohmann::json summary = nlohmann::json::object();
};

// The MIDI file that a song named alone, loose or inside an archive, takes
// in -d's directory by its name, in upper case; an empty text for the
// other jobs.
std::string named_output(const Job& job) {
    if (!job.named || !job.skipped.empty()) {
        return {};
    }
    if (job.archive.empty()) {
        return upper_ascii(job.output);
    }
    const std::vector<std::string> parts = path_parts(job.inner);
    if (parts.empty() || !is_recomposer_name(parts.back())) {
        return {};
    }
    return upper_ascii(join_host_path(job.output, base_of(parts.back()) + ".mid"));
}

class MidiRun {
public:
    MidiRun(const MidiOptions& options, Output& output)
        : options_(options),
          output_(output),
          data_out_(options.output_file == standard_output_path) {}

    int status = status_done;
    Totals totals;
    std::size_t converted = 0;
    std::size_t skipped = 0;

    // A loose song file named by the user.
    void convert_file(const Job& job) {
        host::HostDosFiles folder_files(job.folder);
        convert_song(
            job,
            [&job](std::string& bytes) {
                const int error = read_host_file(job.song, bytes);
                return error != 0 ? host::error_text(error) : std::string();
            },
            setup_files_in(folder_files));
    }

    // The songs of a directory and, with -r, of every one below it, folders
    // by name: each folder's songs, set-up files and archives read from its
    // handle while the walk holds it open, so that no path below the
    // directory is looked up and none leads out of it.
    void convert_tree(Job& place) {
        DirectoryWalk walk(options_.recursive);
        walk.add_root(place.song, place.folder, std::move(place.opened));
        WalkedDirectory walked;
        while (walk.next(walked)) {
            if (!walked.failure.empty()) {
                output_.error(walked.path, walked.failure);
                status = status_failed;
                continue;
            }
            ++totals.folders;
            const FolderListing listing = list_folder(walked, options_.archives);
            std::string into = place.output;
            if (walked.path.size() > place.song.size() &&
                walked.path.compare(0, place.song.size(), place.song) == 0) {
                std::string below = walked.path.substr(place.song.size());
                while (!below.empty() && below.front() == '/') {
                    below.erase(0, 1);
                }
                into = join_host_path(into, below);
            }
            host::HostDosFiles folder_files(walked.file(), walked.full_path, &walked.listing);
            const midi::SetupFiles setup = setup_files_at(walked, listing, folder_files);
            const std::map<std::string, int> bases = recomposer_bases(listing.songs);
            for (const std::string& name : listing.songs) {
                const bool link = is_link_of(listing, name);
                convert_song(
                    folder_song_job(walked.path, name, into, bases),
                    [&](std::string& bytes) {
                        return read_entry(walked.file(), name, link, bytes);
                    },
                    setup);
            }
            // An archive's songs go below a folder of the archive's name.
            for (const std::string& name : listing.archives) {
                Job job;
                job.song = join_host_path(walked.path, name);
                job.archive = job.song;
                job.output = join_host_path(into, name);
                (void)convert_archive(job, [&](const ArchiveSongSink& sink) {
                    (void)for_each_archive_song_at(walked.file(), walked.full_path, job.archive,
                                                   name, "", sink);
                });
            }
        }
    }

    // The songs of an archive, or of a place inside one: false when `-o
    // FILE` would take more than one (songs of other kinds are passed over).
    bool convert_archive(const Job& job) {
        return convert_archive(job, [&job](const ArchiveSongSink& sink) {
            (void)for_each_archive_song(job.archive, job.inner, sink);
        });
    }

private:
    using SongReader = std::function<std::string(std::string& bytes)>;
    using ArchiveReader = std::function<void(const ArchiveSongSink& sink)>;

    // A song read by `read` (an empty text, or why it could not be) and
    // converted, its set-up files from `setup`.
    void convert_song(const Job& job, const SongReader& read, const midi::SetupFiles& setup) {
        Prepared prepared;
        prepared.job = job;
        put_host_text(prepared.summary, "song", job.song);
        std::string bytes;
        if (job.skipped.empty()) {
            prepared.job.failure = read(bytes);
        }
        convert(prepared, bytes, setup);
        finish(prepared);
    }

    bool convert_archive(const Job& job, const ArchiveReader& read_archive) {
        const std::size_t depth = path_parts(job.inner).size();
        std::vector<Prepared> kept;  // for -o FILE, written once it is known to be one song
        bool too_many = false;
        read_archive([&](const ArchiveSong& song) {
            Prepared prepared;
            prepared.job = archive_job(job, song, depth);
            put_host_text(prepared.summary, "song", song.facts.path);
            put_host_text(prepared.summary, "archive", song.archive);
            prepared.summary["member"] = song.member;
            if (!song.member_exact) {
                prepared.summary["member_bytes"] = base64(song.member_bytes);
            }
            if (song.folder_files != nullptr) {
                convert(prepared, song.bytes, setup_files_in(*song.folder_files));
            }
            if (options_.output_file.empty() || !prepared.job.skipped.empty()) {
                finish(prepared);
            } else if (kept.empty()) {
                kept.push_back(std::move(prepared));
            } else {
                too_many = true;
            }
        });
        if (too_many) {
            return false;
        }
        if (!options_.output_file.empty() && kept.empty()) {
            output_.error(job.song, "holds no Recomposer song");
            ++totals.problems;
            status = status_failed;
        }
        for (Prepared& prepared : kept) {
            finish(prepared);
        }
        return true;
    }

    // The job of a song inside an archive: its MIDI file below the job's
    // directory by its path below the place named, the archives on the way
    // folders of their own; one song named alone takes `-o FILE`, or its
    // name in the directory.
    Job archive_job(const Job& place, const ArchiveSong& song, std::size_t depth) const {
        Job job;
        job.song = song.facts.path;
        // Only a song named alone fails the run by being passed over.
        job.named = place.named && !song.member.empty() &&
                    path_parts(song.member, false).size() == depth && depth > 0;
        const std::string& name = song.facts.host_name;
        if (!song.member.empty() && is_song_name(name) && !is_recomposer_name(name)) {
            job.skipped = "skipped: not a Recomposer song";
            return job;
        }
        if (!song.facts.error.empty()) {
            job.failure = song.facts.error;  // the song, or an archive on its way, unread
            return job;
        }
        if (!options_.output_file.empty()) {
            job.output = options_.output_file;
            return job;
        }
        const std::vector<std::string> parts = path_parts(song.member, false);
        std::string into = place.output;
        std::string part;
        for (std::size_t i = depth; i + 1 < parts.size(); ++i) {
            if (!output_part(parts[i], part)) {
                job.failure = "its path inside the archive gives no safe file name";
                return job;
            }
            into = join_host_path(into, part);
        }
        std::vector<std::string> names{name};
        if (song.folder_files != nullptr && !job.named) {
            names.clear();
            for (const ArchiveMember* member : song.folder_files->shown()) {
                const std::string_view last = member_last_part(*member);
                names.push_back(member->utf8 ? shown_host_text(last) : decode_dos_text(last).text);
            }
        }
        const std::string file_name = place.whole_name && job.named
                                          ? name + ".mid"
                                          : output_name(name, recomposer_bases(names));
        if (!output_part(file_name, part)) {
            job.failure = "its name gives no safe file name";
            return job;
        }
        job.output = join_host_path(into, part);
        return job;
    }

    void convert(Prepared& prepared, std::string_view bytes, const midi::SetupFiles& setup) const {
        if (!prepared.job.skipped.empty() || !prepared.job.failure.empty()) {
            return;
        }
        midi::ConvertOptions convert;
        convert.endless_loops = options_.loops;
        convert.setup = options_.setup;
        prepared.conversion = midi::convert_song(bytes, convert, setup);
    }

    // Writes the MIDI file, and tells of the song.
    void finish(Prepared& prepared) {
        const Job& job = prepared.job;
        nlohmann::json& summary = prepared.summary;
        std::string outcome;
        std::string problem;
        const std::vector<std::string>& warnings = prepared.conversion.warnings;
        ++totals.songs;
        if (!job.skipped.empty()) {
            ++skipped;
            outcome = "skipped";
            problem = job.skipped;
            if (job.named) {
                status = status_failed;
            }
        } else {
            if (!job.failure.empty()) {
                outcome = "failed";
                problem = job.failure;
            } else if (written_.count(job.output) != 0) {
                outcome = "failed";
                problem = "its MIDI file " + shown_host_text(job.output) + " is " +
                          shown_host_text(written_[job.output]) + "'s already";
            } else if (!prepared.conversion.refusal.empty()) {
                outcome = "refused";
                problem = prepared.conversion.refusal;
            } else {
                const OutputOutcome put = write(job.output, prepared.conversion.smf);
                if (put.exists) {
                    outcome = "exists";
                    problem = "exists; --force replaces it";
                } else if (!put.written) {
                    outcome = "failed";
                    problem = put.reason;
                } else {
                    outcome = "written";
                    written_[job.output] = job.song;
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
            output_.error(job.song, "warning: " + warning);
        }
        if (!problem.empty()) {
            output_.error(outcome == "exists" ? job.output : job.song, problem);
        }
        if (data_out_) {
            return;
        }
        summary["outcome"] = outcome;
        if (!job.output.empty()) {
            put_host_text(summary, "output", job.output);
        }
        if (!problem.empty()) {
            summary["error"] = problem;
        }
        summary["warnings"] = warnings;
        if (options_.json) {
            output_.json_line(summary);
        } else if (outcome == "written") {
            output_.line(shown_host_text(job.song) + ": " + shown_host_text(job.output));
        }
    }

    OutputOutcome write(const std::string& path, std::string_view smf) {
        std::string into;
        std::string last;
        split_host_path(path, into, last);
        const int folder_error = data_out_ ? 0 : make_directories(into);
        if (folder_error != 0) {
            return OutputOutcome{false, false, host::error_text(folder_error)};
        }
        return write_output_file(path, smf, options_.force ? Existing::Replace : Existing::Keep,
                                 output_);
    }

    const MidiOptions& options_;
    Output& output_;
    bool data_out_;
    std::map<std::string, std::string> written_;  // output path to its song, this run
};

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
    MidiRun run(options, output);
    Totals& totals = run.totals;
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
    auto add_archive = [&](const std::string& archive, const std::string& inner,
                           const std::string& into, bool named) {
        Job job;
        job.song = archive;
        job.archive = archive;
        job.inner = inner;
        job.output = into;
        job.named = named;
        jobs.push_back(std::move(job));
    };
    std::size_t trees_open = 0;
    // Walked when its turn comes; what lies below it is among the songs
    // when it is.
    auto add_tree = [&](const std::string& directory, const std::string& full,
                        std::shared_ptr<const DirectoryHandle> opened) {
        Job job;
        job.tree = true;
        job.song = directory;
        job.folder = full.empty() ? directory : full;
        job.output = options.output_directory;
        job.opened = std::move(opened);
        trees_open += job.opened ? 1 : 0;
        if (!full.empty()) {
            collection.emplace_back(full, options.recursive);
        }
        jobs.push_back(std::move(job));
    };
    for (const std::string& typed : options.songs) {
        // A directory is opened once, here, and walked from that handle.
        NamedRoot root = open_named_root(typed, trees_open < open_root_limit);
        if (root.directory) {
            if (to_file) {
                output.error(typed, "a directory: -d DIR converts the songs of directories");
                return status_usage;
            }
            add_tree(typed, root.error == 0 ? root.full_path : std::string(),
                     std::move(root.handle));
            continue;
        }
        host::fs::Status state;
        int error = host::fs::stat_path(typed.c_str(), state);
        std::string operand = typed;
        // A name the host does not know may still be one the DOS view of
        // its folder finds, as show finds it: that view decides.
        if (error == ENOENT) {
            if (std::string found = dos_view_path(typed); !found.empty()) {
                operand = std::move(found);
                error = host::fs::stat_path(operand.c_str(), state);
            }
        }
        std::string archive;
        std::string inner;
        ArchiveFormat format{};
        // An archive, or a path through one, is a folder of songs.
        if (error == 0 ? state.kind == host::fs::Kind::Regular && archive_format_of(operand, format)
                       : split_archive_path(operand, archive, inner)) {
            if (error == 0) {
                archive = operand;
            }
            std::string folder;
            std::string name;
            split_host_path(archive, folder, name);
            note_folder(folder, false);
            add_archive(archive, inner, to_file ? options.output_file : options.output_directory,
                        true);
            continue;
        }
        if (error != 0) {
            output.error(operand, host::error_text(error));
            ++totals.problems;
            run.status = status_failed;
            continue;
        }
        if (state.kind == host::fs::Kind::Directory) {
            if (to_file) {
                output.error(operand, "a directory: -d DIR converts the songs of directories");
                return status_usage;
            }
            std::string full;
            if (host::fs::full_path(operand, full) != 0) {
                full.clear();
            }
            add_tree(operand, full, nullptr);
            continue;
        }
        std::string folder;
        std::string name;
        split_host_path(operand, folder, name);
        note_folder(folder, false);
        Job job = folder_song_job(folder, name, options.output_directory, recomposer_bases({name}));
        job.song = operand;
        job.named = true;
        if (to_file) {
            job.output = options.output_file;
        }
        jobs.push_back(std::move(job));
    }
    if (to_file && jobs.size() > 1) {
        output.error("", "-o FILE takes one song; -d DIR takes many");
        return status_usage;
    }
    // Twins named one by one into one directory, loose or inside archives,
    // from one folder or from several: each takes its whole name.
    if (!to_file) {
        std::map<std::string, int> taken;
        for (const Job& job : jobs) {
            if (const std::string named = named_output(job); !named.empty()) {
                ++taken[named];
            }
        }
        for (Job& job : jobs) {
            if (const std::string named = named_output(job); named.empty() || taken[named] < 2) {
                continue;
            }
            if (!job.archive.empty()) {
                job.whole_name = true;
                continue;
            }
            std::string folder;
            std::string name;
            split_host_path(job.song, folder, name);
            job.output = join_host_path(options.output_directory, name + ".mid");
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
    for (Job& job : jobs) {
        if (job.tree) {
            run.convert_tree(job);
        } else if (job.archive.empty()) {
            run.convert_file(job);
        } else if (!run.convert_archive(job)) {
            output.error(job.song, "-o FILE takes one song; -d DIR takes many");
            return status_usage;
        }
    }
    totals.done.push_back(count_of(run.converted, "MIDI file", "MIDI files") + " written");
    if (run.skipped > 0) {
        totals.done.push_back(std::to_string(run.skipped) + " of other kinds passed over");
    }
    if (!options.quiet) {
        output.error("", totals_text(totals));
    }
    return run.status;
}

}  // namespace kazura
