// The console on a Win32 host: standard output and error, the console window
// itself, keys from standard input, and the endings on Ctrl+C.
#ifndef KZR_HOST_WIN32_CONSOLE_H
#define KZR_HOST_WIN32_CONSOLE_H

#include <memory>

#include "host/console.h"

namespace host {

class Win32Console final : public Console {
public:
    // Installs the endings for Ctrl+C, Ctrl+Break and the window's closing:
    // the cursor shown on `cursor_channel`, the console modes restored, a
    // temporary index removed, and status STATUS_CONTROL_C_EXIT.
    explicit Win32Console(CursorChannel cursor_channel);
    ~Win32Console() override;
    Win32Console(const Win32Console&) = delete;
    Win32Console& operator=(const Win32Console&) = delete;

    void write(std::string_view bytes) override;
    void write_error(std::string_view bytes) override;
    void write_direct(std::string_view bytes) override;
    int read_key() override;
    void flush() override;
    [[nodiscard]] bool key_wait_holds_screen() const override;

    // The end of a run: sends what is buffered, leaves the cursor at the start
    // of the line below the lowest row written, and restores the console's
    // modes.
    void finish();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace host

#endif  // KZR_HOST_WIN32_CONSOLE_H
