// Whatever memo_text holds, the memo box keeps its shape: the kind's top
// border of memo_width + 2 bytes (30 for RCP, 32 for G36), every full line
// "|", memo_width bytes and "|", the last line open, and the bottom border a
// CR and memo_width + 2 bytes. The column
// of the terminating zero byte counts but shows nothing, so the line it
// completes holds one byte less. Each byte shown is the memo's own or a
// blank, and nothing outside memo_text changes.
//
// Input: the first byte is the kind's value (1 RCP, 2 G36; a kind without a
// memo box is passed over), so that a new kind changes no stored input; the
// rest fills
// memo_text from its start, the bytes past it staying zero. An input of 500
// bytes or more leaves memo_text without a zero byte of its own.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "host/dos/fixed_text.h"
#include "host/fake/fake_console.h"
#include "tests/fuzz/fuzz_check.h"
#include "viewer/report.h"
#include "viewer/song_kinds.h"
#include "viewer/state.h"

namespace {

using viewer::SongKind;
using viewer::ViewerState;

// The console turns every LF into CR LF; taking the CR in front of each LF
// away gives back the bytes the report wrote.
std::string written_bytes(std::string_view output) {
    std::string bytes;
    for (std::size_t i = 0; i < output.size(); ++i) {
        if (output[i] == '\r' && i + 1 < output.size() && output[i + 1] == '\n') {
            continue;
        }
        bytes.push_back(output[i]);
    }
    return bytes;
}

// Takes `expected` from the front of `rest`.
void expect(std::string_view& rest, std::string_view expected) {
    FUZZ_CHECK(rest.substr(0, expected.size()) == expected);
    rest.remove_prefix(expected.size());
}

// Takes `count` memo bytes from the front of `rest`: each one the byte that
// stood in the memo at its place, or a blank.
void expect_memo_bytes(std::string_view& rest, const std::array<char, viewer::memo_size>& memo,
                       std::size_t position, std::size_t count) {
    FUZZ_CHECK(rest.size() >= count);
    for (std::size_t k = 0; k < count; ++k) {
        const char shown = rest[k];
        FUZZ_CHECK(shown == ' ' || (position + k < memo.size() && shown == memo[position + k]));
    }
    rest.remove_prefix(count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const auto kind = static_cast<SongKind>(data[0]);
    const viewer::SongKindRow* row = viewer::find_song_kind(kind);
    if (row == nullptr || row->memo_width == 0) {
        return 0;
    }
    ++data;
    --size;

    ViewerState state;
    state.song_kind = kind;
    std::memcpy(state.memo_text.data(), data, std::min(size, state.memo_text.size()));
    const ViewerState before = state;
    // Every pass takes a column, the one over the terminating zero byte too.
    const std::size_t memo_length = host::text_length(state.memo_text);
    const std::size_t passes = memo_length + 1;
    const std::size_t memo_width = row->memo_width;

    host::FakeConsole console;
    viewer::show_memo_box(state, console);

    // Nothing outside memo_text is written, and inside it only blanks.
    FUZZ_CHECK(state.song_kind == before.song_kind);
    FUZZ_CHECK(state.file_name_text == before.file_name_text);
    FUZZ_CHECK(state.path_text == before.path_text);
    FUZZ_CHECK(state.file_buffer == before.file_buffer);
    FUZZ_CHECK(state.kind_remark == before.kind_remark);
    FUZZ_CHECK(state.data_title == before.data_title);
    FUZZ_CHECK(state.meta_text_01 == before.meta_text_01);
    FUZZ_CHECK(state.meta_text_03 == before.meta_text_03);
    FUZZ_CHECK(state.meta_text_06 == before.meta_text_06);
    FUZZ_CHECK(state.file_size == before.file_size);
    FUZZ_CHECK(state.file_date_text == before.file_date_text);
    FUZZ_CHECK(state.note_source == before.note_source);
    FUZZ_CHECK(state.note_title == before.note_title);
    for (std::size_t i = 0; i < viewer::memo_size; ++i) {
        FUZZ_CHECK(state.memo_text[i] == before.memo_text[i] || state.memo_text[i] == ' ');
    }
    // The last pass shows a byte only where a blank took the zero byte's
    // place (a double-byte character cut at the border just before it).
    const bool last_pass_shows =
        memo_length < viewer::memo_size && state.memo_text[memo_length] != '\0';

    const std::string bytes = written_bytes(console.output);
    std::string_view rest = bytes;
    // Half-width katakana (ﾚｺﾝﾎﾟｰｻﾞ) take a column a byte.
    const std::string_view top = row->memo_top;
    FUZZ_CHECK(top.size() == memo_width + 2 && top.front() == '+' && top.back() == '+');
    expect(rest, top);
    expect(rest, "\r\n|");
    const std::size_t full_lines = passes / memo_width;
    for (std::size_t line = 0; line < full_lines; ++line) {
        const std::size_t first = line * memo_width;
        const bool holds_last_pass = first + memo_width == passes;
        const std::size_t shown = holds_last_pass && !last_pass_shows ? memo_width - 1 : memo_width;
        expect_memo_bytes(rest, before.memo_text, first, shown);
        expect(rest, "|\r\n|");
    }
    // The open last line: its bytes, without a right border.
    const std::size_t open_columns = passes % memo_width;
    if (open_columns > 0) {
        const std::size_t first = full_lines * memo_width;
        const std::size_t shown = last_pass_shows ? open_columns : open_columns - 1;
        expect_memo_bytes(rest, before.memo_text, first, shown);
    }
    expect(rest, "\r+");
    expect(rest, std::string(memo_width, '-'));
    expect(rest, "+\r\n");
    FUZZ_CHECK(rest.empty());
    return 0;
}
