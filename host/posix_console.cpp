#include "host/posix_console.h"

#include <fcntl.h>
#include <langinfo.h>
#include <strings.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <clocale>
#include <string>
#include <string_view>

#include "host/posix_endings.h"
#include "host/terminal_renderer.h"
#include "host/text_mode.h"

namespace host {
namespace {

// Standard output goes out in pieces at least this large even between flushes,
// so a long run of writes never holds more than this.
constexpr std::size_t flush_threshold = std::size_t{64} * 1024;
// One read takes every byte a key sends at once (an arrow key's sequence).
constexpr std::size_t key_bytes = 32;

// Whether the user's locale speaks UTF-8. Asked only when a terminal is there
// to render for, since loading the locale costs time a plain run need not pay.
bool utf8_locale() {
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr &&
           (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
}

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
    bool render_output = false;
    TerminalRenderer output_renderer;
    bool stdin_terminal = false;
    int tty_fd = -1;
    bool tty_tried = false;
    bool render_direct = false;
    TerminalRenderer direct_renderer;

    explicit Impl(CursorChannel channel) : cursor_channel(channel) {}

    // A write that fails has nowhere left to be reported: the bytes are dropped.
    void send_output() {
        write_all(STDOUT_FILENO, output);
        output.clear();
    }

    // The controlling terminal, opened on first use; -1 when there is none.
    int tty() {
        if (!tty_tried) {
            tty_tried = true;
            tty_fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
            render_direct = tty_fd >= 0 && utf8_locale();
            if (cursor_channel == CursorChannel::Direct) {
                set_ending_cursor(tty_fd, cursor_on(render_direct));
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
    impl_->render_output = isatty(STDOUT_FILENO) == 1 && utf8_locale();
    if (cursor_channel == CursorChannel::Output) {
        set_ending_cursor(STDOUT_FILENO, cursor_on(impl_->render_output));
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
    if (impl.render_output) {
        impl.scratch.clear();
        append_text_mode(impl.scratch, bytes);
        impl.output_renderer.render(impl.scratch, impl.output);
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
    if (!impl_->render_direct) {
        write_all(fd, bytes);
        return;
    }
    impl_->scratch.clear();
    impl_->direct_renderer.render(bytes, impl_->scratch);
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
    if (impl_->render_output) {
        impl_->output_renderer.finish(impl_->output);
    }
    flush();
}

}  // namespace host
