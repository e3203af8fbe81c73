// The PC-98 console's byte stream, rendered for a VT/xterm terminal.
//
// Fed the bytes a program writes (Shift-JIS text and PC-98 escape sequences),
// it gives the bytes that show the same screen on a modern terminal: text in
// the terminal's character set with every double-byte character two columns
// wide, the sequences whose meaning differs translated. A character or an
// allowed sequence cut at the end of one write is held and completed by the
// next.
//
// Only what the PC-98 console understood and the programs use reaches the
// terminal, since song data, note files and file names are copied to the
// screen as they are:
//
//   - text, and the controls CR, LF, TAB, BS and BEL;
//   - ESC [ with decimal parameters (digits and ';') ending in m (the colour
//     sequences, mapped to their PC-98 meaning), H or f (the cursor's place),
//     A, B, C or D (cursor moves);
//   - ESC [ s and ESC [ u without parameters (save and restore the cursor);
//   - ESC [ J and ESC [ K with no parameter or 0, 1 or 2 (so never ESC [ 3 J,
//     which erases a terminal's scrollback);
//   - ESC [ > 5 h and ESC [ > 5 l (cursor off and on).
//
// Every other ESC, C0 control byte or DEL becomes one '?' (one column, so a
// memo box keeps its width) and the bytes after it are ordinary text: an
// unterminated or unknown sequence shows as text and swallows nothing. An
// allowed sequence is held only until it completes or a byte shows it is not
// one of them, a few bytes at most.
#ifndef KZR_HOST_TERMINAL_RENDERER_H
#define KZR_HOST_TERMINAL_RENDERER_H

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace host {

// The columns a character takes on a UTF-8 terminal, by the renderer's own
// table of wide characters: 2 for the East Asian wide and full-width ones, 1
// for every other printable one. It agrees with glibc's C.UTF-8 on every
// character of code page 932.
[[nodiscard]] int table_width(char32_t code);

// What the renderer needs to know of the terminal's characters. Shift-JIS
// becomes Unicode through cp932_to_utf8() (host/terminal/iconv_text.h); a host
// says here how wide the terminal shows a character and in which character
// set it reads it. The defaults are a UTF-8 terminal with table_width().
class TerminalCharset {
public:
    TerminalCharset() = default;
    TerminalCharset(const TerminalCharset&) = delete;
    TerminalCharset& operator=(const TerminalCharset&) = delete;
    virtual ~TerminalCharset() = default;

    // The columns the terminal shows the character in, counted as wcwidth()
    // counts them: 1 or 2, 0 or less for one it would not show.
    [[nodiscard]] virtual int width(char32_t code) const;
    // Appends one character, given as UTF-8, in the terminal's character set;
    // false (and nothing appended) when the set lacks it.
    [[nodiscard]] virtual bool encode(std::string_view utf8, std::string& out) const;
    // The terminal's character set as iconv names it ("UTF-8", "EUC-JP"), so
    // that keys typed are read in the set the screen is written in.
    [[nodiscard]] virtual std::string_view name() const;
};

class TerminalRenderer {
public:
    // The terminal's normal attribute, the one a run leaves behind.
    static constexpr std::string_view normal_attribute = "\033[0m";

    // For a UTF-8 terminal with the renderer's own widths.
    TerminalRenderer();
    // `charset` must outlive the renderer.
    explicit TerminalRenderer(const TerminalCharset& charset);

    // Appends the rendering of `bytes` to `out`.
    void render(std::string_view bytes, std::string& out);
    // The end of the stream: appends what is held (as text), the normal
    // attribute when a colour sequence left another one in force, and the
    // fresh line.
    void finish(std::string& out);
    // Whether the attribute in force is the terminal's normal one.
    [[nodiscard]] bool attribute_normal() const { return attribute_normal_; }
    // Appends what moves the cursor to the start of the line below the lowest
    // row that text was written to, or nothing when it is there already.
    void fresh_line(std::string& out) const;

private:
    enum class State : std::uint8_t {
        Text,
        Lead,     // after the first byte of a double-byte character
        Escape,   // after ESC
        Control,  // after ESC [, while the bytes can still make an allowed sequence
    };

    void text_byte(unsigned char byte, std::string& out);
    void refuse_sequence(std::string& out);
    void control_byte(unsigned char byte, std::string& out);
    void control_sequence(char final_byte, std::string& out);
    void character(std::uint16_t key, std::string& out);
    std::string glyph(std::uint16_t key) const;
    std::string glyph_of(std::string_view utf8, int columns) const;
    void wrote_text();

    const TerminalCharset& charset_;
    State state_ = State::Text;
    unsigned char lead_ = 0;
    std::string sequence_;  // the parameter bytes after ESC [ so far
    // Rendered characters: a pair by its two bytes, a single byte by itself.
    std::unordered_map<std::uint16_t, std::string> glyphs_;
    bool attribute_normal_ = true;
    bool placed_ = false;  // whether the rows below are known (the cursor was placed)
    int row_ = 1;          // the cursor's row, 1 at the top
    int saved_row_ = 1;    // the row ESC [ s saved
    int lowest_row_ = 0;   // the lowest row text went to since the screen was cleared
    bool at_line_start_ = true;
};

}  // namespace host

#endif  // KZR_HOST_TERMINAL_RENDERER_H
