// PERUSA: shows what one song file holds. PERUSA SONG.RCP
#include <algorithm>
#include <string>
#include <string_view>

#include "host/code_page.h"
#include "host/posix_console.h"
#include "host/posix_dos_files.h"
#include "viewer/run_console.h"
#include "viewer/state.h"

namespace {

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char byte) { return static_cast<unsigned char>(byte) < 0x80; });
}

}  // namespace

int main(int argc, char** argv) {
    host::PosixDosFiles files;
    host::PosixConsole console(host::CursorChannel::Output);

    // DOS names are Shift-JIS. A plain ASCII name is already one, and the
    // conversion tables are only loaded for a name that needs them; a name
    // with no Shift-JIS form is one that cannot be opened.
    const char* song_argument = argc > 1 ? argv[1] : nullptr;
    std::string dos_argument;
    if (argc == 2 && !is_ascii(argv[1])) {
        song_argument =
            host::host_to_dos_text(argv[1], dos_argument) ? dos_argument.c_str() : nullptr;
    }

    viewer::ViewerState state;
    const int status = viewer::run_viewer(state, argc, song_argument, files, console);
    console.finish();
    return status;
}
