#include "host/command_line.h"
#include "host/dos/relisting_console.h"
#include "host/posix/posix_console.h"
#include "host/posix/posix_dos_files.h"
#include "host/system.h"

namespace host {

struct System::Impl {
    PosixDosFiles files;
    PosixConsole host_console;
    RelistingConsole console{host_console, files};

    explicit Impl(CursorChannel cursor_channel) : host_console(cursor_channel) {}
};

System::System(CursorChannel cursor_channel) : impl_(std::make_unique<Impl>(cursor_channel)) {}

System::~System() = default;

DosFiles& System::files() { return impl_->files; }

Console& System::console() { return impl_->console; }

std::vector<std::string> System::arguments(int argc, char** argv) const {
    return command_line::arguments(argc, argv);
}

void System::finish() { impl_->host_console.finish(); }

}  // namespace host
