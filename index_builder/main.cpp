// KZR_IDX: indexes the song files of the current directory into KZR_INDX.IDX.
#include <string>
#include <string_view>
#include <vector>

#include "host/dos/standard_options.h"
#include "host/system.h"
#include "index_builder/run.h"

namespace {

// clang-format off
constexpr std::string_view usage =
    "Usage: KZR_IDX [/L]\n"
    "Indexes the PC-98 song files of the current directory (RCP, R36, MID, STD,\n"
    "SNG, MM2, and with /L also LZH archives) into KZR_INDX.IDX.\n"
    "\n"
    "  /L, -L     index LZH archives too\n"
    "  /?         show the option list on the screen\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "\n"
    "Keys: when an index exists, y or Y replaces it and any other key keeps it;\n"
    "at a notice any key goes on. Ctrl-C ends the run and keeps the old index;\n"
    "Ctrl-Z stops it until fg.\n"
    "\n"
    "Limits: the index holds at most 800 songs; the songs after the 800th are\n"
    "left out without a message. A directory of 2500 or more song and\n"
    "companion files is refused. Split a larger collection into subdirectories\n"
    "of at most 800 songs each and run KZR_IDX in each of them.\n";
// clang-format on

}  // namespace

int main(int argc, char** argv) {
    // The banner's version, without its mark of a trial version.
    const host::ProgramAbout about{"KZR_IDX", "0.02a", usage};
    if (const auto status = host::answer_standard_option(argc, argv, about)) {
        return *status;
    }
    host::System system(host::CursorChannel::Direct);
    // The table of 2500 entries lives outside the stack.
    static index_builder::IndexBuilderState state;
    const std::vector<std::string> arguments = system.arguments(argc, argv);
    std::vector<const char*> argument_texts;
    argument_texts.reserve(arguments.size());
    for (const std::string& argument : arguments) {
        argument_texts.push_back(argument.c_str());
    }
    const int status =
        index_builder::run_index_builder(state, system.files(), system.console(), argument_texts);
    system.finish();
    return status;
}
