// Whatever a program writes, the terminal gets only text (UTF-8, or EUC-JP for
// a terminal of that set), CR, LF, TAB, BS, BEL and the sequences the
// renderer passes on: the colour sequences in their mapped form, the cursor's
// place and moves, save and restore, the erase sequences without ESC [ 3 J,
// and the cursor on and off in their VT form. Written whole, one byte at a
// time, or in pieces of any size, the stream renders to the same bytes.
//
// Input: the first byte chooses the terminal's set (bit 0: UTF-8 or EUC-JP)
// and, with its other bits, the sizes of the pieces; the rest is the stream.
#include <cstdint>
#include <string>
#include <string_view>

#include "host/terminal/iconv_text.h"
#include "host/terminal/terminal_renderer.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

class EucJpCharset final : public host::TerminalCharset {
public:
    [[nodiscard]] bool encode(std::string_view utf8, std::string& out) const override {
        return host::utf8_to_euc_jp(utf8, out);
    }
    [[nodiscard]] std::string_view name() const override { return "EUC-JP"; }
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The length of the allowed sequence at the start of `rest` (which begins
// with ESC), or 0.
std::size_t allowed_sequence(std::string_view rest) {
    for (const std::string_view fixed :
         {"\033[?25l", "\033[?25h", "\033[2J\033[H", "\033[s", "\033[u", "\033[J", "\033[0J",
          "\033[1J", "\033[K", "\033[0K", "\033[1K", "\033[2K"}) {
        if (rest.substr(0, fixed.size()) == fixed) {
            return fixed.size();
        }
    }
    if (rest.size() < 3 || rest[1] != '[') {
        return 0;
    }
    std::size_t end = 2;
    while (end < rest.size() && (is_digit(rest[end]) || rest[end] == ';')) {
        ++end;
    }
    if (end == rest.size()) {
        return 0;
    }
    const std::string_view parameters = rest.substr(2, end - 2);
    switch (rest[end]) {
        case 'H':
        case 'f':
        case 'A':
        case 'B':
        case 'C':
        case 'D':
            return end + 1;
        case 'm':
            // Every colour sequence starts from the normal attribute.
            return parameters.substr(0, 1) == "0" &&
                           (parameters.size() == 1 || parameters[1] == ';')
                       ? end + 1
                       : 0;
        default:
            return 0;
    }
}

// The length of the character of the terminal's set at the start of `rest`
// (whose first byte is 0x80 or above), or 0 when it is none.
std::size_t character_length(std::string_view rest, bool euc_jp) {
    const auto byte = [&rest](std::size_t i) { return static_cast<unsigned char>(rest[i]); };
    if (euc_jp) {
        const auto in_row = [&](std::size_t i) {
            return i < rest.size() && byte(i) >= 0xA1 && byte(i) <= 0xFE;
        };
        if (byte(0) == 0x8E) {
            return rest.size() > 1 && byte(1) >= 0xA1 && byte(1) <= 0xDF ? 2 : 0;
        }
        if (byte(0) == 0x8F) {
            return in_row(1) && in_row(2) ? 3 : 0;
        }
        return in_row(0) && in_row(1) ? 2 : 0;
    }
    std::size_t length = 2;
    if (byte(0) >= 0xF0) {
        length = 4;
    } else if (byte(0) >= 0xE0) {
        length = 3;
    }
    if (rest.size() < length || !host::is_valid_utf8(rest.substr(0, length))) {
        return 0;
    }
    // U+0080 to U+009F are the eight-bit controls, CSI among them.
    return byte(0) == 0xC2 && byte(1) < 0xA0 ? 0 : length;
}

void check_rendering(std::string_view out, bool euc_jp) {
    std::size_t i = 0;
    while (i < out.size()) {
        const auto byte = static_cast<unsigned char>(out[i]);
        if (byte == 0x1B) {
            const std::size_t length = allowed_sequence(out.substr(i));
            FUZZ_CHECK(length > 0);
            i += length;
        } else if (byte < 0x20) {
            FUZZ_CHECK(byte == '\r' || byte == '\n' || byte == '\t' || byte == '\b' ||
                       byte == '\a');
            ++i;
        } else if (byte < 0x7F) {
            ++i;
        } else {
            FUZZ_CHECK(byte != 0x7F);
            const std::size_t length = character_length(out.substr(i), euc_jp);
            FUZZ_CHECK(length > 0);
            i += length;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const bool euc_jp = (data[0] & 0x01) != 0;
    std::uint32_t seed = data[0] >> 1;
    const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);
    const EucJpCharset euc_jp_charset;
    const auto renderer = [&] {
        return euc_jp ? host::TerminalRenderer(euc_jp_charset) : host::TerminalRenderer();
    };

    auto whole_renderer = renderer();
    std::string whole;
    whole_renderer.render(stream, whole);
    whole_renderer.finish(whole);
    check_rendering(whole, euc_jp);

    auto byte_renderer = renderer();
    std::string by_bytes;
    for (const char c : stream) {
        byte_renderer.render(std::string_view(&c, 1), by_bytes);
    }
    byte_renderer.finish(by_bytes);
    FUZZ_CHECK(by_bytes == whole);

    // Pieces of 0 to 7 bytes, their sizes drawn from the seed.
    auto piece_renderer = renderer();
    std::string by_pieces;
    std::size_t start = 0;
    while (start < stream.size()) {
        seed = seed * 1103515245u + 12345u;
        const std::size_t piece = (seed >> 16) % 8;
        piece_renderer.render(stream.substr(start, piece), by_pieces);
        start += piece;
    }
    piece_renderer.finish(by_pieces);
    FUZZ_CHECK(by_pieces == whole);
    return 0;
}
