// The program's code page 932 tables against Windows' own conversion.
#include <gtest/gtest.h>
#include <windows.h>

#include <set>
#include <string>

#include "host/terminal/iconv_text.h"
#include "host/terminal/shift_jis.h"

namespace host {
namespace {

constexpr UINT code_page_932 = 932;

// The UTF-8 form of what MultiByteToWideChar(932) reads, or "" for nothing.
std::string windows_reads(const std::string& bytes) {
    wchar_t wide[4] = {};
    const int count = MultiByteToWideChar(code_page_932, MB_ERR_INVALID_CHARS, bytes.data(),
                                          static_cast<int>(bytes.size()), wide, 4);
    if (count != 1) {
        return "";
    }
    std::string utf8;
    append_utf8(static_cast<char32_t>(wide[0]), utf8);
    return utf8;
}

// What WideCharToMultiByte(932) writes without a look-alike, or "" for
// nothing.
std::string windows_writes(char32_t character) {
    const auto wide = static_cast<wchar_t>(character);
    char bytes[4] = {};
    BOOL used_default = FALSE;
    const int count = WideCharToMultiByte(code_page_932, WC_NO_BEST_FIT_CHARS, &wide, 1, bytes, 4,
                                          nullptr, &used_default);
    if (count <= 0 || used_default != FALSE) {
        return "";
    }
    return std::string(bytes, static_cast<std::size_t>(count));
}

TEST(Cp932Tables, ReadEveryCodeAsWindowsDoesButTheBytesThatStandForNothing) {
    std::set<unsigned> differing;
    for (unsigned code = 0; code < 0x10000; ++code) {
        std::string bytes;
        if (code < 0x100) {
            if (is_lead_byte(static_cast<unsigned char>(code))) {
                continue;
            }
            bytes.push_back(static_cast<char>(code));
        } else {
            if (!is_lead_byte(static_cast<unsigned char>(code >> 8)) ||
                !is_trail_byte(static_cast<unsigned char>(code & 0xFF))) {
                continue;
            }
            bytes = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
        }
        std::string ours;
        if (!cp932_to_utf8(bytes, ours)) {
            ours.clear();
        }
        if (ours != windows_reads(bytes)) {
            differing.insert(code);
        }
    }
    // Windows reads 0x80 as U+0080 (and some versions 0xA0 and 0xFD to 0xFF
    // as private-use characters); the tables read them as nothing.
    const std::set<unsigned> nothing = {0x80, 0xA0, 0xFD, 0xFE, 0xFF};
    for (const unsigned code : differing) {
        EXPECT_EQ(1u, nothing.count(code)) << std::hex << code;
    }
}

TEST(Cp932Tables, WriteEveryCharacterAsWindowsDoesButTheJisFormsAndTheCodesOfNothing) {
    std::set<unsigned> differing;
    for (char32_t character = 0; character < 0x10000; ++character) {
        if (character >= 0xD800 && character <= 0xDFFF) {
            continue;
        }
        std::string utf8;
        append_utf8(character, utf8);
        std::string ours;
        if (!utf8_to_cp932(utf8, ours)) {
            ours.clear();
        }
        if (ours != windows_writes(character)) {
            differing.insert(static_cast<unsigned>(character));
        }
    }
    // Windows writes the JIS forms only as a look-alike "best fit".
    const std::set<unsigned> expected = {
        // The JIS forms, written as their Microsoft forms are.
        0x00A2, 0x00A3, 0x00A5, 0x00AC, 0x2014, 0x2016, 0x203E, 0x2212, 0x301C,
        // What Windows writes as the bytes that stand for nothing.
        0x0080, 0xF8F0, 0xF8F1, 0xF8F2, 0xF8F3};
    for (const unsigned character : differing) {
        EXPECT_EQ(1u, expected.count(character)) << std::hex << character;
    }
    for (const unsigned character : {0x00A2u, 0x00A3u, 0x00ACu, 0x2016u, 0x2212u, 0x301Cu}) {
        EXPECT_EQ(1u, differing.count(character)) << std::hex << character;
    }
}

}  // namespace
}  // namespace host
