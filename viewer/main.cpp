// PERUSA: shows what one song file holds. PERUSA SONG.RCP
#include <string>
#include <vector>

#include "host/code_page.h"
#include "host/system.h"
#include "viewer/run_console.h"
#include "viewer/state.h"

int main(int argc, char** argv) {
    host::System system(host::CursorChannel::Output);
    const std::vector<std::string> arguments = system.arguments(argc, argv);

    // DOS names are Shift-JIS. The conversion leaves a plain ASCII name as it
    // is, without loading its tables; a name with no Shift-JIS form is one
    // that cannot be opened.
    const char* song_argument = nullptr;
    std::string dos_argument;
    if (arguments.size() == 1) {
        song_argument =
            host::host_to_dos_text(arguments[0], dos_argument) ? dos_argument.c_str() : nullptr;
    } else if (!arguments.empty()) {
        song_argument = arguments[0].c_str();
    }

    // The count includes the program's name, which an empty argv lacks.
    const int argument_count = argc > 0 ? static_cast<int>(arguments.size()) + 1 : 0;
    viewer::ViewerState state;
    const int status =
        viewer::run_viewer(state, argument_count, song_argument, system.files(), system.console());
    system.finish();
    // The report is the viewer's only product: when it did not all arrive (a
    // full disk, a reader gone), the run has failed.
    return system.console().output_lost() ? 255 : status;
}
