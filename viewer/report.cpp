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

// Places memo_text in lines of memo_width bytes, putting the blanks the box
// puts in into `memo` itself.
void lay_out_memo_box(std::array<char, memo_size>& memo, std::size_t memo_width,
                      SongReport& report) {
    report.memo_width = memo_width;
    report.memo_line_count = 1;
    const std::size_t memo_length = host::text_length(memo);
    std::size_t memo_column = 0;
    std::size_t filled = 0;
    // One pass more than the memo's bytes: the terminating zero takes a
    // column too, so a memo one byte short of whole lines still closes its
    // last line.
    for (std::size_t p = 0; p <= memo_length; ++p) {
        ++memo_column;
        MemoLine& line = report.memo_lines[report.memo_line_count - 1];
        const char byte = p < memo.size() ? memo[p] : '\0';
        if (memo_column == memo_width && (static_cast<unsigned char>(byte) & 0xF0) == 0x80) {
            line.text[filled++] = ' ';
            if (p + 1 < memo.size()) {
                memo[p + 1] = ' ';
            }
        } else if (byte != '\0') {
            line.text[filled++] = byte;
        }
        if (memo_column == memo_width) {
            memo_column = 0;
            filled = 0;
            line.closed = true;
            ++report.memo_line_count;
        }
    }
}

void show_memo_lines(const SongReport& report, const char* memo_top, host::Console& console) {
    put_text(console, memo_top);
    console.write(line_end);
    put_text(console, "|");
    for (std::size_t i = 0; i < report.memo_line_count; ++i) {
        const MemoLine& line = report.memo_lines[i];
        put_text(console, host::text_view(line.text));
        if (line.closed) {
            put_text(console, "|");
            console.write(line_end);
            put_text(console, "|");
        }
    }
    // The CR takes the cursor back over the lone "|" of the last line, or
    // over a line the memo ended inside, and the border is written over it.
    std::array<char, memo_size> bottom{};
    host::copy_text(bottom, "\r+");
    host::pad_text(bottom, '-', report.memo_width + 2);
    host::append_text(bottom, "+");
    put_text(console, host::text_view(bottom));
    console.write(line_end);
}

}  // namespace

SongReport make_song_report(const ViewerState& state) {
    const SongKindRow* row = find_song_kind(state.song_kind);
    SongReport report;
    report.source_label = source_label(state.note_source);
    if (state.note_source == NoteSource::Doc || state.note_source == NoteSource::Hed ||
        state.note_source == NoteSource::Txt) {
        report.title = state.note_title;
    } else {
        host::copy_text(report.title, fallback_title(state, row));
    }
    report.kind_name = kind_name(row);
    report.event_texts = has_event_texts(row);
    if (row != nullptr && row->memo_width > 0) {
        std::array<char, memo_size> memo = state.memo_text;
        lay_out_memo_box(memo, row->memo_width, report);
    }
    return report;
}

void show_report(ViewerState& state, host::Console& console) {
    const SongReport report = make_song_report(state);
    state.note_title = report.title;
    if (report.memo_width != 0) {
        SongReport placed;
        lay_out_memo_box(state.memo_text, report.memo_width, placed);
    }
    show_report(state, report, console);
}

void show_report(const ViewerState& state, const SongReport& report, host::Console& console) {
    ReportLine report_line{};
    host::format_text(report_line, title_line_format, report.source_label, report.title.data());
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
    put_text(console, host::text_view(report.kind_name));
    put_text(console, file_type_mark);
    put_text(console, host::text_view(state.kind_remark));
    console.write(line_end);

    if (report.event_texts) {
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

    if (report.memo_width != 0) {
        show_memo_lines(report, find_song_kind(state.song_kind)->memo_top, console);
    }
}

void show_memo_box(ViewerState& state, host::Console& console) {
    const SongKindRow* row = find_song_kind(state.song_kind);
    if (row == nullptr || row->memo_width == 0) {
        return;
    }
    SongReport report;
    lay_out_memo_box(state.memo_text, row->memo_width, report);
    show_memo_lines(report, row->memo_top, console);
}

}  // namespace viewer
