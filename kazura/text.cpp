#include "kazura/text.h"

#include <array>
#include <cstdint>

#include "host/terminal/iconv_text.h"
#include "host/terminal/shift_jis.h"

namespace kazura {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";  // U+FFFD

void append_utf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

void append_escape(std::string& out, unsigned char byte) {
    constexpr std::string_view digits = "0123456789abcdef";
    out.append("\\x");
    out.push_back(digits[byte >> 4]);
    out.push_back(digits[byte & 0x0F]);
}

bool is_control(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// The code point of a valid sequence of two or three bytes (every layout
// control is one), else 0.
std::uint32_t short_code_point(std::string_view sequence) {
    const auto byte = [&sequence](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(sequence[at]));
    };
    if (sequence.size() == 2) {
        return ((byte(0) & 0x1FU) << 6U) | (byte(1) & 0x3FU);
    }
    if (sequence.size() == 3) {
        return ((byte(0) & 0x0FU) << 12U) | ((byte(1) & 0x3FU) << 6U) | (byte(2) & 0x3FU);
    }
    return 0;
}

void append_code_point_escape(std::string& out, std::uint32_t code_point) {
    constexpr std::string_view digits = "0123456789abcdef";
    out.append("\\u");
    for (unsigned shift = 12;; shift -= 4) {
        out.push_back(digits[(code_point >> shift) & 0x0FU]);
        if (shift == 0) {
            break;
        }
    }
}

}  // namespace

DecodedText decode_dos_text(std::string_view bytes) {
    DecodedText decoded;
    decoded.exact = true;
    std::string& out = decoded.text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        // The CR of a note file's CR LF, which ends its title line: on the
        // screen it shows nothing.
        if (byte == '\r' && i + 1 == bytes.size()) {
            decoded.exact = false;
        } else if (is_control(byte)) {
            out.push_back(control_placeholder);
            decoded.exact = false;
        } else if (byte < 0x80) {
            out.push_back(static_cast<char>(byte));
        } else if (byte >= 0xA1 && byte <= 0xDF) {
            // Half-width katakana: U+FF61 to U+FF9F.
            append_utf8(out, 0xFF61 + (byte - 0xA1));
        } else if (host::is_lead_byte(byte) && i + 1 < bytes.size() &&
                   host::is_trail_byte(static_cast<unsigned char>(bytes[i + 1]))) {
            const std::string_view pair = bytes.substr(i, 2);
            ++i;
            std::string character;
            std::string back;
            if (!host::cp932_to_utf8(pair, character) || character.empty()) {
                out.append(replacement_character).append(replacement_character);
                decoded.exact = false;
                continue;
            }
            out.append(character);
            // Some characters have two codes (the NEC and IBM rows); the text
            // names only one of them.
            if (!host::utf8_to_cp932(character, back) || back != pair) {
                decoded.exact = false;
            }
        } else {
            out.append(replacement_character);
            decoded.exact = false;
        }
    }
    return decoded;
}

bool is_layout_control(std::uint32_t code_point) {
    return code_point == 0x061C || code_point == 0x200E || code_point == 0x200F ||
           (code_point >= 0x2028 && code_point <= 0x202E) ||
           (code_point >= 0x2066 && code_point <= 0x206F);
}

std::string with_layout_controls_escaped(std::string_view utf8) {
    std::string shown;
    shown.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = lead < 0x80 ? 1 : host::utf8_length(lead);
        const std::string_view sequence = utf8.substr(i, length);
        if (length > 1 && sequence.size() == length && host::is_valid_utf8(sequence) &&
            is_layout_control(short_code_point(sequence))) {
            append_code_point_escape(shown, short_code_point(sequence));
            i += length;
        } else {
            shown.push_back(utf8[i]);
            ++i;
        }
    }
    return shown;
}

std::string json_host_text(std::string_view host_text) {
    std::string shown;
    shown.reserve(host_text.size());
    std::size_t i = 0;
    while (i < host_text.size()) {
        const auto lead = static_cast<unsigned char>(host_text[i]);
        if (lead < 0x80) {
            if (is_control(lead)) {
                append_escape(shown, lead);
            } else {
                shown.push_back(static_cast<char>(lead));
            }
            ++i;
            continue;
        }
        const std::size_t length = host::utf8_length(lead);
        const std::string_view sequence = host_text.substr(i, length);
        if (length == 1 || sequence.size() < length || !host::is_valid_utf8(sequence)) {
            append_escape(shown, lead);
            ++i;
            continue;
        }
        // C1 controls (U+0080 to U+009F): a terminal may take U+009B for ESC [.
        if (lead == 0xC2 && static_cast<unsigned char>(sequence[1]) < 0xA0) {
            append_escape(shown, static_cast<unsigned char>(sequence[1]));
        } else {
            shown.append(sequence);
        }
        i += length;
    }
    return shown;
}

std::string shown_host_text(std::string_view host_text) {
    return with_layout_controls_escaped(json_host_text(host_text));
}

std::string_view without_trailing_blanks(std::string_view text) {
    const std::size_t end = text.find_last_not_of(' ');
    return text.substr(0, end == std::string_view::npos ? 0 : end + 1);
}

std::string base64(std::string_view bytes) {
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t count = bytes.size() - i < 3 ? bytes.size() - i : 3;
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            group <<= 8;
            if (k < count) {
                group |= static_cast<unsigned char>(bytes[i + k]);
            }
        }
        for (std::size_t k = 0; k < 4; ++k) {
            out.push_back(k <= count ? alphabet[(group >> (18 - 6 * k)) & 0x3F] : '=');
        }
    }
    return out;
}

}  // namespace kazura
