#include "index_builder/song_kinds.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "index_builder/scan.h"

namespace index_builder {
namespace {

TEST(SongKindRows, EachBuildsItsTitleAndIsFoundByItsExtensions) {
    for (const SongKindRow& row : song_kind_rows()) {
        SCOPED_TRACE(row.extensions[0]);
        EXPECT_EQ(&row, find_song_kind(row.kind));
        EXPECT_NE(nullptr, row.make_title);
        for (const std::string_view extension : row.extensions) {
            if (extension.empty()) {
                continue;
            }
            const NameText name_text = make_name_text("SONG." + std::string(extension));
            EXPECT_EQ(&row, song_kind_of(name_text, 1));
            // An archive is a song only while LZH archives are searched for.
            EXPECT_EQ(row.archive ? nullptr : &row, song_kind_of(name_text, 0));
        }
    }
    EXPECT_EQ(nullptr, song_kind_of(make_name_text("SONG.DOC"), 1));
    EXPECT_EQ(nullptr, song_kind_of(make_name_text("SONG"), 1));
}

}  // namespace
}  // namespace index_builder
