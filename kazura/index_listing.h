// KZR_INDX.IDX read back: its header's fields and its records, each field
// by its place in the fixed-width line, as the suite's file browser reads
// them. A file that is not such an index is refused with the line that
// breaks it.
#ifndef KZR_KAZURA_INDEX_LISTING_H
#define KZR_KAZURA_INDEX_LISTING_H

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "host/dos_files.h"

namespace kazura {

// The name of the index KZR_IDX writes in a directory.
inline constexpr const char* index_dos_name = "KZR_INDX.IDX";

struct IndexRecord {
    std::string number;        // "0001"; "0000" and "0001" for the placeholder records
    std::string name_text;     // "SONG1   .RCP"
    std::string title;         // the 40 bytes of the title
    std::string date_text;     // "96/05/17", or "--/--/--"
    std::string flags_text;    // "MWD", "L--", "---"
    bool placeholder = false;  // one of the two lines of an index without songs
};

struct IndexListing {
    std::string version;      // "01.04"
    std::string title_line;   // the third line, without its "#"
    std::string directory;    // the fourth line, without its "#"
    std::string notice_line;  // the seventh line, without its ";"
    std::vector<IndexRecord> records;
};

// More than any index KZR_IDX writes: eight header lines, the directory's
// the longest (its path up to 255 bytes), 800 records of 75 characters and
// CR LF, the lines after them, with room to spare. A longer file is read
// no further than one byte past this.
inline constexpr std::size_t largest_index_size = std::size_t{8} * (host::current_dir_size + 80) +
                                                  std::size_t{800} * (75 + 2) + std::size_t{4} * 80;
// The reason of a file longer than that.
inline constexpr const char* too_long_reason = "not an index of ours: longer than any index";

// Reads the index of the directory whose DOS view `files` is into `bytes`:
// an empty text, or the reason it cannot ("no index: ..." when it is not
// there to open, too_long_reason past largest_index_size).
[[nodiscard]] std::string read_directory_index(host::DosFiles& files, std::string& bytes);
// The same for an index already open on `handle`, which this closes.
[[nodiscard]] std::string read_open_index(host::DosFiles& files, int handle, std::string& bytes);

// Reads the bytes of an index: an empty text, or the reason it is not one,
// naming the line ("line 12: a record is 75 characters, this one 40").
[[nodiscard]] std::string read_index(std::string_view bytes, IndexListing& listing);

// "96/05/17" as "1996-05-17": the index's two-digit years 80 to 99 are 1980
// to 1999, 00 to 79 2000 to 2079; month and day as the index holds them.
// Empty for "--/--/--".
[[nodiscard]] std::string iso_date(std::string_view date_text);

// The companion flags spelled out: {"MAG", "WRD", "DOC"}, {"LZH"} for an
// archive, none for "---".
[[nodiscard]] std::vector<std::string> companion_names(std::string_view flags_text);

// "SONG1   .RCP" as the DOS name "SONG1.RCP".
[[nodiscard]] std::string dos_name_of_text(std::string_view name_text);

// The JSON object of one index (kazura(1), "list --json"); `path` is the
// index file's host path.
[[nodiscard]] nlohmann::json index_json(std::string_view path, const IndexListing& listing);

}  // namespace kazura

#endif  // KZR_KAZURA_INDEX_LISTING_H
