#include "kazura/song.h"

#include <gtest/gtest.h>

#include "host/fake/fake_dos_files.h"

namespace kazura {
namespace {

TEST(PutText, BytesFieldOnlyWhereTheTextLosesThem) {
    nlohmann::json object = nlohmann::json::object();
    put_dos_text(object, "title", "\x8B\xC8");
    put_dos_text(object, "remark", "a\x1B");
    put_host_text(object, "name", "song.rcp");
    put_host_text(object, "path", "\xFF.rcp");
    EXPECT_EQ("曲", object["title"]);
    EXPECT_FALSE(object.contains("title_bytes"));
    EXPECT_EQ("a?", object["remark"]);
    EXPECT_EQ("YRs=", object["remark_bytes"]);
    EXPECT_FALSE(object.contains("name_bytes"));
    EXPECT_EQ("\\xff.rcp", object["path"]);
    EXPECT_EQ("/y5yY3A=", object["path_bytes"]);
}

TEST(SplitHostPath, TheDirectoryAndTheLastPart) {
    struct Case {
        const char* path;
        const char* directory;
        const char* last;
    };
    // clang-format off
    const Case cases[] = {
        {"SONG.RCP", ".", "SONG.RCP"},
        {"songs/SONG.RCP", "songs", "SONG.RCP"},
        {"/SONG.RCP", "/", "SONG.RCP"},
        {"a/b/", "a/b", ""},
#ifdef _WIN32
        {"C:\\SONG.RCP", "C:\\", "SONG.RCP"},
        {"C:SONG.RCP", "C:", "SONG.RCP"},
        {"C:\\songs\\SONG.RCP", "C:\\songs", "SONG.RCP"},
        {"\\SONG.RCP", "\\", "SONG.RCP"},
#endif
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string directory;
        std::string last;
        split_host_path(c.path, directory, last);
        EXPECT_EQ(c.directory, directory);
        EXPECT_EQ(c.last, last);
    }
}

TEST(ReadSong, AMissingFileAndADirectoryGiveTheirReasons) {
    EXPECT_EQ("No such file or directory", read_song("no/such/SONG.RCP").error);
    EXPECT_EQ("Is a directory", read_song(".").error);
}

// What the folder's DOS view says, not the bytes, gives the size and the
// date; a note beside the song gives its title, in any case of its name.
TEST(ReadSong, TheFactsComeFromTheDosView) {
    host::FakeDosFiles files;
    const std::string title = "Blue Sky Blues" + std::string(50, ' ');
    const std::string song = "RCM-PC98V2.0(C)COME ON MUSIC\r\n" + std::string(2, '\0') + title +
                             std::string(std::size_t{28} * 12, ' ') + std::string(68, '\0');
    files.add_file("SONG.RCP", song, (20 << 9) | (3 << 5) | 9).size = 4321;
    files.add_host_entry("song.doc",
                         "Notes\r\n\x8B\xC8\x96\xBC\x81\x46"
                         "Blue Sky\r\n");  // 曲名：
    files.add_file("PLAIN.MID", "not a song");
    const SongFacts facts = read_song(files, "here/song.rcp", "song.rcp");
    ASSERT_EQ("", facts.error);
    const nlohmann::json object = song_json(facts);
    EXPECT_EQ(4321, object["size"]);
    EXPECT_EQ("2000/03/09", object["date"]);
    EXPECT_EQ("SONG.RCP", object["dos_name"]);
    EXPECT_EQ(title, object["data_title"]);
    EXPECT_EQ("DOC", object["note_source"]);
    EXPECT_EQ(std::vector<std::string>{"SONG.DOC"}, object["companions"]);
    EXPECT_EQ(0U, files.open_count());
    EXPECT_EQ("not a song of a known kind", read_song(files, "PLAIN.MID", "PLAIN.MID").error);
    EXPECT_EQ("No such file or directory", read_song(files, "GONE.RCP", "GONE.RCP").error);
}

// A companion's DOS name is Shift-JIS like the song's own, and is decoded
// as every other DOS text.
TEST(ReadSong, CompanionNamesAreDecoded) {
    struct Case {
        const char* base;
        std::vector<std::string> companions;
        std::vector<std::string> companions_bytes;
    };
    const Case cases[] = {
        {"\x8B\xC8", {"曲.MAG", "曲.DOC"},           {}},
        {   "A\x7F",             {"A?.DOC"}, {"QX8uRE9D"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        host::FakeDosFiles files;
        const std::string base = c.base;
        files.add_file(base + ".RCP", "RCM-PC98V2.0(C)COME ON MUSIC\r\n" + std::string(500, '\0'));
        files.add_file(base + ".DOC", "Notes\r\n");
        if (c.companions.size() == 2) {
            files.add_file(base + ".MAG", "");
        }
        const SongFacts facts = read_song(files, base + ".RCP", base + ".RCP");
        ASSERT_EQ("", facts.error);
        const nlohmann::json object = song_json(facts);
        EXPECT_EQ(c.companions, object["companions"]);
        if (c.companions_bytes.empty()) {
            EXPECT_FALSE(object.contains("companions_bytes"));
        } else {
            EXPECT_EQ(c.companions_bytes, object["companions_bytes"]);
        }
    }
}

}  // namespace
}  // namespace kazura
