// A host name is either refused or shown as a valid 8.3 name: upper-case
// ASCII outside double-byte characters, 1 to 8 bytes of base name and at
// most 3 of extension, none of the bytes DOS refuses. An ASCII name keeps its
// bytes but for the case, and the DOS name, taken as a host name, comes back
// unchanged unless its bytes also read as UTF-8.
//
// Input: the host name's bytes.
#include <cstdint>
#include <string>
#include <string_view>

#include "host/dos/dos_names.h"
#include "host/terminal/iconv_text.h"
#include "host/terminal/shift_jis.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

bool is_refused_single_byte(unsigned char byte) {
    return byte <= 0x20 || std::string_view("\"*+,/:;<=>?[\\]|").find(static_cast<char>(byte)) !=
                               std::string_view::npos;
}

// The 8.3 form checked byte by byte, apart from is_valid_dos_name.
void check_eight_three(std::string_view dos_name) {
    std::size_t base = 0;
    std::size_t extension = 0;
    bool dot = false;
    for (std::size_t i = 0; i < dos_name.size(); ++i) {
        const auto byte = static_cast<unsigned char>(dos_name[i]);
        if (host::is_lead_byte(byte)) {
            // A double-byte character: its second byte may be anything a
            // second byte can be, a lower-case letter or a "\" too.
            FUZZ_CHECK(i + 1 < dos_name.size());
            FUZZ_CHECK(host::is_trail_byte(static_cast<unsigned char>(dos_name[i + 1])));
            ++i;
            (dot ? extension : base) += 2;
            continue;
        }
        FUZZ_CHECK(!(byte >= 'a' && byte <= 'z'));
        if (byte == '.') {
            FUZZ_CHECK(!dot);
            dot = true;
            continue;
        }
        FUZZ_CHECK(!is_refused_single_byte(byte));
        (dot ? extension : base) += 1;
    }
    FUZZ_CHECK(base >= 1 && base <= 8);
    FUZZ_CHECK(extension <= 3);
    FUZZ_CHECK(!dot || extension >= 1);
}

bool is_ascii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

std::string ascii_upper_case(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return upper;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view host_name(reinterpret_cast<const char*>(data), size);
    std::string dos_name;
    if (!host::make_dos_name(host_name, dos_name)) {
        return 0;
    }
    FUZZ_CHECK(host::is_valid_dos_name(dos_name));
    check_eight_three(dos_name);
    if (is_ascii(host_name)) {
        FUZZ_CHECK(dos_name == ascii_upper_case(host_name));
    }
    // A DOS name that is also well-formed UTF-8 beyond ASCII (the half-width
    // katakana DD B8 read as one UTF-8 character) is converted again when it
    // is given as a host name; every other one comes back as it is.
    if (is_ascii(dos_name) || !host::is_valid_utf8(dos_name)) {
        std::string again;
        FUZZ_CHECK(host::make_dos_name(dos_name, again));
        FUZZ_CHECK(again == dos_name);
    }
    return 0;
}
