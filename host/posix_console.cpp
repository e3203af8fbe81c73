#include "host/posix_console.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include "host/posix_endings.h"
#include "host/posix_terminal_charset.h"
#include "host/terminal_renderer.h"
#include "host/text_mode.h"

namespace host {
namespace {

// Standard output goes out in pieces at least this large even between flushes,
// so a long run of writes never holds more than this.
constexpr std::size_t flush_threshold = std::size_t{64} * 1024;
// One read takes every byte a key sends at once (an arrow key's sequence).
constexpr std::size_t key_bytes = 32;

std::string_view cursor_on(bool rendered) { return rendered ? "\033[?25h" : "\033[>5l"; }

ssize_t read_retrying(int fd, unsigned char* data, std::size_t size) {
    for (;;) {
        const ssize_t count = ::read(fd, data, size);
        if (count >= 0 || errno != EINTR) {
            return count;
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
                set_ending_cursor(tty_fd, cursor_on(true));
            }
        }
        return tty_fd;
    }
};

PosixConsole::PosixConsole(CursorChannel cursor_channel)
    : impl_(std::make_unique<Impl>(cursor_channel)) {
    keep_standard_streams_open();
    termios mode{};
    impl_->stdin_terminal = isatty(STDIN_FILENO) == 1 && tcgetattr(STDIN_FILENO, &mode) == 0;
    if (isatty(STDOUT_FILENO) == 1) {
        impl_->output_renderer.emplace(impl_->terminal_charset());
    }
    if (cursor_channel == CursorChannel::Output) {
        set_ending_cursor(STDOUT_FILENO, cursor_on(impl_->output_renderer.has_value()));
    }
    install_endings();
}

PosixConsole::~PosixConsole() {
    flush();
    remove_endings();
    set_ending_cursor(-1, {});
    if (impl_->tty_fd >= 0) {
        ::close(impl_->tty_fd);
    }
}

void PosixConsole::write(std::string_view bytes) {
    Impl& impl = *impl_;
    if (impl.output_renderer) {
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
    impl_->scratch.clear();
    impl_->direct_renderer->render(bytes, impl_->scratch);
    write_all(fd, impl_->scratch);
}

int PosixConsole::read_key() {
    flush();
    std::array<unsigned char, key_bytes> bytes{};
    if (!impl_->stdin_terminal) {
        return read_retrying(STDIN_FILENO, bytes.data(), 1) == 1 ? bytes[0] : -1;
    }
    termios saved{};
    if (tcgetattr(STDIN_FILENO, &saved) != 0) {
        return read_retrying(STDIN_FILENO, bytes.data(), 1) == 1 ? bytes[0] : -1;
    }
    termios key_mode = saved;
    // ISIG stays: Ctrl-C still ends the run, through its ending.
    key_mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    key_mode.c_cc[VMIN] = 1;
    key_mode.c_cc[VTIME] = 0;
    set_ending_terminal(STDIN_FILENO, saved);
    tcsetattr(STDIN_FILENO, TCSANOW, &key_mode);
    const ssize_t count = read_retrying(STDIN_FILENO, bytes.data(), bytes.size());
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    clear_ending_terminal();
    return count > 0 ? bytes[0] : -1;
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
}

bool PosixConsole::output_lost() const { return impl_->output_lost; }

}  // namespace host
