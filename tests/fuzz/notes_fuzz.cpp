// Whatever a note file holds, the title search leaves note_title terminated
// inside its 82 bytes, at most 81 bytes long and without an LF, taken from
// the note file's own bytes and never from the song data read before it, and
// note_source names the file that opened (or -1, with an empty title).
//
// Input: the first byte chooses the song's file name (bits 0 to 2) and which
// note files lie beside it (bits 3 and 4: BASE.HED, BASE.DOC, BASE.TXT, or
// all three); the rest is the note file's bytes.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "host/dos/fixed_text.h"
#include "host/fake/fake_dos_files.h"
#include "tests/fuzz/fuzz_check.h"
#include "viewer/notes.h"
#include "viewer/state.h"

namespace {

using viewer::NoteSource;

struct SongName {
    const char* file_name_text;
    const char* note_base;
    bool note_names_exist;  // false: no note name is a DOS name, so none opens
};

constexpr SongName song_names[] = {
    {       "SONG.RCP",        "SONG",  true},
    {        "SONGMID",     "SONGMID",  true},
    {  "SUB\\SONG.RCP",   "SUB\\SONG",  true},
    {   "..\\SONG.RCP",            "", false},
    {        "A.B.RCP",           "A",  true},
    {   "\x83\x65.MM3",    "\x83\x65",  true}, // テ.MM3
    {"ABCDEFGHIJK.SSW", "ABCDEFGHIJK", false},
    {              "X",           "X",  true},
};

struct NoteFile {
    const char* ending;
    NoteSource source;
    std::size_t opens;  // open() calls until this file is found
};

constexpr NoteFile note_files[] = {
    {".HED", NoteSource::Hed, 1},
    {".DOC", NoteSource::Doc, 2},
    {".TXT", NoteSource::Txt, 3},
};

// The song's own data left in file_buffer: a title line the note file's
// search would find if any of it were still there.
constexpr std::string_view song_data =
    "\x8B\xC8\x96\xBC\x81\x46"
    "SONG DATA\r\n";  // 曲名：

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const SongName& song = song_names[data[0] & 0x07];
    const std::size_t note_choice = (data[0] >> 3) & 0x03;
    const std::string_view note_bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    host::FakeDosFiles files;
    // All three when the choice is 3: the HED file is then the one read.
    const NoteFile& expected = note_files[note_choice == 3 ? 0 : note_choice];
    for (std::size_t i = 0; i < 3; ++i) {
        if (i == note_choice || note_choice == 3) {
            files.add_file(std::string(song.note_base) + note_files[i].ending, note_bytes);
        }
    }

    viewer::ViewerState state;
    host::copy_text(state.file_name_text, song.file_name_text);
    for (std::size_t i = 0; i < state.file_buffer.size(); ++i) {
        state.file_buffer[i] = static_cast<unsigned char>(song_data[i % song_data.size()]);
    }
    viewer::read_note_files(state, files);

    FUZZ_CHECK(fuzz::is_terminated(state.note_title));
    const std::string_view title = host::text_view(state.note_title);
    FUZZ_CHECK(title.size() <= viewer::note_title_size - 1);
    FUZZ_CHECK(title.find('\n') == std::string_view::npos);
    FUZZ_CHECK(state.note_source != NoteSource::NoSeparator || title.empty());
    FUZZ_CHECK(files.open_count() == 0);
    if (!song.note_names_exist) {
        FUZZ_CHECK(state.note_source == NoteSource::None && title.empty());
        return 0;
    }
    FUZZ_CHECK(state.note_source == expected.source ||
               state.note_source == NoteSource::NoSeparator);
    // The first note file that opens is the only one read.
    FUZZ_CHECK(files.opened.size() == expected.opens);
    // Only the first 1000 bytes are read, and nothing of the song stays behind them.
    FUZZ_CHECK(title.empty() || note_bytes.substr(0, viewer::song_read_length).find(title) !=
                                    std::string_view::npos);
    return 0;
}
