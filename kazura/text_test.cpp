#include "kazura/text.h"

#include <gtest/gtest.h>

#include <string>

namespace kazura {
namespace {

TEST(DecodeDosText, ShowsEveryByteSafely) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
        bool exact;
    };
    // clang-format off
    const Case cases[] = {
        {"ASCII",                 "Song 1",                "Song 1",                    true},
        {"kanji",                 "\x8B\xC8\x96\xBC",      "曲名",                      true},
        {"half-width katakana",   "\xDA\xBA",              "ﾚｺ",                        true},
        {"an NEC special",        "\x87\x40",              "①",                         true},
        {"ESC and BEL",           "a\x1B[2Jb\a",           "a?[2Jb?",                   false},
        {"DEL",                   "\x7F",                  "?",                         false},
        {"a lone first byte",     "\x82",                  "\xEF\xBF\xBD",              false},
        {"a first byte, no second", "\x82 ",              "\xEF\xBF\xBD ",             false},
        {"a pair of no character", "\x85\x40",             "\xEF\xBF\xBD\xEF\xBF\xBD",  false},
        {"bytes of no character", "\x80\xA0\xFD",          "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false},
        {"the CR of a note's line", "Blue Sky\r",          "Blue Sky",                  false},
        {"a CR inside",           "a\rb",                  "a?b",                       false},
        // An IBM extension of the NEC rows: the text names the other code.
        {"a character of two codes", "\xED\x40",           "纊",                        false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodedText decoded = decode_dos_text(c.bytes);
        EXPECT_EQ(c.text, decoded.text);
        EXPECT_EQ(c.exact, decoded.exact);
    }
}

TEST(ShownHostText, EscapesControlsAndBytesThatAreNoUtf8) {
    struct Case {
        std::string host_text;
        std::string shown;
    };
    const Case cases[] = {
        {                   "songs/曲.rcp",         "songs/曲.rcp"},
        {                 "a\x1B]0;x\a.mid",   "a\\x1b]0;x\\x07.mid"},
        {                    "\xFF\xFE.mid",        "\\xff\\xfe.mid"},
        {                    "\x83\x5C.rcp",           "\\x83\\.rcp"}, // Shift-JIS, not UTF-8
        {                     "a\xC2\x9B"
                     "2J",              "a\\x9b2J"         }, // U+009B, a terminal's CSI
        {                        "\xE6\x9B",            "\\xe6\\x9b"}, // cut short
        {                       "C:\\Music",             "C:\\Music"},
        {                "a\xE2\x80\xAE"
                "dim.rcp",       "a\\u202edim.rcp"         }, // RIGHT-TO-LEFT OVERRIDE
        {        "\xE2\x80\xA8\xE2\x80\xA9",        "\\u2028\\u2029"}, // line and paragraph separators
        {"\xD8\x9C\xE2\x80\x8F\xE2\x81\xA6", "\\u061c\\u200f\\u2066"},
        {                "\xE2\x80\xAD\xFF",          "\\u202d\\xff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(c.shown, shown_host_text(c.host_text));
    }
}

TEST(WithLayoutControlsEscaped, OnlyThoseCharacters) {
    EXPECT_EQ("{\"name\":\"\\u202eA\\u2028\xE6\x9B\xB2\x1B\"}",
              with_layout_controls_escaped("{\"name\":\"\xE2\x80\xAE"
                                           "A\xE2\x80\xA8\xE6\x9B\xB2\x1B\"}"));
}

TEST(WithoutTrailingBlanks, OnlyTheBlanksAtTheEnd) {
    EXPECT_EQ(" a b", without_trailing_blanks(" a b  "));
    EXPECT_EQ("", without_trailing_blanks("   "));
    EXPECT_EQ("", without_trailing_blanks(""));
}

TEST(Base64, StandardAlphabetWithPadding) {
    EXPECT_EQ("", base64(""));
    EXPECT_EQ("Zg==", base64("f"));
    EXPECT_EQ("Zm8=", base64("fo"));
    EXPECT_EQ("Zm9v", base64("foo"));
    EXPECT_EQ("Zm9vYg==", base64("foob"));
    EXPECT_EQ("Zm9vYmFy", base64("foobar"));
    EXPECT_EQ("//79", base64("\xFF\xFE\xFD"));
    EXPECT_EQ("/w0=", base64("\xFF\r"));
}

}  // namespace
}  // namespace kazura
