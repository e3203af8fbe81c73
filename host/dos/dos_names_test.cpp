#include "host/dos/dos_names.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace host {
namespace {

TEST(MakeDosName, ShowsValidEightThreeNamesOnly) {
    // 日本語の曲名.rcp: twelve bytes of base name once converted.
    const char* const long_kanji =
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x9B\xB2\xE5\x90\x8D.rcp";
    // Not UTF-8, so taken as Shift-JIS bytes: the second byte "a" stays small.
    const char* const shift_jis_host =
        "\x83"
        "a.txt";
    const char* const shift_jis_dos =
        "\x83"
        "a.TXT";
    struct Case {
        const char* host_name;
        const char* dos_name;  // nullptr: the host name has no DOS name
    };
    const Case cases[] = {
        {                   "song1.rcp",            "SONG1.RCP"},
        {                      "README",               "README"},
        {                  "ABCDEFGH.C",           "ABCDEFGH.C"},
        {                    "NOTES.DO",             "NOTES.DO"},
        {                   "Mixed.Mid",            "MIXED.MID"},
        {               "ABCDEFGHI.RCP",                nullptr}, // nine bytes of base name
        {                   "SONG.RCPX",                nullptr}, // four bytes of extension
        {                       "a.b.c",                nullptr}, // a second dot
        {                       "SONG.",                nullptr}, // a dot without an extension
        {                     ".hidden",                nullptr},
        {                           ".",                nullptr},
        {                          "..",                nullptr},
        {                            "",                nullptr},
        {               "two words.txt",                nullptr},
        {"\xE6\x9B\xB2\xE5\x90\x8D.rcp", "\x8B\xC8\x96\xBC.RCP"}, // 曲名.rcp in UTF-8
        {                    long_kanji,                nullptr},
        {            "\xE3\x82\xBD.txt",         "\x83\x5C.TXT"}, // ソ: its second byte is "\"
        {            "\xE2\x91\xA0.txt",         "\x87\x40.TXT"}, // ①, an NEC special character
        {            "\xEF\xBD\xB1.txt",             "\xB1.TXT"}, // half-width katakana ｱ
        {                "\xC3\xA9.txt",                nullptr}, // é has no Shift-JIS form
        {                shift_jis_host,          shift_jis_dos},
        {                "\x83\x5C.txt",         "\x83\x5C.TXT"},
        {                      "AB\x83",                nullptr}, // a first byte without its second
        {                   "A\x83.TXT",                nullptr}, // "." cannot be a second byte
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host_name);
        std::string dos_name;
        const bool shown = make_dos_name(c.host_name, dos_name);
        EXPECT_EQ(c.dos_name != nullptr, shown);
        if (c.dos_name != nullptr && shown) {
            EXPECT_EQ(c.dos_name, dos_name);
        }
    }
}

TEST(IsValidDosName, RefusesTheBytesDosRefuses) {
    const std::string refused = std::string("\x01\x1F \"*+,/:;<=>?[\\]|", 18);
    for (const char byte : refused) {
        SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(byte)));
        EXPECT_FALSE(is_valid_dos_name(std::string("A") + byte + "B.TXT"));
        EXPECT_FALSE(is_valid_dos_name(std::string("AB.T") + byte));
    }
    EXPECT_FALSE(is_valid_dos_name(std::string("A\0B", 3)));
    for (const char* allowed : {"A-B_C!~.$%&", "#@'(){}^.`", "\x7F\x80\xA0\xFD.\xFF"}) {
        SCOPED_TRACE(allowed);
        EXPECT_TRUE(is_valid_dos_name(allowed));
    }
}

TEST(SplitDosPath, SplitsAtEitherSlashButNeverASecondByte) {
    struct Case {
        const char* dos_path;
        std::vector<std::string> parts;
    };
    const Case cases[] = {
        {       "SONG.RCP",          {"SONG.RCP"}},
        {  "SUB\\SONG.RCP",   {"SUB", "SONG.RCP"}},
        {         "A/B\\C",       {"A", "B", "C"}},
        {"\x83\x5C\\X.RCP", {"\x83\x5C", "X.RCP"}}, // ソ\X.RCP
        {     "\\SONG.RCP",      {"", "SONG.RCP"}},
        {          "SUB\\",           {"SUB", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dos_path);
        const std::vector<std::string_view> parts = split_dos_path(c.dos_path);
        EXPECT_EQ(c.parts, std::vector<std::string>(parts.begin(), parts.end()));
    }
}

TEST(StripDosPadding, DropsTheBlanksThatPadTheBaseName) {
    struct Case {
        const char* dos_part;
        const char* expected;
    };
    const Case cases[] = {
        {  "SONG1   .RCP",    "SONG1.RCP"},
        {  "ABCDEFGH.MID", "ABCDEFGH.MID"},
        {      "README  ",       "README"},
        {    "song1 .rcp",    "song1.rcp"},
        {       "A B.TXT",      "A B.TXT"}, // an inner blank is no padding
        {"\x83\x5C  .TXT", "\x83\x5C.TXT"},
        {            "..",           ".."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dos_part);
        EXPECT_EQ(c.expected, strip_dos_padding(c.dos_part));
    }
}

TEST(MakeDateWord, PacksTheDateAndKeepsItInRange) {
    struct Case {
        int year;
        int month;
        int day;
        std::uint16_t date_word;
    };
    const Case cases[] = {
        {1979, 12, 31,   (0 << 9) | (1 << 5) | 1},
        {1980,  1,  1,   (0 << 9) | (1 << 5) | 1},
        {1996,  5, 17, (16 << 9) | (5 << 5) | 17},
        {2107, 12, 31,                    0xFF9F},
        {2108,  1,  1,                    0xFF9F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.year);
        EXPECT_EQ(c.date_word, make_date_word(c.year, c.month, c.day));
    }
}

}  // namespace
}  // namespace host
