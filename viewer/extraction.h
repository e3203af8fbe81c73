// Title and memo extraction: everything the report shows about the song
// file, taken from the current directory, the file's first 1000 bytes, its
// note file and its directory entry. Bytes are found and copied, never
// converted.
#ifndef KZR_VIEWER_EXTRACTION_H
#define KZR_VIEWER_EXTRACTION_H

#include <cstddef>

#include "host/console.h"
#include "host/dos_files.h"
#include "viewer/state.h"

namespace viewer {

// Opens file_name_text again and fills path_text, the kind's texts, the note
// title, file_size and file_date_text. 0, or -1 after the open-failure
// message. A current directory that cannot be read is reported on standard
// error and leaves path_text empty; the run goes on.
[[nodiscard]] int gather_song_info(ViewerState& state, host::DosFiles& files,
                                   host::Console& console);

// The same without a console: 0, or -1 with the host's errno value in
// `open_error` when the file does not open. `path_error` gets the errno value
// of a current directory that could not be read (path_text then empty), or 0.
[[nodiscard]] int gather_song_facts(ViewerState& state, host::DosFiles& files, int& open_error,
                                    int& path_error);

// Reads up to `length` bytes of the open song file into file_buffer and
// copies the texts that stand at the fixed positions of song_kind.
void extract_kind_texts(ViewerState& state, host::DosFiles& files, int handle, std::size_t length);

// Fills each meta text from the first FF 01, FF 03 or FF 06 pair at
// positions 4 to 950 of file_buffer whose text is not empty. The pairs are
// found byte by byte, not by walking the MIDI chunks.
void scan_meta_events(ViewerState& state);

// The text of the event whose 0xFF stands at `position`, into the meta text
// of `event_type` (1, 3 or 6). The length byte is not used: the text runs
// from position + 3 to the first byte below 0x20, at most 78 bytes, and so
// may take in the bytes of the next event.
void copy_meta_text(ViewerState& state, std::size_t position, int event_type);

// file_size and file_date_text from the file's directory entry, or from the
// file itself when the search does not list it (a hidden or system file).
void read_size_and_date(ViewerState& state, host::DosFiles& files);

}  // namespace viewer

#endif  // KZR_VIEWER_EXTRACTION_H
