#include "kazura/archive.h"

#include <gtest/gtest.h>

#include "host/dos/fixed_text.h"
#include "kazura/archive_files.h"

namespace kazura {
namespace {

TEST(UnsafeNameReason, NamesThatLeaveTheirFolderOrReachTheTerminal) {
    struct Case {
        const char* stored_path;
        const char* reason;
    };
    // clang-format off
    const Case cases[] = {
        {"SONG.RCP",                 ""},
        {"pc98/\x83\x5C\x83\x93.RCP", ""},  // ソン: a trail byte 0x5C is no separator here
        {"a..b/SONG.RCP",            ""},
        {"../SONG.RCP",              "unsafe name: it climbs out with \"..\""},
        {"pc98/../../SONG.RCP",      "unsafe name: it climbs out with \"..\""},
        {"/SONG.RCP",                "unsafe name: an absolute path"},
        {"\\SONG.RCP",               "unsafe name: an absolute path"},
        {"C:SONG.RCP",               "unsafe name: a drive letter"},
        {"SO\x1B[2JNG.RCP",          "unsafe name: it holds a control byte"},
        {"",                         "unsafe name: it is empty"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored_path);
        EXPECT_EQ(c.reason, unsafe_name_reason(c.stored_path));
    }
}

TEST(LzhCrc16, TheCheckValueAndPieceByPiece) {
    EXPECT_EQ(0xBB3D, lzh_crc16(0, "123456789"));
    EXPECT_EQ(0xBB3D, lzh_crc16(lzh_crc16(0, "1234"), "56789"));
}

ArchiveMember file(std::string stored_path, std::string bytes, bool utf8 = false) {
    ArchiveMember member;
    member.stored_path = std::move(stored_path);
    member.utf8 = utf8;
    member.size = bytes.size();
    member.date_word = (16 << 9) | (5 << 5) | 17;
    member.unpacked = true;
    member.bytes = std::move(bytes);
    return member;
}

// A folder of an archive is seen as a directory is: 8.3 names in any case,
// the first of twins, UTF-8 names by their Shift-JIS form, text mode.
TEST(ArchiveFolderFiles, TheMembersOfOneFolderAsADosView) {
    ArchiveContents contents;
    contents.members = {file("song.rcp", "first"),
                        file("SONG.RCP", "twin"),
                        file("a long name.mid", ""),
                        file("sub/OTHER.MID", ""),
                        file("\xE6\x9B\xB2.TXT", "line\r\nend\x1Arest", true),  // 曲.TXT
                        file("../OUT.MID", "")};
    contents.members.push_back(file("NOTE.DOC", ""));
    contents.members.back().unpacked = false;
    ArchiveFolderFiles files(contents, "", "/songs/SET.ZIP");
    std::vector<std::string> shown;
    host::DirEntry entry;
    for (int found = files.find_first("*.*", entry); found == 0; found = files.find_next(entry)) {
        shown.emplace_back(host::text_view(entry.name));
    }
    EXPECT_EQ((std::vector<std::string>{"SONG.RCP", "\x8B\xC8.TXT", "NOTE.DOC"}), shown);
    ASSERT_EQ(2U, files.passed_over().size());
    EXPECT_EQ("a twin of song.rcp", files.passed_over()[0].reason);
    EXPECT_EQ("not a DOS name: not an 8.3 name", files.passed_over()[1].reason);

    ASSERT_EQ(0, files.find_first("Song.Rcp", entry));
    EXPECT_EQ(5, entry.size);
    EXPECT_EQ((16 << 9) | (5 << 5) | 17, entry.date_word);
    const int text = files.open("\x8B\xC8.TXT", host::OpenMode::Text);
    ASSERT_GE(text, 0);
    std::array<unsigned char, 32> data{};
    const std::int32_t count = files.read(text, data.data(), data.size());
    EXPECT_EQ("line\nend", std::string(reinterpret_cast<const char*>(data.data()),
                                       static_cast<std::size_t>(count)));
    EXPECT_TRUE(files.exists("NOTE.DOC"));
    EXPECT_EQ(-1, files.open("NOTE.DOC", host::OpenMode::Raw));
    EXPECT_FALSE(files.exists("OTHER.MID"));
    EXPECT_EQ(-1, files.create("NEW.TXT"));
    std::array<char, host::current_dir_size> directory{};
    ASSERT_EQ(0, files.current_directory(directory));
    EXPECT_EQ("/songs/SET.ZIP", host::text_view(directory));
    EXPECT_EQ(0, files.close_all());
}

}  // namespace
}  // namespace kazura
