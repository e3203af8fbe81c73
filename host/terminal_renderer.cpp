#include "host/terminal_renderer.h"

#include <wchar.h>

#include <charconv>
#include <vector>

#include "host/iconv_text.h"
#include "host/shift_jis.h"

namespace host {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";  // U+FFFD
// A sequence longer than this is no sequence the console knows: it goes out
// as it came instead of being held without end.
constexpr std::size_t longest_sequence = 64;

void append_utf8(std::uint32_t code, std::string& out) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// The first character of a well-formed UTF-8 text.
std::uint32_t first_code(std::string_view utf8) {
    const auto lead = static_cast<unsigned char>(utf8[0]);
    std::size_t length = 1;
    std::uint32_t code = lead;
    if (lead >= 0xF0) {
        length = 4;
        code = lead & 0x07u;
    } else if (lead >= 0xE0) {
        length = 3;
        code = lead & 0x0Fu;
    } else if (lead >= 0xC0) {
        length = 2;
        code = lead & 0x1Fu;
    }
    for (std::size_t i = 1; i < length && i < utf8.size(); ++i) {
        code = (code << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3Fu);
    }
    return code;
}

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

bool is_numeric(std::string_view parameters) {
    return parameters.find_first_not_of("0123456789;") == std::string_view::npos;
}

}  // namespace

void TerminalRenderer::render(std::string_view bytes, std::string& out) {
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        switch (state_) {
            case State::Lead:
                state_ = State::Text;
                if (is_trail_byte(byte)) {
                    double_byte(lead_, byte, out);
                    continue;
                }
                // A first byte without a second: it took one column.
                out.append(replacement);
                wrote_text();
                text_byte(byte, out);
                continue;
            case State::Escape:
                if (byte == '[') {
                    state_ = State::Control;
                    sequence_.clear();
                    continue;
                }
                out.push_back('\033');
                if (byte >= 0x20 && byte <= 0x2F) {
                    out.push_back(c);
                    state_ = State::Designation;
                    continue;
                }
                state_ = State::Text;
                text_byte(byte, out);
                continue;
            case State::Designation:
                out.push_back(c);
                if (byte < 0x20 || byte > 0x2F) {
                    state_ = State::Text;
                }
                continue;
            case State::Control:
                sequence_.push_back(c);
                if (byte >= 0x40 && byte <= 0x7E) {
                    state_ = State::Text;
                    control_sequence(out);
                } else if (byte < 0x20 || byte > 0x3F || sequence_.size() > longest_sequence) {
                    state_ = State::Text;
                    out.append("\033[");
                    out.append(sequence_);
                }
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
    if (byte < 0x20 || byte == 0x7F) {
        out.push_back(static_cast<char>(byte));
        if (byte == '\r') {
            at_line_start_ = true;
        } else if (byte == '\n') {
            ++row_;
            // The terminal driver returns the carriage with a line feed.
            at_line_start_ = true;
        }
        return;
    }
    if (byte < 0x80) {
        out.push_back(static_cast<char>(byte));
    } else if (byte >= 0xA1 && byte <= 0xDF) {
        append_utf8(0xFF61u + (byte - 0xA1u), out);  // half-width katakana
    } else {
        out.append(replacement);  // 0x80, 0xA0 and 0xFD to 0xFF stand for nothing
    }
    wrote_text();
}

void TerminalRenderer::double_byte(unsigned char lead, unsigned char trail, std::string& out) {
    const auto key = static_cast<std::uint16_t>((lead << 8) | trail);
    auto found = glyphs_.find(key);
    if (found == glyphs_.end()) {
        std::string glyph;
        const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        if (!cp932_to_utf8(std::string_view(pair, 2), glyph) || glyph.empty()) {
            glyph.assign(replacement);  // a pair with no character: one per column
            glyph.append(replacement);
        } else if (wcwidth(static_cast<wchar_t>(first_code(glyph))) != 2) {
            // The PC-98 gives every double-byte character two columns; a
            // terminal shows ①, Greek or box drawing in one, so a blank keeps
            // what follows in its column.
            glyph.push_back(' ');
        }
        found = glyphs_.emplace(key, std::move(glyph)).first;
    }
    out.append(found->second);
    wrote_text();
}

void TerminalRenderer::control_sequence(std::string& out) {
    const char final_byte = sequence_.back();
    const std::string_view parameters(sequence_.data(), sequence_.size() - 1);
    if (parameters == ">5" && final_byte == 'h') {
        out.append("\033[?25l");
        return;
    }
    if (parameters == ">5" && final_byte == 'l') {
        out.append("\033[?25h");
        return;
    }
    if (parameters == "2" && final_byte == 'J') {
        // The PC-98 console homes the cursor as it clears; a VT terminal does not.
        out.append("\033[2J\033[H");
        placed_ = true;
        row_ = 1;
        lowest_row_ = 0;
        at_line_start_ = true;
        return;
    }
    if ((final_byte == 'H' || final_byte == 'f') && is_numeric(parameters)) {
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
    } else if (final_byte == 'm' && is_numeric(parameters)) {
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
        out.append(mapped);
        return;
    }
    out.append("\033[");
    out.append(sequence_);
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
            out.append(replacement);
            wrote_text();
            break;
        case State::Escape:
            out.push_back('\033');
            break;
        case State::Control:
            out.append("\033[");
            out.append(sequence_);
            break;
        case State::Designation:
        case State::Text:
            break;
    }
    state_ = State::Text;
    if (placed_) {
        if (lowest_row_ > 0) {
            out.append("\033[" + std::to_string(lowest_row_) + ";1H\r\n");
        }
    } else if (!at_line_start_) {
        out.append("\r\n");
    }
}

}  // namespace host
