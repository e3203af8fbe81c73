#include "index_builder/recognition.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "host/dos/fixed_text.h"
#include "host/fake/fake_console.h"
#include "host/fake/fake_dos_files.h"
#include "index_builder/index_file.h"
#include "index_builder/scan.h"

namespace index_builder {
namespace {

using namespace std::string_literals;

// clang-format off
const std::string lzh_title =
    "(*.*)>\x82k\x82y\x82g\x88\xB3\x8Fk\x83t\x83@\x83" "C\x83\x8B"  // (*.*)>ＬＺＨ圧縮ファイル
    "                ";                                              // 16 blanks to 40 bytes
// clang-format on

HeadBuffer head(std::string_view bytes, std::size_t at = 0) {
    HeadBuffer buffer{};
    std::memcpy(buffer.data() + at, bytes.data(), bytes.size());
    return buffer;
}

std::string padded(std::string text) {
    text.resize(song_title_width, ' ');
    return text;
}

// The title an entry gets when its data gives none: its name text and blanks.
std::string name_title(const char* name_text) { return padded(name_text); }

struct TitleCase {
    const char* name;
    std::string bytes;  // placed in head_buffer at `at`, the rest zero
    std::size_t at;
    std::string expected;  // 40 bytes
};

void check_titles(TitleKind kind, const TitleCase* cases, std::size_t count,
                  const char* name_text = "SONG    .MID") {
    for (std::size_t i = 0; i < count; ++i) {
        const TitleCase& c = cases[i];
        SCOPED_TRACE(c.name);
        SongTitle title;
        title.fill('#');
        ASSERT_TRUE(make_song_title(kind, head(c.bytes, c.at), make_name_text(name_text), title));
        EXPECT_EQ(c.expected, std::string(title.data(), song_title_width));
        EXPECT_EQ('\0', title[song_title_width]);
    }
}

TEST(MakeSongTitle, Recomposer) {
    const std::string letters38(38, 'a');
    // clang-format off
    const TitleCase cases[] = {
        {"zero bytes become blanks", "My Song", 27, padded("My Song")},
        {"a zero byte inside goes on", "My\0Song"s, 27, padded("My Song")},
        {"a CR ends the title", "My\rSong", 27, padded("My")},
        {"the 40 bytes from 27 on", "x" + std::string(40, 'T') + "y", 26, std::string(40, 'T')},
        {"no text at all", "", 0, name_title("SONG    .RCP")},
        {"column 40 outside 81..9F kept", letters38 + "\x82\xA0", 27,
         letters38 + "\x82\xA0"},
        {"column 40 a lone first half", std::string(39, 'a') + "\x82", 27,
         std::string(39, 'a') + " "},
        {"column 40 an even run", letters38 + "\x82\x82", 27, letters38 + "\x82\x82"},
        {"column 40 an odd run of three", std::string(37, 'a') + "\x82\x9F\x82", 27,
         std::string(37, 'a') + "\x82\x9F "},
    };
    // clang-format on
    check_titles(TitleKind::Recomposer, cases, std::size(cases), "SONG    .RCP");
}

TEST(MakeSongTitle, MidiTextEvent) {
    // clang-format off
    const std::string smf_head =
        "\0\0\0\x06"           // header length
        "\0\x01\0\x01\0\x60"s  // format 1, one track, 96 ticks
        "MTrk\0\0\0\x12";      // track chunk
    // clang-format on
    const TitleCase cases[] = {
        {"a track name after a zero delta time",
         smf_head + "\x00\xFF\x03\x05Hello\x00\xFF\x2F\x00"s,   0,padded("Hello")                                                                           },
        {           "0xFF 0x0F is a text event",
         "x\xFF\x0F\x02"
         "AB",   0,               padded("AB")                                                        },
        {           "0xFF 0x00 is a text event",
         "x\xFF\x00\x02"
         "AB"s,   0,               padded("AB")                                                       },
        {                    "0xFF 0x10 is not",
         "x\xFF\x10\x02"
         "AB",   0, name_title("SONG    .MID")                                                        },
        {                    "0xFF 0x80 is not",
         "x\xFF\x80\x02"
         "AB",   0, name_title("SONG    .MID")                                                        },
        {                    "0xFF 0xFF is not",
         "x\xFF\xFF"
         "AB",   0, name_title("SONG    .MID")                                                        },
        { "the last pair looked at is 298, 299",      "\xFF\x03\x01Z", 298,                padded("Z")},
        {  "the pair 299, 300 is not looked at",      "\xFF\x03\x01Z", 299, name_title("SONG    .MID")},
        {        "a control byte ends the text",
         "\xFF\x01\x03"
         "AB\x09"
         "C",   0,               padded("AB")                                                         },
        {                  "0xFF ends the text",
         "\xFF\x01\x03"
         "AB\xFF"
         "C",   0,               padded("AB")                                                         },
        {           "a back quote at the start",    "\xFF\x01\x03`AB",   0,              padded(" AB")},
        {         "a back quote after a letter",
         "\xFF\x01\x03"
         "A`B",   0,              padded("A B")                                                       },
        {       "a back quote after 0x82 stays", "\xFF\x01\x03\x82`B",   0,           padded("\x82`B")},
        {                    "0xE0 at column 1",
         "\xFF\x01\x03\xE0"
         "AB",   0,              padded(" AB")                                                        },
        {                 "0xFC after a letter",
         "\xFF\x01\x03"
         "A\xFC"
         "B",   0,              padded("A B")                                                         },
        {               "0xE0 after 0x82 stays",
         "\xFF\x01\x03\x82\xE0"
         "B",   0,
         padded("\x82\xE0"
         "B")                                                                                         },
        {               "0xFF after 0x82 stays",
         "\xFF\x01\x03\x82\xFF"
         "B",   0,
         padded("\x82\xFF"
         "B")                                                                                         },
        {                   "a title of blanks",    "\xFF\x01\x03   ",   0, name_title("SONG    .MID")},
    };
    check_titles(TitleKind::Midi, cases, std::size(cases));

    // A text of 40 bytes whose last ones are low lead bytes, where the MIDI
    // rules change after each of them.
    const std::string odd_run = "\xFF\x01\x28" + std::string(37, 'a') + "\x82\x9F\x82";
    const std::string even_run = "\xFF\x01\x28" + std::string(38, 'a') + "\x82\x82";
    const TitleCase column_40_cases[] = {
        {"column 40 an odd run of three",  odd_run, 0, std::string(37, 'a') + "\x82\x9F "},
        {        "column 40 an even run", even_run, 0, std::string(38,  'a') + "\x82\x82"},
    };
    check_titles(TitleKind::Midi, column_40_cases, std::size(column_40_cases));
}

TEST(MakeSongTitle, Sng) {
    // clang-format off
    const TitleCase cases[] = {
        {"the line after the first LF", "BALLAD HEADER\nMy Tune\nnext", 0, padded("My Tune")},
        {"a zero byte becomes a blank", "\nMy\0Tune"s, 0, padded("My Tune")},
        {"an empty line", "header\n\nMy Tune", 0, name_title("SONG    .SNG")},
        {"no LF in the 400 bytes", std::string(400, 'x'), 0, name_title("SONG    .SNG")},
        {"an LF at 399", "\n", 399, name_title("SONG    .SNG")},
        {"columns past 399 are blanks", "\n" + std::string(19, 'A'), 380,
         padded(std::string(19, 'A'))},
    };
    // clang-format on
    check_titles(TitleKind::Sng, cases, std::size(cases), "SONG    .SNG");
}

TEST(MakeSongTitle, Mm2) {
    // clang-format off
    const TitleCase cases[] = {
        {"two bytes after the first G", "xxG\x01Title\0xx"s, 0, padded("Title")},
        {"a zero byte first", "G\x01\0Title"s, 0, name_title("SONG    .MM2")},
        {"no G in the 400 bytes", std::string(400, 'x'), 0, name_title("SONG    .MM2")},
        {"a G at 398", "G\x01", 398, name_title("SONG    .MM2")},
        {"columns past 399 end the text", "G\x01" + std::string(18, 'A'), 380,
         padded(std::string(18, 'A'))},
    };
    // clang-format on
    check_titles(TitleKind::Mm2, cases, std::size(cases), "SONG    .MM2");
}

TEST(MakeSongTitle, LzhArchive) {
    struct Case {
        const char* name_text;
        const char* archive;
        bool record;
    };
    const Case cases[] = {
        {"SONG    .LZH","\x22\x5A-lh5-",  true                        },
        {"ARC     .LZH",
         "\x22\x5A"
         "a",  true                            }, // upper-cased, the name's first character
        {"ARC     .LZH",
         "\x22\x5A"
         "A",  true                            },
        {"ARC     .LZH",
         "\x22\x5A"
         "B", false                            },
        {"ARC     .LZH",              "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        SongTitle title{};
        ASSERT_EQ(c.record, make_song_title(TitleKind::Lzh, head(c.archive),
                                            make_name_text(c.name_text), title));
        if (c.record) {
            EXPECT_EQ(lzh_title, title.data());
        }
    }
}

// Scans the fake directory and runs the recognition loop into a file of its
// own, whose bytes are then the records alone.
struct Indexing {
    std::string records() {
        EXPECT_EQ(ScanOutcome::Scanned, scan_directory(*state, files, console));
        state->index_file = files.create("RECORDS.OUT");
        EXPECT_EQ(0, index_all_songs(*state, files, console));
        write_index_trailer(*state, files);
        EXPECT_EQ(0, files.close(state->index_file));
        EXPECT_EQ(0u, files.open_count());
        const std::string bytes = files.find_file("RECORDS.OUT")->bytes;
        EXPECT_EQ("FFFF\r\n\x1A", bytes.substr(bytes.size() - 7));
        return bytes.substr(0, bytes.size() - 7);
    }

    // Progress updates on the screen so far.
    std::size_t updates() const {
        std::size_t count = 0;
        for (std::size_t at = console.output.find("\033[12;70H"); at != std::string::npos;
             at = console.output.find("\033[12;70H", at + 1)) {
            ++count;
        }
        return count;
    }

    host::FakeDosFiles files;
    host::FakeConsole console;
    std::unique_ptr<IndexBuilderState> state = std::make_unique<IndexBuilderState>();
};

class IndexAllSongsTest : public ::testing::Test, public Indexing {};

std::string record(const char* number, const char* name_text, const std::string& title,
                   const char* flags = "---") {
    return std::string(number) + ":" + name_text + ":" + title + ":96/05/17:" + flags + ":N0A\r\n";
}

TEST_F(IndexAllSongsTest, RecomposerTitleBehindACrLfPair) {
    // The 28-byte identification ends in a CR LF pair, which text mode
    // delivers as one byte: the title at file offset 32 is at delivered 31.
    // clang-format off
    const std::string song =
        "RCM-PC98V2.0(C)COME ON MUSIC"  // offsets 0 to 27
        "\r\n"                          // 28, 29
        "\0\0"s +                       // 30, 31
        padded("Recomposer Title") +    // 32 to 71
        "memo";
    // clang-format on
    files.add_file("SONG1.RCP", song);
    EXPECT_EQ(record("0001", "SONG1   .RCP", padded("Recomposer Title")), records());
}

TEST(IndexAllSongs, SignatureAndExtensionPickTheKind) {
    struct Case {
        const char* dos_name;
        std::string bytes;
        std::string expected;  // the record, or nothing
    };
    const std::string midi = "MThd\0\0\0\x06\0\0\0\x01\0\x60MTrk\0\0\0\x09\0\xFF\x03\x04Tune"s;
    const Case cases[] = {
        {"A.MID",    midi, record("0001","A       .MID", padded("Tune"))},
        {"A.STD",                     midi, record("0001", "A       .STD", padded("Tune"))},
        {"A.MM2",                     midi, record("0001", "A       .MM2", padded("Tune"))}, // MThd decides
        {"A.SNG",             "BALL\nSong", record("0001", "A       .SNG", padded("Song"))},
        {"A.STD",             "BALL\nSong", record("0001", "A       .STD", padded("Song"))},
        {"A.MM2", "MicroMusic G\x01Melody", record("0001", "A       .MM2", padded("Melody"))},
        {"A.R36",  "RCM-" + std::string(27,  ' ') + "R36",
         record("0001", "A       .R36", padded("R36"))},
        {"A.MID",  "RCM-" + std::string(40,          'x'),             ""},
        {"A.RCP",                     midi,            ""               },
        {"A.SNG",       "Micr G\x01Melody",            ""               },
        {"A.MID",                   "mthd",            ""               }, // case matters
        {"A.MID",                    "MTh",            ""               }, // fewer than four bytes
        {"A.MID",
         "MTh\x1A"
         "d",            ""               },
 // A leading zero byte: MIDI from the next byte on, whatever follows.
        {"A.MID",    "\0\xFF\x03\x04Test"s, record("0001", "A       .MID", padded("Test"))},
        {"A.MM2",    "\0\xFF\x03\x04Test"s, record("0001", "A       .MM2", padded("Test"))},
        {"A.MID",                    "\0"s, record("0001", "A       .MID", name_title("A       .MID"))},
        {"A.STD",    "\0\xFF\x03\x04Test"s,            ""               },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dos_name) + " " + c.bytes.substr(0, 4));
        Indexing one;
        one.files.add_file(c.dos_name, c.bytes);
        EXPECT_EQ(c.expected, one.records());
        EXPECT_EQ(c.expected.empty() ? 1 : 0, one.state->unrecognised_count);
        EXPECT_EQ(c.expected.empty() ? 0u : 1u, one.updates());
    }
}

TEST_F(IndexAllSongsTest, DataEndsAtTheFirstEndOfFileByte) {
    // A note of number 26 before the track name: text mode ends the data there.
    files.add_file("A.MID",
                   "MThd\0\0\0\x06\0\0\0\x01\0\x60MTrk\0\0\0\x0D\0\x90\x1A\x40\0\xFF\x03\x04Tune"s);
    EXPECT_EQ(record("0001", "A       .MID", name_title("A       .MID")), records());
}

TEST_F(IndexAllSongsTest, ShortFileShowsNothingOfTheFileBefore) {
    files.add_file("A.RCP", "RCM-" + std::string(27, ' ') + padded("First"));
    files.add_file("B.RCP", "RCM-");
    EXPECT_EQ(record("0001", "A       .RCP", padded("First")) +
                  record("0002", "B       .RCP", name_title("B       .RCP")),
              records());
}

TEST_F(IndexAllSongsTest, CompanionFlags) {
    const std::string song = "RCM-";
    files.add_file("SONG1.DOC", "");
    files.add_file("SONG1.RCP", song);
    files.add_file("SONG1.TXT", "");
    files.add_file("SONG1.MAG", "");
    files.add_file("SONG2.TXT", "");
    files.add_file("SONG2.WRD", "");
    files.add_file("SONG2.RCP", song);
    files.add_file("SONG3.RCP", song);
    files.add_file("SONG33.MAG", "");  // another base name
    files.add_file("SONG4.MID", "MThd");
    files.add_file("SONG4.RCP", "");  // a song file is no companion
    EXPECT_EQ(record("0001", "SONG1   .RCP", name_title("SONG1   .RCP"), "MD-") +      // 2 + 8
                  record("0002", "SONG2   .RCP", name_title("SONG2   .RCP"), "WT-") +  // 4 + 16
                  record("0003", "SONG3   .RCP", name_title("SONG3   .RCP"), "---") +
                  record("0004", "SONG4   .MID", name_title("SONG4   .MID"), "---"),
              records());
    EXPECT_EQ(1, state->unrecognised_count);  // the empty SONG4.RCP
}

TEST_F(IndexAllSongsTest, ArchivesUnderLzhSearch) {
    state->lzh_search = 1;
    files.add_file("SONG.LZH", "\x22\x5A-lh5-");
    files.add_file("SONG.MAG", "");  // not looked for beside an archive
    files.add_file("ARC.LZH",
                   "\x22\x5A"
                   "a");
    files.add_file("ZIP.LZH",
                   "\x22\x5A"
                   "B");
    EXPECT_EQ(record("0001", "SONG    .LZH", lzh_title, "L--") +
                  record("0002", "ARC     .LZH", lzh_title, "L--"),
              records());
    EXPECT_EQ(1, state->unrecognised_count);
    EXPECT_EQ(2u, updates());
}

TEST_F(IndexAllSongsTest, OpenErrorGivesNoRecordAndCountsNothing) {
    // An entry whose file has gone between the scan and the loop.
    files.add_file("GONE.MID", "MThd");
    files.add_file("HERE.RCP", "RCM-");
    ASSERT_EQ(ScanOutcome::Scanned, scan_directory(*state, files, console));
    host::copy_text(state->dir_table[0].name_text, "LOST    .MID");
    state->index_file = files.create("RECORDS.OUT");
    EXPECT_EQ(0, index_all_songs(*state, files, console));
    EXPECT_EQ(0, files.close(state->index_file));
    EXPECT_EQ(record("0001", "HERE    .RCP", name_title("HERE    .RCP")),
              files.find_file("RECORDS.OUT")->bytes);
    EXPECT_NE(std::string::npos, console.output.find("open error\r\n"));
    EXPECT_EQ(0, state->unrecognised_count);
    EXPECT_EQ(2, state->record_number);
}

TEST_F(IndexAllSongsTest, StopsAfterRecordEightHundred) {
    std::string expected;
    for (int i = 1; i <= 801; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "S%04d.RCP", i);
        files.add_file(name, "RCM-");
        if (i <= 800) {
            char number[8];
            std::snprintf(number, sizeof number, "%04d", i);
            std::snprintf(name, sizeof name, "S%04d   .RCP", i);
            expected += record(number, name, name_title(name));
        }
    }
    files.add_file("S0802.MAG", "");  // the table goes on after the last song
    EXPECT_EQ(expected, records());
    EXPECT_EQ(801, state->record_number);
    EXPECT_EQ(1, state->stop_indexing);
    EXPECT_EQ("S0800   .RCP", files.opened.back());  // the 801st is never opened
    EXPECT_EQ(800u, updates());
}

TEST(CompanionFlagsOf, SameBaseNameOnly) {
    auto state = std::make_unique<IndexBuilderState>();
    const char* names[] = {"SONG1   .MAG", "SONG    .DOC", "SONG1   .RCP", "SONG1   .TXT",
                           "SONG11  .WRD", "SONG2   .TXT", "SONG2   .DOC", "SONG2   .WRD",
                           "SONG3   .RCP", "ZZ      .MAG", "SONG4   .TXT", "A       .WRD"};
    for (const char* name : names) {
        host::copy_text(state->dir_table[static_cast<std::size_t>(state->entry_count)].name_text,
                        name);
        ++state->entry_count;
    }
    group_by_base_name(*state);
    struct Case {
        const char* song;
        std::int16_t expected;
    };
    const Case cases[] = {
        {"SONG1   .RCP", companion_mag + companion_txt},
        {"SONG1   .MID", companion_mag + companion_txt}, // the song itself need not be there
        {"SONG2   .MID", companion_wrd + companion_doc}, // TXT not counted beside DOC
        {"SONG3   .RCP",                             0},
        {"SONG4   .SNG",                 companion_txt},
        {"A       .MM2",                 companion_wrd}, // the first in name order
        {"ZZ      .STD",                 companion_mag}, // the last
        {"SONG    .R36",                 companion_doc},
        {"B       .RCP",                             0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.song);
        EXPECT_EQ(c.expected, companion_flags_of(*state, make_name_text(c.song)));
    }
    // The flags the order notes for each stored entry are those of its name.
    for (std::size_t i = 0; i < std::size(names); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(companion_flags_of(*state, make_name_text(names[i])), state->entry_companions[i]);
    }
}

}  // namespace
}  // namespace index_builder
