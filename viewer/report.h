// The information report: what the viewer learnt about the song, below the
// banner, and for Recomposer songs the memo in a box.
#ifndef KZR_VIEWER_REPORT_H
#define KZR_VIEWER_REPORT_H

#include <array>
#include <cstddef>

#include "host/console.h"
#include "viewer/song_kinds.h"
#include "viewer/state.h"

namespace viewer {

// The label "曲名  (" + 4 + ")  ：" and the others all take 16 bytes before
// their value; the path line's value may be the longest: a current directory
// of up to 255 bytes.
inline constexpr std::size_t report_label_length = 16;
inline constexpr std::size_t report_line_size = report_label_length + path_size;

// The widest memo box line: G36's.
inline constexpr std::size_t widest_memo_width = 30;
// Every line of a memo_text that fills its array, and the open last one.
inline constexpr std::size_t memo_line_capacity = memo_size / 28 + 2;

// One line of the memo box: the bytes between its borders.
struct MemoLine {
    std::array<char, widest_memo_width + 1> text{};  // zero-terminated, no zero byte inside
    // A right border ends it. The last line has none: the bottom border,
    // which begins with a carriage return, is written over it on the screen.
    bool closed = false;
};

// What the report shows beyond the gathered values themselves, worked out
// from them alone: the record that show_report renders, and that a program
// without a screen reads.
struct SongReport {
    const char* source_label = "DATA";          // " DOC", " HED", " TXT" or "DATA"
    std::array<char, note_title_size> title{};  // note_title, or the song's own title
    std::array<char, max_kind_extensions*(extension_length + 1)> kind_name{};  // "RCP/R36"
    bool event_texts = false;    // the FF 01, FF 03 and FF 06 lines instead of the data title
    std::size_t memo_width = 0;  // bytes a line of the memo box; 0: no box
    std::array<MemoLine, memo_line_capacity> memo_lines{};
    std::size_t memo_line_count = 0;  // the closed lines and the open last one
};

[[nodiscard]] SongReport make_song_report(const ViewerState& state);

// Prints the title line and its source, file name, path, size, date, kind,
// the kind's own lines and, for a kind with a memo box (Rcp, G36), the box.
void show_report(const ViewerState& state, const SongReport& report, host::Console& console);
// The same from the gathered values, which take the report's title into
// note_title and the memo box's blanks into memo_text.
void show_report(ViewerState& state, host::Console& console);

// The memo box: memo_text placed by position alone, the kind's memo_width
// bytes a line (28 for Rcp, 30 for G36); nothing for a kind without a box. A
// byte 0x80 to 0x8F in the last column would split a double-byte character
// at the border: a blank stands there instead, and the byte after it in
// memo_text becomes a blank too.
void show_memo_box(ViewerState& state, host::Console& console);

}  // namespace viewer

#endif  // KZR_VIEWER_REPORT_H
