// PERUSA: shows what one song file holds. PERUSA SONG.RCP
#include <string>
#include <string_view>
#include <vector>

#include "host/dos/standard_options.h"
#include "host/system.h"
#include "host/terminal/code_page.h"
#include "viewer/run_console.h"
#include "viewer/state.h"

namespace {

// clang-format off
constexpr std::string_view usage =
    "Usage: PERUSA FILE\n"
    "Shows what one PC-98 song file holds: its title, file name, directory,\n"
    "size, date and kind, the texts inside it, and a Recomposer song's memo.\n"
    "Song kinds: RCP, R36, G18, G36, MID, STD, MFF, SNG, MM2, MM3, MCP, SSW.\n"
    "FILE is a DOS name (8.3, any case), with a directory part if needed.\n"
    "\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "\n"
    "Keys: any key ends the report; Ctrl-C ends it too, Ctrl-Z stops it until\n"
    "fg. Into a pipe or a file the report keeps its Shift-JIS bytes, and with\n"
    "the keys on the terminal it ends without waiting for one.\n";
// clang-format on

}  // namespace

int main(int argc, char** argv) {
    const host::ProgramAbout about{"PERUSA", "1.00", usage};
    if (const auto status = host::answer_standard_option(argc, argv, about)) {
        return *status;
    }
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
    return system.console().output_lost() ? viewer::failure_status : status;
}
