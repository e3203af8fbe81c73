// The values of one KZR_IDX run.
//
// One record holds everything the run, the scan, the recognition loop, the
// index writer and the progress display share, with fixed-size buffers only:
// main makes it once, each test makes a fresh one. Counters keep their
// 16-bit widths because the index and the screen show them.
#ifndef KZR_INDEX_BUILDER_STATE_H
#define KZR_INDEX_BUILDER_STATE_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "host/dos_files.h"

namespace index_builder {

inline constexpr std::size_t dir_table_capacity = 2500;
// The slots of the companion lookups' table: a power of two, and enough
// that a full directory table fills at most two thirds of them.
inline constexpr std::size_t base_slot_count = 4096;
static_assert((base_slot_count & (base_slot_count - 1)) == 0 &&
              3 * dir_table_capacity <= 2 * base_slot_count);
inline constexpr std::size_t name_text_size = 13;  // "SONG1   .RCP" and the terminator
inline constexpr std::size_t date_text_size = 9;   // "96/05/17" and the terminator
inline constexpr std::size_t song_title_width = 40;
inline constexpr std::size_t head_buffer_size = 400;
inline constexpr std::int16_t max_index_records = 800;

inline constexpr const char* index_file_name = "KZR_INDX.IDX";

using NameText = std::array<char, name_text_size>;
using DateText = std::array<char, date_text_size>;
// 40 bytes of Shift-JIS and a zero byte; every column is filled, so the
// record writer takes all 40 bytes whatever they hold.
using SongTitle = std::array<char, song_title_width + 1>;
using HeadBuffer = std::array<unsigned char, head_buffer_size>;

struct DirTableEntry {
    NameText name_text{};
    DateText date_text{};
};

using DirTable = std::array<DirTableEntry, dir_table_capacity>;

enum class TitleKind : std::int16_t { Recomposer = 1, Midi = 2, Sng = 3, Mm2 = 4, Lzh = 5 };

// CompanionFlags values.
inline constexpr std::int16_t companion_lzh = 1;
inline constexpr std::int16_t companion_mag = 2;
inline constexpr std::int16_t companion_wrd = 4;
inline constexpr std::int16_t companion_doc = 8;
inline constexpr std::int16_t companion_txt = 16;

struct IndexBuilderState {
    // The run's options and directory.
    std::int16_t lzh_search = 0;
    std::array<char, host::current_dir_size> current_dir_text{};

    // The directory scan. entry_count counts every entry taken, also those
    // past the capacity, which are not stored.
    DirTable dir_table{};
    std::int16_t entry_count = 0;
    std::int16_t song_total = 0;

    // Companion lookups: the stored entries grouped by base name (the padded
    // base and the dot), built once before the recognition loop so that a
    // song's companions are known without a look at the other entries.
    // Open addressing on a hash of the base name: the first entry of each
    // base + 1, 0 for a free slot, and the companion extensions among the
    // entries of that base.
    std::int16_t stored_count = 0;  // the entries grouped: those stored
    std::array<std::int16_t, base_slot_count> base_slots{};
    std::array<std::uint8_t, base_slot_count> base_extensions{};
    // Each stored entry's CompanionFlags, by its position.
    std::array<std::int16_t, dir_table_capacity> entry_companions{};

    // The song file at hand.
    SongTitle song_title{};
    std::int16_t companion_flags = 0;
    HeadBuffer head_buffer{};

    // The recognition loop.
    std::int16_t unrecognised_count = 0;
    std::int16_t stop_indexing = 0;

    // The index file: a handle of the host's file services, -1 while closed.
    int index_file = -1;
    std::int16_t record_number = 1;
};

}  // namespace index_builder

#endif  // KZR_INDEX_BUILDER_STATE_H
