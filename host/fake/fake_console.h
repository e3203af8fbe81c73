// A console for unit tests: captured output, scripted keys.
#ifndef KZR_HOST_FAKE_CONSOLE_H
#define KZR_HOST_FAKE_CONSOLE_H

#include <deque>
#include <string>

#include "host/console.h"

namespace host {

class FakeConsole final : public Console {
public:
    std::string output;        // standard output as it leaves the program (LF as CR LF)
    std::string error_output;  // standard error, likewise
    std::string direct;        // what was written straight to the console
    std::string screen;        // standard output and direct writes in the order they were made
    std::deque<int> keys;      // the keys to serve; when none is left, read_key() gives -1
    int keys_read = 0;         // read_key() calls, with or without a key
    int flushes = 0;           // flush() calls and the flushes of a key wait
    bool holds_screen = true;  // what key_wait_holds_screen() answers

    void write(std::string_view bytes) override;
    void write_error(std::string_view bytes) override;
    void write_direct(std::string_view bytes) override;
    int read_key() override;
    void flush() override { ++flushes; }
    bool key_wait_holds_screen() const override { return holds_screen; }
};

}  // namespace host

#endif  // KZR_HOST_FAKE_CONSOLE_H
