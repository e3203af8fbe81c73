#include "host/terminal/terminal_renderer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

#include "host/terminal/iconv_text.h"
#include "host/terminal/shift_jis.h"

namespace host {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";  // U+FFFD
// Shown for an ESC, control byte or DEL that does not reach the terminal.
constexpr char placeholder = '?';
// The parameters of an allowed sequence are short ("20;70", "37;5"); more
// than this shows that the sequence is not one of them, so that nothing is
// held for long.
constexpr std::size_t longest_parameters = 16;
// Where a pair's key begins: every first byte is 0x81 or above, so the keys
// of single bytes lie below it.
constexpr std::uint16_t replacement_key = 0x0080;
constexpr int deepest_row = 9999;

struct CodeRange {
    char32_t first;
    char32_t last;
};

// The East Asian wide and full-width blocks, as wcwidth() of a UTF-8 locale
// counts them.
constexpr std::array<CodeRange, 15> wide_ranges = {
    {
     {0x1100, 0x115F}, // Hangul Jamo initials
 {0x2E80, 0x303E}, // CJK radicals, ideographic description, CJK symbols
 {0x3041, 0x3096}, // hiragana
 {0x309B, 0x30FF}, // kana marks, katakana
 {0x3105, 0x33FF}, // bopomofo to CJK compatibility (㈱, ㍉)
 {0x3400, 0x4DBF}, // CJK extension A
 {0x4E00, 0x9FFF}, // CJK unified ideographs
 {0xA000, 0xA4CF}, // Yi
 {0xAC00, 0xD7A3}, // Hangul syllables
 {0xF900, 0xFAFF}, // CJK compatibility ideographs
 {0xFE30, 0xFE4F}, // CJK compatibility forms
 {0xFE50, 0xFE6F}, // small form variants
 {0xFF00, 0xFF60}, // full-width forms
 {0xFFE0, 0xFFE6},       // full-width signs
       {0x20000, 0x3FFFD}, // CJK extensions B and beyond
    }
};

std::vector<std::string_view> split_parameters(std::string_view parameters) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t semicolon = parameters.find(';', start);
        if (semicolon == std::string_view::npos) {
            parts.push_back(parameters.substr(start));
            return parts;
        }
        parts.push_back(parameters.substr(start, semicolon - start));
        start = semicolon + 1;
    }
}

// A parameter's value; an empty one counts as 0, as on both consoles.
bool parameter_value(std::string_view text, int& value) {
    value = 0;
    if (text.empty()) {
        return true;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

int table_width(char32_t code) {
    const auto* range = std::lower_bound(
        wide_ranges.begin(), wide_ranges.end(), code,
        [](const CodeRange& candidate, char32_t wanted) { return candidate.last < wanted; });
    return range != wide_ranges.end() && range->first <= code ? 2 : 1;
}

int TerminalCharset::width(char32_t code) const { return table_width(code); }

bool TerminalCharset::encode(std::string_view utf8, std::string& out) const {
    out.append(utf8);
    return true;
}

std::string_view TerminalCharset::name() const { return "UTF-8"; }

namespace {

const TerminalCharset& utf8_charset() {
    static const TerminalCharset charset;
    return charset;
}

}  // namespace

TerminalRenderer::TerminalRenderer() : charset_(utf8_charset()) {}

TerminalRenderer::TerminalRenderer(const TerminalCharset& charset) : charset_(charset) {}

void TerminalRenderer::render(std::string_view bytes, std::string& out) {
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        switch (state_) {
            case State::Lead:
                state_ = State::Text;
                if (is_trail_byte(byte)) {
                    character(static_cast<std::uint16_t>((lead_ << 8) | byte), out);
                    continue;
                }
                // A first byte without a second: it took one column.
                character(replacement_key, out);
                text_byte(byte, out);
                continue;
            case State::Escape:
                if (byte == '[') {
                    state_ = State::Control;
                    sequence_.clear();
                    continue;
                }
                state_ = State::Text;
                refuse_sequence(out);
                text_byte(byte, out);
                continue;
            case State::Control:
                control_byte(byte, out);
                continue;
            case State::Text:
                text_byte(byte, out);
                continue;
        }
    }
}

void TerminalRenderer::text_byte(unsigned char byte, std::string& out) {
    if (byte == 0x1B) {
        state_ = State::Escape;
        return;
    }
    if (is_lead_byte(byte)) {
        state_ = State::Lead;
        lead_ = byte;
        return;
    }
    switch (byte) {
        case '\r':
            out.push_back('\r');
            at_line_start_ = true;
            return;
        case '\n':
            out.push_back('\n');
            ++row_;
            // The terminal driver returns the carriage with a line feed.
            at_line_start_ = true;
            return;
        case '\t':
        case '\b':
        case '\a':
            out.push_back(static_cast<char>(byte));
            return;
        default:
            break;
    }
    if (byte < 0x20 || byte == 0x7F) {
        out.push_back(placeholder);
    } else if (byte < 0x80) {
        out.push_back(static_cast<char>(byte));
    } else if (byte >= 0xA1 && byte <= 0xDF) {
        character(byte, out);  // half-width katakana
        return;
    } else {
        character(replacement_key, out);  // 0x80, 0xA0 and 0xFD to 0xFF stand for nothing
        return;
    }
    wrote_text();
}

// The ESC and the bytes held after it go out as text: a placeholder for the
// ESC, then "[" and the parameters, all of them printable ASCII.
void TerminalRenderer::refuse_sequence(std::string& out) {
    out.push_back(placeholder);
    if (state_ == State::Control) {
        out.push_back('[');
        out.append(sequence_);
        sequence_.clear();
    }
    state_ = State::Text;
    wrote_text();
}

void TerminalRenderer::control_byte(unsigned char byte, std::string& out) {
    if (!sequence_.empty() && sequence_[0] == '>') {
        // Only the cursor sequences begin with '>'.
        if (sequence_.size() == 1 && byte == '5') {
            sequence_.push_back('5');
            return;
        }
        if (sequence_.size() == 2 && (byte == 'h' || byte == 'l')) {
            state_ = State::Text;
            out.append(byte == 'h' ? "\033[?25l" : "\033[?25h");
            sequence_.clear();
            return;
        }
    } else if (byte == '>' && sequence_.empty()) {
        sequence_.push_back('>');
        return;
    } else if ((byte >= '0' && byte <= '9') || byte == ';') {
        if (sequence_.size() < longest_parameters) {
            sequence_.push_back(static_cast<char>(byte));
            return;
        }
    } else if (std::string_view("mHfABCDsuJK").find(static_cast<char>(byte)) !=
               std::string_view::npos) {
        const bool allowed = byte == 's' || byte == 'u'   ? sequence_.empty()
                             : byte == 'J' || byte == 'K' ? sequence_.empty() || sequence_ == "0" ||
                                                                sequence_ == "1" || sequence_ == "2"
                                                          : true;
        if (allowed) {
            state_ = State::Text;
            control_sequence(static_cast<char>(byte), out);
            sequence_.clear();
            return;
        }
    }
    refuse_sequence(out);
    text_byte(byte, out);
}

void TerminalRenderer::control_sequence(char final_byte, std::string& out) {
    const std::string_view parameters = sequence_;
    if (parameters == "2" && final_byte == 'J') {
        // The PC-98 console homes the cursor as it clears; a VT terminal does not.
        out.append("\033[2J\033[H");
        placed_ = true;
        row_ = 1;
        lowest_row_ = 0;
        at_line_start_ = true;
        return;
    }
    if (final_byte == 'H' || final_byte == 'f') {
        const std::vector<std::string_view> position = split_parameters(parameters);
        int row = 0;
        int column = 0;
        (void)parameter_value(position[0], row);
        if (position.size() > 1) {
            (void)parameter_value(position[1], column);
        }
        placed_ = true;
        row_ = row < 1 ? 1 : row;  // both consoles take a 0 as a 1
        at_line_start_ = column <= 1;
    } else if (final_byte == 'A' || final_byte == 'B') {
        int count = 0;
        (void)parameter_value(split_parameters(parameters)[0], count);
        count = std::clamp(count, 1, deepest_row);
        // No terminal has rows past deepest_row; the sum stays in an int.
        row_ = final_byte == 'B' ? std::min(row_, deepest_row - count) + count
                                 : std::max(1, row_ - count);
    } else if (final_byte == 's') {
        saved_row_ = row_;
    } else if (final_byte == 'u') {
        row_ = saved_row_;
    } else if (final_byte == 'm') {
        // A PC-98 colour sequence sets the whole attribute; a VT terminal adds
        // to the one in force, so every sequence starts from a reset.
        std::string mapped = "\033[0";
        for (const std::string_view parameter : split_parameters(parameters)) {
            int value = 0;
            if (!parameter_value(parameter, value)) {
                mapped.push_back(';');
                mapped.append(parameter);
                continue;
            }
            if (value == 0 || value == 37) {
                continue;  // white text is the normal attribute: the terminal's own colours
            }
            mapped.push_back(';');
            if (value >= 40 && value <= 47) {
                mapped.append("30;");  // a background colour is reverse video: black text
            }
            mapped.append(std::to_string(value));
        }
        mapped.push_back('m');
        attribute_normal_ = mapped == normal_attribute;
        out.append(mapped);
        return;
    }
    out.append("\033[");
    out.append(sequence_);
    out.push_back(final_byte);
}

void TerminalRenderer::character(std::uint16_t key, std::string& out) {
    auto found = glyphs_.find(key);
    if (found == glyphs_.end()) {
        found = glyphs_.emplace(key, glyph(key)).first;
    }
    out.append(found->second);
    wrote_text();
}

// The rendering of a character by its key: a pair, a half-width katakana, or
// the replacement of a byte that stands for nothing.
std::string TerminalRenderer::glyph(std::uint16_t key) const {
    if (key == replacement_key) {
        return glyph_of(replacement, 1);
    }
    if (key < 0x100) {
        std::string katakana;
        append_utf8(0xFF61u + (key - 0xA1u), katakana);
        return glyph_of(katakana, 1);
    }
    std::string utf8;
    const std::array<char, 2> pair = {static_cast<char>(key >> 8), static_cast<char>(key & 0xFF)};
    if (!cp932_to_utf8(std::string_view(pair.data(), pair.size()), utf8) || utf8.empty()) {
        return glyph_of(replacement, 1) + glyph_of(replacement, 1);  // one per column
    }
    return glyph_of(utf8, 2);
}

// One character that takes `columns` columns on the PC-98, in the terminal's
// set and as wide as there.
std::string TerminalRenderer::glyph_of(std::string_view utf8, int columns) const {
    std::size_t at = 0;
    const long code = next_utf8(utf8, at);
    const int width = code < 0 ? 0 : charset_.width(static_cast<char32_t>(code));
    std::string encoded;
    // A control character (which no mapping should give) or one the terminal
    // would not show is no character to it.
    if (code < 0xA0 || width <= 0 || !charset_.encode(utf8, encoded)) {
        if (utf8 != replacement) {
            std::string replaced;
            for (int column = 0; column < columns; ++column) {
                replaced.append(glyph_of(replacement, 1));
            }
            return replaced;
        }
        return std::string(static_cast<std::size_t>(columns), placeholder);
    }
    if (columns == 2 && width == 1) {
        // The PC-98 gives every double-byte character two columns; a
        // terminal shows ①, Greek or box drawing in one, so a blank keeps
        // what follows in its column.
        encoded.push_back(' ');
    }
    return encoded;
}

void TerminalRenderer::wrote_text() {
    at_line_start_ = false;
    if (row_ > lowest_row_) {
        lowest_row_ = row_;
    }
}

void TerminalRenderer::finish(std::string& out) {
    switch (state_) {
        case State::Lead:
            character(replacement_key, out);
            break;
        case State::Escape:
        case State::Control:
            refuse_sequence(out);
            break;
        case State::Text:
            break;
    }
    state_ = State::Text;
    if (!attribute_normal_) {
        out.append(normal_attribute);
        attribute_normal_ = true;
    }
    fresh_line(out);
}

void TerminalRenderer::fresh_line(std::string& out) const {
    if (placed_) {
        if (lowest_row_ > 0) {
            out.append("\033[" + std::to_string(lowest_row_) + ";1H\r\n");
        }
    } else if (!at_line_start_) {
        out.append("\r\n");
    }
}

}  // namespace host
