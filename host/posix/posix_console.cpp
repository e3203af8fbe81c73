#include "host/posix/posix_console.h"

#include <fcntl.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cwchar>
#include <optional>
#include <string>
#include <string_view>

#include "host/dos/text_mode.h"
#include "host/posix/posix_endings.h"
#include "host/posix/posix_terminal_charset.h"
#include "host/terminal/shift_jis.h"
#include "host/terminal/terminal_renderer.h"

namespace host {
namespace {

// Standard output goes out in pieces at least this large even between flushes,
// so a long run of writes never holds more than this.
constexpr std::size_t flush_threshold = std::size_t{64} * 1024;
// The bytes of one key (an arrow key's sequence, a character of several
// bytes) follow each other this closely; an Esc with nothing after it within
// this time is a key of its own.
constexpr int key_gap_ms = 50;
// No key the terminal sends is longer; past this a sequence is cut.
constexpr int longest_key_sequence = 16;
constexpr int escape = 0x1B;

std::string_view cursor_on(bool rendered) { return rendered ? "\033[?25h" : "\033[>5l"; }
std::string_view cursor_off(bool rendered) { return rendered ? "\033[?25l" : "\033[>5h"; }

// Whether the last cursor sequence in `bytes` hides the cursor, shows it, or
// there is none.
enum class CursorChange : std::uint8_t { None, Hidden, Shown };
CursorChange cursor_change(std::string_view bytes) {
    const std::size_t found = bytes.rfind("\033[>5");
    if (found == std::string_view::npos || found + 4 >= bytes.size()) {
        return CursorChange::None;
    }
    switch (bytes[found + 4]) {
        case 'h':
            return CursorChange::Hidden;
        case 'l':
            return CursorChange::Shown;
        default:
            return CursorChange::None;
    }
}

// Standard input and output are the same terminal: the one a user types on
// and looks at. Only then is its mode the program's to change; with output
// into a pipe or a file the terminal may belong to a pager, and stays as it is.
bool same_terminal(bool input_terminal, bool output_terminal) {
    struct stat input {};
    struct stat output {};
    return input_terminal && output_terminal && fstat(STDIN_FILENO, &input) == 0 &&
           fstat(STDOUT_FILENO, &output) == 0 && S_ISCHR(input.st_mode) &&
           S_ISCHR(output.st_mode) && input.st_rdev == output.st_rdev;
}

// How many bytes a character of the terminal's encoding takes after its
// first one: on a UTF-8, EUC-JP or Shift-JIS terminal by its bytes, on any
// other by the locale (whose conversion the C library may have to load).
// The charset names every spelling of UTF-8 "UTF-8".
enum class KeyEncoding : std::uint8_t { Utf8, EucJp, ShiftJis, Locale };
KeyEncoding key_encoding(const TerminalCharset& charset) {
    if (charset.name() == "UTF-8") {
        return KeyEncoding::Utf8;
    }
    switch (table_charset(charset.name())) {
        case TableCharset::EucJp:
            return KeyEncoding::EucJp;
        case TableCharset::ShiftJis:
            return KeyEncoding::ShiftJis;
        case TableCharset::None:
            break;
    }
    return KeyEncoding::Locale;
}

// The bytes after the first of an EUC-JP or Shift-JIS character, and
// whether a byte can be one of them; 0 for a byte that starts no character.
int table_continuations(KeyEncoding encoding, int lead) {
    if (encoding == KeyEncoding::EucJp) {
        if (lead == 0x8F) {
            return 2;  // JIS X 0212
        }
        return lead == 0x8E || (lead >= 0xA1 && lead <= 0xFE) ? 1 : 0;
    }
    return is_lead_byte(static_cast<unsigned char>(lead)) ? 1 : 0;
}

bool table_continuation(KeyEncoding encoding, int byte) {
    if (encoding == KeyEncoding::EucJp) {
        return byte >= 0xA1 && byte <= 0xFE;
    }
    return is_trail_byte(static_cast<unsigned char>(byte));
}

int utf8_continuations(int lead) {
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 1;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 2;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 3;
    }
    return 0;
}

// One byte of standard input, or -1 at its end or on an error.
int read_byte() {
    unsigned char byte = 0;
    for (;;) {
        const ssize_t count = ::read(STDIN_FILENO, &byte, 1);
        if (count == 1) {
            return byte;
        }
        if (count == 0 || errno != EINTR) {
            return -1;
        }
    }
}

// Whether a byte comes within the gap between a key's bytes. select(), since
// some systems' poll() answers POLLNVAL for a terminal.
bool byte_follows() {
    for (;;) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(STDIN_FILENO, &readable);
        timeval gap{0, static_cast<suseconds_t>(key_gap_ms) * 1000};
        const int count = select(STDIN_FILENO + 1, &readable, nullptr, nullptr, &gap);
        if (count >= 0 || errno != EINTR) {
            return count == 1 && FD_ISSET(STDIN_FILENO, &readable);
        }
    }
}

}  // namespace

struct PosixConsole::Impl {
    CursorChannel cursor_channel;
    std::string output;  // standard output not yet sent, in its final form
    std::string scratch;
    bool output_lost = false;
    // Chosen by the locale the first time a terminal is rendered for, since
    // loading the locale costs time a plain run need not pay.
    std::unique_ptr<TerminalCharset> charset;
    std::optional<TerminalRenderer> output_renderer;  // when standard output is a terminal
    bool stdin_terminal = false;
    bool key_terminal = false;  // standard input and output are the same terminal
    KeyEncoding key_encoding = KeyEncoding::Utf8;
    int pending_key_byte = -1;  // read after a key, but the start of the next one
    int tty_fd = -1;
    bool tty_tried = false;
    std::optional<TerminalRenderer> direct_renderer;  // when there is a controlling terminal

    explicit Impl(CursorChannel channel) : cursor_channel(channel) {}

    const TerminalCharset& terminal_charset() {
        if (!charset) {
            charset = make_locale_charset();
        }
        return *charset;
    }

    // A write that fails has nowhere left to be reported: the bytes are
    // dropped, and the run learns that its output is incomplete.
    void send_output() {
        if (!write_all(STDOUT_FILENO, output)) {
            output_lost = true;
        }
        output.clear();
        if (output_renderer) {
            // What an ending or a stop writes now: the screen as sent so far.
            scratch.assign(TerminalRenderer::normal_attribute);
            output_renderer->fresh_line(scratch);
            set_ending_screen(STDOUT_FILENO, scratch);
        }
    }

    // The controlling terminal, opened on first use; -1 when there is none.
    int tty() {
        if (!tty_tried) {
            tty_tried = true;
            tty_fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
            if (tty_fd >= 0) {
                direct_renderer.emplace(terminal_charset());
            }
            if (cursor_channel == CursorChannel::Direct) {
                set_ending_cursor(tty_fd, cursor_on(true), cursor_off(true), true);
            }
        }
        return tty_fd;
    }

    void note_cursor(std::string_view bytes) {
        switch (cursor_change(bytes)) {
            case CursorChange::Hidden:
                set_cursor_hidden(true);
                break;
            case CursorChange::Shown:
                set_cursor_hidden(false);
                break;
            case CursorChange::None:
                break;
        }
    }

    int next_key_byte() {
        if (pending_key_byte >= 0) {
            const int byte = pending_key_byte;
            pending_key_byte = -1;
            return byte;
        }
        return read_byte();
    }

    // The next byte of the key, when it comes closely enough; -1 otherwise.
    int following_key_byte() {
        if (pending_key_byte >= 0) {
            return -1;  // it began a key of its own
        }
        return byte_follows() ? read_byte() : -1;
    }

    // The rest of an escape sequence: CSI or SS3 with its final byte, or ESC
    // with one character (a key with Alt).
    void read_escape_sequence() {
        const int second = following_key_byte();
        if (second < 0) {
            return;  // a lone Esc
        }
        if (second == '[' || second == 'O') {
            for (int length = 0; length < longest_key_sequence; ++length) {
                const int byte = following_key_byte();
                if (byte < 0) {
                    return;
                }
                if (byte < 0x20 || byte > 0x7E) {
                    pending_key_byte = byte;
                    return;
                }
                if (second == 'O' || byte >= 0x40) {
                    return;  // the final byte
                }
            }
            return;
        }
        if (second < 0x20 || second > 0x7E) {
            pending_key_byte = second;  // another Esc, or a key of its own
        }
    }

    void read_character_rest(int lead) {
        if (key_encoding == KeyEncoding::Utf8) {
            for (int left = utf8_continuations(lead); left > 0; --left) {
                const int byte = following_key_byte();
                if (byte < 0) {
                    return;
                }
                if ((byte & 0xC0) != 0x80) {
                    pending_key_byte = byte;
                    return;
                }
            }
            return;
        }
        if (key_encoding == KeyEncoding::EucJp || key_encoding == KeyEncoding::ShiftJis) {
            for (int left = table_continuations(key_encoding, lead); left > 0; --left) {
                const int byte = following_key_byte();
                if (byte < 0) {
                    return;
                }
                if (!table_continuation(key_encoding, byte)) {
                    pending_key_byte = byte;  // the next key, typed right after a stray byte
                    return;
                }
            }
            return;
        }
        std::mbstate_t state{};
        char byte = static_cast<char>(lead);
        std::size_t length = std::mbrlen(&byte, 1, &state);
        for (int count = 0; length == static_cast<std::size_t>(-2) && count < 8; ++count) {
            const int next = following_key_byte();
            if (next < 0) {
                return;
            }
            byte = static_cast<char>(next);
            length = std::mbrlen(&byte, 1, &state);
            if (length == static_cast<std::size_t>(-1)) {
                // No part of the character: the lead byte was a stray one, and
                // this byte is the next key, typed right after it.
                pending_key_byte = next;
                return;
            }
        }
    }

    // One key from a terminal: a byte, a character of the terminal's
    // encoding, or an escape sequence, whatever else was typed ahead staying
    // for the next key.
    int read_terminal_key() {
        const int first = next_key_byte();
        if (first == escape) {
            read_escape_sequence();
        } else if (first >= 0x80) {
            read_character_rest(first);
        }
        return first;
    }
};

PosixConsole::PosixConsole(CursorChannel cursor_channel)
    : impl_(std::make_unique<Impl>(cursor_channel)) {
    keep_standard_streams_open();
    Impl& impl = *impl_;
    termios mode{};
    impl.stdin_terminal = isatty(STDIN_FILENO) == 1 && tcgetattr(STDIN_FILENO, &mode) == 0;
    const bool output_terminal = isatty(STDOUT_FILENO) == 1;
    impl.key_terminal = same_terminal(impl.stdin_terminal, output_terminal);
    if (output_terminal) {
        impl.output_renderer.emplace(impl.terminal_charset());
    }
    if (impl.stdin_terminal) {
        impl.key_encoding = key_encoding(impl.terminal_charset());
    }
    if (cursor_channel == CursorChannel::Output) {
        set_ending_cursor(STDOUT_FILENO, cursor_on(output_terminal), cursor_off(output_terminal),
                          output_terminal);
    }
    if (output_terminal) {
        impl.send_output();  // an ending before any output still ends on a clean line
    }
    install_endings();
}

PosixConsole::~PosixConsole() {
    flush();
    remove_endings();
    set_ending_cursor(-1, {}, {}, false);
    set_ending_screen(-1, {});
    if (impl_->tty_fd >= 0) {
        ::close(impl_->tty_fd);
    }
}

void PosixConsole::write(std::string_view bytes) {
    Impl& impl = *impl_;
    if (impl.output_renderer) {
        if (impl.cursor_channel == CursorChannel::Output) {
            impl.note_cursor(bytes);
        }
        impl.scratch.clear();
        append_text_mode(impl.scratch, bytes);
        impl.output_renderer->render(impl.scratch, impl.output);
    } else {
        append_text_mode(impl.output, bytes);
    }
    if (impl_->output.size() >= flush_threshold) {
        impl_->send_output();
    }
}

void PosixConsole::write_error(std::string_view bytes) {
    flush();
    std::string text;
    append_text_mode(text, bytes);
    write_all(STDERR_FILENO, text);
}

void PosixConsole::write_direct(std::string_view bytes) {
    flush();
    const int fd = impl_->tty();
    if (fd < 0) {
        return;  // no controlling terminal: nobody to show the bytes to
    }
    if (impl_->cursor_channel == CursorChannel::Direct) {
        impl_->note_cursor(bytes);
    }
    impl_->scratch.clear();
    impl_->direct_renderer->render(bytes, impl_->scratch);
    write_all(fd, impl_->scratch);
}

int PosixConsole::read_key() {
    flush();
    Impl& impl = *impl_;
    if (!impl.stdin_terminal) {
        return read_byte();
    }
    termios found{};
    if (!impl.key_terminal || tcgetattr(STDIN_FILENO, &found) != 0) {
        return impl.read_terminal_key();  // the mode is not ours to change
    }
    termios key_mode = found;
    // ISIG stays: Ctrl-C still ends the run, through its ending, and Ctrl-Z
    // stops it.
    key_mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    key_mode.c_cc[VMIN] = 1;
    key_mode.c_cc[VTIME] = 0;
    begin_key_wait(STDIN_FILENO, found, key_mode);
    const int key = impl.read_terminal_key();
    end_key_wait();
    return key;
}

void PosixConsole::flush() {
    if (!impl_->output.empty()) {
        impl_->send_output();
    }
}

void PosixConsole::finish() {
    if (impl_->output_renderer) {
        impl_->output_renderer->finish(impl_->output);
    }
    flush();
    set_ending_screen(-1, {});  // the screen is left clean already
}

bool PosixConsole::output_lost() const { return impl_->output_lost; }

bool PosixConsole::key_wait_holds_screen() const {
    return impl_->output_renderer.has_value() || !impl_->stdin_terminal;
}

}  // namespace host
