// One song as kazura shows it: what PERUSA learns of the file, read through
// the DOS view of its directory, as JSON (one object per song, the fields of
// kazura(1)) or as the lines of PERUSA's report in UTF-8.
//
// The catalogue reads every song of a directory through one DOS view:
//
//     host::HostDosFiles files(folder);  // or any other host::DosFiles
//     for (each song) json = song_json(read_song(files, path, host_name));
#ifndef KZR_KAZURA_SONG_H
#define KZR_KAZURA_SONG_H

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "host/dos_files.h"
#include "host/file_system.h"
#include "viewer/report.h"
#include "viewer/state.h"

namespace kazura {

struct SongFacts {
    std::string path;       // the file as given
    std::string host_name;  // its last part
    // Set instead of the song's values when the file is no song of a known
    // kind, cannot be read or is not found: the one-line reason.
    std::string error;
    int path_error = 0;  // the directory's path could not be read (folder empty)
    viewer::ViewerState state;
    viewer::SongReport report;
    std::vector<std::string> companions;  // DOS names beside it: MAG, WRD, DOC, TXT, HED
};

// Reads the song `host_name` of the folder whose DOS view `files` is (rooted
// there), as PERUSA run in that folder with the file's DOS name reads it:
// whether it is there, its size and date all come from the DOS view, so a
// folder of a real directory, of an archive or of a fake reads alike.
// `path` is the file's path, for the record.
[[nodiscard]] SongFacts read_song(host::DosFiles& files, std::string_view path,
                                  std::string_view host_name);
// The same with the file's DOS name already made (an archive's member).
[[nodiscard]] SongFacts read_dos_song(host::DosFiles& files, SongFacts song,
                                      const std::string& dos_name);
// The same for a host path, through the DOS view of its directory.
[[nodiscard]] SongFacts read_song(std::string_view path);

// Why a host path is no file to read as a song ("Is a directory"), or an
// empty text when it names a regular file.
[[nodiscard]] std::string host_file_error(std::string_view path);
// The one wording for a FIFO, a device or a socket, wherever kazura meets one.
inline constexpr std::string_view not_regular_file = "not a regular file";
// Why an entry of a kind other than a regular file is not read: a
// directory's system text, else not_regular_file.
[[nodiscard]] std::string irregular_file_error(host::fs::Kind kind);

// The host path of the regular file that the DOS view of its directory
// opens for the last part of `path`, in whatever case that part is typed
// (the file read_song reads); an empty text when the view has none.
[[nodiscard]] std::string dos_view_path(std::string_view path);

// The directory part of a host path ("." for none) and its last part.
void split_host_path(std::string_view path, std::string& directory, std::string& last);

// The JSON object of one song (kazura(1), "show --json").
[[nodiscard]] nlohmann::json song_json(const SongFacts& song);

// PERUSA's report without its banner, line by line in UTF-8: the texts as
// its terminal shows them, the memo box drawn, nothing raw.
[[nodiscard]] std::vector<std::string> song_report_lines(const SongFacts& song);

// Sets `field` to the decoded Shift-JIS text, and `field`_bytes to the
// exact bytes in base64 where the text does not hold them.
void put_dos_text(nlohmann::json& object, const std::string& field, std::string_view bytes);
// The same for a list: `field`_bytes holds every item's bytes, in step with
// the texts, where any text does not hold its bytes.
void put_dos_texts(nlohmann::json& object, const std::string& field,
                   const std::vector<std::string_view>& items);
// Sets `field` to a host name or path shown safely, and `field`_bytes to its
// exact bytes in base64 where they are not valid UTF-8 free of controls.
void put_host_text(nlohmann::json& object, const std::string& field, std::string_view host_text);

}  // namespace kazura

#endif  // KZR_KAZURA_SONG_H
