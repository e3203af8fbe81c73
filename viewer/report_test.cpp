#include "viewer/report.h"

#include <gtest/gtest.h>

#include <string>

#include "host/dos/fixed_text.h"
#include "host/fake/fake_console.h"

namespace viewer {
namespace {

using namespace std::string_literals;

// "\r\n" as it leaves the program in text mode.
const std::string line_end = "\r\r\n";
const std::string title_label = "\x8B\xC8\x96\xBC  (";  // 曲名  (
const std::string title_colon = ")  \x81\x46";          // )  ：

std::string title_line(const std::string& label, const std::string& title) {
    return title_label + label + title_colon + title + line_end;
}

TEST(ShowReport, FallbackTitleOfAMidiFile) {
    struct Case {
        std::size_t length_01;
        std::size_t length_03;
        std::size_t length_06;
        char expected;  // the letter of the text taken; 0 for none
    };
    // Two strict comparisons: FF 01 over FF 03, else FF 03 over FF 06.
    const Case cases[] = {
        {5,  3, 20, '1'},
        {3,  5, 20, '6'},
        {3, 20,  5, '3'},
        {4,  4,  4, '6'},
        {4,  4,  0, '3'},
        {0,  0,  0,   0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length_01 << "/" << c.length_03 << "/" << c.length_06);
        ViewerState state;
        state.song_kind = SongKind::Midi;
        host::copy_text(state.meta_text_01, std::string(c.length_01, '1'));
        host::copy_text(state.meta_text_03, std::string(c.length_03, '3'));
        host::copy_text(state.meta_text_06, std::string(c.length_06, '6'));
        host::FakeConsole console;
        show_report(state, console);
        const std::size_t length = c.expected == '1'   ? c.length_01
                                   : c.expected == '3' ? c.length_03
                                                       : c.length_06;
        const std::string title(length, c.expected);
        EXPECT_EQ(title, state.note_title.data());
        EXPECT_EQ(0U, console.output.find(title_line("DATA", title)));
    }
}

TEST(ShowReport, SourceLabelAndTitle) {
    struct Case {
        NoteSource source;
        SongKind kind;
        std::string expected;
    };
    // clang-format off
    const Case cases[] = {
        {NoteSource::Hed, SongKind::Midi, title_line(" HED", "Note title\r")},
        {NoteSource::Doc, SongKind::Rcp, title_line(" DOC", "Note title\r")},
        {NoteSource::Txt, SongKind::Sng, title_line(" TXT", "Note title\r")},
        // A title line cut short by its CR: the song's own title instead.
        {NoteSource::NoSeparator, SongKind::Rcp, title_line("DATA", "Data title")},
        {NoteSource::NoSeparator, SongKind::Midi, title_line("DATA", "Event")},
        {NoteSource::None, SongKind::Ssw, title_line("DATA", "Data title")},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.source));
        ViewerState state;
        state.song_kind = c.kind;
        state.note_source = c.source;
        host::copy_text(state.note_title,
                        c.source == NoteSource::NoSeparator ? "" : "Note title\r");
        host::copy_text(state.data_title, "Data title");
        host::copy_text(state.meta_text_03, "Event");
        host::FakeConsole console;
        show_report(state, console);
        EXPECT_EQ(c.expected, console.output.substr(0, c.expected.size()));
    }
}

TEST(ShowReport, LinesHoldTheirWholeValues) {
    ViewerState state;
    state.song_kind = SongKind::Mm2;
    host::copy_text(state.data_title, "100%s %d%%");
    host::copy_text(state.path_text, "/" + std::string(254, 'p'));
    host::copy_text(state.file_name_text, "SONG.MM2");
    host::copy_text(state.file_date_text, "1996/05/17");
    host::copy_text(state.kind_remark, "Micro Musician2 Data");
    state.file_size = 2147483647;
    host::FakeConsole console;
    show_report(state, console);
    // clang-format off
    const std::string expected =
        title_line("DATA", "100%s %d%%") +                                     // a "%" is a byte
        "\x83\x74\x83\x40\x83\x43\x83\x8B\x96\xBC    \x81\x46" "SONG.MM2" + line_end +  // ファイル名    ：
        "\x83\x70\x83\x58          \x81\x46" "/" + std::string(254, 'p') + line_end +   // パス: all 255 bytes
        "\x83\x54\x83\x43\x83\x59        \x81\x46" "2147483647 Bytes" + line_end +      // サイズ: no grouping
        "\x93\xFA\x95\x74          \x81\x46" "1996/05/17" + line_end +                  // 日付
        "File Type     \x81\x46" "MM2" "\x81\x99" "Micro Musician2 Data" + line_end +  // name, ☆, remark
        "\x83\x66\x81\x5B\x83\x5E\x93\xE0\x82\xCC\x8B\xC8\x96\xBC\x81\x46"             // データ内の曲名：
        "100%s %d%%" + line_end;                                               // and no memo box
    // clang-format on
    EXPECT_EQ(expected, console.output);
}

// The memo box of a Recomposer song: 28 bytes a line, 30 for G36.
const std::string top_28 = "+------ \xDA\xBA\xDD\xCE\xDF\xB0\xBB\xDE Memo -------+" + line_end;
const std::string top_30 = "+------- \xDA\xBA\xDD\xCE\xDF\xB0\xBB\xDE Memo --------+" + line_end;
const std::string bottom_28 = "\r+" + std::string(28, '-') + "+" + line_end;
const std::string bottom_30 = "\r+" + std::string(30, '-') + "+" + line_end;
// The right border, the line end and the left border of the next line.
const std::string wrap = "|" + line_end + "|";

std::string lines_of(const std::string& memo, std::size_t width) {
    std::string box;
    for (std::size_t i = 0; i < memo.size(); i += width) {
        box += memo.substr(i, width) + wrap;
    }
    return box;
}

TEST(ShowMemoBox, PlacesTheMemoByPosition) {
    const std::string a26(26, 'a');
    const std::string a27(27, 'a');
    std::string full_336;
    std::string full_360;
    for (int i = 0; i < 336; ++i) {
        full_336.push_back(static_cast<char>('A' + i % 26));
    }
    for (int i = 0; i < 360; ++i) {
        full_360.push_back(static_cast<char>('a' + i % 26));
    }
    struct Case {
        const char* name;
        SongKind kind;
        std::string memo;
        std::string box;  // between the top and the bottom border
    };
    // clang-format off
    const Case cases[] = {
        // The first byte of あ in the last column: a blank for it, and one for
        // the byte after it, which opens the next line.
        {"0x82 in the last column", SongKind::Rcp,
         a27 + "\x82\xA0" "bc",
         "|" + a27 + " " + wrap + " bc"},
        {"あ from column 27", SongKind::Rcp,
         a26 + "\x82\xA0" "b",
         "|" + a26 + "\x82\xA0" + wrap + "b"},
        // ｏ is 0x82 0x8F: its second byte in the last column is taken for a
        // first byte.
        {"a second byte 0x8F in the last column", SongKind::Rcp,
         a26 + "\x82\x8F" "bc",
         "|" + a26 + "\x82 " + wrap + " c"},
        {"0x93 in the last column", SongKind::Rcp,
         a27 + "\x93\xFA" "b",
         "|" + a27 + "\x93" + wrap + "\xFA" "b"},
        // The bottom border's CR goes back over an unclosed line.
        {"ending inside a line", SongKind::Rcp,
         "abc",
         "|abc"},
        // The pass over the zero byte takes the last column.
        {"one byte short of a line", SongKind::Rcp,
         a27,
         "|" + a27 + wrap},
        // The blank for the byte after the last column lands on the zero
        // byte, and the pass over it prints that blank.
        {"0x82 as the last byte in the last column", SongKind::Rcp,
         a27 + "\x82",
         "|" + a27 + " " + wrap + " "},
        {"a full Rcp memo", SongKind::Rcp,
         full_336,
         "|" + lines_of(full_336, 28)},
        {"a full G36 memo", SongKind::G36,
         full_360,
         "|" + lines_of(full_360, 30)},
        {"G36 lines of 30", SongKind::G36,
         std::string(29, 'g') + "\x82\xA0" "z",
         "|" + std::string(29, 'g') + " " + wrap + " z"},
        {"an empty memo", SongKind::Rcp,
         "",
         "|"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewerState state;
        state.song_kind = c.kind;
        host::copy_text(state.memo_text, c.memo);
        host::FakeConsole console;
        show_memo_box(state, console);
        const bool wide = c.kind == SongKind::G36;
        EXPECT_EQ((wide ? top_30 : top_28) + c.box + (wide ? bottom_30 : bottom_28),
                  console.output);
    }
}

TEST(ShowMemoBox, MemoWithoutAZeroByteStaysInside) {
    // More than a memo ever holds, and no terminator: the pass after the
    // last byte reads none beyond the buffer.
    ViewerState state;
    state.song_kind = SongKind::Rcp;
    state.memo_text.fill('m');
    host::FakeConsole console;
    show_memo_box(state, console);
    const std::string memo(memo_size, 'm');
    const std::size_t whole_lines = memo_size / 28 * 28;  // 17 lines, then 24 bytes
    EXPECT_EQ(top_28 + "|" + lines_of(memo.substr(0, whole_lines), 28) + memo.substr(whole_lines) +
                  bottom_28,
              console.output);
}

// The record holds what the screen shows, and making it changes nothing of
// what was gathered.
TEST(MakeSongReport, HoldsTheTitleAndTheBoxLinesTheScreenShows) {
    ViewerState state;
    state.song_kind = SongKind::Rcp;
    host::copy_text(state.data_title, "Data title");
    // あ cut at the border of the first line, then a line and a half.
    host::copy_text(state.memo_text, std::string(27, 'a') + "\x82\xA0" + std::string(40, 'b'));
    const ViewerState before = state;
    const SongReport report = make_song_report(state);
    EXPECT_EQ(before.memo_text, state.memo_text);
    EXPECT_EQ(before.note_title, state.note_title);
    EXPECT_STREQ("DATA", report.source_label);
    EXPECT_STREQ("Data title", report.title.data());
    EXPECT_EQ(28u, report.memo_width);
    ASSERT_EQ(3u, report.memo_line_count);
    EXPECT_EQ(std::string(27, 'a') + " ", report.memo_lines[0].text.data());
    EXPECT_EQ(" " + std::string(27, 'b'), report.memo_lines[1].text.data());
    EXPECT_EQ(std::string(13, 'b'), report.memo_lines[2].text.data());
    EXPECT_TRUE(report.memo_lines[1].closed);
    EXPECT_FALSE(report.memo_lines[2].closed);

    host::FakeConsole from_record;
    show_report(state, report, from_record);
    host::FakeConsole from_state;
    show_report(state, from_state);
    EXPECT_EQ(from_state.output, from_record.output);
}

}  // namespace
}  // namespace viewer
