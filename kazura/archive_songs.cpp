#include "kazura/archive_songs.h"

#include <cerrno>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/dos/dos_names.h"
#include "host/dos/host_dos_files.h"
#include "host/file_system.h"
#include "host/terminal/code_page.h"
#include "kazura/archive_files.h"
#include "kazura/song.h"
#include "kazura/song_fields.h"
#include "kazura/text.h"

namespace kazura {
namespace {

// Where a contents lies: in which outermost archive, and through which
// members of the archives around it.
struct Place {
    std::string archive;        // the outermost archive's host path
    std::string shown_prefix;   // the decoded path inside, up to this contents ("" or ".../")
    std::string stored_prefix;  // the same as stored
    bool exact = true;          // whether shown_prefix gives back stored_prefix
    std::string dos_place;      // the viewer's path of the contents' top (Shift-JIS)
    int depth = 1;              // the outermost archive is 1
};

struct Walk {
    ArchiveBudget budget;
    const ArchiveSongSink& sink;
    ArchiveTally tally;
};

DecodedText decode_stored(std::string_view bytes, bool utf8) {
    if (!utf8) {
        return decode_dos_text(bytes);
    }
    DecodedText decoded;
    decoded.text = shown_host_text(bytes);
    decoded.exact = decoded.text == bytes;
    return decoded;
}

std::string dos_text_of(std::string_view bytes, bool utf8) {
    std::string text;
    if (!utf8 || !host::host_to_dos_text(bytes, text)) {
        text = bytes;
    }
    return text;
}

// The key a folder's name or a path's part is compared by: DOS text with
// its ASCII letters upper case.
std::string folder_key(std::string_view dos_text) {
    std::string key(dos_text);
    host::upper_case_dos_name(key);
    return key;
}

void give(Walk& walk, ArchiveSong& song) {
    if (song.facts.error.empty()) {
        ++walk.tally.songs;
    } else {
        ++walk.tally.problems;
    }
    walk.sink(song);
}

ArchiveSong make_entry(const Place& place, const ArchiveMember* member) {
    ArchiveSong song;
    song.archive = place.archive;
    song.member_bytes = place.stored_prefix;
    std::string shown = place.shown_prefix;
    song.member_exact = place.exact;
    if (member != nullptr) {
        const DecodedText decoded = decode_stored(member->stored_path, member->utf8);
        shown += decoded.text;
        song.member_bytes += member->stored_path;
        song.member_exact = song.member_exact && decoded.exact;
        song.method = member->method;
        song.bytes = member->bytes;
        song.facts.host_name = decode_stored(member_last_part(*member), member->utf8).text;
    } else {
        // The archive itself: its path inside without the last "/".
        if (!shown.empty()) {
            shown.pop_back();
            song.member_bytes.pop_back();
        }
    }
    song.member = shown;
    song.facts.path = shown.empty() ? place.archive : place.archive + "/" + shown;
    if (song.facts.host_name.empty()) {
        std::string directory;
        split_host_path(song.facts.path, directory, song.facts.host_name);
    }
    return song;
}

void give_failure(Walk& walk, const Place& place, const ArchiveMember* member, std::string reason) {
    ArchiveSong song = make_entry(place, member);
    song.facts.error = std::move(reason);
    give(walk, song);
}

void give_song(Walk& walk, const Place& place, ArchiveFolderFiles& files,
               const ArchiveMember& member) {
    ArchiveSong song = make_entry(place, &member);
    std::string dos_name;
    if (!member.error.empty()) {
        song.facts.error = member.error;
    } else if (!member_dos_name(member, dos_name)) {
        song.facts.error = "not a DOS name: not an 8.3 name";
    } else {
        song.facts = read_dos_song(files, std::move(song.facts), dos_name);
    }
    song.folder_files = &files;
    give(walk, song);
}

std::string dos_place_of(const Place& place, std::string_view folder, bool utf8) {
    std::string text = place.dos_place;
    if (!folder.empty()) {
        text += "/";
        text += dos_text_of(folder, utf8);
    }
    return text;
}

// Every folder that holds a member or another folder, each prefix of a
// member's folder included.
std::set<std::string> folders_of(const ArchiveContents& contents) {
    std::set<std::string> folders;
    folders.insert("");
    for (const ArchiveMember& member : contents.members) {
        if (!unsafe_name_reason(member.stored_path).empty()) {
            continue;
        }
        std::string_view folder =
            member.folder ? std::string_view(member.stored_path) : member_folder(member);
        while (!folder.empty()) {
            folders.emplace(folder);
            const std::size_t slash = folder.rfind('/');
            folder = slash == std::string_view::npos ? std::string_view() : folder.substr(0, slash);
        }
    }
    return folders;
}

bool any_utf8(const ArchiveContents& contents) {
    for (const ArchiveMember& member : contents.members) {
        if (member.utf8) {
            return true;
        }
    }
    return false;
}

void walk_all(Walk& walk, const ArchiveContents& contents, const Place& place,
              const std::string& only_folder);
void walk_inner(Walk& walk, const ArchiveContents& contents, const Place& place,
                const std::vector<std::string>& parts, std::size_t first);

// An archive inside: its own contents, within the same budget and one
// level deeper; `parts` from `first` on lead inside it.
void enter_nested(Walk& walk, const Place& place, const ArchiveMember& member,
                  const std::vector<std::string>* parts, std::size_t first) {
    ArchiveFormat format{};
    if (!archive_format_of(member.stored_path, format)) {
        return;
    }
    if (!member.unpacked) {
        give_failure(walk, place, &member, member.error.empty() ? "cannot be read" : member.error);
        return;
    }
    if (place.depth >= nesting_bound) {
        give_failure(walk, place, &member,
                     "archives nested more than " + std::to_string(nesting_bound) + " deep");
        return;
    }
    const ArchiveContents nested = read_archive(member.bytes, format, walk.budget);
    Place inside = place;
    const DecodedText decoded = decode_stored(member.stored_path, member.utf8);
    inside.shown_prefix += decoded.text + "/";
    inside.stored_prefix += member.stored_path + "/";
    inside.exact = place.exact && decoded.exact;
    inside.dos_place = dos_place_of(place, member.stored_path, member.utf8);
    inside.depth = place.depth + 1;
    if (parts == nullptr || first >= parts->size()) {
        walk_all(walk, nested, inside, "");
    } else {
        walk_inner(walk, nested, inside, *parts, first);
    }
}

bool in_folder(std::string_view folder, const std::string& only_folder) {
    return only_folder.empty() || folder == only_folder ||
           (folder.size() > only_folder.size() &&
            folder.substr(0, only_folder.size()) == only_folder &&
            folder[only_folder.size()] == '/');
}

void walk_all(Walk& walk, const ArchiveContents& contents, const Place& place,
              const std::string& only_folder) {
    const bool utf8 = any_utf8(contents);
    // Song-named members with names no folder may hold.
    if (only_folder.empty()) {
        for (const ArchiveMember& member : contents.members) {
            std::string reason = unsafe_name_reason(member.stored_path);
            if (!reason.empty() && !member.folder && has_song_extension(member.stored_path)) {
                give_failure(walk, place, &member, std::move(reason));
            }
        }
    }
    for (const std::string& folder : folders_of(contents)) {
        if (!in_folder(folder, only_folder)) {
            continue;
        }
        ArchiveFolderFiles files(contents, folder, dos_place_of(place, folder, utf8));
        for (const ArchiveMember* member : files.shown()) {
            if (has_song_extension(member->stored_path)) {
                give_song(walk, place, files, *member);
            }
        }
        for (const ArchiveFolderFiles::PassedOver& passed : files.passed_over()) {
            if (has_song_extension(passed.member->stored_path)) {
                give_failure(walk, place, passed.member, passed.reason);
            }
        }
        for (const ArchiveMember* member : files.shown()) {
            enter_nested(walk, place, *member, nullptr, 0);
        }
    }
    if (!contents.error.empty()) {
        give_failure(walk, place, nullptr, contents.error);
    }
}

void walk_inner(Walk& walk, const ArchiveContents& contents, const Place& place,
                const std::vector<std::string>& parts, std::size_t first) {
    const bool utf8 = any_utf8(contents);
    const std::set<std::string> folders = folders_of(contents);
    std::string folder;
    for (std::size_t i = first; i < parts.size(); ++i) {
        std::string key;
        if (!host::host_to_dos_text(parts[i], key)) {
            key = parts[i];
        }
        key = folder_key(key);
        bool entered = false;
        for (const std::string& candidate : folders) {
            const std::string_view parent =
                candidate.rfind('/') == std::string::npos
                    ? std::string_view()
                    : std::string_view(candidate).substr(0, candidate.rfind('/'));
            const std::string_view last =
                std::string_view(candidate).substr(parent.empty() ? 0 : parent.size() + 1);
            if (!candidate.empty() && parent == folder &&
                folder_key(dos_text_of(last, utf8)) == key) {
                folder = candidate;
                entered = true;
                break;
            }
        }
        if (entered) {
            continue;
        }
        ArchiveFolderFiles files(contents, folder, dos_place_of(place, folder, utf8));
        const ArchiveMember* member = files.member(key);
        if (member == nullptr) {
            ArchiveSong song = make_entry(place, nullptr);
            std::string rest;
            for (std::size_t j = first; j < parts.size(); ++j) {
                rest += "/" + parts[j];
            }
            song.facts.path += rest;
            song.member += rest;
            song.member_bytes += rest;
            song.facts.error = host::error_text(ENOENT);
            give(walk, song);
            return;
        }
        ArchiveFormat format{};
        if (archive_format_of(member->stored_path, format)) {
            enter_nested(walk, place, *member, &parts, i + 1);
            return;
        }
        if (i + 1 != parts.size()) {
            give_failure(walk, place, member, host::error_text(ENOTDIR));
            return;
        }
        give_song(walk, place, files, *member);
        return;
    }
    walk_all(walk, contents, place, folder);
}

std::string too_large_archive() {
    return "the archive is larger than " + std::to_string(archive_byte_bound >> 20U) + " MiB";
}

// Why an archive file of this status is not read; empty when it is.
std::string unread_archive_reason(const host::fs::Status& status) {
    if (status.kind != host::fs::Kind::Regular) {
        return irregular_file_error(status.kind);
    }
    if (static_cast<std::uint64_t>(status.size) > archive_byte_bound) {
        return too_large_archive();
    }
    return {};
}

// The rest of an open archive file, a chunk at a time by `read` (which gives
// the count read, or an error's reason), no further than the bound.
template <typename Read>
std::string read_archive_bytes(const Read& read, std::string& bytes) {
    std::vector<unsigned char> chunk(std::size_t{64} * 1024);
    for (;;) {
        std::size_t count = 0;
        std::string error = read(chunk.data(), chunk.size(), count);
        if (!error.empty() || count == 0) {
            return error;
        }
        if (bytes.size() + count > archive_byte_bound) {
            return too_large_archive();
        }
        bytes.append(reinterpret_cast<const char*>(chunk.data()), count);
    }
}

// The whole archive file `path` of the open directory `base`, or the reason
// it cannot be had; `status` what the open file tells of itself. Opened
// first and then looked at, so that its name is looked up once; the open
// never blocks on a FIFO.
std::string read_archive_file(host::fs::File base, const std::string& path, std::string& bytes,
                              host::fs::Status& status) {
    host::fs::File file = host::fs::no_file;
    int error = host::fs::open_for_reading_at(base, path.c_str(), file);
    if (error != 0) {
        return host::error_text(error);
    }
    error = host::fs::stat_file(file, status);
    std::string reason = error != 0 ? host::error_text(error) : unread_archive_reason(status);
    if (reason.empty()) {
        reason = read_archive_bytes(
            [file](unsigned char* data, std::size_t size, std::size_t& count) -> std::string {
                const int failed = host::fs::read(file, data, size, count);
                return failed != 0 ? host::error_text(failed) : std::string();
            },
            bytes);
    }
    host::fs::close(file);
    return reason;
}

}  // namespace

std::vector<std::string> path_parts(std::string_view path, bool typed) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
#ifdef _WIN32
        if (typed) {
            end = std::min(end, path.find('\\', start));
        }
#else
        (void)typed;
#endif
        const std::string_view part = path.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!part.empty() && part != ".") {
            parts.emplace_back(part);
        }
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return parts;
}

bool split_archive_path(const std::string& path, std::string& archive, std::string& inner) {
    ArchiveFormat format{};
    host::fs::Status status;
    // Each prefix that ends before a "/" (or Windows' own "\\"), then the
    // whole path; a leading one gives the empty prefix, never the same one
    // again.
    for (std::size_t from = 0; from <= path.size();) {
        std::size_t slash = path.find('/', from);
#ifdef _WIN32
        slash = std::min(slash, path.find('\\', from));
#endif
        const std::size_t stop = slash == std::string::npos ? path.size() : slash;
        const std::string prefix = path.substr(0, stop);
        if (!prefix.empty() && archive_format_of(prefix, format) &&
            host::fs::stat_path(prefix.c_str(), status) == 0 &&
            status.kind == host::fs::Kind::Regular) {
            archive = prefix;
            inner = stop < path.size() ? path.substr(stop + 1) : std::string();
            return true;
        }
        if (slash == std::string::npos) {
            break;
        }
        from = slash + 1;
    }
    return false;
}

ArchiveTally for_each_archive_song(const std::string& archive, std::string_view inner,
                                   const ArchiveSongSink& sink) {
    std::string directory;
    std::string name;
    split_host_path(archive, directory, name);
    std::string full;
    if (host::fs::full_path(directory, full) != 0) {
        full = directory;
    }
    return for_each_archive_song_at(host::fs::here, full, archive, archive, inner, sink);
}

namespace {

// What makes an archive's whole bytes, or the reason it cannot be had, and
// what its open file tells of itself.
using ArchiveReader = std::function<std::string(std::string& bytes, host::fs::Status& status)>;

// Every song of the archive `archive` (as shown) of the folder whose full
// path is `full_directory`, its bytes from `reader`.
ArchiveTally walk_archive(const std::string& full_directory, const std::string& archive,
                          std::string_view inner, const ArchiveSongSink& sink,
                          const ArchiveReader& reader) {
    Walk walk{ArchiveBudget{}, sink, ArchiveTally{}};
    Place place;
    place.archive = archive;
    std::string directory;
    std::string name;
    split_host_path(archive, directory, name);
    const std::string& full = full_directory;
    place.dos_place = dos_text_of(full, true);
    if (place.dos_place.empty() || place.dos_place.back() != '/') {
        place.dos_place += "/";
    }
    place.dos_place += dos_text_of(name, true);
    if (!archives_supported()) {
        give_failure(walk, place, nullptr, std::string(no_archives_reason));
        return walk.tally;
    }
    ArchiveFormat format{};
    std::string bytes;
    std::string error = archive_format_of(name, format) ? reader(bytes, walk.tally.status)
                                                        : std::string("not an archive");
    if (!error.empty()) {
        give_failure(walk, place, nullptr, std::move(error));
        return walk.tally;
    }
    const ArchiveContents contents = read_archive(bytes, format, walk.budget);
    bytes.clear();
    bytes.shrink_to_fit();
    const std::vector<std::string> parts = path_parts(inner);
    if (parts.empty()) {
        walk_all(walk, contents, place, "");
    } else {
        walk_inner(walk, contents, place, parts, 0);
    }
    return walk.tally;
}

// The whole archive file of the DOS name `dos_name` of `files`, or the
// reason it cannot be had, as read_archive_file gives them: `status` what
// the open file tells of itself.
std::string read_dos_archive_file(host::HostDosFiles& files, const char* dos_name,
                                  std::string& bytes, host::fs::Status& status) {
    const int handle = files.open(dos_name, host::OpenMode::Raw);
    if (handle < 0) {
        return host::error_text(files.last_error());
    }
    std::string reason = files.status_of(handle, status) != 0 ? host::error_text(files.last_error())
                                                              : unread_archive_reason(status);
    if (reason.empty()) {
        reason = read_archive_bytes(
            [&files, handle](unsigned char* data, std::size_t size,
                             std::size_t& count) -> std::string {
                const std::int32_t read = files.read(handle, data, size);
                if (read < 0) {
                    return host::error_text(files.last_error());
                }
                count = static_cast<std::size_t>(read);
                return std::string();
            },
            bytes);
    }
    (void)files.close_all();
    return reason;
}

}  // namespace

ArchiveTally for_each_archive_song_at(host::fs::File base, const std::string& full_directory,
                                      const std::string& archive, const std::string& name_in_base,
                                      std::string_view inner, const ArchiveSongSink& sink) {
    return walk_archive(full_directory, archive, inner, sink,
                        [&](std::string& bytes, host::fs::Status& status) {
                            return read_archive_file(base, name_in_base, bytes, status);
                        });
}

ArchiveTally for_each_archive_song_in(host::HostDosFiles& files, const char* dos_name,
                                      const std::string& full_directory, const std::string& archive,
                                      std::string_view inner, const ArchiveSongSink& sink) {
    return walk_archive(full_directory, archive, inner, sink,
                        [&](std::string& bytes, host::fs::Status& status) {
                            return read_dos_archive_file(files, dos_name, bytes, status);
                        });
}

nlohmann::json archive_song_json(const ArchiveSong& song) {
    nlohmann::json object = song_json(song.facts);
    put_host_text(object, field_key(SongField::Archive), song.archive);
    object[field_key(SongField::Member)] = song.member;
    if (!song.member_exact) {
        object[field_key(SongField::Member) + "_bytes"] = base64(song.member_bytes);
    }
    if (!song.method.empty()) {
        object[field_key(SongField::Method)] = song.method;
    }
    return object;
}

}  // namespace kazura
