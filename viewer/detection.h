// Song kind detection: the argument becomes the file name every later step
// uses, and the file's extension and first bytes tell which of the song
// kinds of song_kinds.h it holds. Both must agree.
#ifndef KZR_VIEWER_DETECTION_H
#define KZR_VIEWER_DETECTION_H

#include "host/console.h"
#include "host/dos_files.h"
#include "viewer/state.h"

namespace viewer {

// Fills file_name_text from `argument` (blanks left out, ASCII letters upper
// case), opens the file once and returns its kind, which it also leaves in
// song_kind. Unrecognised either after the open-failure message (the name
// does not open, is longer than 15 bytes without its blanks, or is nullptr:
// song_kind then stays None) or, with nothing written, when the file matches
// no kind.
[[nodiscard]] SongKind detect_song_kind(ViewerState& state, const char* argument,
                                        host::DosFiles& files, host::Console& console);

// The same without a console: Unrecognised with song_kind None when the name
// does not open, `open_error` then holding why (the host's errno value;
// ENAMETOOLONG for a name beyond 15 bytes, ENOENT for nullptr), or with
// song_kind Unrecognised when the file matches no kind.
[[nodiscard]] SongKind read_song_kind(ViewerState& state, const char* argument,
                                      host::DosFiles& files, int& open_error);

// The two lines and the beep shown when the song file does not open.
void show_open_failure(host::Console& console);

}  // namespace viewer

#endif  // KZR_VIEWER_DETECTION_H
