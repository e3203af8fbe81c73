// Companion note files: BASE.HED, BASE.DOC or BASE.TXT beside the song,
// whose title line (曲名：My Song) the report prefers to the song's own texts.
#ifndef KZR_VIEWER_NOTES_H
#define KZR_VIEWER_NOTES_H

#include <array>
#include <cstddef>

#include "host/dos_files.h"
#include "viewer/state.h"

namespace viewer {

inline constexpr std::size_t base_name_size = file_name_size;
// The base name and ".HED", ".DOC" or ".TXT".
inline constexpr std::size_t note_name_size = base_name_size + 4;

// The bytes of file_name_text before its first ".", the whole name when it
// has none. A directory part stays in it; a "." inside one ends it there.
void make_base_name(const std::array<char, file_name_size>& file_name_text,
                    std::array<char, base_name_size>& base_name);

// Tries BASE.HED, BASE.DOC and BASE.TXT in this order and reads the first one
// that opens, even when it holds no title: note_source tells which, and
// note_title holds its title. Overwrites file_buffer.
void read_note_files(ViewerState& state, host::DosFiles& files);

// Reads up to `length` bytes of the open note file into file_buffer (zero
// behind them) and takes the title: from two bytes after the first separator
// (| or ： or 】) that follows the first marker (曲 or Ｔ), up to 81 bytes,
// ending before the LF. Both searches look at bytes, not characters; a CR
// between marker and separator sets note_source to NoSeparator instead.
void read_note_title(ViewerState& state, host::DosFiles& files, int handle, std::size_t length);

}  // namespace viewer

#endif  // KZR_VIEWER_NOTES_H
