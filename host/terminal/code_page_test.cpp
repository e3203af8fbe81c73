#include "host/terminal/code_page.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "host/terminal/iconv_text.h"

namespace host {
namespace {

TEST(HostToDosText, ConvertsUtf8WithNonAsciiToCodePage932) {
    struct Case {
        const char* name;
        std::string host_text;
        bool converts;
        std::string dos_text;
    };
    const Case cases[] = {
        {              "ASCII",              "/home/ann/songs",  true,      "/home/ann/songs"},
        {              "kanji", "\xE6\x9B\xB2\xE5\x90\x8D.rcp",  true, "\x8B\xC8\x96\xBC.rcp"}, // 曲名.rcp
        {        "NEC special",                 "\xE2\x91\xA0",  true,             "\x87\x40"}, // ①
        {"half-width katakana",                 "\xEF\xBD\xB1",  true,                 "\xB1"}, // ｱ
        {    "Shift-JIS bytes",                 "\x83\x5C.txt",  true,         "\x83\x5C.txt"}, // not UTF-8
        {     "overlong slash",                     "\xC0\xAF",  true,             "\xC0\xAF"}, // not UTF-8
        {  "no Shift-JIS form",                     "\xC3\xA9", false,                     ""}, // é
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dos_text;
        EXPECT_EQ(c.converts, host_to_dos_text(c.host_text, dos_text));
        if (c.converts) {
            EXPECT_EQ(c.dos_text, dos_text);
        }
    }
}

TEST(Utf8ToCp932, SubstitutesCharactersWithoutAForm) {
    std::string out;
    EXPECT_TRUE(utf8_to_cp932("/a\xC3\xA9/\xE6\x9B\xB2", out, "?"));  // /aé/曲
    EXPECT_EQ("/a?/\x8B\xC8", out);
}

TEST(IsValidUtf8, RefusesMalformedSequences) {
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {           "plain",  true},
        {    "\xE6\x9B\xB2",  true},
        {"\xF0\x9F\x8E\xB5",  true},
        {        "\xE6\x9B", false},
        {        "\xC0\xAF", false},
        {    "\xED\xA0\x80", false},
        {"\xF4\x90\x80\x80", false},
        {            "\x80", false},
        {    "\xE6\x9B\x41", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.valid, is_valid_utf8(c.text));
    }
}

#ifdef __linux__
bool conversion_module_loaded() {
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find("CP932") != std::string::npos;
}

// Runs in a fresh process (the death test re-executes the binary), so that no
// other test has loaded the module before.
TEST(HostToDosTextDeathTest, LoadsTheConversionOnlyForNonAsciiText) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::string dos_text;
            if (!host_to_dos_text("SONG1.RCP", dos_text) || conversion_module_loaded()) {
                std::exit(1);
            }
            if (!host_to_dos_text("\xE6\x9B\xB2", dos_text) || !conversion_module_loaded()) {
                std::exit(2);
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace host
