#include "kazura/song.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kazura
