// PERUSA: shows what one song file holds. PERUSA SONG.RCP
#include <string>

#include "host/code_page.h"
#include "host/posix_console.h"
#include "host/posix_dos_files.h"
#include "viewer/run_console.h"
#include "viewer/state.h"

int main(int argc, char** argv) {
    host::PosixDosFiles files;
    host::PosixConsole console(host::CursorChannel::Output);

    // DOS names are Shift-JIS. The conversion leaves a plain ASCII name as it
    // is, without loading its tables; a name with no Shift-JIS form is one
    // that cannot be opened.
    const char* song_argument = argc > 1 ? argv[1] : nullptr;
    std::string dos_argument;
    if (argc == 2) {
        song_argument =
            host::host_to_dos_text(argv[1], dos_argument) ? dos_argument.c_str() : nullptr;
    }

    viewer::ViewerState state;
    const int status = viewer::run_viewer(state, argc, song_argument, files, console);
    console.finish();
    return status;
}
