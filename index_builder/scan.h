// The directory scan: the song and companion files of the current directory
// into DirTable, in the order the directory search returns them.
#ifndef KZR_INDEX_BUILDER_SCAN_H
#define KZR_INDEX_BUILDER_SCAN_H

#include <cstdint>
#include <string_view>

#include "host/console.h"
#include "host/dos_files.h"
#include "index_builder/observer.h"
#include "index_builder/state.h"

namespace index_builder {

enum class ScanOutcome : std::uint8_t {
    Scanned,        // the table holds the directory; the progress frame is drawn
    EndProgram,     // too many files: the message is shown, the run ends with status 255
    ListingFailed,  // the directory could not be read (the host's error in last_error())
};

// Fills dir_table, entry_count and song_total from the current directory
// (LZH archives too while lzh_search is 1), then draws the progress frame.
// With 2500 or more files to take it shows the capacity message and the
// cursor instead, and the index file must not be touched; nor when the
// directory cannot be read, which is never taken for an empty one.
[[nodiscard]] ScanOutcome scan_directory(IndexBuilderState& state, host::DosFiles& files,
                                         host::Console& console);
// The same, telling the observer instead of drawing: scanned() or refused().
[[nodiscard]] ScanOutcome scan_directory(IndexBuilderState& state, host::DosFiles& files,
                                         IndexObserver& observer);

// "SONG1.RCP" gives "SONG1   .RCP": the base name padded to 8, ".", the
// extension. A name without a dot in its first 8 characters is cut to 8.
[[nodiscard]] NameText make_name_text(std::string_view name);
// The same of a search's name, zeros after its end.
[[nodiscard]] NameText make_name_text(const host::DosName& name);

// A DOS date word as YY/MM/DD, the fields written as they stand.
[[nodiscard]] DateText make_date_text(std::uint16_t date_word);

// Characters 10 to 12 of a name text against an upper-case extension.
[[nodiscard]] bool has_extension(const NameText& name_text, std::string_view extension);

}  // namespace index_builder

#endif  // KZR_INDEX_BUILDER_SCAN_H
