// The song kinds PERUSA knows, one row each: how detection tells the kind
// (extensions and first bytes), where extraction finds its texts, how the
// report names it and whether it draws a memo box. Everything that differs
// from kind to kind is in its row; the steps only read the rows.
//
// A new kind is an enumerator below and its row in song_kinds.cpp. Where a
// kind needs code of its own, its row names that function.
#ifndef KZR_VIEWER_SONG_KINDS_H
#define KZR_VIEWER_SONG_KINDS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace viewer {

struct ViewerState;

// What detection made of the file. A kind's value is its stable number: the
// fuzz targets and the tests name kinds by it.
enum class SongKind : std::int16_t {
    Unrecognised = -1,  // no open, or no extension and signature that agree
    None = 0,           // not decided yet
    Rcp = 1,            // Recomposer RCP/R36
    G36 = 2,            // Recomposer G18/G36
    Midi = 3,           // Standard MIDI File
    Sng = 4,
    Mm2 = 5,
    Mm3 = 6,
    Mcp = 7,
    Ssw = 8,
};

inline constexpr std::size_t extension_length = 3;
inline constexpr std::size_t max_kind_extensions = 3;
// Detection reads this many bytes of the file for the signatures.
inline constexpr std::size_t signature_size = 6;

// A run of the song's first bytes: `count` bytes from `first`. A count of 0
// is no text.
struct TextPositions {
    std::size_t first = 0;
    std::size_t count = 0;
};

struct SongKindRow {
    SongKind kind = SongKind::None;
    // Upper case, nullptr where a kind has fewer. No extension belongs to two
    // kinds. The report names the kind by them: "RCP/R36".
    std::array<const char*, max_kind_extensions> extensions{};
    std::string_view signature;  // the file's first bytes, compared case for case
    TextPositions remark{};      // kind_remark, unless the kind has a fixed one
    const char* fixed_remark = nullptr;
    TextPositions title{};           // data_title
    bool title_ends_at_cr = false;   // the title is a line of its own
    TextPositions memo{};            // memo_text
    std::size_t memo_width = 0;      // bytes a line of the memo box; 0: no box
    const char* memo_top = nullptr;  // the box's top border, memo_width + 2 columns
    // A kind whose texts are events found by a scan of its own rather than
    // bytes at fixed places: the report shows the FF 01, FF 03 and FF 06
    // lines and takes the longest for its title.
    void (*event_scan)(ViewerState& state) = nullptr;
};

// The rows in the order of their kinds' values.
[[nodiscard]] std::span<const SongKindRow> song_kind_rows();

// The row of a kind; nullptr for None and Unrecognised.
[[nodiscard]] const SongKindRow* find_song_kind(SongKind kind);

}  // namespace viewer

#endif  // KZR_VIEWER_SONG_KINDS_H
