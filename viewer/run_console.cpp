#include "viewer/run_console.h"

#include <array>

#include "host/dos/fixed_text.h"
#include "viewer/detection.h"
#include "viewer/extraction.h"
#include "viewer/report.h"
#include "viewer/texts.h"

namespace viewer {

namespace {

// PC-98 console: hide and show the cursor.
constexpr std::string_view cursor_off = "\033[>5h";
constexpr std::string_view cursor_on = "\033[>5l";
constexpr std::string_view bell = "\a";
// Text mode turns the LF into CR LF, so the console gets CR CR LF: on the
// screen an ordinary line break.
constexpr std::string_view line_end = "\r\n";

constexpr std::int16_t white_background = 47;
constexpr std::int16_t cyan_background = 46;
constexpr std::int16_t normal_attribute = 37;

// Fills the last 8 of the banner's 80 columns, after the family and the
// program name.
constexpr const char* version_text = "1.00    ";

int end_with_failure(host::Console& console) {
    console.write(cursor_on);
    return failure_status;
}

}  // namespace

void put_text(host::Console& console, std::string_view text) {
    console.write(text.substr(0, text.find('\0')));
}

void move_cursor(host::Console& console, std::int16_t row, std::int16_t column) {
    std::array<char, 16> sequence{};
    const std::size_t length = host::format_text(sequence, "\033[%d;%dH", row, column);
    console.write(std::string_view(sequence.data(), length));
}

void set_colour(host::Console& console, std::int16_t attribute) {
    std::array<char, 16> sequence{};
    const std::size_t length = host::format_text(sequence, "\033[%dm", attribute);
    console.write(std::string_view(sequence.data(), length));
}

int check_arguments(host::Console& console, int argument_count) {
    if (argument_count > 2) {
        put_text(console, "Can't search file! or Over count option!");
        console.write(bell);
        return -1;
    }
    if (argument_count == 1) {
        put_text(console, "Understand file name!");
        console.write(bell);
        return -1;
    }
    return 0;
}

void show_banner(host::Console& console) {
    console.write("\033[2J");
    move_cursor(console, 0, 0);
    set_colour(console, white_background);
    put_text(console, family_text);
    move_cursor(console, 0, 21);
    set_colour(console, cyan_background);
    put_text(console, program_text);
    put_text(console, version_text);
    set_colour(console, normal_attribute);
    console.write(line_end);
}

int run_viewer(ViewerState& state, int argument_count, const char* song_argument,
               host::DosFiles& files, host::Console& console) {
    console.write(cursor_off);
    if (check_arguments(console, argument_count) != 0) {
        return end_with_failure(console);
    }
    show_banner(console);
    if (detect_song_kind(state, song_argument, files, console) == SongKind::Unrecognised) {
        return end_with_failure(console);
    }
    if (gather_song_info(state, files, console) != 0) {
        return end_with_failure(console);
    }
    const SongReport report = make_song_report(state);
    show_report(state, report, console);
    // Any key ends the report, and so does the end of input: with nothing
    // left to read, waiting on would never end. A report that goes into a
    // pager or a file while the keys come from the terminal holds no screen:
    // the keys are the pager's, and the run ends at once.
    if (console.key_wait_holds_screen()) {
        static_cast<void>(console.read_key());
    }
    files.close_all();
    console.write(cursor_on);
    return success_status;
}

}  // namespace viewer
