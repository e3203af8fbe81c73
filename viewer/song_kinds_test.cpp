#include "viewer/song_kinds.h"

#include <gtest/gtest.h>

#include <string_view>

namespace viewer {
namespace {

TEST(SongKindRows, FoundByTheirKindsAndBoxedAsWideAsTheirMemo) {
    for (const SongKindRow& row : song_kind_rows()) {
        SCOPED_TRACE(row.extensions[0]);
        EXPECT_EQ(&row, find_song_kind(row.kind));
        if (row.memo_width > 0) {
            // The border's half-width katakana take a column a byte.
            ASSERT_NE(nullptr, row.memo_top);
            EXPECT_EQ(row.memo_width + 2, std::string_view(row.memo_top).size());
        }
    }
    EXPECT_EQ(nullptr, find_song_kind(SongKind::None));
    EXPECT_EQ(nullptr, find_song_kind(SongKind::Unrecognised));
}

}  // namespace
}  // namespace viewer
