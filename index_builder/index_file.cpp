#include "index_builder/index_file.h"

#include <cstring>
#include <string_view>

#include "host/dos/fixed_text.h"
#include "index_builder/texts.h"

namespace index_builder {

namespace {

constexpr int format_major = 1;
constexpr int format_minor = 4;

void write_index(const IndexBuilderState& state, host::DosFiles& files, std::string_view bytes) {
    // A failed write is remembered by the host and fails the close, which the
    // run reports; the writes after it are not worth checking one by one.
    files.write(state.index_file, bytes.data(), bytes.size());
}

}  // namespace

void read_current_directory(IndexBuilderState& state, host::DosFiles& files,
                            host::Console& console) {
    if (files.current_directory(state.current_dir_text) != 0) {
        console.write_error("_getcwd error: ");
        console.write_error(host::error_text(files.last_error()));
        console.write_error("\n");
    }
}

void write_index_header(IndexBuilderState& state, host::DosFiles& files, host::Console& console) {
    read_current_directory(state, files, console);
    write_header_lines(state, files);
}

void write_header_lines(const IndexBuilderState& state, host::DosFiles& files) {
    std::array<char, 16> version_line{};
    host::format_text(version_line, "#Ver %02d.%02d\n", format_major, format_minor);

    write_index(state, files, "#KZRIDX\n");
    write_index(state, files, host::text_view(version_line));
    write_index(state, files, index_title_line);
    write_index(state, files, "#");
    write_index(state, files, host::text_view(state.current_dir_text));
    write_index(state, files, "\n\n\n");
    write_index(state, files, index_notice_line);
    write_index(state, files, "@DATA\n");
}

void write_index_record(const IndexBuilderState& state, host::DosFiles& files,
                        const DirTableEntry& entry) {
    // The line is put together whole and written at once. The fields are
    // copied by their widths, not as texts, so that the line keeps its 75
    // characters whatever the title holds.
    std::array<char, record_width + 2> line{};
    // "%04d:" by hand: the numbers run from 1 to 800, and this is done for
    // every record.
    const int number = state.record_number;
    const std::array<char, record_number_width + 1> number_text{
        static_cast<char>('0' + number / 1000 % 10), static_cast<char>('0' + number / 100 % 10),
        static_cast<char>('0' + number / 10 % 10), static_cast<char>('0' + number % 10), ':'};
    const FlagsText flags = flags_text(state.companion_flags);

    std::size_t length = 0;
    const auto put = [&](const char* bytes, std::size_t count) {
        std::memcpy(line.data() + length, bytes, count);
        length += count;
    };
    put(number_text.data(), record_number_width + 1);
    put(entry.name_text.data(), name_text_size - 1);
    put(":", 1);
    put(state.song_title.data(), song_title_width);
    put(":", 1);
    put(entry.date_text.data(), date_text_size - 1);
    put(":", 1);
    put(flags.data(), flags_text_width);
    put(":N0A\n", 5);
    write_index(state, files, std::string_view(line.data(), length));
}

void write_placeholder_records(const IndexBuilderState& state, host::DosFiles& files) {
    write_index(state, files, no_songs_record);
    write_index(state, files, delete_hint_record);
}

void write_index_trailer(const IndexBuilderState& state, host::DosFiles& files) {
    write_index(state, files, "FFFF\n");
    write_index(state, files, "\x1A");
}

FlagsText flags_text(std::int16_t companion_flags) {
    FlagsText text{'-', '-', '-', '\0'};
    if (companion_flags == companion_lzh) {
        text[0] = 'L';
        return text;
    }
    std::size_t position = 0;
    if ((companion_flags & companion_mag) != 0) {
        text[position++] = 'M';
    }
    if ((companion_flags & companion_wrd) != 0) {
        text[position++] = 'W';
    }
    if ((companion_flags & companion_doc) != 0) {
        text[position++] = 'D';
    } else if ((companion_flags & companion_txt) != 0) {
        text[position++] = 'T';
    }
    return text;
}

}  // namespace index_builder
