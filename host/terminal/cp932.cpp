// Code page 932 from the program's own tables, so that names, arguments and
// the screen read the same on every host, whatever its C library holds.
#include <algorithm>
#include <cstdint>
#include <optional>

#include "host/terminal/cp932_tables.h"
#include "host/terminal/iconv_text.h"
#include "host/terminal/shift_jis.h"

namespace host {
namespace {

constexpr char32_t first_katakana = 0xFF61;  // the single byte 0xA1
constexpr char32_t last_katakana = 0xFF9F;   // the single byte 0xDF

std::size_t lead_index(unsigned char lead) {
    return lead <= 0x9F ? lead - 0x81u : lead - 0xE0u + (0xA0u - 0x81u);
}

// The character of a double-byte code, 0 for none.
char32_t pair_character(unsigned char lead, unsigned char trail) {
    if (!is_lead_byte(lead) || !is_trail_byte(trail)) {
        return 0;
    }
    return cp932_tables::to_unicode[lead_index(lead) * cp932_tables::trail_count + (trail - 0x40u)];
}

// The code of a character: one byte (below 0x100) or two, 0 for none. The
// single bytes 0x80, 0xA0 and 0xFD to 0xFF stand for no character.
std::uint16_t code_of(char32_t character) {
    if (character < 0x80) {
        return static_cast<std::uint16_t>(character);
    }
    if (character >= first_katakana && character <= last_katakana) {
        return static_cast<std::uint16_t>(0xA1 + (character - first_katakana));
    }
    if (character > 0xFFFF) {
        return 0;  // the code page holds no character beyond the first plane
    }
    // Only the characters of the character's block of 256 are searched.
    const std::size_t block = character >> 8;
    const cp932_tables::Code* begin =
        std::begin(cp932_tables::from_unicode) + cp932_tables::block_starts[block];
    const cp932_tables::Code* end =
        std::begin(cp932_tables::from_unicode) + cp932_tables::block_starts[block + 1];
    const auto* found = std::lower_bound(
        begin, end, character,
        [](const cp932_tables::Code& entry, char32_t wanted) { return entry.character < wanted; });
    return found != end && found->character == character ? found->code : 0;
}

std::optional<char32_t> composed(char32_t base, char32_t mark) {
    if (std::find(std::begin(cp932_tables::marks), std::end(cp932_tables::marks), mark) ==
        std::end(cp932_tables::marks)) {
        return std::nullopt;
    }
    const auto* end = std::end(cp932_tables::compositions);
    const auto* found = std::lower_bound(
        std::begin(cp932_tables::compositions), end, std::pair(base, mark),
        [](const cp932_tables::Composition& entry, std::pair<char32_t, char32_t> wanted) {
            return std::pair<char32_t, char32_t>(entry.base, entry.mark) < wanted;
        });
    if (found != end && found->base == base && found->mark == mark) {
        return found->composed;
    }
    return std::nullopt;
}

// Calls `each(code)` for every character of a UTF-8 text, with a base and the
// marks after it composed where the code page holds the result; -1 for an
// ill-formed sequence. Stops at the first call that returns false.
template <typename Each>
bool each_composed(std::string_view text, Each each) {
    std::size_t at = 0;
    long pending = -2;  // -2: none yet
    while (at < text.size()) {
        const long code = next_utf8(text, at);
        if (pending >= 0 && code >= 0) {
            if (const auto result =
                    composed(static_cast<char32_t>(pending), static_cast<char32_t>(code))) {
                pending = static_cast<long>(*result);
                continue;
            }
        }
        if (pending != -2 && !each(pending)) {
            return false;
        }
        pending = code;
    }
    return pending == -2 || each(pending);
}

void append_code(std::uint16_t code, std::string& out) {
    if (code >= 0x100) {
        out.push_back(static_cast<char>(code >> 8));
    }
    out.push_back(static_cast<char>(code & 0xFF));
}

// The EUC-JP form of a code, or 0 when it is no character of JIS X 0208 (rows
// 1 to 8 and 16 to 84) or of the half-width katakana.
std::uint32_t euc_jp_of(std::uint16_t code) {
    if (code < 0x80) {
        return code;
    }
    if (code < 0x100) {
        return 0x8E00u | code;
    }
    const unsigned lead = code >> 8;
    const unsigned trail = code & 0xFFu;
    unsigned row = lead <= 0x9F ? (lead - 0x81) * 2 + 1 : (lead - 0xE0) * 2 + 63;
    unsigned cell = 0;
    if (trail >= 0x9F) {
        ++row;
        cell = trail - 0x9E;
    } else {
        cell = trail - 0x40 + 1 - (trail > 0x7F ? 1 : 0);
    }
    if ((row >= 9 && row <= 15) || row > 84) {
        return 0;
    }
    return ((row + 0xA0) << 8) | (cell + 0xA0);
}

}  // namespace

bool utf8_to_cp932(std::string_view text, std::string& out, const char* substitute) {
    const std::size_t start = out.size();
    const bool converted = each_composed(text, [&](long character) {
        const std::uint16_t code = character < 0 ? 0 : code_of(static_cast<char32_t>(character));
        if (code != 0 || character == 0) {
            append_code(code, out);
            return true;
        }
        if (substitute == nullptr) {
            return false;
        }
        out.append(substitute);
        return true;
    });
    if (!converted) {
        out.resize(start);
    }
    return converted;
}

bool cp932_to_utf8(std::string_view text, std::string& out) {
    const std::size_t start = out.size();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        char32_t character = 0;
        if (byte < 0x80) {
            character = byte;
        } else if (byte >= 0xA1 && byte <= 0xDF) {
            character = first_katakana + (byte - 0xA1u);
        } else if (i + 1 < text.size()) {
            character = pair_character(byte, static_cast<unsigned char>(text[++i]));
        }
        if (character == 0 && byte != 0) {
            out.resize(start);
            return false;
        }
        append_utf8(character, out);
    }
    return true;
}

bool utf8_to_euc_jp(std::string_view text, std::string& out) {
    const std::size_t start = out.size();
    const bool converted = each_composed(text, [&](long character) {
        const std::uint16_t code = character < 0 ? 0 : code_of(static_cast<char32_t>(character));
        const std::uint32_t euc = code != 0 || character == 0 ? euc_jp_of(code) : 0;
        if (euc == 0 && character != 0) {
            return false;
        }
        append_code(static_cast<std::uint16_t>(euc), out);
        return true;
    });
    if (!converted) {
        out.resize(start);
    }
    return converted;
}

}  // namespace host
