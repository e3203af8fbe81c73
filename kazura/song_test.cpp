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

TEST(ReadSong, AMissingFileAndADirectoryGiveTheirReasons) {
    EXPECT_EQ("No such file or directory", read_song("no/such/SONG.RCP").error);
    EXPECT_EQ("Is a directory", read_song(".").error);
}

}  // namespace
}  // namespace kazura
