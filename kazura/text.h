// Text as kazura shows it: Shift-JIS from songs and indexes decoded into
// UTF-8, host names and paths made safe for a terminal, and the exact bytes
// kept beside the text where the text cannot hold them.
#ifndef KZR_KAZURA_TEXT_H
#define KZR_KAZURA_TEXT_H

#include <cstdint>
#include <string>
#include <string_view>

namespace kazura {

// The placeholder of a control byte, as the terminal filter of the two
// programs shows it: one column, so that a text keeps its width.
inline constexpr char control_placeholder = '?';

struct DecodedText {
    std::string text;    // UTF-8
    bool exact = false;  // whether the text gives back the very bytes it came from
};

// Shift-JIS (code page 932, the mapping of the programs' terminal output)
// into UTF-8. A control byte or DEL becomes control_placeholder, a byte or
// pair that is no character U+FFFD, one for each column it took; nothing
// raw passes. A CR at the very end (a note file's title line keeps the CR of
// its CR LF) shows nothing, as on the screen. `exact` is false when any of that happened, or a
// character would not be encoded back to the same bytes.
[[nodiscard]] DecodedText decode_dos_text(std::string_view bytes);

// A host name or path for a line of text or a message: valid UTF-8 as it is,
// but every control character (C0, DEL and C1) and every byte that is not
// part of valid UTF-8 written as \xHH, and every layout control as \uHHHH,
// so that nothing reaches a terminal raw. The backslash itself stays, as paths on Windows need it.
[[nodiscard]] std::string shown_host_text(std::string_view host_text);
// The same with the layout controls kept, for JSON, which gives them as its
// own escapes.
[[nodiscard]] std::string json_host_text(std::string_view host_text);

// Whether a character changes the order or the lines of the text around it
// on a terminal: the bidirectional marks, embeddings, overrides and
// isolates (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+206F) and
// the line and paragraph separators (U+2028, U+2029). Text output shows
// them as \u202e, JSON as the same escape.
[[nodiscard]] bool is_layout_control(std::uint32_t code_point);

// UTF-8 with every layout control in it written as its \u escape, the rest
// as it is. A line of JSON stays the same value (only a string can hold one).
[[nodiscard]] std::string with_layout_controls_escaped(std::string_view utf8);

// The text without the blanks at its end, as a fixed-width field of an
// index pads it (no Shift-JIS character ends in a blank byte).
[[nodiscard]] std::string_view without_trailing_blanks(std::string_view text);

// Base64 (RFC 4648, with padding) of the bytes.
[[nodiscard]] std::string base64(std::string_view bytes);

}  // namespace kazura

#endif  // KZR_KAZURA_TEXT_H
