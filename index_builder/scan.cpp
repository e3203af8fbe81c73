#include "index_builder/scan.h"

#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>

#include "host/dos/fixed_text.h"
#include "index_builder/song_kinds.h"

namespace index_builder {

namespace {

constexpr std::string_view companion_extensions[] = {"DOC", "TXT", "WRD", "MAG"};

bool is_companion_extension(const NameText& name_text) {
    for (const std::string_view extension : companion_extensions) {
        if (has_extension(name_text, extension)) {
            return true;
        }
    }
    return false;
}

// A directory of more than 32767 files must still be refused, so the 16-bit
// counts stop at their largest value instead of wrapping to negative.
void count_up(std::int16_t& count) {
    if (count < std::numeric_limits<std::int16_t>::max()) {
        count = static_cast<std::int16_t>(count + 1);
    }
}

}  // namespace

bool has_extension(const NameText& name_text, std::string_view extension) {
    // The bytes past a shorter name text are zero, which no extension holds.
    return extension.size() == 3 && std::memcmp(name_text.data() + 9, extension.data(), 3) == 0;
}

NameText make_name_text(const host::DosName& name) {
    // Fixed-size copies alone, which the compiler makes moves of: the scan
    // makes one of these for every entry of a directory of thousands. The
    // zeros after the name stand for its end, so bytes past it copy as the
    // zeros the text has there.
    NameText name_text{};
    if (name[8] == '.' && name[11] != '\0') {
        std::memcpy(name_text.data(), name.data(), 12);
        return name_text;
    }
    std::uint64_t base = 0;
    std::memcpy(&base, name.data(), sizeof base);
    std::size_t dot = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // The first of the eight bytes that is a dot or a zero, by the
        // usual test for a zero byte in a word: a byte after a zero may
        // show too, never one before it.
        constexpr std::uint64_t ones = 0x0101010101010101u;
        constexpr std::uint64_t highs = 0x8080808080808080u;
        const std::uint64_t dots = base ^ ('.' * ones);
        const std::uint64_t found =
            ((base - ones) & ~base & highs) | ((dots - ones) & ~dots & highs);
        dot = found == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(found)) / 8;
    } else {
        while (dot < 8 && name[dot] != '.' && name[dot] != '\0') {
            ++dot;
        }
    }
    std::memcpy(name_text.data(), &base, sizeof base);
    if (dot == 8 || name[dot] != '.') {
        return name_text;
    }
    std::memset(name_text.data() + dot, ' ', 8 - dot);
    name_text[8] = '.';
    std::memcpy(name_text.data() + 9, name.data() + dot + 1, 3);
    return name_text;
}

NameText make_name_text(std::string_view name) {
    // A name of more than 12 bytes keeps 11 of them: enough for the base,
    // the dot and the extension of any name whose dot is among its first 8,
    // and never mistaken for a whole 12-byte name.
    host::DosName padded{};
    std::memcpy(padded.data(), name.data(), name.size() > 12 ? 11 : name.size());
    return make_name_text(padded);
}

namespace {

// "00" to "99": every field of a date text is below 100.
struct TwoDigits {
    std::array<std::array<char, 2>, 100> of{};
    constexpr TwoDigits() {
        for (std::size_t i = 0; i < of.size(); ++i) {
            of[i] = {static_cast<char>('0' + i / 10), static_cast<char>('0' + i % 10)};
        }
    }
};

constexpr TwoDigits two_digits;

}  // namespace

DateText make_date_text(std::uint16_t date_word) {
    // By table, as the scan makes one of these for each of up to 2500
    // entries. The year field counts from 1980 and the text shows its last
    // two digits.
    const std::size_t day = date_word & 0x1Fu;
    const std::size_t month = (date_word >> 5) & 0x0Fu;
    const std::size_t year = ((date_word >> 9) + 80u) % 100u;
    DateText date_text{};
    std::memcpy(date_text.data(), two_digits.of[year].data(), 2);
    date_text[2] = '/';
    std::memcpy(date_text.data() + 3, two_digits.of[month].data(), 2);
    date_text[5] = '/';
    std::memcpy(date_text.data() + 6, two_digits.of[day].data(), 2);
    return date_text;
}

ScanOutcome scan_directory(IndexBuilderState& state, host::DosFiles& files,
                           host::Console& console) {
    ScreenObserver screen(console);
    return scan_directory(state, files, screen);
}

ScanOutcome scan_directory(IndexBuilderState& state, host::DosFiles& files,
                           IndexObserver& observer) {
    host::DirEntry entry;
    for (int found = files.find_first("*.*", entry); found == 0; found = files.find_next(entry)) {
        const NameText name_text = make_name_text(entry.name);
        const bool song = song_kind_of(name_text, state.lzh_search) != nullptr;
        if (!song && !is_companion_extension(name_text)) {
            continue;
        }
        // Entries past the capacity are counted, so that the check below
        // refuses the directory, but not stored.
        const auto position = static_cast<std::size_t>(state.entry_count);
        if (position < dir_table_capacity) {
            DirTableEntry& stored = state.dir_table[position];
            stored.name_text = name_text;
            stored.date_text = make_date_text(entry.date_word);
        }
        count_up(state.entry_count);
        if (song) {
            count_up(state.song_total);
        }
    }

    // "No more files" ends the entries; any other failure is a directory
    // that could not be read.
    if (files.last_error() != ENOENT) {
        return ScanOutcome::ListingFailed;
    }
    if (static_cast<std::size_t>(state.entry_count) >= dir_table_capacity) {
        observer.refused(state);
        return ScanOutcome::EndProgram;
    }
    observer.scanned(state);
    return ScanOutcome::Scanned;
}

}  // namespace index_builder
