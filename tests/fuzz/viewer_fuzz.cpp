// A whole PERUSA run on any song file, and on any note file beside it, ends
// with status 0 or 255 and the cursor shown again, and leaves every text of
// the state terminated inside its array and no longer than its field.
//
// Input: the first byte chooses the argument (bits 0 to 4: 0, and 15 to 31,
// take SONG. and the extension in the three bytes after it, a kind's or any
// other of letters and digits; 1 to 14 one of the odd names below) and a
// note file (bits 5 and 6: none, BASE.HED, BASE.DOC or BASE.TXT; bit 7 adds
// the other two endings with the same bytes). With a note file, the next two
// bytes (low byte first) say where the rest splits into the song's bytes and
// the note's; without one, the rest is the song's bytes. Kinds are chosen by
// their extensions, so that a new kind changes no stored input.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/dos/fixed_text.h"
#include "host/fake/fake_console.h"
#include "host/fake/fake_dos_files.h"
#include "tests/fuzz/fuzz_check.h"
#include "viewer/run_console.h"
#include "viewer/song_kinds.h"
#include "viewer/state.h"

namespace {

using viewer::SongKind;
using viewer::ViewerState;

struct SongName {
    const char* argument;  // as typed; nullptr: no argument in DOS form
    const char* dos_name;  // the song file; nullptr: there is none
    const char* note_base;
};

// Names whose meaning is not their kind; the stored inputs number them from 1.
constexpr SongName odd_names[] = {
    {        "song.g36",         "SONG.G36",         "SONG"},
    {         "SONGMID",          "SONGMID",      "SONGMID"},
    {       "SO NG.MCP",         "SONG.MCP",         "SONG"},
    {   "SUB\\SONG.RCP",    "SUB\\SONG.RCP",    "SUB\\SONG"},
    {    "..\\SONG.SNG",     "..\\SONG.SNG",             ""},
    {    "\x83\x65.mm3",     "\x83\x65.MM3",     "\x83\x65"}, // テ.mm3: the e is no letter
    { "ABCDEFGHIJK.SSW",  "ABCDEFGHIJK.SSW",  "ABCDEFGHIJK"},
    {"ABCDEFGHIJKL.MID", "ABCDEFGHIJKL.MID", "ABCDEFGHIJKL"}, // 16 bytes: refused
    {               "X",                "X",            "X"},
    {              "AB",               "AB",           "AB"},
    {        "SONG.TXT",         "SONG.TXT",         "SONG"},
    {     "MISSING.RCP",            nullptr,      "MISSING"},
    {           nullptr,            nullptr,             ""},
    {         "A.B.RCP",          "A.B.RCP",            "A"},
};
constexpr std::size_t odd_name_count = sizeof odd_names / sizeof odd_names[0];

bool is_name_byte(unsigned char byte) {
    return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
           (byte >= 'a' && byte <= 'z');
}

constexpr const char* note_endings[] = {".HED", ".DOC", ".TXT"};

// Bytes put into each text at most, its terminator not counted: what the
// longest field of any kind takes.
std::size_t kind_remark_limit() {
    std::size_t limit = 0;
    for (const viewer::SongKindRow& row : viewer::song_kind_rows()) {
        const std::size_t length = row.fixed_remark != nullptr
                                       ? std::string_view(row.fixed_remark).size()
                                       : row.remark.count;
        limit = std::max(limit, length);
    }
    return limit;
}
// The memo's bytes, and the report may turn the zero byte after them into a
// blank when a double-byte character meets the box's right border.
std::size_t memo_limit() {
    std::size_t limit = 0;
    for (const viewer::SongKindRow& row : viewer::song_kind_rows()) {
        limit = std::max(limit, row.memo.count + 1);
    }
    return limit;
}
constexpr std::size_t note_title_limit = viewer::note_title_size - 1;

bool is_song_kind(SongKind kind) { return viewer::find_song_kind(kind) != nullptr; }

void check_texts(const ViewerState& state) {
    FUZZ_CHECK(fuzz::is_terminated(state.file_name_text));
    FUZZ_CHECK(fuzz::is_terminated(state.path_text));
    FUZZ_CHECK(fuzz::is_terminated(state.kind_remark));
    FUZZ_CHECK(fuzz::is_terminated(state.data_title));
    FUZZ_CHECK(fuzz::is_terminated(state.memo_text));
    FUZZ_CHECK(fuzz::is_terminated(state.meta_text_01));
    FUZZ_CHECK(fuzz::is_terminated(state.meta_text_03));
    FUZZ_CHECK(fuzz::is_terminated(state.meta_text_06));
    FUZZ_CHECK(fuzz::is_terminated(state.note_title));
    FUZZ_CHECK(fuzz::is_terminated(state.file_date_text));

    FUZZ_CHECK(host::text_length(state.file_name_text) < viewer::file_name_size);
    FUZZ_CHECK(host::text_length(state.kind_remark) <= kind_remark_limit());
    FUZZ_CHECK(host::text_length(state.data_title) <= viewer::data_title_length);
    FUZZ_CHECK(host::text_length(state.memo_text) <= memo_limit());
    FUZZ_CHECK(host::text_length(state.meta_text_01) <= viewer::meta_text_limit);
    FUZZ_CHECK(host::text_length(state.meta_text_03) <= viewer::meta_text_limit);
    FUZZ_CHECK(host::text_length(state.meta_text_06) <= viewer::meta_text_limit);
    FUZZ_CHECK(host::text_length(state.note_title) <= note_title_limit);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::size_t name_choice = data[0] & 0x1F;
    const std::size_t note_choice = (data[0] >> 5) & 0x03;
    const bool all_endings = (data[0] & 0x80) != 0;
    ++data;
    --size;
    SongName song{};
    std::string song_name;
    if (name_choice >= 1 && name_choice <= odd_name_count) {
        song = odd_names[name_choice - 1];
    } else {
        if (size < viewer::extension_length) {
            return 0;
        }
        song_name = "SONG.";
        for (std::size_t i = 0; i < viewer::extension_length; ++i) {
            if (!is_name_byte(data[i])) {
                return 0;
            }
            song_name.push_back(static_cast<char>(data[i]));
        }
        data += viewer::extension_length;
        size -= viewer::extension_length;
        song = {song_name.c_str(), song_name.c_str(), "SONG"};
    }
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::string_view song_bytes = rest;
    std::string_view note_bytes;
    if (note_choice != 0) {
        std::size_t split = 0;
        for (std::size_t i = 0; i < 2 && i < rest.size(); ++i) {
            split |= static_cast<std::size_t>(static_cast<unsigned char>(rest[i])) << (8 * i);
        }
        rest.remove_prefix(rest.size() < 2 ? rest.size() : 2);
        split %= rest.size() + 1;
        song_bytes = rest.substr(0, split);
        note_bytes = rest.substr(split);
    }

    host::FakeDosFiles files;
    host::FakeConsole console;
    if (song.dos_name != nullptr) {
        files.add_file(song.dos_name, song_bytes);
    }
    if (note_choice != 0) {
        for (std::size_t i = 0; i < 3; ++i) {
            if (i + 1 == note_choice || all_endings) {
                files.add_file(std::string(song.note_base) + note_endings[i], note_bytes);
            }
        }
    }

    ViewerState state;
    const int status = viewer::run_viewer(state, 2, song.argument, files, console);

    FUZZ_CHECK(status == 0 || status == 255);
    // Only a file of one of the kinds gets as far as the report.
    FUZZ_CHECK((status == 0) == is_song_kind(state.song_kind));
    constexpr std::string_view cursor_off = "\033[>5h";
    constexpr std::string_view cursor_on = "\033[>5l";
    FUZZ_CHECK(console.output.size() >= cursor_off.size() + cursor_on.size());
    FUZZ_CHECK(console.output.compare(0, cursor_off.size(), cursor_off) == 0);
    FUZZ_CHECK(console.output.compare(console.output.size() - cursor_on.size(), cursor_on.size(),
                                      cursor_on) == 0);
    FUZZ_CHECK(files.open_count() == 0);
    if (status == 0) {
        FUZZ_CHECK(host::text_length(state.file_date_text) == 10);
        FUZZ_CHECK(state.file_size == static_cast<std::int32_t>(song_bytes.size()));
    }
    check_texts(state);
    return 0;
}
