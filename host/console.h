// The text console both programs draw on.
//
// The programs write the byte stream of a PC-98 console: Shift-JIS text and
// its escape sequences. The layer sends it out unchanged, or renders it for a
// UTF-8 terminal; the programs never know which. Abstract so that tests can
// capture the output and script the keys.
#ifndef KZR_HOST_CONSOLE_H
#define KZR_HOST_CONSOLE_H

#include <cstdint>
#include <string_view>

namespace host {

// Where a program shows its cursor again, and so where an ending on a signal
// or a Ctrl+C writes the cursor-on sequence.
enum class CursorChannel : std::uint8_t {
    Direct,  // straight to the console (the index builder)
    Output,  // standard output (the viewer)
};

class Console {
public:
    virtual ~Console() = default;

    // Standard output in text mode: every LF goes out as CR LF. Buffered until
    // flush(), a key wait, a direct write or an error write.
    virtual void write(std::string_view bytes) = 0;
    // Standard error in text mode, after what standard output holds.
    virtual void write_error(std::string_view bytes) = 0;
    // Straight to the console (not through standard output), after what
    // standard output holds, so that the order on the screen is kept.
    virtual void write_direct(std::string_view bytes) = 0;
    // One key without echo, after flushing standard output: 0 to 255, or -1
    // when there is none (end of input, a read error).
    [[nodiscard]] virtual int read_key() = 0;
    // Sends what standard output holds.
    virtual void flush() = 0;
    // Whether a key wait holds a screen for someone to read: not when
    // standard output goes into a pipe or a file while standard input is a
    // terminal, whose keys then belong to whoever shows the output (a pager).
    [[nodiscard]] virtual bool key_wait_holds_screen() const { return true; }
    // Whether a write of standard output has failed (a full disk, a reader
    // gone), so that what the run wrote did not all arrive.
    [[nodiscard]] virtual bool output_lost() const { return false; }
};

}  // namespace host

#endif  // KZR_HOST_CONSOLE_H
