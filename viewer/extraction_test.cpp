#include "viewer/extraction.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "host/dos/fixed_text.h"
#include "host/fake/fake_console.h"
#include "host/fake/fake_dos_files.h"

namespace viewer {
namespace {

using namespace std::string_literals;

// Printable bytes that differ from position to position, so that a text
// taken from the wrong place shows.
std::string song_bytes(std::string signature, std::size_t size) {
    std::string bytes = std::move(signature);
    while (bytes.size() < size) {
        bytes.push_back(static_cast<char>(0x21 + bytes.size() % 90));
    }
    return bytes;
}

// A song file of the given kind, gathered as the run does it.
struct Gathered {
    host::FakeDosFiles files;
    host::FakeConsole console;
    ViewerState state;
    int result = 0;
};

void gather(Gathered& g, const char* dos_name, SongKind kind) {
    host::copy_text(g.state.file_name_text, dos_name);
    g.state.song_kind = kind;
    g.result = gather_song_info(g.state, g.files, g.console);
}

TEST(GatherSongInfo, TakesTheTextsAtTheKindsPositions) {
    struct Range {
        std::size_t first;
        std::size_t count;
    };
    struct Case {
        SongKind kind;
        const char* dos_name;
        const char* signature;
        Range remark;
        Range title;
        Range memo;
    };
    const Case cases[] = {
        {SongKind::Rcp, "SONG.RCP", "RCM-", {0, 28}, {32, 64},  {96, 336}},
        {SongKind::G36, "SONG.G36", "COME", {0, 31}, {32, 64}, {160, 360}},
        {SongKind::Sng, "SONG.SNG", "BALL", {0, 23}, {25, 64},     {0, 0}},
        {SongKind::Mm2, "SONG.MM2", "Micr", {0, 20}, {24, 64},     {0, 0}},
        {SongKind::Mm3, "SONG.MM3", "genh", {8, 13}, {37, 64},     {0, 0}},
        {SongKind::Ssw, "SONG.SSW", "SSW ", {0, 21}, {39, 25},     {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dos_name);
        Gathered g;
        const std::string bytes = song_bytes(c.signature, 1100);
        g.files.add_file(c.dos_name, bytes);
        gather(g, c.dos_name, c.kind);
        ASSERT_EQ(0, g.result);
        EXPECT_EQ(bytes.substr(c.remark.first, c.remark.count), g.state.kind_remark.data());
        EXPECT_EQ(bytes.substr(c.title.first, c.title.count), g.state.data_title.data());
        EXPECT_EQ(bytes.substr(c.memo.first, c.memo.count), g.state.memo_text.data());
        EXPECT_STREQ("", g.state.meta_text_03.data());
    }
}

TEST(GatherSongInfo, MidiAndMcpRemarksAreFixedTexts) {
    Gathered midi;
    midi.files.add_file("SONG.MID", song_bytes("MThd", 600));
    gather(midi, "SONG.MID", SongKind::Midi);
    EXPECT_STREQ("Standard MIDI File", midi.state.kind_remark.data());
    EXPECT_STREQ("", midi.state.data_title.data());
    EXPECT_STREQ("", midi.state.memo_text.data());

    Gathered mcp;
    const std::string bytes = song_bytes("M1", 600);
    mcp.files.add_file("SONG.MCP", bytes);
    gather(mcp, "SONG.MCP", SongKind::Mcp);
    EXPECT_STREQ("Unknown Data Format! m(__;)m", mcp.state.kind_remark.data());
    EXPECT_EQ(bytes.substr(2, 30), mcp.state.data_title.data());
}

TEST(GatherSongInfo, TextsEndAtZeroBytesCrOrTheFilesEnd) {
    // SNG: the title line ends in CR LF; the CR is not taken.
    Gathered sng;
    std::string bytes = song_bytes("BALL", 25) + "My Song\r\n" + song_bytes("", 100);
    sng.files.add_file("SONG.SNG", bytes);
    gather(sng, "SONG.SNG", SongKind::Sng);
    EXPECT_STREQ("My Song", sng.state.data_title.data());

    // Recomposer: a zero byte inside the title ends it; the file ends inside
    // the memo.
    Gathered rcp;
    bytes = song_bytes("RCM-", 32) + "Blue\0Sky"s + song_bytes("", 56) + "Memo line";
    rcp.files.add_file("SONG.RCP", bytes);
    gather(rcp, "SONG.RCP", SongKind::Rcp);
    EXPECT_STREQ("Blue", rcp.state.data_title.data());
    EXPECT_STREQ("Memo line", rcp.state.memo_text.data());
}

// A MIDI file: the header chunk, then at `position` (22 is the first byte
// of the track's data) the events.
std::string midi_with(const std::string& events, std::size_t position) {
    std::string bytes = "MThd\0\0\0\6\0\1\0\1\1\xE0MTrk\0\0\1\0"s;
    bytes.resize(position, '\0');
    return bytes + events;
}

TEST(ScanMetaEvents, FirstUsableEventOfEachType) {
    struct Case {
        const char* name;
        std::size_t position;  // of the events in the file
        std::string events;
        std::string text_01;
        std::string text_03;
        std::string text_06;
    };
    const std::string long_text(100, 'x');
    const std::string to_the_end(47, 'M');
    // clang-format off
    const Case cases[] = {
        {"zero delta ends the text", 22,
         "\0\xFF\x03\x05Piano\0\x90\x3C\x40"s, "", "Piano", ""},
        {"a delta of 0x60 runs on into the note-on", 22,
         "\0\xFF\x03\x05Piano\x60\x90\x3C\x40\0"s, "", "Piano\x60\x90\x3C\x40", ""},
        {"an empty event leaves the slot open", 22,
         "\0\xFF\x03\0\0\xFF\x03\x04" "Bass\0"s, "", "Bass", ""},
        {"a byte below 0x20 ends the text", 22,
         "\0\xFF\x01\x05Piano\x1F" "abc\0"s, "Piano", "", ""},
        {"the length byte is not used", 22,
         "\0\xFF\x06\x02Intro\0"s, "", "", "Intro"},
        {"other types are not taken", 22,
         "\0\xFF\x02\x03" "C96\0\xFF\x04\x03Org\0"s, "", "", ""},
        {"each type once", 22,
         "\0\xFF\x01\x01" "A\0\xFF\x03\x01" "B\0\xFF\x06\x01" "C\0\xFF\x01\x01" "D\0"s,
         "A", "B", "C"},
        {"at most 78 bytes", 22,
         "\0\xFF\x01\x64"s + long_text, long_text.substr(0, 78), "", ""},
        {"an event at 950 counts", 950,
         "\xFF\x01\x03One\0"s, "One", "", ""},
        {"an event at 951 does not", 951,
         "\xFF\x01\x03One\0"s, "", "", ""},
        // 200 bytes: the text runs to the end of the file, where the
        // buffer's zero bytes end it.
        {"a text to the end of the file", 150,
         "\xFF\x06\x20"s + to_the_end, "", "", to_the_end},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Gathered g;
        g.files.add_file("SONG.MID", midi_with(c.events, c.position));
        gather(g, "SONG.MID", SongKind::Midi);
        EXPECT_EQ(c.text_01, g.state.meta_text_01.data());
        EXPECT_EQ(c.text_03, g.state.meta_text_03.data());
        EXPECT_EQ(c.text_06, g.state.meta_text_06.data());
    }
}

TEST(ScanMetaEvents, TextNearTheEndOfTheBufferStaysInside) {
    // An event at 950 whose text would reach past the 1000 bytes read: the
    // zero bytes behind them end it.
    ViewerState state;
    state.file_buffer.fill('x');
    for (std::size_t i = song_read_length; i < state.file_buffer.size(); ++i) {
        state.file_buffer[i] = 0;
    }
    state.file_buffer[950] = 0xFF;
    state.file_buffer[951] = 0x01;
    scan_meta_events(state);
    EXPECT_EQ(std::string(47, 'x'), state.meta_text_01.data());
    // Called straight on the last position of the buffer, the copy reads
    // nothing beyond it.
    ViewerState full;
    full.file_buffer.fill('y');
    copy_meta_text(full, full.file_buffer.size() - 1, 3);
    EXPECT_STREQ("", full.meta_text_03.data());
}

constexpr std::uint16_t date_word(int year, int month, int day) {
    return static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

TEST(ReadSizeAndDate, FromTheDirectoryEntry) {
    struct Case {
        std::uint16_t date_word;
        std::int32_t size;  // -1: the bytes' own size
        const char* date_text;
        std::int32_t file_size;
    };
    const std::uint16_t may_17_1996 = date_word(1996, 5, 17);
    const std::uint16_t month_15 = date_word(2107, 15, 31);
    const Case cases[] = {
        {may_17_1996,         -1, "1996/05/17",        999},
        {          0,         -1, "1980/00/00",        999},
        {   month_15, 0x7FFFFFFF, "2107/15/31", 0x7FFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date_text);
        host::FakeDosFiles files;
        files.add_file("SONG.RCP", std::string(999, 'r'), c.date_word).size = c.size;
        ViewerState state;
        host::copy_text(state.file_name_text, "SONG.RCP");
        read_size_and_date(state, files);
        EXPECT_STREQ(c.date_text, state.file_date_text.data());
        EXPECT_EQ(c.file_size, state.file_size);
        EXPECT_EQ(1, files.searches);
        EXPECT_TRUE(files.opened.empty());
    }
}

TEST(ReadSizeAndDate, HiddenFileFromTheOpenFile) {
    host::FakeDosFiles files;
    files.add_file("SONG.RCP", std::string(999, 'r'), date_word(1996, 5, 17)).hidden = true;
    ViewerState state;
    host::copy_text(state.file_name_text, "SONG.RCP");
    read_size_and_date(state, files);
    EXPECT_STREQ("1996/05/17", state.file_date_text.data());
    EXPECT_EQ(999, state.file_size);
    EXPECT_EQ(0U, files.open_count());
}

TEST(GatherSongInfo, HostWorkInOrder) {
    Gathered g;
    g.files.add_file("SONG.RCP", song_bytes("RCM-", 500));
    gather(g, "SONG.RCP", SongKind::Rcp);
    EXPECT_EQ(0, g.result);
    EXPECT_EQ((std::vector<std::string>{"SONG.RCP", "SONG.HED", "SONG.DOC", "SONG.TXT"}),
              g.files.opened);
    EXPECT_EQ(1, g.files.searches);
    EXPECT_EQ(0U, g.files.open_count());
    EXPECT_STREQ("/songs", g.state.path_text.data());
    EXPECT_STREQ("1996/05/17", g.state.file_date_text.data());
    EXPECT_EQ(500, g.state.file_size);
    EXPECT_EQ("", g.console.output);
    EXPECT_EQ("", g.console.error_output);
}

TEST(GatherSongInfo, PathIsTheCurrentDirectoryForADirectoryPart) {
    Gathered g;
    g.files.set_current_directory("A:\\SONGS");
    g.files.add_file("SUB\\SONG.RCP", song_bytes("RCM-", 100), date_word(1999, 12, 31));
    gather(g, "SUB\\SONG.RCP", SongKind::Rcp);
    EXPECT_EQ(0, g.result);
    EXPECT_STREQ("A:\\SONGS", g.state.path_text.data());
    EXPECT_STREQ("1999/12/31", g.state.file_date_text.data());
    EXPECT_EQ(100, g.state.file_size);
}

TEST(GatherSongInfo, UnreadableDirectoryIsReportedAndTheRunGoesOn) {
    Gathered g;
    g.files.fail_current_directory(EACCES);
    g.files.add_file("SONG.RCP", song_bytes("RCM-", 100));
    gather(g, "SONG.RCP", SongKind::Rcp);
    EXPECT_EQ(0, g.result);
    EXPECT_STREQ("", g.state.path_text.data());
    EXPECT_EQ("_getcwd error: "s + host::error_text(EACCES) + "\r\n", g.console.error_output);
    EXPECT_EQ("", g.console.output);
    EXPECT_EQ("RCM-", std::string(g.state.kind_remark.data(), 4));
}

TEST(GatherSongInfo, SecondOpenFailing) {
    Gathered g;
    gather(g, "SONG.RCP", SongKind::Rcp);
    EXPECT_EQ(-1, g.result);
    EXPECT_EQ(std::vector<std::string>{"SONG.RCP"}, g.files.opened);
    EXPECT_EQ(0, g.files.searches);
    // clang-format off
    EXPECT_EQ("    "
              "\x81\x40\x83\x74\x83\x40\x83\x43\x83\x8B\x83\x49\x81\x5B\x83\x76\x83\x93\x82\xC9"
              "\x8E\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82\xBD"                  // 　ファイルオープンに失敗しました
              "\r\r\n"                                                            // the line end
              "\x82\xDC\x82\xBD\x82\xCD\x8E\x77\x92\xE8\x82\xCC\x83\x74\x83\x40\x83\x43\x83\x8B"
              "\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1"  // または指定のファイルが見つかりません
              "\a",                                                               // the beep
              g.console.output);
    // clang-format on
}

}  // namespace
}  // namespace viewer
