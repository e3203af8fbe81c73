// Songs inside archives, for every command: a path may go through an
// archive as through a directory ("ALBUM.LZH/SAKURA.RCP",
// "SET.ZIP/pc98/ALBUM.LZH/SAKURA.RCP"), and each folder of an archive is a
// DOS view of its own (archive_files.h), so a song and its note inside an
// archive read as they do on disk.
//
//     for_each_archive_song("SET.ZIP", "", [&](const ArchiveSong& song) {
//         if (song.facts.error.empty()) { use(song_json(song.facts), song.bytes); }
//     });
#ifndef KZR_KAZURA_ARCHIVE_SONGS_H
#define KZR_KAZURA_ARCHIVE_SONGS_H

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "host/file_system.h"
#include "kazura/song.h"

namespace host {
class HostDosFiles;
}

namespace kazura {

class ArchiveFolderFiles;

// One song of an archive, or one member or archive that failed.
struct ArchiveSong {
    // As read_song gives a loose file's: its path is the archive's host path
    // and the member's path inside, its error the one-line reason.
    SongFacts facts;
    std::string archive;       // the outermost archive's host path
    std::string member;        // the path inside it, decoded (empty: the archive itself failed)
    std::string member_bytes;  // the same as stored, nested archives' paths joined by "/"
    bool member_exact = true;  // whether `member` gives back those bytes
    std::string method;        // how the member was packed ("-lh5-", "deflate")
    std::string_view bytes;    // the member's unpacked bytes, during the call only
    // The DOS view of the member's folder, during the call only: the files
    // beside the song (its set-up files, its twins). nullptr for a failure.
    ArchiveFolderFiles* folder_files = nullptr;
};

using ArchiveSongSink = std::function<void(const ArchiveSong& song)>;

// Where a host path enters an archive: `archive` the host path of a regular
// file named as an archive, `inner` the rest ("" for the archive itself).
// false when the path goes through no archive.
[[nodiscard]] bool split_archive_path(const std::string& path, std::string& archive,
                                      std::string& inner);

// The parts of a path inside an archive, without empty and "." parts:
// split at "/", and where `typed` (a path as the user gives it) at the
// host's own separators too ("\\" on Windows); a member's stored path is
// split at "/" alone, since "\\" may be part of a name there.
[[nodiscard]] std::vector<std::string> path_parts(std::string_view path, bool typed = true);

// What was found below the place.
struct ArchiveTally {
    std::size_t songs = 0;     // read as songs
    std::size_t problems = 0;  // entries given with an error
    host::fs::Status status;   // the archive file's own, as it was opened
};

// Every song of the archive at the host path `archive` below `inner` (a
// folder or one member inside it, through archives inside: "" for all),
// folders by name, each folder in its DOS view's order, and after them each
// archive inside. Song-named members that cannot be read, and an archive
// that cannot be, come with their reason.
ArchiveTally for_each_archive_song(const std::string& archive, std::string_view inner,
                                   const ArchiveSongSink& sink);
// The same for the archive `name_in_base` of the open directory `base`
// (whose full path is `full_directory`), opened from that handle; `archive`
// is its path as shown.
ArchiveTally for_each_archive_song_at(host::fs::File base, const std::string& full_directory,
                                      const std::string& archive, const std::string& name_in_base,
                                      std::string_view inner, const ArchiveSongSink& sink);

// The same for the archive the DOS name `dos_name` opens in `files`, a view
// of the folder whose full path is `full_directory`: under
// HostDosFiles::open_each_file_once, one the view has just closed is read
// from the file it keeps open, with no second open.
ArchiveTally for_each_archive_song_in(host::HostDosFiles& files, const char* dos_name,
                                      const std::string& full_directory, const std::string& archive,
                                      std::string_view inner, const ArchiveSongSink& sink);

// The JSON object of a song inside an archive: song_json's fields, and
// "archive", "member" (with "member_bytes") and "method".
[[nodiscard]] nlohmann::json archive_song_json(const ArchiveSong& song);

}  // namespace kazura

#endif  // KZR_KAZURA_ARCHIVE_SONGS_H
