#include "host/terminal_renderer.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace host {
namespace {

// The widths of characters come from a UTF-8 locale.
class TerminalRendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* previous = std::setlocale(LC_CTYPE, nullptr);
        previous_ = previous != nullptr ? previous : "C";
        for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
            if (std::setlocale(LC_CTYPE, name) != nullptr) {
                return;
            }
        }
        GTEST_SKIP() << "no UTF-8 locale";
    }
    void TearDown() override { std::setlocale(LC_CTYPE, previous_.c_str()); }

private:
    std::string previous_;
};

std::string render(std::string_view bytes) {
    TerminalRenderer renderer;
    std::string out;
    renderer.render(bytes, out);
    return out;
}

TEST_F(TerminalRendererTest, RendersShiftJisAndPc98Sequences) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string rendered;
    };
    const Case cases[] = {
        {           "ASCII and controls",              "Ab 1\r\n\a\t","Ab 1\r\n\a\t"                                                                      },
        {                        "kanji",          "\x8B\xC8\x96\xBC",  "\xE6\x9B\xB2\xE5\x90\x8D"}, // 曲名
        {   "second byte is a backslash",                  "\x83\x5C",              "\xE3\x82\xBD"}, // ソ
        {            "ideographic space",                  "\x81\x40",              "\xE3\x80\x80"}, // U+3000
        {      "NEC special, one column",                 "\x87\x40:",            "\xE2\x91\xA0 :"}, // ①
        {             "star, one column",                  "\x81\x99",             "\xE2\x98\x86 "}, // ☆
        {            "Greek, one column",                  "\x83\xBF",                 "\xCE\xB1 "}, // α
        {      "box drawing, one column",                  "\x84\x9F",             "\xE2\x94\x80 "}, // ─
        {          "half-width katakana",                  "\xB1\xDF",  "\xEF\xBD\xB1\xEF\xBE\x9F"}, // ｱﾟ
        { "bytes that stand for nothing",          "\x80\xA0\xFD\xFF",
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"                                       },
        {     "pair without a character",                  "\x85\x40",  "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {  "first byte before a control",                  "\x82\r\n",          "\xEF\xBF\xBD\r\n"},
        {        "first byte before ESC",              "\x82\033[37m",       "\xEF\xBF\xBD\033[0m"},
        {                   "cursor off",                  "\033[>5h",                 "\033[?25l"},
        {                    "cursor on",                  "\033[>5l",                 "\033[?25h"},
        {      "clear screen also homes",                   "\033[2J",             "\033[2J\033[H"},
        {             "cursor placement",                "\033[20;0H",                "\033[20;0H"},
        {"background colour: black text",                  "\033[45m",             "\033[0;30;45m"},
        {             "white background",                  "\033[47m",             "\033[0;30;47m"},
        {                 "red blinking",                "\033[31;5m",              "\033[0;31;5m"},
        {  "white is the terminal's own",                  "\033[37m",                   "\033[0m"},
        {               "white blinking",                "\033[37;5m",                 "\033[0;5m"},
        {                        "reset",                   "\033[0m",                   "\033[0m"},
        {      "reset without parameter",                    "\033[m",                   "\033[0m"},
        {         "other sequences pass", "\033[K\033[>1h\033(B\0337", "\033[K\033[>1h\033(B\0337"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string& expected = c.rendered;
        EXPECT_EQ(expected, render(c.bytes));
        // Cut anywhere between two writes, the result is the same.
        for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
            SCOPED_TRACE(cut);
            TerminalRenderer renderer;
            std::string out;
            renderer.render(std::string_view(c.bytes).substr(0, cut), out);
            renderer.render(std::string_view(c.bytes).substr(cut), out);
            EXPECT_EQ(expected, out);
        }
    }
}

TEST_F(TerminalRendererTest, RendersAScreenLine) {
    // clang-format off
    const std::string bytes =
        "\033[2J"                  // clear
        "\033[>5h"                 // cursor off
        "\033[3;5H"                // row 3, column 5
        "\033[46m"                 // cyan background
        "\x8B\xC8\x96\xBC"         // 曲名
        "\033[37m"                 // normal attribute
        "\x81\x46"                 // ：
        "\x87\x40"                 // ①
        "|\xB1|\x80|";             // half-width ｱ, a stray byte
    const std::string rendered =
        "\033[2J\033[H"
        "\033[?25l"
        "\033[3;5H"
        "\033[0;30;46m"
        "\xE6\x9B\xB2\xE5\x90\x8D"
        "\033[0m"
        "\xEF\xBC\x9A"
        "\xE2\x91\xA0 "
        "|\xEF\xBD\xB1|\xEF\xBF\xBD|";
    // clang-format on
    EXPECT_EQ(rendered, render(bytes));
}

TEST_F(TerminalRendererTest, FinishLeavesTheCursorBelowTheLowestRowWritten) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string finish;
    };
    const Case cases[] = {
        {                       "placed text", "\033[2J\033[3;1Hx\033[10;5Hy\033[5;1Hz",            "\033[10;1H\r\n"},
        {               "lines after a clear",                      "\033[2Ja\r\nb\r\n",             "\033[2;1H\r\n"},
        {                    "row 0 is row 1",                             "\033[0;0Hx",             "\033[1;1H\r\n"},
        {"a clear forgets the rows before it",           "\033[20;1Hx\033[2J\033[4;1Hy",             "\033[4;1H\r\n"},
        {  "a cursor sequence writes nothing",              "\033[2J\033[22;1H\033[>5l",                          ""},
        {           "never placed, line open",                                    "abc",                      "\r\n"},
        {         "never placed, line closed",                                "abc\r\n",                          ""},
        {          "a cut character is shown",                   "\033[2J\033[2;1H\x82", "\xEF\xBF\xBD\033[2;1H\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalRenderer renderer;
        std::string out;
        renderer.render(c.bytes, out);
        std::string finish;
        renderer.finish(finish);
        EXPECT_EQ(c.finish, finish);
    }
}

}  // namespace
}  // namespace host
