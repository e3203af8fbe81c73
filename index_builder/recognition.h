// Song recognition: each song entry of DirTable is opened in text mode, its
// companion files are looked up in the table, its first bytes pick a
// TitleKind, and a 40-column SongTitle taken from them goes into its record.
#ifndef KZR_INDEX_BUILDER_RECOGNITION_H
#define KZR_INDEX_BUILDER_RECOGNITION_H

#include <cstddef>
#include <cstdint>

#include "host/console.h"
#include "host/dos_files.h"
#include "index_builder/observer.h"
#include "index_builder/song_kinds.h"
#include "index_builder/state.h"

namespace index_builder {

// Goes through the table in its order and indexes every song entry (LZH
// archives too while lzh_search is 1), until stop_indexing is raised after
// record 800. Expects the index file open with its header written. 0.
int index_all_songs(IndexBuilderState& state, host::DosFiles& files, host::Console& console);
// The same, telling the observer of each song and of the stop.
int index_all_songs(IndexBuilderState& state, host::DosFiles& files, IndexObserver& observer);

// Indexes the song file of dir_table[entry]: 0, or 1 when it cannot be
// opened (told to the observer, no record, counted nowhere).
int index_song_file(IndexBuilderState& state, host::DosFiles& files, IndexObserver& observer,
                    std::size_t entry);

// Builds song_title for the kind from head_buffer and, when a record is due,
// writes it, raises record_number, updates the progress display and raises
// stop_indexing after record 800. false when no record was due (an archive
// that fails the LZH test).
[[nodiscard]] bool build_title(IndexBuilderState& state, host::DosFiles& files,
                               IndexObserver& observer, TitleKind kind, std::size_t entry);

// The title alone, from head_buffer and the entry's name text: false when the
// kind gives no record. Exposed for the tests of the column rules.
[[nodiscard]] bool make_song_title(TitleKind kind, const HeadBuffer& head_buffer,
                                   const NameText& name_text, SongTitle& song_title);

// The title builders the rows of song_kinds.cpp name (TitleBuilder), each on
// the row's numbers and column rules. Columns 1 to 40 from title_start:
[[nodiscard]] bool make_fixed_title(const SongKindRow& row, const HeadBuffer& head_buffer,
                                    const NameText& name_text, SongTitle& song_title);
// The text of the first meta event (0xFF and a type 0x00 to 0x0F) in the
// pairs up to position 299; the name text without one:
[[nodiscard]] bool make_event_title(const SongKindRow& row, const HeadBuffer& head_buffer,
                                    const NameText& name_text, SongTitle& song_title);
// From mark_skip bytes after the first title_mark; all blanks without one:
[[nodiscard]] bool make_marked_title(const SongKindRow& row, const HeadBuffer& head_buffer,
                                     const NameText& name_text, SongTitle& song_title);
// The archive's fixed text, when the header's third byte (upper-cased) is "-"
// or the name's first character; false, no record, otherwise:
[[nodiscard]] bool make_archive_title(const SongKindRow& row, const HeadBuffer& head_buffer,
                                      const NameText& name_text, SongTitle& song_title);

// Groups the stored entries by base name for the companion look-ups, and
// notes each one's CompanionFlags (entry_companions).
void group_by_base_name(IndexBuilderState& state);

// The CompanionFlags of a song: 2 for a MAG file of the same base name in the
// table, 4 for WRD, then 8 for DOC or else 16 for TXT. Needs the grouping.
[[nodiscard]] std::int16_t companion_flags_of(const IndexBuilderState& state,
                                              const NameText& name_text);

}  // namespace index_builder

#endif  // KZR_INDEX_BUILDER_RECOGNITION_H
