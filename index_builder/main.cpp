// KZR_IDX: indexes the song files of the current directory into KZR_INDX.IDX.
#include <string>
#include <vector>

#include "host/system.h"
#include "index_builder/run.h"

int main(int argc, char** argv) {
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
