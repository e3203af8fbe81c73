#include "viewer/extraction.h"

#include <array>

#include "host/dos/fixed_text.h"
#include "viewer/detection.h"
#include "viewer/notes.h"
#include "viewer/song_kinds.h"

namespace viewer {

namespace {

constexpr std::size_t first_event_position = 4;
constexpr std::size_t last_event_position = 950;
constexpr std::size_t event_text_offset = 3;  // past 0xFF, the type and the unused length
constexpr std::size_t event_text_size = 100;
constexpr unsigned char meta_event = 0xFF;

// Takes the bytes as they stand, zero and control bytes too; the target is
// still zero behind them, so the text ends at the first zero copied or after
// the last byte. The last byte of the target is never written.
template <std::size_t N>
void copy_positions(std::array<char, N>& target, const ViewerState& state,
                    const TextPositions& positions) {
    for (std::size_t k = 0; k < positions.count && k < N - 1; ++k) {
        target[k] = static_cast<char>(buffer_byte(state, positions.first + k));
    }
}

// A title that is a line of its own (SNG) ends at the line's CR.
template <std::size_t N>
void copy_positions_to_cr(std::array<char, N>& target, const ViewerState& state,
                          const TextPositions& positions) {
    for (std::size_t k = 0; k < positions.count && k < N - 1; ++k) {
        const unsigned char byte = buffer_byte(state, positions.first + k);
        if (byte == '\r') {
            break;
        }
        target[k] = static_cast<char>(byte);
    }
}

}  // namespace

int gather_song_info(ViewerState& state, host::DosFiles& files, host::Console& console) {
    int open_error = 0;
    int path_error = 0;
    if (gather_song_facts(state, files, open_error, path_error) != 0) {
        show_open_failure(console);
        return -1;
    }
    if (path_error != 0) {
        std::array<char, 256> message{};
        const std::size_t length =
            host::format_text(message, "_getcwd error: %s\n", host::error_text(path_error));
        console.write_error(std::string_view(message.data(), length));
    }
    return 0;
}

int gather_song_facts(ViewerState& state, host::DosFiles& files, int& open_error, int& path_error) {
    open_error = 0;
    path_error = 0;
    const int handle = files.open(state.file_name_text.data(), host::OpenMode::Raw);
    if (handle < 0) {
        open_error = files.last_error();
        return -1;
    }
    if (files.current_directory(state.path_text) != 0) {
        path_error = files.last_error();
    }
    extract_kind_texts(state, files, handle, song_read_length);
    files.close(handle);
    read_note_files(state, files);
    read_size_and_date(state, files);
    return 0;
}

void extract_kind_texts(ViewerState& state, host::DosFiles& files, int handle, std::size_t length) {
    // Never into the tail past the song's 1000 bytes: the scans rely on its
    // zero bytes.
    const std::size_t wanted = length < song_read_length ? length : song_read_length;
    static_cast<void>(files.read(handle, state.file_buffer.data(), wanted));

    const SongKindRow* row = find_song_kind(state.song_kind);
    if (row == nullptr) {
        return;
    }
    if (row->fixed_remark != nullptr) {
        host::copy_text(state.kind_remark, row->fixed_remark);
    } else {
        copy_positions(state.kind_remark, state, row->remark);
    }
    if (row->title_ends_at_cr) {
        copy_positions_to_cr(state.data_title, state, row->title);
    } else {
        copy_positions(state.data_title, state, row->title);
    }
    copy_positions(state.memo_text, state, row->memo);
    if (row->event_scan != nullptr) {
        row->event_scan(state);
    }
}

void scan_meta_events(ViewerState& state) {
    for (std::size_t i = first_event_position; i <= last_event_position; ++i) {
        const unsigned char b0 = buffer_byte(state, i);
        const unsigned char b1 = buffer_byte(state, i + 1);
        if (b0 == meta_event && b1 == 3 && state.meta_text_03[0] == '\0') {
            copy_meta_text(state, i, 3);
        }
        if (b0 == meta_event && b1 == 6 && state.meta_text_06[0] == '\0') {
            copy_meta_text(state, i, 6);
        }
        if (b0 == meta_event && b1 == 1 && state.meta_text_01[0] == '\0') {
            copy_meta_text(state, i, 1);
        }
    }
}

void copy_meta_text(ViewerState& state, std::size_t position, int event_type) {
    std::array<char, event_text_size> event_text{};
    std::size_t length = 0;
    for (std::size_t k = 0; k < meta_text_limit; ++k) {
        const unsigned char byte = buffer_byte(state, position + event_text_offset + k);
        if (byte < 0x20) {
            break;
        }
        event_text[length++] = static_cast<char>(byte);
    }
    switch (event_type) {
        case 1:
            host::copy_text(state.meta_text_01, host::text_view(event_text));
            break;
        case 3:
            host::copy_text(state.meta_text_03, host::text_view(event_text));
            break;
        case 6:
            host::copy_text(state.meta_text_06, host::text_view(event_text));
            break;
        default:
            break;
    }
}

void read_size_and_date(ViewerState& state, host::DosFiles& files) {
    host::DirEntry entry{};
    if (files.find_first(state.file_name_text.data(), entry) != 0) {
        // The search passes over hidden and system files, which open all the
        // same; the open file knows its own size and date.
        entry = host::DirEntry{};
        const int handle = files.open(state.file_name_text.data(), host::OpenMode::Raw);
        if (handle >= 0) {
            if (files.file_entry(handle, entry) != 0) {
                entry = host::DirEntry{};
            }
            files.close(handle);
        }
    }
    state.file_size = entry.size;
    // Month and day as the word holds them, 0 or above 12 included.
    const int day = entry.date_word & 0x1F;
    const int month = (entry.date_word >> 5) & 0x0F;
    const int year = (entry.date_word >> 9) + 1980;
    host::format_text(state.file_date_text, "%04d/%02d/%02d", year, month, day);
}

}  // namespace viewer
