// The PC-98 console's byte stream, rendered for a UTF-8 VT/xterm terminal.
//
// Fed the bytes a program writes (Shift-JIS text and PC-98 escape sequences),
// it gives the bytes that show the same screen on a modern terminal: text as
// UTF-8 with every double-byte character two columns wide, the sequences
// whose meaning differs translated. A character or sequence cut at the end of
// one write is held and completed by the next. Needs a UTF-8 LC_CTYPE, whose
// wcwidth() tells the columns a character takes.
#ifndef KZR_HOST_TERMINAL_RENDERER_H
#define KZR_HOST_TERMINAL_RENDERER_H

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace host {

class TerminalRenderer {
public:
    // Appends the rendering of `bytes` to `out`.
    void render(std::string_view bytes, std::string& out);
    // The end of the stream: appends what is held, and what moves the cursor to
    // the start of the line below the lowest row that text was written to.
    void finish(std::string& out);

private:
    enum class State : std::uint8_t {
        Text,
        Lead,         // after the first byte of a double-byte character
        Escape,       // after ESC
        Designation,  // after ESC and an intermediate byte, as in ESC ( B
        Control,      // inside ESC [ ... up to its final byte
    };

    void text_byte(unsigned char byte, std::string& out);
    void double_byte(unsigned char lead, unsigned char trail, std::string& out);
    void control_sequence(std::string& out);
    void wrote_text();

    State state_ = State::Text;
    unsigned char lead_ = 0;
    std::string sequence_;                                   // the bytes after ESC [ so far
    std::unordered_map<std::uint16_t, std::string> glyphs_;  // rendered double-byte characters
    bool placed_ = false;  // whether the rows below are known (the cursor was placed)
    int row_ = 1;          // the cursor's row, 1 at the top
    int lowest_row_ = 0;   // the lowest row text went to since the screen was cleared
    bool at_line_start_ = true;
};

}  // namespace host

#endif  // KZR_HOST_TERMINAL_RENDERER_H
