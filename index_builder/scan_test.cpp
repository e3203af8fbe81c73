#include "index_builder/scan.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/fake/fake_console.h"
#include "host/fake/fake_dos_files.h"
#include "index_builder/test_listing.h"

namespace index_builder {
namespace {

constexpr std::uint16_t date_word(int year, int month, int day) {
    return static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

// The frame's first bytes: a scan that returns normally ends with it.
constexpr const char* frame_start = "\033[10;20H0\x81\x93";

TEST(MakeNameText, PadsBaseNameToEight) {
    struct Case {
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {     "SONG1.RCP", "SONG1   .RCP"},
        {  "ABCDEFGH.MID", "ABCDEFGH.MID"}, // already 12 with the dot ninth
        {         "A.MM2", "A       .MM2"},
        {        "README",       "README"}, // no extension
        {    "ABCDEFGH.C",     "ABCDEFGH"}, // no dot in the first 8: dot and extension lost
        {   "ABCDEFGH.DO",     "ABCDEFGH"}, //
        {      "NOTES.DO",  "NOTES   .DO"}, // a short extension ends the text early
        {            "X.",    "X       ."},
        {      "ABCDEFGH",     "ABCDEFGH"}, // eight bytes, no dot
        {       "AB.CDEF", "AB      .CDE"}, // at most three of extension
        { "ABCDEFGH.MIDI",     "ABCDEFGH"}, // longer than 12: not a whole name text
        {"AB.CDEFGHIJKLM", "AB      .CDE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.expected, make_name_text(c.name).data());
    }
}

TEST(MakeDateText, TwoDigitFields) {
    struct Case {
        std::uint16_t date_word;
        const char* expected;
    };
    const Case cases[] = {
        {date_word(1996,          5, 17), "96/05/17"    },
        {date_word(2000,          1,  2), "00/01/02"    },
        {        0xFF9F, "07/12/31"    }, // 31 December 2107, the largest date word
        {date_word(1999,         12, 31), "99/12/31"},
        {date_word(2000,          1,  1), "00/01/01"              },
        {date_word(1980,          1,  1), "80/01/01"},
        {date_word(1990,          0,  0), "90/00/00"              }, // not validated
        {date_word(1990,         13, 31), "90/13/31"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_STREQ(c.expected, make_date_text(c.date_word).data());
    }
}

class ScanDirectoryTest : public ::testing::Test {
protected:
    std::string table_names() const {
        std::string names;
        for (int i = 0; i < state->entry_count; ++i) {
            names += state->dir_table[static_cast<std::size_t>(i)].name_text.data();
            names += "|";
        }
        return names;
    }

    host::FakeDosFiles files;
    host::FakeConsole console;
    std::unique_ptr<IndexBuilderState> state = std::make_unique<IndexBuilderState>();
};

TEST_F(ScanDirectoryTest, TakesSongsAndCompanionsInDirectoryOrder) {
    files.add_file("SONG1.DOC", "", date_word(1999, 12, 31));  // before its song
    files.add_file("SONG1.RCP", "", date_word(1996, 5, 17));
    files.add_file("README", "");
    files.add_file("ABCDEFGH.C", "");
    files.add_file("NOTES.DO", "");
    files.add_file("KZR_INDX.IDX", "");
    files.add_file("A.R36", "");
    files.add_file("B.MID", "");
    files.add_file("C.STD", "");
    files.add_file("D.SNG", "");
    files.add_file("E.MM2", "");
    files.add_file("F.TXT", "");
    files.add_file("G.WRD", "");
    files.add_file("H.MAG", "");  // a companion without its song
    files.add_file("SONG.LZH", "");
    files.add_file("LOWER.rcp", "");
    ASSERT_EQ(ScanOutcome::Scanned, scan_directory(*state, files, console));
    EXPECT_EQ(
        "SONG1   .DOC|SONG1   .RCP|A       .R36|B       .MID|C       .STD|D       .SNG|"
        "E       .MM2|F       .TXT|G       .WRD|H       .MAG|LOWER   .RCP|",
        table_names());
    EXPECT_EQ(11, state->entry_count);
    EXPECT_EQ(7, state->song_total);
    EXPECT_STREQ("99/12/31", state->dir_table[0].date_text.data());
    EXPECT_STREQ("96/05/17", state->dir_table[1].date_text.data());
    EXPECT_EQ(0u, console.output.find(frame_start));
    EXPECT_EQ(1, files.searches);
}

TEST_F(ScanDirectoryTest, TakesArchivesOnlyUnderLzhSearch) {
    files.add_file("SONG.LZH", "");
    files.add_file("SONG.RCP", "");
    ASSERT_EQ(ScanOutcome::Scanned, scan_directory(*state, files, console));
    EXPECT_EQ("SONG    .RCP|", table_names());
    EXPECT_EQ(1, state->song_total);

    state = std::make_unique<IndexBuilderState>();
    state->lzh_search = 1;
    ASSERT_EQ(ScanOutcome::Scanned, scan_directory(*state, files, console));
    EXPECT_EQ("SONG    .LZH|SONG    .RCP|", table_names());
    EXPECT_EQ(2, state->song_total);
}

TEST_F(ScanDirectoryTest, EmptyDirectoryStillDrawsTheFrame) {
    files.add_file("README", "");
    ASSERT_EQ(ScanOutcome::Scanned, scan_directory(*state, files, console));
    EXPECT_EQ(0, state->entry_count);
    EXPECT_EQ(0, state->song_total);
    EXPECT_EQ(0u, console.output.find(frame_start));
}

TEST_F(ScanDirectoryTest, AcceptsTwoThousandFourHundredNinetyNine) {
    GeneratedListing listing(files, 2499);
    ASSERT_EQ(ScanOutcome::Scanned, scan_directory(*state, listing, console));
    EXPECT_EQ(2499, state->entry_count);
    EXPECT_EQ(1250, state->song_total);
    EXPECT_STREQ("S02498  .MID", state->dir_table[2498].name_text.data());
    EXPECT_EQ(0u, console.output.find(frame_start));
    EXPECT_EQ("", console.direct);
}

TEST_F(ScanDirectoryTest, RefusesTwoThousandFiveHundred) {
    const int counts[] = {2500, 2600};
    for (const int count : counts) {
        SCOPED_TRACE(count);
        host::FakeConsole screen;
        state = std::make_unique<IndexBuilderState>();
        GeneratedListing listing(files, count);
        ASSERT_EQ(ScanOutcome::EndProgram, scan_directory(*state, listing, screen));
        // clang-format off
        EXPECT_EQ("\033[20;0H"
                  "KZR_IDX.EXE \x82\xCC\x83T\x83|\x81[\x83g\x90\x94\x82\xF0\x92\xB4\x82\xA6\x82\xC4\x82\xA2\x82\xDC\x82\xB7\r\n",  // のサポート数を超えています
                  screen.output);
        // clang-format on
        EXPECT_EQ("\033[>5l", screen.direct);
        EXPECT_EQ(count, state->entry_count);  // counted past the table, not stored
        EXPECT_STREQ("S02499  .DOC", state->dir_table[2499].name_text.data());
    }
}

TEST_F(ScanDirectoryTest, CountsStopAtTheirLargestValue) {
    // More files than a 16-bit count holds must not wrap into an accepted table.
    GeneratedListing listing(files, 32770);
    ASSERT_EQ(ScanOutcome::EndProgram, scan_directory(*state, listing, console));
    EXPECT_EQ(32767, state->entry_count);
}

}  // namespace
}  // namespace index_builder
