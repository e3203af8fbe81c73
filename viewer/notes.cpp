#include "viewer/notes.h"

#include <string_view>

#include "host/dos/fixed_text.h"

namespace viewer {

namespace {

struct NoteFile {
    const char* ending;
    NoteSource source;
};

// HED first: a HED file that opens hides the others, titled or not.
constexpr NoteFile note_files[] = {
    {".HED", NoteSource::Hed},
    {".DOC", NoteSource::Doc},
    {".TXT", NoteSource::Txt},
};

constexpr std::size_t title_limit = note_title_size - 1;

// 曲 (as in 曲名) and Ｔ (as in ＴＩＴＬＥ).
bool is_marker(unsigned char first, unsigned char second) {
    return (first == 0x8B && second == 0xC8) || (first == 0x82 && second == 0x73);
}

// The ASCII bar, 】 and ：. The full-width bar ｜ (0x81 0x62) is none.
bool is_separator(unsigned char first, unsigned char second) {
    return first == 0x7C || (first == 0x81 && (second == 0x7A || second == 0x46));
}

}  // namespace

void make_base_name(const std::array<char, file_name_size>& file_name_text,
                    std::array<char, base_name_size>& base_name) {
    const std::string_view name = host::text_view(file_name_text);
    host::copy_text(base_name, name.substr(0, name.find('.')));
}

void read_note_files(ViewerState& state, host::DosFiles& files) {
    std::array<char, base_name_size> base_name{};
    make_base_name(state.file_name_text, base_name);
    state.note_source = NoteSource::None;
    for (const NoteFile& note : note_files) {
        std::array<char, note_name_size> note_name{};
        host::format_text(note_name, "%s%s", base_name.data(), note.ending);
        const int handle = files.open(note_name.data(), host::OpenMode::Raw);
        if (handle < 0) {
            continue;
        }
        state.note_source = note.source;
        read_note_title(state, files, handle, song_read_length);
        files.close(handle);
        return;
    }
}

void read_note_title(ViewerState& state, host::DosFiles& files, int handle, std::size_t length) {
    // No byte of the song may stand behind a short note file.
    state.file_buffer.fill(0);
    const std::size_t n = length;
    const std::size_t wanted = n < song_read_length ? n : song_read_length;
    static_cast<void>(files.read(handle, state.file_buffer.data(), wanted));

    std::size_t i = 0;
    while (i <= n && !is_marker(buffer_byte(state, i), buffer_byte(state, i + 1))) {
        ++i;
    }
    // From the marker itself on; only a CR ends the line for this search, so
    // in a file of LF lines it runs on into the next ones.
    std::size_t start = n + 1;
    for (std::size_t j = i; j <= n; ++j) {
        if (buffer_byte(state, j) == '\r') {
            state.note_source = NoteSource::NoSeparator;
            start = n;
            break;
        }
        if (is_separator(buffer_byte(state, j), buffer_byte(state, j + 1))) {
            // Past the two bytes of ： or 】, or past the bar and the blank
            // that usually follows it.
            start = j + 2;
            break;
        }
    }
    // The title runs to the LF, so a CR LF line keeps its CR.
    std::size_t title_length = 0;
    while (title_length < title_limit) {
        const unsigned char byte = buffer_byte(state, start + title_length);
        if (byte == '\n' || byte == '\0') {
            break;
        }
        state.note_title[title_length++] = static_cast<char>(byte);
    }
    state.note_title[title_length] = '\0';
}

}  // namespace viewer
