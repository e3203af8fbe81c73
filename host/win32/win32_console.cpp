#include "host/win32/win32_console.h"

#include <windows.h>

#include <string>
#include <string_view>

#include "host/dos/text_mode.h"
#include "host/terminal/terminal_renderer.h"
#include "host/win32/win32_endings.h"
#include "host/win32/win32_text.h"

namespace host {
namespace {

// Standard output goes out in pieces at least this large even between flushes,
// so a long run of writes never holds more than this.
constexpr std::size_t flush_threshold = std::size_t{64} * 1024;
// Older consoles refuse very long writes; the text goes in pieces of this many
// UTF-16 units.
constexpr std::size_t console_chunk = 8192;
constexpr std::size_t file_chunk = std::size_t{1} << 20;

constexpr std::string_view cursor_on_rendered = "\033[?25h";
constexpr std::string_view cursor_on_plain = "\033[>5l";

bool usable(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

bool console_mode(HANDLE handle, DWORD& mode) {
    return usable(handle) && GetConsoleMode(handle, &mode) != FALSE;
}

// A write that fails has nowhere left to be reported: the bytes are dropped.
void write_file(HANDLE handle, std::string_view bytes) {
    while (usable(handle) && !bytes.empty()) {
        const std::size_t size = bytes.size() < file_chunk ? bytes.size() : file_chunk;
        DWORD written = 0;
        if (WriteFile(handle, bytes.data(), static_cast<DWORD>(size), &written, nullptr) == FALSE ||
            written == 0) {
            return;
        }
        bytes.remove_prefix(written);
    }
}

// Rendered text (UTF-8) to a console as UTF-16, whatever its code page.
void write_console(HANDLE handle, std::string_view utf8) {
    std::wstring wide;
    if (!usable(handle) || !win32_wide_of(utf8, wide, false)) {
        return;
    }
    std::wstring_view rest(wide);
    while (!rest.empty()) {
        std::size_t size = rest.size() < console_chunk ? rest.size() : console_chunk;
        // A surrogate pair is never cut in two.
        if (size < rest.size() && IS_HIGH_SURROGATE(rest[size - 1])) {
            --size;
        }
        DWORD written = 0;
        if (WriteConsoleW(handle, rest.data(), static_cast<DWORD>(size), &written, nullptr) ==
                FALSE ||
            written == 0) {
            return;
        }
        rest.remove_prefix(written);
    }
}

// A console screen whose output mode the run changed, and the mode it had.
struct ConsoleScreen {
    HANDLE handle = INVALID_HANDLE_VALUE;
    DWORD saved_mode = 0;
    bool changed = false;

    // Turns on what the rendered stream needs: the VT sequences understood,
    // and a line filled to the last column wrapped only by the next
    // character, as on a VT terminal, so that the CR LF after a full
    // 80-column line gives no blank line.
    void take(HANDLE screen, DWORD mode) {
        handle = screen;
        saved_mode = mode;
        const DWORD wanted = mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING |
                             DISABLE_NEWLINE_AUTO_RETURN;
        changed = wanted != mode && SetConsoleMode(screen, wanted) != FALSE;
    }

    void restore() {
        if (changed) {
            SetConsoleMode(handle, saved_mode);
            changed = false;
        }
    }
};

// A key from the console: the first byte of its code page 932 form, 0 for a
// key that types no character (an arrow, a function key), or -1 for none.
int key_byte(wchar_t character) {
    if (character == L'\0') {
        return 0;
    }
    if (character < 0x80) {
        return static_cast<int>(character);
    }
    char bytes[2] = {};
    BOOL used_default = FALSE;
    const int length = WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, &character, 1, bytes,
                                           sizeof bytes, nullptr, &used_default);
    if (length <= 0 || used_default != FALSE) {
        return '?';
    }
    return static_cast<unsigned char>(bytes[0]);
}

bool modifier_only(WORD virtual_key) {
    switch (virtual_key) {
        case VK_SHIFT:
        case VK_CONTROL:
        case VK_MENU:
        case VK_CAPITAL:
        case VK_LSHIFT:
        case VK_RSHIFT:
        case VK_LCONTROL:
        case VK_RCONTROL:
        case VK_LMENU:
        case VK_RMENU:
            return true;
        default:
            return false;
    }
}

}  // namespace

struct Win32Console::Impl {
    CursorChannel cursor_channel;
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    std::string output;  // standard output not yet sent: rendered UTF-8, or the bytes
    std::string scratch;
    bool render_output = false;
    ConsoleScreen output_screen;
    TerminalRenderer output_renderer;
    bool render_error = false;
    TerminalRenderer error_renderer;
    bool stdin_console = false;
    // The console window, for what goes straight to it; opened on first use.
    HANDLE direct = INVALID_HANDLE_VALUE;
    bool direct_tried = false;
    ConsoleScreen direct_screen;
    TerminalRenderer direct_renderer;
    // Keys typed ahead by holding one down: the same key again.
    int repeated_key = -1;
    WORD repeats_left = 0;
    // The input mode a key wait changed, for an ending that cuts into it.
    DWORD input_saved_mode = 0;
    bool input_changed = false;
    bool finished = false;

    explicit Impl(CursorChannel channel) : cursor_channel(channel) {}

    // Under the ending lock.
    void send_output() {
        if (render_output) {
            write_console(out, output);
        } else {
            write_file(out, output);
        }
        output.clear();
    }

    HANDLE direct_console() {
        if (!direct_tried) {
            direct_tried = true;
            direct =
                CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
            DWORD mode = 0;
            if (console_mode(direct, mode)) {
                direct_screen.take(direct, mode);
            } else if (usable(direct)) {
                CloseHandle(direct);
                direct = INVALID_HANDLE_VALUE;
            }
        }
        return direct;
    }

    void restore_modes() {
        if (input_changed) {
            SetConsoleMode(in, input_saved_mode);
            input_changed = false;
        }
        output_screen.restore();
        direct_screen.restore();
    }

    // The console's part of an ending (Ctrl+C and the like), under the lock:
    // the main thread is between two writes, so the renderers are whole.
    static void end(void* context) {
        Impl& impl = *static_cast<Impl*>(context);
        if (impl.finished) {
            return;  // the run has ended and put everything right
        }
        if (impl.render_output) {
            impl.output_renderer.finish(impl.output);
        }
        impl.send_output();
        if (impl.cursor_channel == CursorChannel::Output) {
            if (impl.render_output) {
                write_console(impl.out, cursor_on_rendered);
            } else {
                write_file(impl.out, cursor_on_plain);
            }
        } else if (usable(impl.direct)) {
            write_console(impl.direct, cursor_on_rendered);
        }
        impl.restore_modes();
    }
};

Win32Console::Win32Console(CursorChannel cursor_channel)
    : impl_(std::make_unique<Impl>(cursor_channel)) {
    Impl& impl = *impl_;
    DWORD mode = 0;
    impl.stdin_console = console_mode(impl.in, mode);
    if (console_mode(impl.out, mode)) {
        impl.render_output = true;
        impl.output_screen.take(impl.out, mode);
    }
    impl.render_error = console_mode(impl.err, mode);
    install_endings(&Impl::end, impl_.get());
}

Win32Console::~Win32Console() {
    flush();
    remove_endings();
    const EndingLock lock;
    impl_->restore_modes();
    if (usable(impl_->direct)) {
        CloseHandle(impl_->direct);
        impl_->direct = INVALID_HANDLE_VALUE;
    }
}

void Win32Console::write(std::string_view bytes) {
    const EndingLock lock;
    Impl& impl = *impl_;
    if (impl.render_output) {
        impl.scratch.clear();
        append_text_mode(impl.scratch, bytes);
        impl.output_renderer.render(impl.scratch, impl.output);
    } else {
        append_text_mode(impl.output, bytes);
    }
    if (impl.output.size() >= flush_threshold) {
        impl.send_output();
    }
}

void Win32Console::write_error(std::string_view bytes) {
    flush();
    const EndingLock lock;
    Impl& impl = *impl_;
    std::string text;
    append_text_mode(text, bytes);
    if (impl.render_error) {
        impl.scratch.clear();
        impl.error_renderer.render(text, impl.scratch);
        write_console(impl.err, impl.scratch);
    } else {
        write_file(impl.err, text);
    }
}

void Win32Console::write_direct(std::string_view bytes) {
    flush();
    const EndingLock lock;
    Impl& impl = *impl_;
    const HANDLE console = impl.direct_console();
    if (!usable(console)) {
        return;  // no console window: nobody to show the bytes to
    }
    impl.scratch.clear();
    impl.direct_renderer.render(bytes, impl.scratch);
    write_console(console, impl.scratch);
}

int Win32Console::read_key() {
    flush();
    Impl& impl = *impl_;
    if (impl.repeats_left > 0) {
        --impl.repeats_left;
        return impl.repeated_key;
    }
    if (!impl.stdin_console) {
        unsigned char byte = 0;
        DWORD count = 0;
        if (!usable(impl.in) || ReadFile(impl.in, &byte, 1, &count, nullptr) == FALSE ||
            count != 1) {
            return -1;
        }
        return byte;
    }
    DWORD saved = 0;
    if (GetConsoleMode(impl.in, &saved) == FALSE) {
        return -1;
    }
    {
        const EndingLock lock;
        impl.input_saved_mode = saved;
        // No echo and no line editing; processed input stays, so that Ctrl+C
        // still ends the run through its ending.
        impl.input_changed = SetConsoleMode(impl.in, ENABLE_PROCESSED_INPUT) != FALSE;
    }
    int key = -1;
    for (;;) {
        INPUT_RECORD record{};
        DWORD count = 0;
        if (ReadConsoleInputW(impl.in, &record, 1, &count) == FALSE || count != 1) {
            break;
        }
        if (record.EventType != KEY_EVENT) {
            continue;
        }
        const KEY_EVENT_RECORD& event = record.Event.KeyEvent;
        if (event.bKeyDown == FALSE || modifier_only(event.wVirtualKeyCode)) {
            continue;
        }
        key = key_byte(event.uChar.UnicodeChar);
        if (event.wRepeatCount > 1) {
            impl.repeated_key = key;
            impl.repeats_left = static_cast<WORD>(event.wRepeatCount - 1);
        }
        break;
    }
    const EndingLock lock;
    if (impl.input_changed) {
        SetConsoleMode(impl.in, saved);
        impl.input_changed = false;
    }
    return key;
}

void Win32Console::flush() {
    const EndingLock lock;
    if (!impl_->output.empty()) {
        impl_->send_output();
    }
}

bool Win32Console::key_wait_holds_screen() const {
    return impl_->render_output || !impl_->stdin_console;
}

void Win32Console::finish() {
    const EndingLock lock;
    Impl& impl = *impl_;
    if (impl.finished) {
        return;
    }
    impl.finished = true;
    if (impl.render_output) {
        impl.output_renderer.finish(impl.output);
    }
    impl.send_output();
    impl.restore_modes();
}

}  // namespace host
