#include "viewer/report.h"

#include <array>
#include <string_view>

#include "host/dos/fixed_text.h"
#include "viewer/run_console.h"
#include "viewer/song_kinds.h"
#include "viewer/texts.h"

namespace viewer {

namespace {

constexpr std::string_view line_end = "\r\n";

using ReportLine = std::array<char, report_line_size>;

void put_line(host::Console& console, const ReportLine& report_line) {
    put_text(console, host::text_view(report_line));
    console.write(line_end);
}

const char* source_label(NoteSource note_source) {
    switch (note_source) {
        case NoteSource::Doc:
            return " DOC";
        case NoteSource::Hed:
            return " HED";
        case NoteSource::Txt:
            return " TXT";
        case NoteSource::None:
        case NoteSource::NoSeparator:
            break;
    }
    return "DATA";
}

// The kind's extensions, one after the other: "RCP/R36"; empty without a row.
std::array<char, max_kind_extensions*(extension_length + 1)> kind_name(const SongKindRow* row) {
    std::array<char, max_kind_extensions*(extension_length + 1)> name{};
    if (row == nullptr) {
        return name;
    }
    for (const char* extension : row->extensions) {
        if (extension != nullptr) {
            host::append_text(name, name[0] == '\0' ? "" : "/");
            host::append_text(name, extension);
        }
    }
    return name;
}

bool has_event_texts(const SongKindRow* row) {
    return row != nullptr && row->event_scan != nullptr;
}

// For a kind of event texts (MIDI) the longest text wins, but by two strict
// comparisons only: FF 01 beats FF 03, else FF 03 beats FF 06, and a tie
// passes on to the later text.
std::string_view fallback_title(const ViewerState& state, const SongKindRow* row) {
    if (!has_event_texts(row)) {
        return host::text_view(state.data_title);
    }
    const std::string_view text_01 = host::text_view(state.meta_text_01);
    const std::string_view text_03 = host::text_view(state.meta_text_03);
    const std::string_view text_06 = host::text_view(state.meta_text_06);
    if (text_01.size() > text_03.size()) {
        return text_01;
    }
    if (text_03.size() > text_06.size()) {
        return text_03;
    }
    return text_06;
}

}  // namespace

void show_report(ViewerState& state, host::Console& console) {
    const SongKindRow* row = find_song_kind(state.song_kind);
    ReportLine report_line{};
    const char* label = source_label(state.note_source);
    if (state.note_source != NoteSource::Doc && state.note_source != NoteSource::Hed &&
        state.note_source != NoteSource::Txt) {
        host::copy_text(state.note_title, fallback_title(state, row));
    }
    host::format_text(report_line, title_line_format, label, state.note_title.data());
    put_line(console, report_line);
    host::format_text(report_line, file_name_line_format, state.file_name_text.data());
    put_line(console, report_line);
    host::format_text(report_line, path_line_format, state.path_text.data());
    put_line(console, report_line);
    host::format_text(report_line, size_line_format, static_cast<long>(state.file_size));
    put_line(console, report_line);
    host::format_text(report_line, date_line_format, state.file_date_text.data());
    put_line(console, report_line);

    put_text(console, file_type_label);
    put_text(console, host::text_view(kind_name(row)));
    put_text(console, file_type_mark);
    put_text(console, host::text_view(state.kind_remark));
    console.write(line_end);

    if (has_event_texts(row)) {
        host::format_text(report_line, event_01_line_format, state.meta_text_01.data());
        put_line(console, report_line);
        host::format_text(report_line, event_03_line_format, state.meta_text_03.data());
        put_line(console, report_line);
        host::format_text(report_line, event_06_line_format, state.meta_text_06.data());
        put_line(console, report_line);
    } else {
        host::format_text(report_line, data_title_line_format, state.data_title.data());
        put_line(console, report_line);
    }

    if (row != nullptr && row->memo_width > 0) {
        show_memo_box(state, console);
    }
}

void show_memo_box(ViewerState& state, host::Console& console) {
    const SongKindRow* row = find_song_kind(state.song_kind);
    if (row == nullptr || row->memo_width == 0) {
        return;
    }
    const std::size_t memo_width = row->memo_width;
    put_text(console, row->memo_top);
    console.write(line_end);
    put_text(console, "|");

    std::array<char, memo_size>& memo = state.memo_text;
    const std::size_t memo_length = host::text_length(memo);
    std::size_t memo_column = 0;
    // One pass more than the memo's bytes: the terminating zero takes a
    // column too, so a memo one byte short of whole lines still closes its
    // last line.
    for (std::size_t p = 0; p <= memo_length; ++p) {
        ++memo_column;
        const char byte = p < memo.size() ? memo[p] : '\0';
        if (memo_column == memo_width && (static_cast<unsigned char>(byte) & 0xF0) == 0x80) {
            put_text(console, " ");
            if (p + 1 < memo.size()) {
                memo[p + 1] = ' ';
            }
        } else {
            put_text(console, std::string_view(&byte, 1));
        }
        if (memo_column == memo_width) {
            memo_column = 0;
            put_text(console, "|");
            console.write(line_end);
            put_text(console, "|");
        }
    }
    // The CR takes the cursor back over the lone "|" of the last line, or
    // over a line the memo ended inside, and the border is written over it.
    std::array<char, memo_size> bottom{};
    host::copy_text(bottom, "\r+");
    host::pad_text(bottom, '-', memo_width + 2);
    host::append_text(bottom, "+");
    put_text(console, host::text_view(bottom));
    console.write(line_end);
}

}  // namespace viewer
