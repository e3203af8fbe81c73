#include "index_builder/progress.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "index_builder/texts.h"

namespace index_builder {

namespace {

constexpr int bar_cells = 50;
constexpr int bar_column = 20;
constexpr std::size_t cell_length = 9;  // ESC [ 1 1 ; column column H o

// Every cell of the bar as the update draws it, made once: an update sends
// the cells up to the percentage, each with its cursor move.
constexpr std::array<char, bar_cells * cell_length> make_bar_cells() {
    std::array<char, bar_cells * cell_length> cells{};
    std::size_t length = 0;
    for (int cell = 0; cell < bar_cells; ++cell) {
        const int column = bar_column + cell;  // always two digits: 20 to 69
        for (const char c : std::string_view("\033[11;")) {
            cells[length++] = c;
        }
        cells[length++] = static_cast<char>('0' + column / 10);
        cells[length++] = static_cast<char>('0' + column % 10);
        cells[length++] = 'H';
        cells[length++] = 'o';
    }
    return cells;
}

constexpr std::array<char, bar_cells* cell_length> bar_cells_text = make_bar_cells();

}  // namespace

void draw_progress_frame(host::Console& console) {
    console.write("\033[10;20H");
    console.write(progress_scale_text);
    console.write("\033[11;10H");
    console.write(progress_label_text);
    console.write("..................................................");
    console.write("\033[12;10H");
    console.write(time_notice_text);
}

std::size_t format_percentage(float percentage, char (&text)[8]) {
    // printf's rounding, without its cost at every record: a float times 100
    // is exact in a double (24 + 7 bits), and nearbyint() rounds half to
    // even, as printf does. The value is 0 to 100, so "%04" never pads.
    const auto hundredths =
        static_cast<long>(std::nearbyint(static_cast<double>(percentage) * 100.0));
    const long whole = hundredths / 100;
    const long fraction = hundredths % 100;
    std::size_t length = 0;
    if (whole >= 100) {
        text[length++] = static_cast<char>('0' + whole / 100);
    }
    if (whole >= 10) {
        text[length++] = static_cast<char>('0' + whole / 10 % 10);
    }
    text[length++] = static_cast<char>('0' + whole % 10);
    text[length++] = '.';
    text[length++] = static_cast<char>('0' + fraction / 10);
    text[length++] = static_cast<char>('0' + fraction % 10);
    text[length] = '\0';
    return length;
}

void update_progress(const IndexBuilderState& state, host::Console& console) {
    const int sum = state.record_number + state.unrecognised_count;
    float percentage = static_cast<float>(sum) / static_cast<float>(state.song_total) * 100.0f;
    if (percentage >= 100.0f) {
        percentage = 100.0f;
    }

    // The whole update goes out in one write: at most 800 of them in a run,
    // each with up to 50 cells, must not cost a system call per cell. Made
    // in place, by fixed pieces: nothing is cleared or measured first.
    constexpr std::string_view cursor = "\033[12;70H";
    constexpr std::string_view percent_sign = percent_sign_text;
    char number[8];
    const std::size_t number_length = format_percentage(percentage, number);
    std::array<char, cursor.size() + sizeof number + percent_sign.size() + 1 +
                         bar_cells * cell_length + 1>
        update;
    std::size_t length = 0;
    const auto put = [&update, &length](const char* bytes, std::size_t count) {
        std::memcpy(update.data() + length, bytes, count);
        length += count;
    };
    put(cursor.data(), cursor.size());
    put(number, number_length);
    put(percent_sign.data(), percent_sign.size());
    update[length++] = '\n';
    const int cells = static_cast<int>(percentage) / 2;
    put(bar_cells_text.data(),
        static_cast<std::size_t>(cells < bar_cells ? cells : bar_cells) * cell_length);
    update[length++] = '\n';
    console.write(std::string_view(update.data(), length));
    console.flush();
}

}  // namespace index_builder
