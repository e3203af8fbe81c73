#include "host/posix_endings.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace host {
namespace {

constexpr std::array<int, 3> ending_signals = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t temporary_slots = 4;

// Everything below is read by the handler. Each piece is switched off while
// it is being changed, so that a signal in between sees either the old state
// or none, never half of one.
struct CursorState {
    volatile std::sig_atomic_t ready = 0;
    int fd = -1;
    std::array<char, 32> bytes{};
    std::size_t length = 0;
};

struct TerminalState {
    volatile std::sig_atomic_t ready = 0;
    int fd = -1;
    termios mode{};
};

struct TemporaryState {
    volatile std::sig_atomic_t ready = 0;
    std::array<char, PATH_MAX> path{};
};

CursorState cursor_state;
TerminalState terminal_state;
std::array<TemporaryState, temporary_slots> temporary_states;
bool installed = false;
std::array<struct sigaction, ending_signals.size()> previous_actions{};
struct sigaction previous_pipe_action {};

void fence() { std::atomic_signal_fence(std::memory_order_seq_cst); }

extern "C" void end_on_signal(int signal_number) {
    if (terminal_state.ready != 0) {
        tcsetattr(terminal_state.fd, TCSANOW, &terminal_state.mode);
    }
    if (cursor_state.ready != 0 && cursor_state.fd >= 0) {
        write_all(cursor_state.fd,
                  std::string_view(cursor_state.bytes.data(), cursor_state.length));
    }
    for (const TemporaryState& temporary : temporary_states) {
        if (temporary.ready != 0) {
            unlink(temporary.path.data());
        }
    }
    _exit(128 + signal_number);
}

}  // namespace

void install_endings() {
    if (installed) {
        return;
    }
    installed = true;
    struct sigaction action {};
    action.sa_handler = end_on_signal;
    sigemptyset(&action.sa_mask);
    // One ending at a time: a second signal waits until the first has exited.
    for (const int signal_number : ending_signals) {
        sigaddset(&action.sa_mask, signal_number);
    }
    for (std::size_t i = 0; i < ending_signals.size(); ++i) {
        sigaction(ending_signals[i], nullptr, &previous_actions[i]);
        if (previous_actions[i].sa_handler == SIG_IGN) {
            continue;
        }
        sigaction(ending_signals[i], &action, nullptr);
    }
    // A reader of standard output that goes away (a pager quit early) must
    // not end the run half-way, with the cursor hidden and a temporary index
    // left behind: what has nowhere to go is dropped, and the run goes on.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &previous_pipe_action);
}

void remove_endings() {
    if (!installed) {
        return;
    }
    installed = false;
    for (std::size_t i = 0; i < ending_signals.size(); ++i) {
        sigaction(ending_signals[i], &previous_actions[i], nullptr);
    }
    sigaction(SIGPIPE, &previous_pipe_action, nullptr);
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

void keep_standard_streams_open() {
    // Both the console and the file services ask; once is enough.
    static bool kept = false;
    if (kept) {
        return;
    }
    kept = true;
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        const int null_fd = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        // open() gives the lowest free descriptor, which is this one.
        if (null_fd >= 0 && null_fd != fd) {
            ::close(null_fd);
        }
    }
}

void set_ending_cursor(int fd, std::string_view bytes) {
    cursor_state.ready = 0;
    fence();
    cursor_state.fd = fd;
    cursor_state.length = bytes.size() < cursor_state.bytes.size() ? bytes.size() : 0;
    if (cursor_state.length > 0) {
        std::memcpy(cursor_state.bytes.data(), bytes.data(), cursor_state.length);
    }
    fence();
    cursor_state.ready = fd >= 0 && cursor_state.length > 0 ? 1 : 0;
}

void set_ending_terminal(int fd, const termios& mode) {
    terminal_state.ready = 0;
    fence();
    terminal_state.fd = fd;
    terminal_state.mode = mode;
    fence();
    terminal_state.ready = 1;
}

void clear_ending_terminal() {
    terminal_state.ready = 0;
    fence();
}

int add_ending_temporary(std::string_view path) {
    if (path.size() >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return -1;
    }
    for (std::size_t slot = 0; slot < temporary_states.size(); ++slot) {
        TemporaryState& temporary = temporary_states[slot];
        if (temporary.ready != 0) {
            continue;
        }
        std::memcpy(temporary.path.data(), path.data(), path.size());
        temporary.path[path.size()] = '\0';
        fence();
        temporary.ready = 1;
        return static_cast<int>(slot);
    }
    errno = ENFILE;
    return -1;
}

void remove_ending_temporary(int slot) {
    if (slot < 0 || static_cast<std::size_t>(slot) >= temporary_states.size()) {
        return;
    }
    temporary_states[static_cast<std::size_t>(slot)].ready = 0;
    fence();
}

}  // namespace host
