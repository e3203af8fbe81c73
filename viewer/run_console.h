// The PERUSA run, and the three console operations every step draws with.
//
// A run: cursor off, the argument check, the banner, detection, gathering,
// the report, one key, cursor on. Every failure ends the run at once with
// the cursor shown again and status 255; only run_viewer decides that.
#ifndef KZR_VIEWER_RUN_CONSOLE_H
#define KZR_VIEWER_RUN_CONSOLE_H

#include <cstdint>
#include <string_view>

#include "host/console.h"
#include "host/dos_files.h"
#include "viewer/state.h"

namespace viewer {

inline constexpr int success_status = 0;
inline constexpr int failure_status = 255;

// Writes the text up to its first zero byte, unchanged: a "%" in a title or
// a memo is only a byte.
void put_text(host::Console& console, std::string_view text);
// "\033[row;columnH". The console takes a 0 as a 1.
void move_cursor(host::Console& console, std::int16_t row, std::int16_t column);
// "\033[attributem": one PC-98 attribute (37 white, 46 cyan background, ...).
void set_colour(host::Console& console, std::int16_t attribute);

// 0 when the run may go on; -1, after a message and a beep, when there is no
// argument or more than one. The count includes the program name.
[[nodiscard]] int check_arguments(host::Console& console, int argument_count);
// Clears the screen and draws the 80-column banner line.
void show_banner(host::Console& console);

// One whole run. `song_argument` is the first argument in DOS form (code
// page 932), or nullptr when there is none or it has no DOS form; such a name
// cannot be opened. Returns the exit status: 0 or 255.
[[nodiscard]] int run_viewer(ViewerState& state, int argument_count, const char* song_argument,
                             host::DosFiles& files, host::Console& console);

}  // namespace viewer

#endif  // KZR_VIEWER_RUN_CONSOLE_H
