#include "index_builder/index_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "host/dos/fixed_text.h"
#include "host/fake/fake_console.h"
#include "host/fake/fake_dos_files.h"

namespace index_builder {
namespace {

// clang-format off
const std::string header_lines =
    "#KZRIDX\r\n"                                           // tag
    "#Ver 01.04\r\n"                                        // format version
    "#\x82j\x82y\x82q\x82h\x82" "c\x82w\x97p\x83" "C\x83\x93\x83" "f\x83" "b\x83N\x83X Ver0.02a \x8D\x82\x91\xAC\x89\xBB\x8E\x8E\x8D\xEC\x94\xC5\r\n"  // #ＫＺＲＩＤＸ用インデックス Ver0.02a 高速化試作版
    "#A:\\SONGS\r\n"                                        // current directory
    "\r\n"
    "\r\n"
    ";\x82\xB1\x82\xCC\x83t\x83@\x83" "C\x83\x8B\x82\xCD\x82j\x82y\x82q\x82\xC9\x82\xCC\x82\xDD\x97L\x8C\xF8\x82\xCC\x83" "C\x83\x93\x83" "f\x83" "b\x83N\x83X\x83t\x83@\x83" "C\x83\x8B\x82\xC5\x82\xB7\r\n"  // ;このファイルはＫＺＲにのみ有効のインデックスファイルです
    "@DATA\r\n";
// clang-format on

class IndexFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        files.set_current_directory("A:\\SONGS");
        state->index_file = files.create("KZR_INDX.IDX");
        ASSERT_GE(state->index_file, 0);
    }

    // Closes the index and gives its bytes as they stand on disk.
    std::string written() {
        EXPECT_EQ(0, files.close(state->index_file));
        const host::FakeFile* file = files.find_file("KZR_INDX.IDX");
        return file == nullptr ? std::string() : file->bytes;
    }

    host::FakeDosFiles files;
    host::FakeConsole console;
    std::unique_ptr<IndexBuilderState> state = std::make_unique<IndexBuilderState>();
};

TEST_F(IndexFileTest, EmptyIndexHoldsHeaderPlaceholdersAndTrailer) {
    write_index_header(*state, files, console);
    write_placeholder_records(*state, files);
    write_index_trailer(*state, files);
    // clang-format off
    const std::string expected = header_lines +
        "0000:--------.---:"                                  // number, no name
        "\x82\xB1\x82\xCC\x83" "f\x83" "B\x83\x8C\x83N\x83g\x83\x8A\x82\xC9\x82\xCD\x8B\xC8\x83" "f\x81[\x83^\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1"  // このディレクトリには曲データがありません
        ":--/--/--:---:---\r\n"                               // no date, flags or mark
        "0001:--------.---:"
        "[CTRL]+[D]\x82\xC5\x82\xB1\x82\xCCIDX\x83t\x83@\x83" "C\x83\x8B\x82\xF0\x8D\xED\x8F\x9C\x82\xB5\x82\xDC\x82\xB7 "  // [CTRL]+[D]でこのIDXファイルを削除します
        ":--/--/--:---:---\r\n"
        "FFFF\r\n"                                            // trailer
        "\x1A";                                               // end-of-file byte, no line end
    // clang-format on
    EXPECT_EQ(expected, written());
    EXPECT_EQ("", console.error_output);
}

TEST_F(IndexFileTest, HeaderReadsTheDirectoryAgain) {
    host::copy_text(state->current_dir_text, "A:\\OLD");
    write_index_header(*state, files, console);
    EXPECT_STREQ("A:\\SONGS", state->current_dir_text.data());
    EXPECT_EQ(header_lines, written());
}

TEST_F(IndexFileTest, HeaderKeepsTheDirectoryTextWhenItCannotBeRead) {
    host::copy_text(state->current_dir_text, "A:\\");
    files.fail_current_directory(EACCES);
    write_index_header(*state, files, console);
    EXPECT_EQ(std::string("_getcwd error: ") + std::strerror(EACCES) + "\r\n",
              console.error_output);
    const std::string index = written();
    EXPECT_NE(std::string::npos, index.find("\r\n#A:\\\r\n\r\n\r\n;"));  // a root: four characters
}

TEST_F(IndexFileTest, RecordIsSeventySevenBytesWhateverTheTitleHolds) {
    DirTableEntry entry;
    host::copy_text(entry.name_text, "SONG1   .RCP");
    host::copy_text(entry.date_text, "96/05/17");
    const std::string title = "Side A: Intro\x82\xA0:" + std::string(24, ' ');
    ASSERT_EQ(40u, title.size());
    host::copy_text(state->song_title, title);
    state->record_number = 12;
    state->companion_flags = companion_mag + companion_doc;
    write_index_record(*state, files, entry);
    // clang-format off
    const std::string expected =
        "0012"                                        // record_number
        ":"
        "SONG1   .RCP"                                // name_text
        ":"
        "Side A: Intro\x82\xA0:                        "  // SongTitle, colons and all
        ":"
        "96/05/17"                                    // date_text
        ":"
        "MD-"                                         // flags_text
        ":"
        "N0A"
        "\r\n";
    // clang-format on
    const std::string index = written();
    EXPECT_EQ(expected, index);
    EXPECT_EQ(77u, index.size());
    EXPECT_EQ(12, state->record_number);  // the writer counts nothing
}

TEST(FlagsText, EveryCombination) {
    struct Case {
        std::int16_t companion_flags;
        const char* expected;
    };
    const Case cases[] = {
        {                                            0, "---"},
        {                                companion_lzh, "L--"},
        {                                companion_mag, "M--"},
        {                                companion_wrd, "W--"},
        {                                companion_doc, "D--"},
        {                                companion_txt, "T--"},
        {                companion_mag + companion_wrd, "MW-"},
        {                companion_mag + companion_doc, "MD-"},
        {                companion_mag + companion_txt, "MT-"},
        {                companion_wrd + companion_doc, "WD-"},
        {                companion_wrd + companion_txt, "WT-"},
        {companion_mag + companion_wrd + companion_doc, "MWD"},
        {companion_mag + companion_wrd + companion_txt, "MWT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.companion_flags);
        EXPECT_STREQ(c.expected, flags_text(c.companion_flags).data());
    }
}

}  // namespace
}  // namespace index_builder
