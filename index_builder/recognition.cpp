#include "index_builder/recognition.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "host/dos/fixed_text.h"
#include "index_builder/index_file.h"
#include "index_builder/scan.h"
#include "index_builder/song_kinds.h"
#include "index_builder/texts.h"

namespace index_builder {

namespace {

constexpr int end_of_data = -1;  // the signature byte of a file that ended: equals no byte

constexpr std::size_t midi_event_search_end = 300;

// The bytes whose runs decide whether column 40 holds the first half of a
// double-byte character. Only this range counts, not E0 to FC.
constexpr bool is_low_lead_byte(unsigned char byte) { return byte >= 0x81 && byte <= 0x9F; }

void raise(std::int16_t& count) { count = static_cast<std::int16_t>(count + 1); }

// Up to `size` bytes of what the file still delivers: the count read.
std::size_t read_up_to(host::DosFiles& files, int handle, unsigned char* data, std::size_t size) {
    std::size_t filled = 0;
    while (filled < size) {
        const std::int32_t count = files.read(handle, data + filled, size - filled);
        if (count <= 0) {
            break;
        }
        filled += static_cast<std::size_t>(count);
    }
    return filled;
}

// Clears head_buffer and fills it from its start with what the file still
// delivers, so a short file never shows bytes of the file read before it.
void read_head(IndexBuilderState& state, host::DosFiles& files, int handle) {
    state.head_buffer.fill(0);
    (void)read_up_to(files, handle, state.head_buffer.data(), head_buffer_size);
}

void make_name_title(const NameText& name_text, SongTitle& song_title) {
    host::copy_text(song_title, host::text_view(name_text));
    host::pad_text(song_title, ' ', song_title_width);
}

void make_blank_title(SongTitle& song_title) {
    song_title[0] = '\0';
    host::pad_text(song_title, ' ', song_title_width);
}

// What a title byte becomes in a column, by the kind's rules: the byte to
// place, with lead_mark where it is a low lead byte, or end_of_text. One
// table for each pair of rules, made once, so that each of the 40 columns
// costs one look-up.
constexpr std::uint16_t end_of_text = 0x100;
constexpr std::uint16_t lead_mark = 0x200;

struct TitleBytes {
    std::array<std::uint16_t, 256> of{};
    // MIDI text rules apply (not after a low lead byte); a zero is a blank.
    constexpr TitleBytes(bool midi_text, bool zero_is_space) {
        for (std::size_t i = 0; i < of.size(); ++i) {
            const auto byte = static_cast<unsigned char>(i);
            std::uint16_t placed = byte;
            // In a MIDI text a back quote or a byte E0 to FC that is not the
            // second half of a character is shown as a blank, and 0xFF (the
            // next event) ends the text.
            const bool blank =
                (midi_text && (byte == 0x60 || (byte >= 0xE0 && byte <= 0xFC))) || byte == 0x00;
            const bool ends = (midi_text && byte == 0xFF) || (byte == 0x00 && !zero_is_space) ||
                              (byte >= 0x01 && byte <= 0x1F);
            if (ends) {
                placed = end_of_text;
            } else if (blank) {
                placed = ' ';
            } else if (is_low_lead_byte(byte)) {
                placed |= lead_mark;
            }
            of[i] = placed;
        }
    }
};

constexpr TitleBytes plain_zero_ends(false, false);
constexpr TitleBytes plain_zero_blank(false, true);
constexpr TitleBytes midi_zero_ends(true, false);
constexpr TitleBytes midi_zero_blank(true, true);

// Columns 1 to 40 from `start` on. Positions past head_buffer count as zero
// bytes, which the rules above turn into blanks or the end of the text:
// blanks either way.
void fill_columns(const SongKindRow& row, const HeadBuffer& head_buffer, std::size_t start,
                  SongTitle& song_title) {
    const TitleBytes& after_lead = row.zero_is_space ? plain_zero_blank : plain_zero_ends;
    const TitleBytes& fresh = !row.midi_text      ? after_lead
                              : row.zero_is_space ? midi_zero_blank
                                                  : midi_zero_ends;
    const std::size_t in_buffer =
        start >= head_buffer_size ? 0 : std::min(song_title_width, head_buffer_size - start);
    std::size_t column = 0;
    if (&fresh == &after_lead) {
        // Without the MIDI text rules a byte is placed alike after a low lead
        // byte, so the loop need not tell.
        for (; column < in_buffer; ++column) {
            const std::uint16_t placed = fresh.of[head_buffer[start + column]];
            if (placed == end_of_text) {
                break;
            }
            song_title[column] = static_cast<char>(placed & 0xFF);
        }
    } else {
        const TitleBytes* rules = &fresh;
        for (; column < in_buffer; ++column) {
            const std::uint16_t placed = rules->of[head_buffer[start + column]];
            if (placed == end_of_text) {
                break;
            }
            rules = (placed & lead_mark) != 0 ? &after_lead : &fresh;
            song_title[column] = static_cast<char>(placed & 0xFF);
        }
    }
    // Blanks from the end of the text on, none of them half a character.
    std::fill(song_title.begin() + static_cast<std::ptrdiff_t>(column),
              song_title.begin() + song_title_width, ' ');
    // An odd run of columns placed in 0x81 to 0x9F ending in column 40 leaves
    // half a character there. Counted back from there once, not kept up at
    // every column: only a full title has a column 40.
    if (column == song_title_width) {
        std::size_t lead_run = 0;
        while (lead_run < song_title_width && is_low_lead_byte(static_cast<unsigned char>(
                                                  song_title[song_title_width - 1 - lead_run]))) {
            ++lead_run;
        }
        if (lead_run % 2 == 1) {
            song_title[song_title_width - 1] = ' ';
        }
    }
    song_title[song_title_width] = '\0';
}

bool signature_is(const int (&signature)[signature_length], std::string_view expected) {
    for (std::size_t i = 0; i < signature_length; ++i) {
        if (signature[i] != static_cast<unsigned char>(expected[i])) {
            return false;
        }
    }
    return true;
}

// The recognition looks at the first letter of the extension only.
bool letter_is_tried(const SongKindRow& row, char kind_letter) {
    for (const std::string_view extension : row.extensions) {
        if (!extension.empty() && extension[0] == kind_letter) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool make_fixed_title(const SongKindRow& row, const HeadBuffer& head_buffer,
                      const NameText& /*name_text*/, SongTitle& song_title) {
    fill_columns(row, head_buffer, row.title_start, song_title);
    return true;
}

bool make_event_title(const SongKindRow& row, const HeadBuffer& head_buffer,
                      const NameText& name_text, SongTitle& song_title) {
    // A meta event holding text: 0xFF, a type 0x00 to 0x0F, a length (not
    // used), then the text.
    for (std::size_t i = 1; i < midi_event_search_end; ++i) {
        if (head_buffer[i - 1] == 0xFF && head_buffer[i] <= 0x0F) {
            fill_columns(row, head_buffer, i + 2, song_title);
            return true;
        }
    }
    make_name_title(name_text, song_title);
    return true;
}

bool make_marked_title(const SongKindRow& row, const HeadBuffer& head_buffer,
                       const NameText& /*name_text*/, SongTitle& song_title) {
    // Without the mark in the bytes read, the title stays blank.
    const auto found = std::find(head_buffer.begin(), head_buffer.end(), row.title_mark);
    if (found == head_buffer.end()) {
        make_blank_title(song_title);
    } else {
        const auto position = static_cast<std::size_t>(found - head_buffer.begin());
        fill_columns(row, head_buffer, position + row.mark_skip, song_title);
    }
    return true;
}

bool make_archive_title(const SongKindRow& /*row*/, const HeadBuffer& head_buffer,
                        const NameText& name_text, SongTitle& song_title) {
    // The third byte of an LZH header is the "-" of its method "-lh5-"; the
    // first character of the archive's name is accepted as well.
    unsigned char method = head_buffer[2];
    if (method >= 'a' && method <= 'z') {
        method = static_cast<unsigned char>(method - 'a' + 'A');
    }
    if (method != '-' && method != static_cast<unsigned char>(name_text[0])) {
        return false;
    }
    host::copy_text(song_title, lzh_title);
    host::pad_text(song_title, ' ', song_title_width);
    return true;
}

bool make_song_title(TitleKind kind, const HeadBuffer& head_buffer, const NameText& name_text,
                     SongTitle& song_title) {
    song_title.fill('\0');
    const SongKindRow* row = find_song_kind(kind);
    if (row == nullptr || !row->make_title(*row, head_buffer, name_text, song_title)) {
        return false;
    }
    const bool blank = std::all_of(song_title.begin(), song_title.begin() + song_title_width,
                                   [](char c) { return c == ' '; });
    if (blank) {
        make_name_title(name_text, song_title);
    }
    return true;
}

bool build_title(IndexBuilderState& state, host::DosFiles& files, IndexObserver& observer,
                 TitleKind kind, std::size_t entry) {
    const DirTableEntry& table_entry = state.dir_table[entry];
    if (!make_song_title(kind, state.head_buffer, table_entry.name_text, state.song_title)) {
        return false;
    }
    write_index_record(state, files, table_entry);
    raise(state.record_number);
    observer.recorded(state, entry);
    if (state.record_number > max_index_records) {
        state.stop_indexing = 1;
    }
    return true;
}

namespace {

// The padded base name and the dot of a name text, its first nine bytes, by
// which a song and its companions are told.
struct BaseName {
    std::uint64_t front = 0;
    char dot = '\0';
    bool operator==(const BaseName&) const = default;
};

BaseName base_name_of(const NameText& name_text) {
    BaseName base;
    std::memcpy(&base.front, name_text.data(), sizeof base.front);
    base.dot = name_text[8];
    return base;
}

// The slot of a base name: the one that holds its first entry, or the free
// one where that goes.
std::size_t base_slot(const IndexBuilderState& state, const NameText& name_text) {
    const BaseName base = base_name_of(name_text);
    // The top bits of the product, which every byte of the name moves.
    const std::uint64_t hash =
        (base.front + static_cast<unsigned char>(base.dot)) * 0x9E3779B97F4A7C15u;
    constexpr int slot_bits = std::countr_zero(base_slot_count);
    constexpr std::size_t mask = base_slot_count - 1;
    std::size_t slot = static_cast<std::size_t>(hash >> (64 - slot_bits));
    for (std::int16_t held = state.base_slots[slot]; held != 0; held = state.base_slots[slot]) {
        const auto entry = static_cast<std::size_t>(held - 1);
        if (base_name_of(state.dir_table[entry].name_text) == base) {
            break;
        }
        slot = (slot + 1) & mask;
    }
    return slot;
}

constexpr std::uint8_t mag_extension = 1;
constexpr std::uint8_t wrd_extension = 2;
constexpr std::uint8_t doc_extension = 4;
constexpr std::uint8_t txt_extension = 8;

constexpr std::uint32_t extension_key(const char* extension) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(extension[0])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(extension[1])) << 8 |
           static_cast<unsigned char>(extension[2]);
}

// The extension as one number compared with four, as every stored entry
// passes through here.
std::uint8_t companion_extension(const NameText& name_text) {
    switch (extension_key(name_text.data() + 9)) {
        case extension_key("MAG"):
            return mag_extension;
        case extension_key("WRD"):
            return wrd_extension;
        case extension_key("DOC"):
            return doc_extension;
        case extension_key("TXT"):
            return txt_extension;
        default:
            return 0;
    }
}

std::int16_t companion_flags(std::uint8_t extensions) {
    int flags = 0;
    if ((extensions & mag_extension) != 0) {
        flags += companion_mag;
    }
    if ((extensions & wrd_extension) != 0) {
        flags += companion_wrd;
    }
    // A TXT file counts only where there is no DOC file.
    if ((extensions & doc_extension) != 0) {
        flags += companion_doc;
    } else if ((extensions & txt_extension) != 0) {
        flags += companion_txt;
    }
    return static_cast<std::int16_t>(flags);
}

}  // namespace

void group_by_base_name(IndexBuilderState& state) {
    const auto stored =
        std::min<std::size_t>(static_cast<std::size_t>(state.entry_count), dir_table_capacity);
    state.stored_count = static_cast<std::int16_t>(stored);
    state.base_slots.fill(0);
    state.base_extensions.fill(0);
    // Both name texts are padded alike, so a companion is an entry whose first
    // nine characters equal the song's. One pass takes each entry to its base
    // name's slot and notes its extension there, a second gives each entry the
    // flags of its slot: no ordering of the names, no search per song.
    std::array<std::uint16_t, dir_table_capacity> slot_of_entry;
    for (std::size_t entry = 0; entry < stored; ++entry) {
        const NameText& name_text = state.dir_table[entry].name_text;
        const std::size_t slot = base_slot(state, name_text);
        if (state.base_slots[slot] == 0) {
            state.base_slots[slot] = static_cast<std::int16_t>(entry + 1);
        }
        state.base_extensions[slot] |= companion_extension(name_text);
        slot_of_entry[entry] = static_cast<std::uint16_t>(slot);
    }
    for (std::size_t entry = 0; entry < stored; ++entry) {
        state.entry_companions[entry] =
            companion_flags(state.base_extensions[slot_of_entry[entry]]);
    }
}

std::int16_t companion_flags_of(const IndexBuilderState& state, const NameText& name_text) {
    const std::size_t slot = base_slot(state, name_text);
    return state.base_slots[slot] == 0 ? 0 : companion_flags(state.base_extensions[slot]);
}

int index_song_file(IndexBuilderState& state, host::DosFiles& files, IndexObserver& observer,
                    std::size_t entry) {
    state.companion_flags = 0;
    const NameText& name_text = state.dir_table[entry].name_text;
    // The blanks that pad the base name are no part of a DOS name, so the
    // name text opens the entry's own file.
    const int handle = files.open(name_text.data(), host::OpenMode::Text);
    if (handle < 0) {
        observer.not_opened(state, entry);
        return 1;
    }

    const SongKindRow* archive = song_kind_of(name_text, 1);
    if (archive != nullptr && archive->archive) {
        state.companion_flags = companion_lzh;
        read_head(state, files, handle);
        files.close(handle);
        if (!build_title(state, files, observer, archive->kind, entry)) {
            raise(state.unrecognised_count);
            observer.unrecognised(state, entry);
        }
        return 0;
    }

    state.companion_flags = state.entry_companions[entry];

    // The signature and the head after it, in one read: a byte the file no
    // longer delivers is no byte of a signature, and a zero of the head.
    std::array<unsigned char, signature_length + head_buffer_size> start;
    const std::size_t delivered = read_up_to(files, handle, start.data(), start.size());
    files.close(handle);
    // Only what the file did not deliver is cleared: nearly every song fills it.
    if (delivered < start.size()) {
        std::memset(start.data() + delivered, 0, start.size() - delivered);
    }
    int signature[signature_length];
    for (std::size_t i = 0; i < signature_length; ++i) {
        signature[i] = i < delivered ? start[i] : end_of_data;
    }
    const char kind_letter = name_text[9];
    // A MID or MM2 file that starts with a zero byte is taken as MIDI data
    // without a header, its title searched from the next byte on.
    for (const SongKindRow& row : song_kind_rows()) {
        if (row.headerless_letter != '\0' && kind_letter == row.headerless_letter &&
            signature[0] == 0x00) {
            std::memcpy(state.head_buffer.data(), start.data() + 1, head_buffer_size);
            (void)build_title(state, files, observer, row.kind, entry);
            return 0;
        }
    }
    std::memcpy(state.head_buffer.data(), start.data() + signature_length, head_buffer_size);

    for (const SongKindRow& row : song_kind_rows()) {
        if (!row.signature.empty() && letter_is_tried(row, kind_letter) &&
            signature_is(signature, row.signature)) {
            (void)build_title(state, files, observer, row.kind, entry);
            return 0;
        }
    }
    raise(state.unrecognised_count);
    observer.unrecognised(state, entry);
    return 0;
}

int index_all_songs(IndexBuilderState& state, host::DosFiles& files, host::Console& console) {
    ScreenObserver screen(console);
    return index_all_songs(state, files, screen);
}

int index_all_songs(IndexBuilderState& state, host::DosFiles& files, IndexObserver& observer) {
    group_by_base_name(state);
    const auto stored = static_cast<std::size_t>(state.stored_count);
    for (std::size_t entry = 0; entry < stored; ++entry) {
        const NameText& name_text = state.dir_table[entry].name_text;
        if (song_kind_of(name_text, state.lzh_search) != nullptr) {
            index_song_file(state, files, observer, entry);
        }
        if (state.stop_indexing == 1) {
            observer.stopped(state, entry + 1);
            break;
        }
    }
    return 0;
}

}  // namespace index_builder
