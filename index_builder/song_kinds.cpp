#include "index_builder/song_kinds.h"

#include <cstring>

#include "index_builder/recognition.h"

namespace index_builder {

namespace {

// clang-format off
constexpr SongKindRow rows[] = {
    // The title at delivered positions 31 to 70.
    {.kind = TitleKind::Recomposer, .extensions = {"RCP", "R36"}, .signature = "RCM-",
     .make_title = make_fixed_title, .title_start = 27, .zero_is_space = true},
    {.kind = TitleKind::Midi, .extensions = {"MID", "STD"}, .signature = "MThd",
     .headerless_letter = 'M', .make_title = make_event_title, .midi_text = true},
    // The line after the first LF.
    {.kind = TitleKind::Sng, .extensions = {"SNG"}, .signature = "BALL",
     .make_title = make_marked_title, .title_mark = '\n', .mark_skip = 1, .zero_is_space = true},
    // Two bytes after the first "G".
    {.kind = TitleKind::Mm2, .extensions = {"MM2"}, .signature = "Micr",
     .make_title = make_marked_title, .title_mark = 'G', .mark_skip = 2},
    {.kind = TitleKind::Lzh, .extensions = {"LZH"}, .archive = true,
     .make_title = make_archive_title},
};
// clang-format on

// What the loop relies on: rows in the order of the kinds' values, so that a
// kind finds its row by its value; three-letter extensions; a four-byte
// signature for every kind but an archive, which has none. (Under the
// sanitizers a constant expression cannot compare the address of a function
// with nullptr, so make_title is left to the tests.)
constexpr bool rows_are_sound() {
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const SongKindRow& row = rows[i];
        if (static_cast<std::size_t>(row.kind) != i + 1 || row.extensions[0].empty()) {
            return false;
        }
        for (std::size_t e = 0; e < row.extensions.size(); ++e) {
            const std::size_t length = row.extensions[e].size();
            if (length != 0 && length != 3) {
                return false;
            }
        }
        if (row.signature.size() != (row.archive ? 0 : signature_length)) {
            return false;
        }
    }
    return true;
}
static_assert(rows_are_sound());

bool has_row_extension(const SongKindRow& row, const NameText& name_text) {
    for (const std::string_view extension : row.extensions) {
        // The bytes past a shorter name text are zero, which no extension holds.
        if (!extension.empty() && std::memcmp(name_text.data() + 9, extension.data(), 3) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::span<const SongKindRow> song_kind_rows() { return rows; }

const SongKindRow* find_song_kind(TitleKind kind) {
    const auto value = static_cast<std::size_t>(kind);
    if (value == 0 || value > std::size(rows)) {
        return nullptr;
    }
    return &rows[value - 1];
}

const SongKindRow* song_kind_of(const NameText& name_text, std::int16_t lzh_search) {
    for (const SongKindRow& row : rows) {
        if ((!row.archive || lzh_search == 1) && has_row_extension(row, name_text)) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace index_builder
