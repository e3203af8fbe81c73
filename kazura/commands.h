// kazura's subcommands, each a function of its options and an Output: what
// the command line asks for, done in this process on the code KZR_IDX and
// PERUSA are made of. Each returns the exit status (status_done,
// status_failed).
#ifndef KZR_KAZURA_COMMANDS_H
#define KZR_KAZURA_COMMANDS_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kazura/output.h"

namespace host {
class HostDosFiles;
}

namespace kazura {

struct IndexOptions {
    bool recursive = false;
    bool all = false;    // an index in every folder, with songs or not
    bool quiet = false;  // no totals line at the end
    bool lzh = false;
    bool dry_run = false;
    bool json = false;
    unsigned jobs = 1;
    bool progress = false;  // the progress line on standard error
    std::vector<std::string> directories;
};

struct ShowOptions {
    // Tsv and Csv: a header row of the JSON keys, a row per song.
    enum class Format : std::uint8_t { Text, Json, Tsv, Csv };
    Format format = Format::Text;
    bool recursive = false;          // the songs of the folders below each DIR too
    std::vector<std::string> files;  // songs, and folders of songs
};

struct ListOptions {
    enum class Format : std::uint8_t { Text, Json, Tsv };
    Format format = Format::Text;
    bool recursive = false;  // the indexes of the directories below too
    std::vector<std::string> paths;
};

struct CatalogueOptions {
    bool recursive = false;
    bool quiet = false;     // no totals line at the end
    bool progress = false;  // the progress line on standard error
    bool archives = false;  // the songs inside archives too
    unsigned jobs = 1;      // directories read at once
    std::string output = "catalogue.html";
    std::vector<std::string> directories;
};

struct MidiOptions {
    bool recursive = false;
    bool archives = false;
    bool force = false;
    bool json = false;
    bool setup = true;
    bool quiet = false;  // no totals line at the end
    unsigned loops = 2;
    std::string output_file;       // -o FILE, "-" for standard output
    std::string output_directory;  // -d DIR
    std::vector<std::string> songs;
};

[[nodiscard]] int run_index(const IndexOptions& options, Output& output);
struct FindOptions {
    std::string query;
    bool recursive = true;
    bool json = false;
    bool quiet = false;  // no totals line at the end
    std::vector<std::string> directories;
};

// 0 when a song was found, 1 when none was, as grep ends.
[[nodiscard]] int run_find(const FindOptions& options, Output& output);
[[nodiscard]] int run_show(const ShowOptions& options, Output& output);
[[nodiscard]] int run_list(const ListOptions& options, Output& output);
[[nodiscard]] int run_catalogue(const CatalogueOptions& options, Output& output);
[[nodiscard]] int run_midi(const MidiOptions& options, Output& output);

// Why the DOS view of `files` never shows the file `host_name` of its root
// (no Shift-JIS form, not an 8.3 name, the twin of another), or an empty
// text when it shows it.
[[nodiscard]] std::string why_dos_never_sees(host::HostDosFiles& files,
                                             const std::string& host_name);
// Told the host name of each file the index's song loop has read, and the
// DOS name it opened it by, right after the loop closes it.
using ClosedSong = std::function<void(const std::string& host_name, const char* dos_name)>;
// The host names of the songs of the root of `files` that its index leaves
// out, past the 800th, as `kazura index` reports them: the index builder's
// own scan and song loop run through `files`, and nothing is written. Under
// HostDosFiles::open_each_file_once the file told to `closed` is still open
// for its next open there, so that reading it then costs no second open.
[[nodiscard]] std::vector<std::string> songs_left_out(host::HostDosFiles& files, bool lzh,
                                                      const ClosedSong& closed);

}  // namespace kazura

#endif  // KZR_KAZURA_COMMANDS_H
