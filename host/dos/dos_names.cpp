#include "host/dos/dos_names.h"

#include <array>
#include <cstddef>

#include "host/terminal/code_page.h"
#include "host/terminal/shift_jis.h"

namespace host {
namespace {

constexpr std::size_t base_limit = 8;
constexpr std::size_t extension_limit = 3;

// The bytes DOS refuses in a file name, the dot aside.
constexpr bool is_refused_byte(unsigned char byte) {
    if (byte <= 0x20) {
        return true;
    }
    switch (byte) {
        case '"':
        case '*':
        case '+':
        case ',':
        case '/':
        case ':':
        case ';':
        case '<':
        case '=':
        case '>':
        case '?':
        case '[':
        case '\\':
        case ']':
        case '|':
            return true;
        default:
            return false;
    }
}

// What each byte can be in a DOS name, looked up once per byte: every name of
// a large directory passes through here.
enum class ByteClass : unsigned char { Plain, Dot, Lead, Refused };

struct ByteClasses {
    std::array<ByteClass, 256> of{};
    constexpr ByteClasses() {
        for (std::size_t byte = 0; byte < of.size(); ++byte) {
            const auto value = static_cast<unsigned char>(byte);
            of[byte] = value == '.'             ? ByteClass::Dot
                       : is_lead_byte(value)    ? ByteClass::Lead
                       : is_refused_byte(value) ? ByteClass::Refused
                                                : ByteClass::Plain;
        }
    }
};

constexpr ByteClasses byte_classes;

// The position of the first byte that stands alone (not the second byte of a
// double-byte character) and equals one of `wanted`, or npos.
std::size_t find_single_byte(std::string_view text, std::string_view wanted, std::size_t from) {
    for (std::size_t i = from; i < text.size(); ++i) {
        const char byte = text[i];
        if (is_lead_byte(static_cast<unsigned char>(byte))) {
            ++i;
            continue;
        }
        for (const char one : wanted) {
            if (byte == one) {
                return i;
            }
        }
    }
    return std::string_view::npos;
}

}  // namespace

bool is_valid_dos_name(std::string_view dos_name) {
    // Only where the dot stands matters besides the bytes: a double-byte
    // character's width is its two bytes.
    if (dos_name.size() > base_limit + 1 + extension_limit) {
        return false;
    }
    std::size_t dot = std::string_view::npos;
    for (std::size_t i = 0; i < dos_name.size(); ++i) {
        const auto byte = static_cast<unsigned char>(dos_name[i]);
        const ByteClass byte_class = byte_classes.of[byte];
        // Nearly every byte is plain: one test, before the other classes.
        if (byte_class == ByteClass::Plain) {
            continue;
        }
        switch (byte_class) {
            case ByteClass::Plain:
                break;
            case ByteClass::Lead:
                if (i + 1 == dos_name.size() ||
                    !is_trail_byte(static_cast<unsigned char>(dos_name[i + 1]))) {
                    return false;
                }
                ++i;
                break;
            case ByteClass::Dot:
                if (dot != std::string_view::npos) {
                    return false;
                }
                dot = i;
                break;
            case ByteClass::Refused:
                return false;
        }
    }
    if (dot == std::string_view::npos) {
        return !dos_name.empty() && dos_name.size() <= base_limit;
    }
    const std::size_t extension = dos_name.size() - dot - 1;
    return dot >= 1 && dot <= base_limit && extension >= 1 && extension <= extension_limit;
}

void upper_case_dos_name(std::string& dos_name) {
    for (std::size_t i = 0; i < dos_name.size(); ++i) {
        const auto byte = static_cast<unsigned char>(dos_name[i]);
        if (is_lead_byte(byte)) {
            ++i;
        } else if (byte >= 'a' && byte <= 'z') {
            dos_name[i] = static_cast<char>(byte - 'a' + 'A');
        }
    }
}

bool make_dos_name(std::string_view host_name, std::string& dos_name) {
    if (!host_to_dos_text(host_name, dos_name)) {
        return false;
    }
    upper_case_dos_name(dos_name);
    return is_valid_dos_name(dos_name);
}

std::vector<std::string_view> split_dos_path(std::string_view dos_path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t separator = find_single_byte(dos_path, "\\/", start);
        if (separator == std::string_view::npos) {
            parts.push_back(dos_path.substr(start));
            return parts;
        }
        parts.push_back(dos_path.substr(start, separator - start));
        start = separator + 1;
    }
}

std::string strip_dos_padding(std::string_view dos_part) {
    // Every open of a song passes through here: the dot is found in one pass.
    std::size_t dot = dos_part.size();
    for (std::size_t i = 0; i < dos_part.size(); ++i) {
        const auto byte = static_cast<unsigned char>(dos_part[i]);
        if (byte == '.') {
            dot = i;
            break;
        }
        if (is_lead_byte(byte)) {
            ++i;
        }
    }
    // A blank is never the second byte of a double-byte character.
    std::size_t base_end = dot;
    while (base_end > 0 && dos_part[base_end - 1] == ' ') {
        --base_end;
    }
    std::string stripped;
    stripped.reserve(base_end + dos_part.size() - dot);
    stripped.append(dos_part.data(), base_end);
    stripped.append(dos_part.data() + dot, dos_part.size() - dot);
    return stripped;
}

std::uint16_t make_date_word(int year, int month, int day) {
    if (year < 1980) {
        return (1 << 5) | 1;
    }
    if (year > 2107) {
        return static_cast<std::uint16_t>((127 << 9) | (12 << 5) | 31);
    }
    return static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

}  // namespace host
