#include "viewer/run_console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/fake/fake_console.h"
#include "host/fake/fake_dos_files.h"

namespace viewer {
namespace {

using namespace std::string_literals;

const std::string cursor_off = "\033[>5h";
const std::string cursor_on = "\033[>5l";
const std::string line_end = "\r\r\n";  // "\r\n" after text mode

// clang-format off
const std::string banner =
    "\033[2J"                                              // clear the screen
    "\033[0;0H"                                            // top row, first column
    "\033[47m"                                             // white background
    "\x82\x6A\x82\x81\x82\x9A\x82\x95\x82\x92\x82\x81"     // Ｋａｚｕｒａ
    "        "                                             // to 20 columns
    "\033[0;21H"                                           // column 21
    "\033[46m"                                             // cyan background
    "\x82\x6F\x82\x64\x82\x71\x82\x74\x82\x72\x82\x60"     // ＰＥＲＵＳＡ
    "                                    "                 // to 48 columns
    "Ver "                                                 // columns 69 to 72
    "1.00    "                                             // columns 73 to 80
    "\033[37m"                                             // normal attribute
    "\r\r\n";                                              // line end

const std::string open_failure =
    "    "
    "\x81\x40\x83\x74\x83\x40\x83\x43\x83\x8B\x83\x49\x81\x5B\x83\x76\x83\x93\x82\xC9"
    "\x8E\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82\xBD"                      // 　ファイルオープンに失敗しました
    "\r\r\n"
    "\x82\xDC\x82\xBD\x82\xCD\x8E\x77\x92\xE8\x82\xCC\x83\x74\x83\x40\x83\x43\x83\x8B"
    "\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1"      // または指定のファイルが見つかりません
    "\a";

// The labels of the report lines, up to and with their colon.
const std::string title_label = "\x8B\xC8\x96\xBC  (";                           // 曲名  (
const std::string title_colon = ")  \x81\x46";                                   // )  ：
const std::string name_label = "\x83\x74\x83\x40\x83\x43\x83\x8B\x96\xBC    \x81\x46";  // ファイル名    ：
const std::string path_label = "\x83\x70\x83\x58          \x81\x46";             // パス          ：
const std::string size_label = "\x83\x54\x83\x43\x83\x59        \x81\x46";       // サイズ        ：
const std::string date_label = "\x93\xFA\x95\x74          \x81\x46";             // 日付          ：
const std::string kind_label = "File Type     \x81\x46";                         // File Type     ：
const std::string star = "\x81\x99";                                             // ☆
const std::string data_title_label =
    "\x83\x66\x81\x5B\x83\x5E\x93\xE0\x82\xCC\x8B\xC8\x96\xBC\x81\x46";            // データ内の曲名：
const std::string event_label = "\xB2\xCD\xDE\xDD\xC4\x81\x46";                  // ｲﾍﾞﾝﾄ：
// clang-format on

const std::string kyokumei = "\x8B\xC8\x96\xBC";  // 曲名
const std::string colon = "\x81\x46";             // ：

TEST(PutText, WritesTheTextAsItStands) {
    host::FakeConsole console;
    put_text(console, "100% %s");
    put_text(console, "ab\0cd"s);
    move_cursor(console, 0, 21);
    set_colour(console, 45);
    EXPECT_EQ("100% %sab\033[0;21H\033[45m", console.output);
}

TEST(ShowBanner, FillsTheTopLine) {
    host::FakeConsole console;
    show_banner(console);
    EXPECT_EQ(banner, console.output);
}

TEST(CheckArguments, OneArgumentOnly) {
    struct Case {
        int argument_count;
        int result;
        const char* output;
    };
    const Case cases[] = {
        {1, -1,                    "Understand file name!\a"},
        {2,  0,                                           ""},
        {3, -1, "Can't search file! or Over count option!\a"},
        {6, -1, "Can't search file! or Over count option!\a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument_count);
        host::FakeConsole console;
        EXPECT_EQ(c.result, check_arguments(console, c.argument_count));
        EXPECT_EQ(c.output, console.output);
    }
}

struct ViewerRun {
    host::FakeDosFiles files;
    host::FakeConsole console;
    ViewerState state;
    int status = -1;
};

void run(ViewerRun& r, int argument_count, const char* argument) {
    r.status = run_viewer(r.state, argument_count, argument, r.files, r.console);
}

TEST(RunViewer, WrongArgumentCountEndsBeforeTheBanner) {
    struct Case {
        int argument_count;
        const char* argument;
        std::string output;
    };
    const Case cases[] = {
        {1,    nullptr,                    cursor_off + "Understand file name!\a" + cursor_on},
        {3, "SONG.RCP", cursor_off + "Can't search file! or Over count option!\a" + cursor_on},
        {4, "SONG.RCP", cursor_off + "Can't search file! or Over count option!\a" + cursor_on},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument_count);
        ViewerRun r;
        r.files.add_file("SONG.RCP", "RCM-");
        run(r, c.argument_count, c.argument);
        EXPECT_EQ(failure_status, r.status);
        EXPECT_EQ(c.output, r.console.output);
        EXPECT_TRUE(r.files.opened.empty());
        EXPECT_EQ(0, r.console.keys_read);
    }
}

TEST(RunViewer, FileThatFailsDetection) {
    struct Case {
        const char* argument;
        std::string output;
    };
    // clang-format off
    const Case cases[] = {
        {"MISSING.RCP", cursor_off + banner + open_failure + cursor_on},
        {"X.TXT", cursor_off + banner + cursor_on},                 // opens, but is no song
        {nullptr, cursor_off + banner + open_failure + cursor_on},  // no DOS form
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument ? c.argument : "nullptr");
        ViewerRun r;
        r.files.add_file("X.TXT", "Just text.\r\n");
        run(r, 2, c.argument);
        EXPECT_EQ(failure_status, r.status);
        EXPECT_EQ(c.output, r.console.output);
        EXPECT_EQ(0, r.console.keys_read);
        EXPECT_EQ(0U, r.files.open_count());
    }
}

TEST(RunViewer, OneKeyEndsTheRunAndEndOfInputCountsAsOne) {
    for (const bool key_given : {true, false}) {
        SCOPED_TRACE(key_given);
        ViewerRun r;
        r.files.add_file("SONG.MM3", "genh");
        if (key_given) {
            r.console.keys = {'q', 'x'};
        }
        run(r, 2, "SONG.MM3");
        EXPECT_EQ(success_status, r.status);
        EXPECT_EQ(1, r.console.keys_read);
        EXPECT_EQ(0U, r.files.open_count());
        EXPECT_EQ(key_given ? 1U : 0U, r.console.keys.size());
        EXPECT_EQ(cursor_on, r.console.output.substr(r.console.output.size() - cursor_on.size()));
    }
}

TEST(RunViewer, NoKeyWaitWhenTheReportHoldsNoScreen) {
    // The report into a pager or a file, the keys on the terminal: the run
    // ends at once, with the same report.
    ViewerRun waited;
    ViewerRun unheld;
    for (ViewerRun* r : {&waited, &unheld}) {
        r->files.add_file("SONG.MM3", "genh");
        r->console.keys = {'q'};
    }
    unheld.console.holds_screen = false;
    run(waited, 2, "SONG.MM3");
    run(unheld, 2, "SONG.MM3");
    EXPECT_EQ(success_status, unheld.status);
    EXPECT_EQ(0, unheld.console.keys_read);
    EXPECT_EQ(1U, unheld.console.keys.size());
    EXPECT_EQ(0U, unheld.files.open_count());
    EXPECT_EQ(waited.console.output, unheld.console.output);
}

// The lines every report shows after its title line: name, path, size, date.
std::string file_lines(const std::string& name, const std::string& size) {
    // clang-format off
    return name_label + name + line_end +                 // ファイル名
           path_label + "/songs" + line_end +             // パス: the current directory
           size_label + size + " Bytes" + line_end +      // サイズ
           date_label + "1996/05/17" + line_end;          // 日付
    // clang-format on
}

std::string zeros(std::size_t count) { return std::string(count, '\0'); }

TEST(RunViewer, RecomposerSongWithMemoAndDocNote) {
    ViewerRun r;
    const std::string memo_line_1 = "A memo of two lines.        ";
    const std::string memo_line_2 = "Second line                 ";
    const std::string blank_line(28, ' ');
    std::string memo = memo_line_1 + memo_line_2;
    for (int i = 0; i < 10; ++i) {
        memo += blank_line;
    }
    const std::string title = "Blue Sky Blues" + std::string(50, ' ');
    r.files.add_file("SONG.RCP",
                     "RCM-PC98V2.0(C)COME ON MUSIC\r\n" + zeros(2) + title + memo + zeros(68));
    r.files.add_file("SONG.DOC", "Notes\r\n" + kyokumei + colon + "Blue Sky\r\n");
    r.console.keys = {' '};
    run(r, 2, "song.rcp");
    EXPECT_EQ(success_status, r.status);
    // clang-format off
    std::string box = "+------ \xDA\xBA\xDD\xCE\xDF\xB0\xBB\xDE Memo -------+" + line_end +  // ﾚｺﾝﾎﾟｰｻﾞ
                      "|" + memo_line_1 + "|" + line_end +
                      "|" + memo_line_2 + "|" + line_end;
    const std::string blank_box_line = "|" + blank_line + "|" + line_end;
    for (int i = 0; i < 10; ++i) {
        box += blank_box_line;
    }
    box += "|"                                                      // the thirteenth line's border
           "\r+----------------------------+" + line_end;           // written over it
    const std::string expected =
        cursor_off + banner +
        title_label + " DOC" + title_colon + "Blue Sky\r" + line_end +   // the note's title, CR and all
        file_lines("SONG.RCP", "500") +
        kind_label + "RCP/R36" + star + "RCM-PC98V2.0(C)COME ON MUSIC" + line_end +
        data_title_label + title + line_end +
        box +
        cursor_on;
    // clang-format on
    EXPECT_EQ(expected, r.console.output);
}

TEST(RunViewer, G36SongWithAShortMemo) {
    ViewerRun r;
    r.files.add_file("SONG.G36", "COME ON MUSIC RECOMPOSER RCP3.0"s + zeros(1) + "G36 Title" +
                                     zeros(55) + zeros(64) + "G36 memo");
    run(r, 2, "SONG.G36");
    EXPECT_EQ(success_status, r.status);
    // clang-format off
    const std::string expected =
        cursor_off + banner +
        title_label + "DATA" + title_colon + "G36 Title" + line_end +    // the song's own title
        file_lines("SONG.G36", "168") +
        kind_label + "G18/G36" + star + "COME ON MUSIC RECOMPOSER RCP3.0" + line_end +
        data_title_label + "G36 Title" + line_end +
        "+------- \xDA\xBA\xDD\xCE\xDF\xB0\xBB\xDE Memo --------+" + line_end +  // 30 wide
        "|G36 memo"                                                      // ends inside its line
        "\r+------------------------------+" + line_end +                // written over it
        cursor_on;
    // clang-format on
    EXPECT_EQ(expected, r.console.output);
}

TEST(RunViewer, MidiSongWithEventTexts) {
    ViewerRun r;
    const std::string header = "MThd\0\0\0\6\0\1\0\1\1\xE0MTrk\0\0\0\x1A"s;
    r.files.add_file("SONG.MID",
                     header + "\0\xFF\x03\x0APiano Song\0\xFF\x01\x04Text\0\xFF\x2F\0"s);
    run(r, 2, "SONG.MID");
    EXPECT_EQ(success_status, r.status);
    // clang-format off
    const std::string expected =
        cursor_off + banner +
        title_label + "DATA" + title_colon + "Piano Song" + line_end +   // FF 03: longer than FF 06
        file_lines("SONG.MID", "48") +
        kind_label + "MID/STD/MFF" + star + "Standard MIDI File" + line_end +
        "FF 01 " + event_label + "Text" + line_end +
        "FF 03 " + event_label + "Piano Song" + line_end +
        "FF 06 " + event_label + line_end +                              // none in the file
        cursor_on;
    // clang-format on
    EXPECT_EQ(expected, r.console.output);
}

TEST(RunViewer, SngSongWhoseNoteLineHasNoSeparator) {
    ViewerRun r;
    r.files.add_file("SONG.SNG", "BALLADE SONG FORMAT 1.0\r\nYuuyake\r\ndata");
    r.files.add_file("SONG.HED", kyokumei + " Yuuyake\r\n");
    run(r, 2, "SONG.SNG");
    EXPECT_EQ(success_status, r.status);
    // clang-format off
    const std::string expected =
        cursor_off + banner +
        title_label + "DATA" + title_colon + "Yuuyake" + line_end +      // the HED's line is cut short
        file_lines("SONG.SNG", "38") +
        kind_label + "SNG" + star + "BALLADE SONG FORMAT 1.0" + line_end +
        data_title_label + "Yuuyake" + line_end +                        // up to the CR
        cursor_on;
    // clang-format on
    EXPECT_EQ(expected, r.console.output);
}

TEST(RunViewer, Mm2SongWithHedNote) {
    ViewerRun r;
    r.files.add_file("SONG.MM2", "Micro Musician2 Data"s + zeros(4) + "Haru no Umi" + zeros(65));
    r.files.add_file(
        "SONG.HED",
        "\x82\x73\x82\x68\x82\x73\x82\x6B\x82\x64" + colon + "Spring Sea\r\n");  // ＴＩＴＬＥ
    run(r, 2, "SONG.MM2");
    EXPECT_EQ(success_status, r.status);
    // clang-format off
    const std::string expected =
        cursor_off + banner +
        title_label + " HED" + title_colon + "Spring Sea\r" + line_end +
        file_lines("SONG.MM2", "100") +
        kind_label + "MM2" + star + "Micro Musician2 Data" + line_end +
        data_title_label + "Haru no Umi" + line_end +
        cursor_on;
    // clang-format on
    EXPECT_EQ(expected, r.console.output);
}

TEST(RunViewer, Mm3Song) {
    ViewerRun r;
    r.files.add_file("SONG.MM3",
                     "genh"s + zeros(4) + "MM3 Ver 1.00 " + zeros(16) + "Mm3 Title" + zeros(18));
    run(r, 2, "SONG.MM3");
    EXPECT_EQ(success_status, r.status);
    // clang-format off
    const std::string expected =
        cursor_off + banner +
        title_label + "DATA" + title_colon + "Mm3 Title" + line_end +
        file_lines("SONG.MM3", "64") +
        kind_label + "MM3" + star + "MM3 Ver 1.00 " + line_end +        // from position 8
        data_title_label + "Mm3 Title" + line_end +
        cursor_on;
    // clang-format on
    EXPECT_EQ(expected, r.console.output);
}

TEST(RunViewer, McpSongWithTxtNote) {
    ViewerRun r;
    r.files.add_file("SONG.MCP", "M1Mcp Title"s + zeros(21));
    r.files.add_file("SONG.TXT", kyokumei + " | Mcp from TXT\r\n");
    run(r, 2, "SONG.MCP");
    EXPECT_EQ(success_status, r.status);
    // clang-format off
    const std::string expected =
        cursor_off + banner +
        title_label + " TXT" + title_colon + "Mcp from TXT\r" + line_end +
        file_lines("SONG.MCP", "32") +
        kind_label + "MCP" + star + "Unknown Data Format! m(__;)m" + line_end +
        data_title_label + "Mcp Title" + line_end +
        cursor_on;
    // clang-format on
    EXPECT_EQ(expected, r.console.output);
}

TEST(RunViewer, SswSong) {
    ViewerRun r;
    r.files.add_file("SONG.SSW", "SSW Song Data Ver1.0 "s + zeros(18) + "Ssw Title" + zeros(16));
    run(r, 2, "SONG.SSW");
    EXPECT_EQ(success_status, r.status);
    // clang-format off
    const std::string expected =
        cursor_off + banner +
        title_label + "DATA" + title_colon + "Ssw Title" + line_end +
        file_lines("SONG.SSW", "64") +
        kind_label + "SSW" + star + "SSW Song Data Ver1.0 " + line_end +
        data_title_label + "Ssw Title" + line_end +
        cursor_on;
    // clang-format on
    EXPECT_EQ(expected, r.console.output);
}

}  // namespace
}  // namespace viewer
