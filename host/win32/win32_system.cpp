#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "host/dos/host_dos_files.h"
#include "host/dos/relisting_console.h"
#include "host/system.h"
#include "host/win32/win32_console.h"
#include "host/win32/win32_text.h"

namespace host {

struct System::Impl {
    HostDosFiles files;
    Win32Console host_console;
    RelistingConsole console{host_console, files};

    explicit Impl(CursorChannel cursor_channel) : host_console(cursor_channel) {}
};

System::System(CursorChannel cursor_channel) : impl_(std::make_unique<Impl>(cursor_channel)) {}

System::~System() = default;

DosFiles& System::files() { return impl_->files; }

Console& System::console() { return impl_->console; }

// main()'s arguments are in the ANSI code page, which loses what it lacks:
// the command line is read again as the UTF-16 it is.
std::vector<std::string> System::arguments(int /*argc*/, char** /*argv*/) const {
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** const words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (words == nullptr) {
        return arguments;
    }
    std::string text;
    for (int i = 1; i < count; ++i) {
        // A lone surrogate becomes U+FFFD, a character no DOS name holds.
        if (!win32_utf8_of(words[i], text, false)) {
            text.clear();
        }
        arguments.push_back(text);
    }
    LocalFree(static_cast<void*>(words));
    return arguments;
}

void System::finish() { impl_->host_console.finish(); }

}  // namespace host
