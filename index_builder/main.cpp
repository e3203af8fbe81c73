// KZR_IDX: indexes the song files of the current directory into KZR_INDX.IDX.
#include <cstddef>
#include <span>

#include "host/posix_console.h"
#include "host/posix_dos_files.h"
#include "index_builder/run.h"

int main(int argc, char** argv) {
    host::PosixDosFiles files;
    host::PosixConsole console(host::CursorChannel::Direct);
    // The table of 2500 entries lives outside the stack.
    static index_builder::IndexBuilderState state;
    const std::span<const char* const> arguments(argv + 1,
                                                 argc > 0 ? static_cast<std::size_t>(argc - 1) : 0);
    const int status = index_builder::run_index_builder(state, files, console, arguments);
    console.finish();
    return status;
}
