// The information report: what the viewer learnt about the song, below the
// banner, and for Recomposer songs the memo in a box.
#ifndef KZR_VIEWER_REPORT_H
#define KZR_VIEWER_REPORT_H

#include <cstddef>

#include "host/console.h"
#include "viewer/state.h"

namespace viewer {

// The label "曲名  (" + 4 + ")  ：" and the others all take 16 bytes before
// their value; the path line's value may be the longest: a current directory
// of up to 255 bytes.
inline constexpr std::size_t report_label_length = 16;
inline constexpr std::size_t report_line_size = report_label_length + path_size;

// Prints the title line and its source, file name, path, size, date, kind,
// the kind's own lines and, for a kind with a memo box (Rcp, G36), the box. Without
// a usable note title, note_title is first replaced by the song's own title.
void show_report(ViewerState& state, host::Console& console);

// The memo box: memo_text placed by position alone, the kind's memo_width
// bytes a line (28 for Rcp, 30 for G36); nothing for a kind without a box. A
// byte 0x80 to 0x8F in the last column would split a double-byte character
// at the border: a blank stands there instead, and the byte after it in
// memo_text becomes a blank too.
void show_memo_box(ViewerState& state, host::Console& console);

}  // namespace viewer

#endif  // KZR_VIEWER_REPORT_H
