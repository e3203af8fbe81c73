// Whatever a song file's first bytes hold, the scan and the recognition loop
// write either no record for it or one line of exactly 75 characters and
// CR LF, numbered in order, with every field at its position, and they leave
// every text of the state terminated inside its array.
//
// Input, first byte clear in its top bit: one file. Bit 0 chooses its base
// name (SONG or ABCDEFGH), bit 1 is lzh_search, bits 3 to 6 add a MAG, WRD,
// DOC and TXT file of the same base name; the next three bytes are its
// extension and the rest of the input is its bytes.
//
// First byte with its top bit set: several files, with bit 6 as lzh_search.
// The rest is a list of files, each three bytes of extension, two bytes of
// length (low byte first) and that many bytes of data.
//
// An extension is three upper-case letters or digits (an input with any
// other is passed over), and a file is a song exactly when a row of the song
// kinds takes it: kinds are chosen by their extensions, so that a new kind
// changes no stored input.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/dos/fixed_text.h"
#include "host/fake/fake_console.h"
#include "host/fake/fake_dos_files.h"
#include "index_builder/index_file.h"
#include "index_builder/recognition.h"
#include "index_builder/scan.h"
#include "index_builder/song_kinds.h"
#include "index_builder/state.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using index_builder::IndexBuilderState;

constexpr std::size_t line_size = index_builder::record_width + 2;  // and CR LF
constexpr std::size_t title_start = 18;
constexpr std::size_t title_width = index_builder::song_title_width;
constexpr std::size_t max_songs = 16;
// Every file of the fake carries the same date word: 17 May 1996.
constexpr std::string_view fake_date_text = "96/05/17";

constexpr const char* base_names[] = {"SONG", "ABCDEFGH"};

constexpr const char* companion_extensions[] = {"MAG", "WRD", "DOC", "TXT"};

// A song the loop must take up, in the order of the table.
struct ExpectedSong {
    std::string name_text;
    std::string flags_text;
};

bool is_low_lead_byte(unsigned char byte) { return byte >= 0x81 && byte <= 0x9F; }

// Three upper-case letters or digits, or an empty view.
std::string_view extension_at(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return {};
    }
    for (std::size_t i = 0; i < 3; ++i) {
        const bool letter = data[i] >= 'A' && data[i] <= 'Z';
        const bool digit = data[i] >= '0' && data[i] <= '9';
        if (!letter && !digit) {
            return {};
        }
    }
    return {reinterpret_cast<const char*>(data), 3};
}

// "SONG    .RCP": the base padded to eight, the dot and the extension.
std::string name_text_of(std::string_view base, std::string_view extension) {
    std::string name_text(base);
    name_text.resize(8, ' ');
    return name_text + "." + std::string(extension);
}

// The kind's row when the file is a song the loop must take up.
const index_builder::SongKindRow* song_row(const std::string& name_text, bool lzh_search) {
    index_builder::NameText text{};
    host::copy_text(text, name_text);
    return index_builder::song_kind_of(text, lzh_search ? 1 : 0);
}

// M for MAG, W for WRD, then D for DOC or else T for TXT, from the left;
// L-- for an archive whatever lies beside it.
std::string expected_flags(bool lzh, const bool (&companions)[4]) {
    if (lzh) {
        return "L--";
    }
    std::string flags;
    if (companions[0]) {
        flags += 'M';
    }
    if (companions[1]) {
        flags += 'W';
    }
    if (companions[2]) {
        flags += 'D';
    } else if (companions[3]) {
        flags += 'T';
    }
    flags.resize(3, '-');
    return flags;
}

void check_title(std::string_view title) {
    bool blank = true;
    for (const char c : title) {
        // A control byte ends the text and a zero byte becomes a blank or ends
        // it, so none of them reaches the record.
        FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20);
        blank = blank && c == ' ';
    }
    // An all-blank title is replaced by the name text.
    FUZZ_CHECK(!blank);
    // Column 40 never holds the first half of a double-byte character: a run
    // of 0x81 to 0x9F bytes that ends there is of even length.
    std::size_t run = 0;
    while (run < title.size() &&
           is_low_lead_byte(static_cast<unsigned char>(title[title.size() - 1 - run]))) {
        ++run;
    }
    FUZZ_CHECK(run % 2 == 0);
}

void check_index(std::string_view index, const std::vector<ExpectedSong>& songs,
                 const IndexBuilderState& state) {
    FUZZ_CHECK(index.size() % line_size == 0);
    const std::size_t records = index.size() / line_size;
    FUZZ_CHECK(static_cast<std::size_t>(state.record_number) == records + 1);
    FUZZ_CHECK(records + static_cast<std::size_t>(state.unrecognised_count) == songs.size());
    std::size_t next_song = 0;
    for (std::size_t r = 0; r < records; ++r) {
        const std::string_view line = index.substr(r * line_size, line_size);
        char number[24];
        std::snprintf(number, sizeof number, "%04zu", r + 1);
        FUZZ_CHECK(line.substr(0, 4) == number);
        constexpr std::size_t colons[] = {4, 17, 58, 67, 71};
        for (const std::size_t colon : colons) {
            FUZZ_CHECK(line[colon] == ':');
        }
        FUZZ_CHECK(line.substr(72, 3) == "N0A");
        FUZZ_CHECK(line.substr(75, 2) == "\r\n");
        // Records follow the table's order, each song at most once.
        const std::string_view name_text = line.substr(5, 12);
        while (next_song < songs.size() && songs[next_song].name_text != name_text) {
            ++next_song;
        }
        FUZZ_CHECK(next_song < songs.size());
        FUZZ_CHECK(line.substr(68, 3) == songs[next_song].flags_text);
        ++next_song;
        FUZZ_CHECK(line.substr(59, 8) == fake_date_text);
        check_title(line.substr(title_start, title_width));
    }
}

void check_state_texts(const IndexBuilderState& state) {
    FUZZ_CHECK(state.song_title[title_width] == '\0');
    FUZZ_CHECK(fuzz::is_terminated(state.current_dir_text));
    const auto stored = std::min<std::size_t>(static_cast<std::size_t>(state.entry_count),
                                              index_builder::dir_table_capacity);
    for (std::size_t i = 0; i < stored; ++i) {
        FUZZ_CHECK(fuzz::is_terminated(state.dir_table[i].name_text));
        FUZZ_CHECK(fuzz::is_terminated(state.dir_table[i].date_text));
    }
}

// Reads the piece list of the several-song form into the fake directory;
// false for an extension that is none.
bool add_multi_songs(const std::uint8_t* data, std::size_t size, bool lzh_search,
                     host::FakeDosFiles& files, std::vector<ExpectedSong>& songs) {
    const bool no_companions[4] = {false, false, false, false};
    std::size_t position = 0;
    for (std::size_t i = 0; i < max_songs && position < size; ++i) {
        const std::string_view extension = extension_at(data + position, size - position);
        if (extension.empty()) {
            return false;
        }
        position += 3;
        std::size_t length = 0;
        if (position < size) {
            length = data[position];
        }
        if (position + 1 < size) {
            length |= static_cast<std::size_t>(data[position + 1]) << 8;
        }
        position = std::min(position + 2, size);
        length = std::min(length, size - position);
        const std::string base = "S" + std::to_string(i);
        files.add_file(base + "." + std::string(extension),
                       std::string_view(reinterpret_cast<const char*>(data + position), length));
        position += length;

        const std::string name_text = name_text_of(base, extension);
        const index_builder::SongKindRow* row = song_row(name_text, lzh_search);
        if (row != nullptr) {
            songs.push_back({name_text, expected_flags(row->archive, no_companions)});
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::uint8_t choice = data[0];
    ++data;
    --size;

    auto state = std::make_unique<IndexBuilderState>();
    host::FakeDosFiles files;
    host::FakeConsole console;
    std::vector<ExpectedSong> songs;
    const bool several = (choice & 0x80) != 0;
    if (several) {
        state->lzh_search = (choice & 0x40) != 0 ? 1 : 0;
        if (!add_multi_songs(data, size, state->lzh_search == 1, files, songs)) {
            return 0;
        }
    } else {
        const std::string_view extension = extension_at(data, size);
        if (extension.empty()) {
            return 0;
        }
        data += 3;
        size -= 3;
        const std::string base = base_names[choice & 0x01];
        state->lzh_search = (choice & 0x02) != 0 ? 1 : 0;
        files.add_file(base + "." + std::string(extension),
                       std::string_view(reinterpret_cast<const char*>(data), size));
        bool companions[4] = {};
        for (std::size_t i = 0; i < 4; ++i) {
            companions[i] = (choice & (0x08 << i)) != 0;
            if (companions[i]) {
                files.add_file(base + "." + companion_extensions[i], "");
            }
        }
        const std::string name_text = name_text_of(base, extension);
        const index_builder::SongKindRow* row = song_row(name_text, state->lzh_search == 1);
        if (row != nullptr) {
            songs.push_back({name_text, expected_flags(row->archive, companions)});
        }
    }

    FUZZ_CHECK(index_builder::scan_directory(*state, files, console) ==
               index_builder::ScanOutcome::Scanned);
    FUZZ_CHECK(static_cast<std::size_t>(state->song_total) == songs.size());
    state->index_file = files.create(index_builder::index_file_name);
    FUZZ_CHECK(state->index_file >= 0);
    FUZZ_CHECK(index_builder::index_all_songs(*state, files, console) == 0);
    FUZZ_CHECK(files.close(state->index_file) == 0);
    state->index_file = -1;

    // Every song file exists, so none of them fails to open.
    FUZZ_CHECK(console.output.find("open error") == std::string::npos);
    FUZZ_CHECK(files.open_count() == 0);
    const host::FakeFile* index = files.find_file(index_builder::index_file_name);
    FUZZ_CHECK(index != nullptr);
    FUZZ_CHECK(several || index->bytes.size() <= line_size);
    check_index(index->bytes, songs, *state);
    check_state_texts(*state);
    return 0;
}
