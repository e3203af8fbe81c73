// The console on a POSIX host: standard output and error, the controlling
// terminal, keys from standard input, and the endings on a signal.
#ifndef KZR_HOST_POSIX_CONSOLE_H
#define KZR_HOST_POSIX_CONSOLE_H

#include <memory>

#include "host/console.h"

namespace host {

class PosixConsole final : public Console {
public:
    // Installs the endings for SIGINT, SIGTERM, SIGHUP and SIGQUIT: the cursor
    // shown on `cursor_channel`, the terminal mode restored, a temporary index
    // removed, and status 128 + the signal's number.
    explicit PosixConsole(CursorChannel cursor_channel);
    ~PosixConsole() override;
    PosixConsole(const PosixConsole&) = delete;
    PosixConsole& operator=(const PosixConsole&) = delete;

    void write(std::string_view bytes) override;
    void write_error(std::string_view bytes) override;
    void write_direct(std::string_view bytes) override;
    int read_key() override;
    void flush() override;
    [[nodiscard]] bool output_lost() const override;
    [[nodiscard]] bool key_wait_holds_screen() const override;

    // The end of a run: sends what is buffered and, on a rendered terminal,
    // leaves the cursor at the start of the line below the lowest row written.
    void finish();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace host

#endif  // KZR_HOST_POSIX_CONSOLE_H
