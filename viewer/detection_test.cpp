#include "viewer/detection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/fake/fake_console.h"
#include "host/fake/fake_dos_files.h"

namespace viewer {
namespace {

using namespace std::string_literals;

// The open-failure message as it leaves the program (text mode: CR CR LF).
// clang-format off
const std::string open_failure =
    std::string("    ") +
    "\x81\x40\x83\x74\x83\x40\x83\x43\x83\x8B\x83\x49\x81\x5B\x83\x76\x83\x93\x82\xC9"
    "\x8E\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82\xBD"                      // 　ファイルオープンに失敗しました
    "\r\r\n"                                                                // the line end
    "\x82\xDC\x82\xBD\x82\xCD\x8E\x77\x92\xE8\x82\xCC\x83\x74\x83\x40\x83\x43\x83\x8B"
    "\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1"      // または指定のファイルが見つかりません
    "\a";                                                                   // the beep, no line end
// clang-format on

TEST(DetectSongKind, ExtensionAndSignatureMustAgree) {
    struct Case {
        const char* dos_name;  // the file in the directory
        std::string bytes;
        const char* argument;
        SongKind expected;
        const char* file_name_text;
    };
    // clang-format off
    const Case cases[] = {
        {"SONG.RCP", "RCM-PC98V2.0(C)COME ON MUSIC", "song.rcp", SongKind::Rcp, "SONG.RCP"},
        {"SONG.R36", "RCM-", "SONG.R36", SongKind::Rcp, "SONG.R36"},
        {"SONG.G18", "COME ON", "SONG.G18", SongKind::G36, "SONG.G18"},
        {"SONG.G36", "COME", "song.g36", SongKind::G36, "SONG.G36"},
        {"SONG.MID", "MThd\0\0"s, "SONG.MID", SongKind::Midi, "SONG.MID"},
        {"SONG.STD", "MThd", "SONG.STD", SongKind::Midi, "SONG.STD"},
        {"SONG.MFF", "MThd", "Song.Mff", SongKind::Midi, "SONG.MFF"},
        {"SONG.SNG", "BALLADE", "SONG.SNG", SongKind::Sng, "SONG.SNG"},
        {"SONG.MM2", "Micro Musician", "SONG.MM2", SongKind::Mm2, "SONG.MM2"},
        {"SONG.MM3", "genhead", "SONG.MM3", SongKind::Mm3, "SONG.MM3"},
        {"X.MCP", "M1\xFF\xFF", "X.MCP", SongKind::Mcp, "X.MCP"},
        {"X.SSW", "SSW 1.0", "X.SSW", SongKind::Ssw, "X.SSW"},
        // The extension is just the last three bytes.
        {"SONGMID", "MThd", "SONGMID", SongKind::Midi, "SONGMID"},
        // A blank inside a quoted argument is no part of the name.
        {"SONG.RCP", "RCM-", "SO NG.RCP", SongKind::Rcp, "SONG.RCP"},
        // Right extension, wrong bytes, and the other way round.
        {"SONG.MID", "RIFF\0\0"s, "SONG.MID", SongKind::Unrecognised, "SONG.MID"},
        {"SONG.TXT", "MThd", "SONG.TXT", SongKind::Unrecognised, "SONG.TXT"},
        {"X.SSW", "SSWx", "X.SSW", SongKind::Unrecognised, "X.SSW"},
        {"A.RCP", "RCM", "A.RCP", SongKind::Unrecognised, "A.RCP"},
        {"A.RCP", "rcm-", "A.RCP", SongKind::Unrecognised, "A.RCP"},
        {"A.RCP", "", "A.RCP", SongKind::Unrecognised, "A.RCP"},
        // Too short to have an extension.
        {"A", "RCM-", "a", SongKind::Unrecognised, "A"},
        {"ID", "MThd", "ID", SongKind::Unrecognised, "ID"},
        // テスト.RCP: the second bytes "e" and "g" stay lower case.
        {"\x83\x65\x83\x58\x83\x67.RCP", "RCM-", "\x83\x65\x83\x58\x83\x67.rcp", SongKind::Rcp,
         "\x83\x65\x83\x58\x83\x67.RCP"},
        // 15 bytes are taken whole, directory part and all.
        {"SUBDIR\\SONG.RCP", "RCM-", "subdir\\song.rcp", SongKind::Rcp, "SUBDIR\\SONG.RCP"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        host::FakeDosFiles files;
        host::FakeConsole console;
        files.add_file(c.dos_name, c.bytes);
        ViewerState state;
        EXPECT_EQ(c.expected, detect_song_kind(state, c.argument, files, console));
        EXPECT_EQ(c.expected, state.song_kind);
        EXPECT_STREQ(c.file_name_text, state.file_name_text.data());
        EXPECT_EQ("", console.output);  // a file that opens is never reported
        EXPECT_EQ(std::vector<std::string>{c.file_name_text}, files.opened);
        EXPECT_EQ(0U, files.open_count());
    }
}

TEST(DetectSongKind, NameThatDoesNotOpenGivesTheMessage) {
    struct Case {
        const char* argument;
        std::vector<std::string> opened;
    };
    const Case cases[] = {
        {          "MISSING.RCP", {"MISSING.RCP"}},
        {                    "Q",           {"Q"}},
        {    "SUBDIRS\\SONG.RCP",              {}}, // 16 bytes: refused, never cut to another name
        {"SUBDIRS \\ SONG.RCP 1",              {}}, // 17 once the blanks are gone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        host::FakeDosFiles files;
        host::FakeConsole console;
        files.add_file("SUBDIRS\\SONG.RCP", "RCM-");
        files.add_file("SUBDIRS\\SONG.RC", "RCM-");
        ViewerState state;
        EXPECT_EQ(SongKind::Unrecognised, detect_song_kind(state, c.argument, files, console));
        EXPECT_EQ(SongKind::None, state.song_kind);
        EXPECT_EQ(open_failure, console.output);
        EXPECT_EQ(c.opened, files.opened);
    }
}

TEST(DetectSongKind, ArgumentWithoutDosFormDoesNotOpen) {
    host::FakeDosFiles files;
    host::FakeConsole console;
    ViewerState state;
    EXPECT_EQ(SongKind::Unrecognised, detect_song_kind(state, nullptr, files, console));
    EXPECT_EQ(open_failure, console.output);
    EXPECT_TRUE(files.opened.empty());
}

}  // namespace
}  // namespace viewer
