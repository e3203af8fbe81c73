// The values one PERUSA run learns about its song file, from the argument to
// the report.
//
// One record per run: the run makes it zeroed, and each step fills the
// fields it owns, in the order of the run. Every text is a zero-terminated
// Shift-JIS byte text in an array of the size the viewer has always used, so
// that the report shows the same cuts and paddings as the DOS program.
#ifndef KZR_VIEWER_STATE_H
#define KZR_VIEWER_STATE_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "host/dos_files.h"
#include "viewer/song_kinds.h"

namespace viewer {

// Where the title of the report comes from.
enum class NoteSource : std::int16_t {
    NoSeparator = -1,  // a note file was read, but its title line ended before a separator
    None = 0,          // no note file opened
    Doc = 1,
    Hed = 2,
    Txt = 3,
};

inline constexpr std::size_t file_name_size = 16;  // 15 bytes of name and the terminator
inline constexpr std::size_t path_size = host::current_dir_size;
inline constexpr std::size_t file_buffer_size = 1024;
// Bytes read from the song file and from a note file. Positions from here to
// the end of file_buffer are never filled, so every scan meets a zero there.
inline constexpr std::size_t song_read_length = 1000;
inline constexpr std::size_t kind_remark_size = 100;
inline constexpr std::size_t data_title_length = 64;  // the longest title a kind's data holds
inline constexpr std::size_t data_title_size = data_title_length + 1;
inline constexpr std::size_t memo_size = 500;
inline constexpr std::size_t meta_text_size = 80;
inline constexpr std::size_t meta_text_limit = 78;  // bytes an event's text takes at most
inline constexpr std::size_t file_date_size = 20;
inline constexpr std::size_t note_title_size = 82;  // 81 bytes and the terminator

static_assert(song_read_length < file_buffer_size);

struct ViewerState {
    SongKind song_kind = SongKind::None;
    std::array<char, file_name_size> file_name_text{};  // upper case, no blanks
    std::array<char, path_size> path_text{};            // the current directory
    // The song's first bytes, later those of its note file.
    std::array<unsigned char, file_buffer_size> file_buffer{};
    std::array<char, kind_remark_size> kind_remark{};
    std::array<char, data_title_size> data_title{};
    std::array<char, memo_size> memo_text{};
    std::array<char, meta_text_size> meta_text_01{};  // FF 01, text event
    std::array<char, meta_text_size> meta_text_03{};  // FF 03, sequence or track name
    std::array<char, meta_text_size> meta_text_06{};  // FF 06, marker
    std::int32_t file_size = 0;
    std::array<char, file_date_size> file_date_text{};  // YYYY/MM/DD
    NoteSource note_source = NoteSource::None;
    std::array<char, note_title_size> note_title{};
};

// The byte at `position` of file_buffer; positions past its end count as
// zero bytes, as the zeroed tail of the buffer does.
[[nodiscard]] inline unsigned char buffer_byte(const ViewerState& state, std::size_t position) {
    return position < state.file_buffer.size() ? state.file_buffer[position] : 0;
}

}  // namespace viewer

#endif  // KZR_VIEWER_STATE_H
