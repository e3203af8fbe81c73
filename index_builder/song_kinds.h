// The song kinds KZR_IDX indexes, one row each: the extensions the scan
// takes as songs, the first bytes that tell the kind, and how its title is
// built. The scan and the recognition loop only read the rows.
//
// A file is tried against the signature of every row one of whose extensions
// begins with the same letter as the file's: the recognition goes by the
// first letter of the extension, so an MM2 file that begins "MThd" gets a
// MIDI title and an STD file that begins "BALL" an SNG one.
#ifndef KZR_INDEX_BUILDER_SONG_KINDS_H
#define KZR_INDEX_BUILDER_SONG_KINDS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "index_builder/state.h"

namespace index_builder {

struct SongKindRow;

// Fills song_title from head_buffer by the row's rules (song_title starts
// all zero); false when the file gives no record.
using TitleBuilder = bool (*)(const SongKindRow& row, const HeadBuffer& head_buffer,
                              const NameText& name_text, SongTitle& song_title);

inline constexpr std::size_t signature_length = 4;

struct SongKindRow {
    TitleKind kind = TitleKind::Recomposer;
    // Upper case; empty where a kind has fewer.
    std::array<std::string_view, 2> extensions{};
    // An archive is a song only while lzh_search is 1; it has no signature
    // and no companions, and its CompanionFlags is companion_lzh.
    bool archive = false;
    std::string_view signature{};  // the first four bytes, case for case; empty for none
    // A file whose extension begins with this letter and whose first byte is
    // zero is this kind without its header; '\0' for none.
    char headerless_letter = '\0';

    TitleBuilder make_title = nullptr;
    std::size_t title_start = 0;  // where a title at a fixed place begins
    // A title that follows a mark: the first such byte, and the bytes from it
    // to the title's start.
    unsigned char title_mark = 0;
    std::size_t mark_skip = 0;
    // The column rules: a zero byte is a blank (else it ends the text); the
    // rules of a MIDI text (a back quote and E0 to FC are blanks, FF ends it).
    bool zero_is_space = false;
    bool midi_text = false;
};

// The rows, in the order of their kinds' values.
[[nodiscard]] std::span<const SongKindRow> song_kind_rows();

// The row of a kind; nullptr for a value no row has.
[[nodiscard]] const SongKindRow* find_song_kind(TitleKind kind);

// The row whose extensions hold the name text's (characters 10 to 12), an
// archive's only while lzh_search is 1; nullptr for a file that is no song.
[[nodiscard]] const SongKindRow* song_kind_of(const NameText& name_text, std::int16_t lzh_search);

}  // namespace index_builder

#endif  // KZR_INDEX_BUILDER_SONG_KINDS_H
