// KZR_INDX.IDX: a Shift-JIS text file with an eight-line header, one
// fixed-width line per song, and a trailer. The file browser of the suite
// finds each field by its position, never by counting the colons, so every
// record is exactly 75 characters and CR LF.
//
// The index is written through the host's text-mode create: each LF below
// reaches the disk as CR LF, and the file replaces the old index only when
// it is closed without a failure.
#ifndef KZR_INDEX_BUILDER_INDEX_FILE_H
#define KZR_INDEX_BUILDER_INDEX_FILE_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "host/console.h"
#include "host/dos_files.h"
#include "index_builder/state.h"

namespace index_builder {

// Widths of a record line, the line end not counted.
inline constexpr std::size_t record_number_width = 4;
inline constexpr std::size_t flags_text_width = 3;
inline constexpr std::size_t record_width = record_number_width + 1 + (name_text_size - 1) + 1 +
                                            song_title_width + 1 + (date_text_size - 1) + 1 +
                                            flags_text_width + 1 + 3;
static_assert(record_width == 75, "the file browser reads 75 characters per record");

using FlagsText = std::array<char, flags_text_width + 1>;

// Reads the current directory into current_dir_text. When that fails, the
// "_getcwd error" line goes to the error output and the text keeps its value.
void read_current_directory(IndexBuilderState& state, host::DosFiles& files,
                            host::Console& console);

// Reads the current directory again, then writes the eight header lines.
void write_index_header(IndexBuilderState& state, host::DosFiles& files, host::Console& console);
// The eight header lines with current_dir_text as it stands.
void write_header_lines(const IndexBuilderState& state, host::DosFiles& files);

// One record line: record_number, the entry's name and date texts, the song
// title and the flags of companion_flags. Changes no counter.
void write_index_record(const IndexBuilderState& state, host::DosFiles& files,
                        const DirTableEntry& entry);

// The two lines that stand in the data section of an index without songs.
void write_placeholder_records(const IndexBuilderState& state, host::DosFiles& files);

// "FFFF" and the end-of-file byte 0x1A.
void write_index_trailer(const IndexBuilderState& state, host::DosFiles& files);

// CompanionFlags as three letters: L-- for an archive, otherwise M, W and
// then D or T from the left, "-" for the rest.
[[nodiscard]] FlagsText flags_text(std::int16_t companion_flags);

}  // namespace index_builder

#endif  // KZR_INDEX_BUILDER_INDEX_FILE_H
