// A command-line program's host on Windows.
#include <windows.h>

#include <cerrno>

#include "host/command_line.h"
#include "host/file_system.h"
#include "host/win32/win32_arguments.h"
#include "host/win32/win32_endings.h"
#include "host/win32/win32_text.h"

namespace host::command_line {
namespace {

// A console takes a write as much as this at a time.
constexpr std::size_t console_piece = 8192;

HANDLE handle_of(Stream stream) {
    return GetStdHandle(stream == Stream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

bool is_console(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

void start() {
    fs::prepare_process();
    install_endings(nullptr, nullptr);
}

// main()'s arguments are in the ANSI code page, which loses what it lacks:
// the command line is read again as the UTF-16 it is.
std::vector<std::string> arguments(int /*argc*/, char** /*argv*/) {
    std::vector<std::string> words;
    std::string text;
    for (const std::wstring& word : command_line_arguments(GetCommandLineW())) {
        // A lone surrogate becomes U+FFFD, a character no DOS name holds.
        if (!win32_utf8_of(word, text, false)) {
            text.clear();
        }
        words.push_back(text);
    }
    return words;
}

bool is_terminal(Stream stream) { return is_console(handle_of(stream)); }

// A console is written in UTF-16 whatever its code page; files and pipes get
// UTF-8.
std::string in_text_charset(std::string_view utf8) { return std::string(utf8); }

// No errno value of Windows' own: a closed stream is EBADF, a failed write
// EIO.
int write(Stream stream, std::string_view bytes) {
    const HANDLE handle = handle_of(stream);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return EBADF;
    }
    if (is_console(handle)) {
        std::wstring wide;
        if (!win32_wide_of(bytes, wide, false)) {
            return EIO;
        }
        for (std::size_t done = 0; done < wide.size();) {
            const std::size_t piece =
                wide.size() - done < console_piece ? wide.size() - done : console_piece;
            DWORD written = 0;
            if (WriteConsoleW(handle, wide.data() + done, static_cast<DWORD>(piece), &written,
                              nullptr) == 0 ||
                written == 0) {
                return EIO;
            }
            done += written;
        }
        return 0;
    }
    for (std::size_t done = 0; done < bytes.size();) {
        const std::size_t piece =
            bytes.size() - done < console_piece ? bytes.size() - done : console_piece;
        DWORD written = 0;
        if (WriteFile(handle, bytes.data() + done, static_cast<DWORD>(piece), &written, nullptr) ==
                0 ||
            written == 0) {
            return EIO;
        }
        done += written;
    }
    return 0;
}

}  // namespace host::command_line
