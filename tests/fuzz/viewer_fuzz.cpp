// A whole PERUSA run on any song file, and on any note file beside it, ends
// with status 0 or 255 and the cursor shown again, and leaves every text of
// the state terminated inside its array and no longer than its field.
//
// Input: the first byte chooses the argument (bits 0 to 4, among the song
// kinds' extensions and some odd names) and a note file (bits 5 and 6: none,
// BASE.HED, BASE.DOC or BASE.TXT; bit 7 adds the other two endings with the
// same bytes). With a note file, the next two bytes (low byte first) say
// where the rest splits into the song's bytes and the note's; without one,
// the rest is the song's bytes.
#include <cstdint>
#include <string>
#include <string_view>

#include "host/dos/fixed_text.h"
#include "host/fake/fake_console.h"
#include "host/fake/fake_dos_files.h"
#include "tests/fuzz/fuzz_check.h"
#include "viewer/run_console.h"
#include "viewer/state.h"

namespace {

using viewer::SongKind;
using viewer::ViewerState;

struct SongName {
    const char* argument;  // as typed; nullptr: no argument in DOS form
    const char* dos_name;  // the song file; nullptr: there is none
    const char* note_base;
};

constexpr SongName song_names[] = {
    {        "SONG.RCP",         "SONG.RCP",         "SONG"},
    {        "SONG.R36",         "SONG.R36",         "SONG"},
    {        "SONG.G18",         "SONG.G18",         "SONG"},
    {        "SONG.G36",         "SONG.G36",         "SONG"},
    {        "SONG.MID",         "SONG.MID",         "SONG"},
    {        "SONG.STD",         "SONG.STD",         "SONG"},
    {        "SONG.MFF",         "SONG.MFF",         "SONG"},
    {        "SONG.SNG",         "SONG.SNG",         "SONG"},
    {        "SONG.MM2",         "SONG.MM2",         "SONG"},
    {        "SONG.MM3",         "SONG.MM3",         "SONG"},
    {        "SONG.MCP",         "SONG.MCP",         "SONG"},
    {        "SONG.SSW",         "SONG.SSW",         "SONG"},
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
constexpr std::size_t song_name_count = sizeof song_names / sizeof song_names[0];

constexpr const char* note_endings[] = {".HED", ".DOC", ".TXT"};

// Bytes put into each text at most, its terminator not counted.
constexpr std::size_t kind_remark_limit = 31;
constexpr std::size_t data_title_limit = 64;
// 360 memo bytes, and the report may turn the zero byte after them into a
// blank when a double-byte character meets the box's right border.
constexpr std::size_t memo_limit = 361;
constexpr std::size_t meta_text_limit = 78;
constexpr std::size_t note_title_limit = 81;

bool is_song_kind(SongKind kind) {
    const auto value = static_cast<int>(kind);
    return value >= 1 && value <= 8;
}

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

    FUZZ_CHECK(host::text_length(state.file_name_text) <= 15);
    FUZZ_CHECK(host::text_length(state.kind_remark) <= kind_remark_limit);
    FUZZ_CHECK(host::text_length(state.data_title) <= data_title_limit);
    FUZZ_CHECK(host::text_length(state.memo_text) <= memo_limit);
    FUZZ_CHECK(host::text_length(state.meta_text_01) <= meta_text_limit);
    FUZZ_CHECK(host::text_length(state.meta_text_03) <= meta_text_limit);
    FUZZ_CHECK(host::text_length(state.meta_text_06) <= meta_text_limit);
    FUZZ_CHECK(host::text_length(state.note_title) <= note_title_limit);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const SongName& song = song_names[(data[0] & 0x1F) % song_name_count];
    const std::size_t note_choice = (data[0] >> 5) & 0x03;
    const bool all_endings = (data[0] & 0x80) != 0;
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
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
    // Only a file of one of the eight kinds gets as far as the report.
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
