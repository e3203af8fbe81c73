#include "host/terminal/terminal_renderer.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <wchar.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "host/terminal/iconv_text.h"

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

// `bytes` render to `expected` in one write, and cut anywhere between two.
void expect_rendering(std::string_view bytes, const std::string& expected) {
    EXPECT_EQ(expected, render(bytes));
    for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        TerminalRenderer renderer;
        std::string out;
        renderer.render(bytes.substr(0, cut), out);
        renderer.render(bytes.substr(cut), out);
        EXPECT_EQ(expected, out);
    }
}

// The rendering of `bytes` written in pieces of `piece` bytes, the end of the
// stream included.
std::string render_finished(std::string_view bytes, std::size_t piece) {
    TerminalRenderer renderer;
    std::string out;
    for (std::size_t start = 0; start < bytes.size(); start += piece) {
        renderer.render(bytes.substr(start, piece), out);
    }
    renderer.finish(out);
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
        {                        "kanji",          "\x8B\xC8\x96\xBC", "\xE6\x9B\xB2\xE5\x90\x8D"}, // 曲名
        {   "second byte is a backslash",                  "\x83\x5C",             "\xE3\x82\xBD"}, // ソ
        {            "ideographic space",                  "\x81\x40",             "\xE3\x80\x80"}, // U+3000
        {      "NEC special, one column",                 "\x87\x40:",           "\xE2\x91\xA0 :"}, // ①
        {             "star, one column",                  "\x81\x99",            "\xE2\x98\x86 "}, // ☆
        {            "Greek, one column",                  "\x83\xBF",                "\xCE\xB1 "}, // α
        {      "box drawing, one column",                  "\x84\x9F",            "\xE2\x94\x80 "}, // ─
        {          "half-width katakana",                  "\xB1\xDF", "\xEF\xBD\xB1\xEF\xBE\x9F"}, // ｱﾟ
        { "bytes that stand for nothing",          "\x80\xA0\xFD\xFF",
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"                                      },
        {     "pair without a character",                  "\x85\x40", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {  "first byte before a control",                  "\x82\r\n",         "\xEF\xBF\xBD\r\n"},
        {        "first byte before ESC",              "\x82\033[37m",      "\xEF\xBF\xBD\033[0m"},
        {                   "cursor off",                  "\033[>5h",                "\033[?25l"},
        {                    "cursor on",                  "\033[>5l",                "\033[?25h"},
        {      "clear screen also homes",                   "\033[2J",            "\033[2J\033[H"},
        {             "cursor placement",                "\033[20;0H",               "\033[20;0H"},
        {"background colour: black text",                  "\033[45m",            "\033[0;30;45m"},
        {             "white background",                  "\033[47m",            "\033[0;30;47m"},
        {                 "red blinking",                "\033[31;5m",             "\033[0;31;5m"},
        {  "white is the terminal's own",                  "\033[37m",                  "\033[0m"},
        {               "white blinking",                "\033[37;5m",                "\033[0;5m"},
        {                        "reset",                   "\033[0m",                  "\033[0m"},
        {      "reset without parameter",                    "\033[m",                  "\033[0m"},
        {     "other sequences are text", "\033[K\033[>1h\033(B\0337",         "\033[K?[>1h?(B?7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_rendering(c.bytes, c.rendered);
    }
}

// Titles, memos, note titles and directory names are copied to the screen as
// they are; of their escape sequences and controls only what the PC-98
// console knew reaches the terminal, and the rest shows as text.
TEST_F(TerminalRendererTest, PassesOnlyWhatThePc98ConsoleKnew) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string rendered;
    };
    using namespace std::string_literals;
    const std::string digits17(17, '1');
    // clang-format off
    const Case cases[] = {
        // what a song must not do to the terminal
        {"unterminated DCS",            "\033P1;2|abc",            "?P1;2|abc"},
        {"window title (OSC, BEL)",     "\033]0;PWNED\aend",        "?]0;PWNED\aend"},
        {"OSC ended by ST",             "\033]2;x\033\\y",          "?]2;x?\\y"},
        {"mouse reporting",             "\033[?1000h",             "?[?1000h"},
        {"the terminal's answer (DSR)", "\033[6n",                 "?[6n"},
        {"scrollback erased",           "\033[3J",                 "?[3J"},
        {"cursor hidden the VT way",    "\033[?25l",               "?[?25l"},
        {"scroll region",               "\033[1;5r",               "?[1;5r"},
        {"cursor style",                "\033[1 q",                "?[1 q"},
        {"full reset",                  "\033c",                   "?c"},
        {"line drawing set",            "\033(0q",                 "?(0q"},
        {"save cursor the DEC way",     "\0337\0338",               "?7?8"},
        {"a PC-98 mode not used",       "\033[>1h",                "?[>1h"},
        {"cursor sequence, other final","\033[>5m",                "?[>5m"},
        {"save with parameters",        "\033[1;2s",               "?[1;2s"},
        {"too many parameter bytes",    "\033[" + digits17 + "m",  "?[" + digits17 + "m"},
        {"ESC ESC",                     "\033\033[6n",              "??[6n"},
        {"ESC then a kanji",            "\033\x8B\xC8",             "?\xE6\x9B\xB2"},  // 曲
        {"ESC [ then a kanji",          "\033[\x8B\xC8",            "?[\xE6\x9B\xB2"},
        {"shift out, NUL, VT, FF",      "\x0E\x00\x0B\x0C|"s,          "????|"},
        {"EOF byte and DEL",            "a\x1A" "b\x7F" "c",           "a?b?c"},
        {"eight-bit CSI is a lead byte","\x9B" "6n",                "\xEF\xBF\xBD" "6n"},
        // what the programs use, and what the PC-98 console knew
        {"controls",                    "\r\n\t\b\a",              "\r\n\t\b\a"},
        {"erase line, all forms",       "\033[K\033[0K\033[1K\033[2K", "\033[K\033[0K\033[1K\033[2K"},
        {"erase screen parts",          "\033[J\033[0J\033[1J",      "\033[J\033[0J\033[1J"},
        {"cursor moves",                "\033[3A\033[B\033[10C\033[2D", "\033[3A\033[B\033[10C\033[2D"},
        {"cursor place with f",         "\033[5;10f",              "\033[5;10f"},
        {"save and restore",            "\033[s\033[u",             "\033[s\033[u"},
        {"concealed text is a colour",  "\033[8m",                 "\033[0;8m"},
        {"sixteen parameter bytes",     "\033[31;5;32;5;33;5;7m",  "\033[0;31;5;32;5;33;5;7m"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // As a title between its label and the rest of the line.
        const std::string bytes = "\x8B\xC8\x81\x46" + c.bytes + "|";  // 曲：
        const std::string rendered = "\xE6\x9B\xB2\xEF\xBC\x9A" + c.rendered + "|";
        expect_rendering(bytes, rendered);
        EXPECT_EQ(render_finished(bytes, bytes.size()), render_finished(bytes, 1));
    }
}

// A sequence is held only while it can still become an allowed one: the
// bytes before a refused one are never kept back for the next write.
TEST_F(TerminalRendererTest, HoldsOnlyWhatCanStillBecomeAnAllowedSequence) {
    struct Case {
        const char* bytes;
        const char* rendered;
    };
    const Case cases[] = {
        {         "a\033",       "a"},
        {        "a\033[",       "a"},
        {    "a\033[12;3",       "a"},
        {       "a\033[>",       "a"},
        {      "a\033[>5",       "a"},
        {        "a\033P",     "a?P"},
        {       "a\033[?",    "a?[?"},
        {      "a\033[3J",   "a?[3J"},
        {      "a\033[>6",   "a?[>6"},
        {      "a\033[1s",   "a?[1s"},
        {"a\033[12;3\033", "a?[12;3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(c.rendered, render(c.bytes));
    }
}

// A terminal whose character set lacks every character beyond ASCII: each
// becomes one "?" per column it takes on the PC-98.
class AsciiCharset final : public TerminalCharset {
public:
    [[nodiscard]] int width(char32_t code) const override { return code == 0x3042 ? 0 : 2; }
    [[nodiscard]] bool encode(std::string_view utf8, std::string& out) const override {
        if (utf8 == "\xE6\x9B\xB2") {  // 曲, the one character it has
            out.append("<kyoku>");
            return true;
        }
        return false;
    }
};

TEST(TerminalRendererCharset, QuestionMarksForWhatTheCharsetLacks) {
    const AsciiCharset charset;
    TerminalRenderer renderer(charset);
    std::string out;
    // 曲, ①, あ (which the terminal would show in no column), ｱ, a stray byte,
    // a pair with no character, a refused sequence.
    renderer.render("\x8B\xC8|\x87\x40|\x82\xA0|\xB1|\x80|\x85\x40|\033[6n", out);
    EXPECT_EQ("<kyoku>|??|??|?|?|??|?[6n", out);
}

// Without C.UTF-8 the widths come from the renderer's own table; it must
// agree with C.UTF-8 on every character a Shift-JIS text can hold.
TEST(TableWidth, AgreesWithCUtf8OnEveryCodePage932Character) {
    const locale_t utf8_locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    if (utf8_locale == nullptr) {
        GTEST_SKIP() << "no C.UTF-8 locale";
    }
    const locale_t previous = uselocale(utf8_locale);
    int compared = 0;
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            std::string utf8;
            if (!cp932_to_utf8(std::string_view(pair, 2), utf8) || utf8.empty()) {
                continue;
            }
            std::wstring wide(4, L'\0');
            if (std::mbstowcs(wide.data(), utf8.c_str(), wide.size()) != 1) {
                continue;
            }
            const auto code = static_cast<char32_t>(wide[0]);
            ASSERT_EQ(wcwidth(wide[0]), table_width(code)) << std::hex << lead << trail;
            ++compared;
        }
    }
    for (const char32_t code : {char32_t{0xFF61}, char32_t{0xFF9F}, char32_t{0xFFFD}}) {
        EXPECT_EQ(wcwidth(static_cast<wchar_t>(code)), table_width(code));
    }
    uselocale(previous);
    freelocale(utf8_locale);
    EXPECT_GT(compared, 7000);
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
        {                         "placed text",     "\033[2J\033[3;1Hx\033[10;5Hy\033[5;1Hz","\033[10;1H\r\n"                                                                                              },
        {                 "lines after a clear",                          "\033[2Ja\r\nb\r\n",             "\033[2;1H\r\n"},
        {                      "row 0 is row 1",                                 "\033[0;0Hx",             "\033[1;1H\r\n"},
        {  "a clear forgets the rows before it",               "\033[20;1Hx\033[2J\033[4;1Hy",             "\033[4;1H\r\n"},
        {    "a cursor sequence writes nothing",                  "\033[2J\033[22;1H\033[>5l",                          ""},
        {             "never placed, line open",                                        "abc",                      "\r\n"},
        {           "never placed, line closed",                                    "abc\r\n",                          ""},
        {            "a cut character is shown",                       "\033[2J\033[2;1H\x82", "\xEF\xBF\xBD\033[2;1H\r\n"},
        {     "a cut sequence is shown as text",                     "\033[2J\033[2;1H\033[1",          "?[1\033[2;1H\r\n"},
        {     "a colour left in force is reset",                   "\033[2J\033[2;1H\033[8mx",      "\033[0m\033[2;1H\r\n"},
        {"the normal attribute is not repeated",          "\033[2J\033[2;1H\033[45mx\033[37m",
         "\033[2;1H\r\n"                                                                                                  },
        {    "moves down and back are followed", "\033[2J\033[2;1H\033[s\033[5Bx\033[u\033[A",
         "\033[7;1H\r\n"                                                                                                  },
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
