#include "kazura/index_listing.h"

#include <gtest/gtest.h>

#include <string>

namespace kazura {
namespace {

// clang-format off
const std::string header =
    "#KZRIDX\r\n"
    "#Ver 01.04\r\n"
    "#title line\r\n"
    "#/home/ann/songs\r\n"
    "\r\n"
    "\r\n"
    ";notice\r\n"
    "@DATA\r\n";
const std::string song_record =
    "0001:"                                          // number
    "SONG1   .RCP:"                                  // name text
    "\x8B\xC8\x96\xBC                                    :"  // 曲名 and 36 blanks
    "96/05/17:"                                      // date
    "MWD:"                                           // companions
    "N0A\r\n";
const std::string placeholder_record =
    "0000:--------.---:"
    "no songs                                :"
    "--/--/--:---:---\r\n";
const std::string trailer = "FFFF\r\n\x1A";
// clang-format on

TEST(ReadIndex, TakesTheFieldsByTheirPlaces) {
    IndexListing listing;
    ASSERT_EQ("", read_index(header + song_record + placeholder_record + trailer, listing));
    EXPECT_EQ("01.04", listing.version);
    EXPECT_EQ("/home/ann/songs", listing.directory);
    EXPECT_EQ("title line", listing.title_line);
    EXPECT_EQ("notice", listing.notice_line);
    ASSERT_EQ(2u, listing.records.size());
    const IndexRecord& song = listing.records[0];
    EXPECT_EQ("0001", song.number);
    EXPECT_EQ("SONG1   .RCP", song.name_text);
    EXPECT_EQ(40u, song.title.size());
    EXPECT_EQ("96/05/17", song.date_text);
    EXPECT_EQ("MWD", song.flags_text);
    EXPECT_FALSE(song.placeholder);
    EXPECT_TRUE(listing.records[1].placeholder);

    const nlohmann::json json = index_json("KZR_INDX.IDX", listing);
    EXPECT_EQ("曲名", json["records"][0]["title"]);
    EXPECT_EQ("SONG1.RCP", json["records"][0]["name"]);
    EXPECT_EQ("1996-05-17", json["records"][0]["date"]);
    EXPECT_EQ((std::vector<std::string>{"MAG", "WRD", "DOC"}), json["records"][0]["companions"]);
}

TEST(ReadIndex, NamesTheLineThatBreaksIt) {
    struct Case {
        std::string bytes;
        const char* reason;
    };
    const std::string whole = header + song_record + trailer;
    // clang-format off
    const Case cases[] = {
        {"", "not an index: it does not begin with the line #KZRIDX"},
        {"MThd\r\n", "not an index: line 1 is not #KZRIDX"},
        {"#KZRIDX", "line 1: the index is cut short inside this line"},
        {"#KZRIDX\n#Ver 01.04\n", "line 1: the line ends in LF alone, not in CR LF"},
        {header.substr(0, 30), "line 3: the index is cut short inside this line"},
        {header, "line 9: the index ends before its FFFF line"},
        {header + song_record.substr(0, 50), "line 9: the index is cut short inside this line"},
        {header + song_record.substr(0, 40) + "\r\n", "line 9: a record is 75 characters long, this line 40"},
        {header + song_record + "FFFF\r\n", "line 11: the end-of-file byte 0x1A is missing"},
        {whole + "more", "line 11: bytes follow the end of the index"},
        {"#KZRIDX\r\n#Ver 1.4\r\n", "line 2: not the version line #Ver NN.NN"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        IndexListing listing;
        EXPECT_EQ(c.reason, read_index(c.bytes, listing));
    }
}

TEST(IsoDate, TwoDigitYearsAroundEighty) {
    EXPECT_EQ("1980-01-01", iso_date("80/01/01"));
    EXPECT_EQ("1999-12-31", iso_date("99/12/31"));
    EXPECT_EQ("2000-00-00", iso_date("00/00/00"));  // month and day as the index holds them
    EXPECT_EQ("2079-13-31", iso_date("79/13/31"));
    EXPECT_EQ("", iso_date("--/--/--"));
}

}  // namespace
}  // namespace kazura
