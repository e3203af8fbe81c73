#include "viewer/song_kinds.h"

#include "viewer/extraction.h"
#include "viewer/state.h"
#include "viewer/texts.h"

namespace viewer {

namespace {

// clang-format off
constexpr SongKindRow rows[] = {
    {.kind = SongKind::Rcp, .extensions = {"RCP", "R36"}, .signature = "RCM-",
     .remark = {0, 28}, .title = {32, data_title_length},
     .memo = {96, 336}, .memo_width = 28, .memo_top = memo_top},  // 12 lines of 28
    {.kind = SongKind::G36, .extensions = {"G18", "G36"}, .signature = "COME",
     .remark = {0, 31}, .title = {32, data_title_length},
     .memo = {160, 360}, .memo_width = 30, .memo_top = wide_memo_top},  // 12 lines of 30
    {.kind = SongKind::Midi, .extensions = {"MID", "STD", "MFF"}, .signature = "MThd",
     .fixed_remark = "Standard MIDI File", .event_scan = scan_meta_events},
    {.kind = SongKind::Sng, .extensions = {"SNG"}, .signature = "BALL",
     .remark = {0, 23}, .title = {25, data_title_length}, .title_ends_at_cr = true},
    {.kind = SongKind::Mm2, .extensions = {"MM2"}, .signature = "Micr",
     .remark = {0, 20}, .title = {24, data_title_length}},
    {.kind = SongKind::Mm3, .extensions = {"MM3"}, .signature = "genh",
     .remark = {8, 13}, .title = {37, data_title_length}},
    {.kind = SongKind::Mcp, .extensions = {"MCP"}, .signature = "M1",
     .fixed_remark = "Unknown Data Format! m(__;)m", .title = {2, 30}},
    {.kind = SongKind::Ssw, .extensions = {"SSW"}, .signature = "SSW ",
     .remark = {0, 21}, .title = {39, 25}},
};
// clang-format on

constexpr std::size_t text_length(const char* text) {
    std::size_t length = 0;
    while (text[length] != '\0') {
        ++length;
    }
    return length;
}

// What the steps rely on: rows in the order of the kinds' values, so that a
// kind finds its row by its value; signatures inside the bytes detection
// reads; texts that fit their fields; a memo box for a memo and only then.
// (Under the sanitizers a constant expression cannot compare the address of
// a text with nullptr, so the box's top border is left to the tests.)
constexpr bool rows_are_sound() {
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const SongKindRow& row = rows[i];
        if (static_cast<std::size_t>(row.kind) != i + 1 || row.signature.empty() ||
            row.signature.size() > signature_size || row.extensions[0] == nullptr) {
            return false;
        }
        for (const char* extension : row.extensions) {
            if (extension != nullptr && text_length(extension) != extension_length) {
                return false;
            }
        }
        const std::size_t remark_length =
            row.fixed_remark != nullptr ? text_length(row.fixed_remark) : row.remark.count;
        if (remark_length >= kind_remark_size || row.title.count > data_title_length ||
            row.memo.count >= memo_size || (row.memo.count > 0) != (row.memo_width > 0)) {
            return false;
        }
        if (row.memo.first + row.memo.count > song_read_length ||
            row.title.first + row.title.count > song_read_length ||
            row.remark.first + row.remark.count > song_read_length) {
            return false;
        }
    }
    return true;
}
static_assert(rows_are_sound());

}  // namespace

std::span<const SongKindRow> song_kind_rows() { return rows; }

const SongKindRow* find_song_kind(SongKind kind) {
    const auto value = static_cast<std::size_t>(kind);
    // None (0) and Unrecognised (-1, as a size far past the rows) have none.
    if (value == 0 || value > std::size(rows)) {
        return nullptr;
    }
    return &rows[value - 1];
}

}  // namespace viewer
