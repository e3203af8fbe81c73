#include "host/posix/posix_endings.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>

namespace host {
namespace {

constexpr std::array<int, 4> ending_signals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr std::array<int, 2> job_signals = {SIGTSTP, SIGCONT};
// One per file being replaced at the same time: a run of KZR_IDX replaces
// one, one of kazura one per worker.
constexpr std::size_t temporary_slots = 128;
// DEC's save and restore of the cursor, its position and attribute with it.
constexpr std::string_view save_cursor = "\0337";
constexpr std::string_view restore_cursor = "\0338";

// Everything below is read by the handlers. Each piece is switched off while
// it is being changed, so that a signal in between sees either the old state
// or none, never half of one.
struct Bytes {
    std::array<char, 48> data{};
    std::size_t length = 0;

    void assign(std::string_view bytes) {
        length = bytes.size() <= data.size() ? bytes.size() : 0;
        if (length > 0) {
            std::memcpy(data.data(), bytes.data(), length);
        }
    }
    [[nodiscard]] std::string_view view() const { return {data.data(), length}; }
};

struct CursorState {
    volatile std::sig_atomic_t ready = 0;
    volatile std::sig_atomic_t hidden = 0;
    int fd = -1;
    bool terminal = false;
    Bytes on;
    Bytes off;
};

struct ScreenState {
    volatile std::sig_atomic_t ready = 0;
    int fd = -1;
    Bytes bytes;
};

struct KeyWaitState {
    volatile std::sig_atomic_t ready = 0;
    // The mode is the wait's, not the one found: what an ending or a stop
    // puts back. Set before the change and cleared after the restore, so
    // that an ending in between restores once too often, never too few times.
    volatile std::sig_atomic_t taken = 0;
    int fd = -1;
    termios found{};
    termios key_mode{};
};

// A slot is taken by the thread that turns `used` from 0 to 1, and shown to
// the handlers by `ready` once its path is in place; the atomics are
// lock-free, so a handler may read them.
struct TemporaryState {
    std::atomic<int> used{0};
    std::atomic<int> ready{0};
    // Changed only while `ready` is 0; a path may be longer than PATH_MAX.
    std::unique_ptr<char[]> path;
    int directory = AT_FDCWD;  // what a relative path starts from
};
static_assert(std::atomic<int>::is_always_lock_free);

CursorState cursor_state;
ScreenState screen_state;
KeyWaitState key_wait_state;
// A stop gave the terminal back (the cursor shown, the position saved); the
// continuation in the foreground takes it again.
volatile std::sig_atomic_t given_back = 0;
std::array<TemporaryState, temporary_slots> temporary_states;
// Set by an ending before it removes the temporaries: no thread makes one
// from then on.
std::atomic<int> ending_begun{0};
// The threads inside a TemporaryChange now.
std::atomic<int> temporaries_changing{0};
bool installed = false;
std::array<struct sigaction, ending_signals.size()> previous_actions{};
std::array<struct sigaction, job_signals.size()> previous_job_actions{};
struct sigaction previous_pipe_action {};

void fence() { std::atomic_signal_fence(std::memory_order_seq_cst); }

bool foreground(int fd) {
    const pid_t group = tcgetpgrp(fd);
    return group != -1 && group == getpgrp();
}

// The terminal that decides whether the run is in the foreground.
int terminal_fd() {
    if (key_wait_state.ready != 0) {
        return key_wait_state.fd;
    }
    if (screen_state.ready != 0) {
        return screen_state.fd;
    }
    if (cursor_state.ready != 0 && cursor_state.terminal) {
        return cursor_state.fd;
    }
    return -1;
}

void write_screen(std::string_view before) {
    if (screen_state.ready != 0) {
        write_all(screen_state.fd, before);
        write_all(screen_state.fd, screen_state.bytes.view());
    }
}

void write_cursor(const Bytes& bytes) {
    if (cursor_state.ready != 0 && cursor_state.fd >= 0) {
        write_all(cursor_state.fd, bytes.view());
    }
}

// Back from a stop, or a key wait begun in the background: in the foreground
// the wait's mode and the hidden cursor come back, and the cursor goes where
// it was. Does nothing twice.
void take_terminal_back() {
    const int fd = terminal_fd();
    if (fd < 0 || !foreground(fd)) {
        return;
    }
    if (key_wait_state.ready != 0 && key_wait_state.taken == 0) {
        key_wait_state.taken = 1;
        tcsetattr(key_wait_state.fd, TCSANOW, &key_wait_state.key_mode);
    }
    if (given_back != 0) {
        given_back = 0;
        if (screen_state.ready != 0) {
            write_all(screen_state.fd, restore_cursor);
        }
        if (cursor_state.terminal && cursor_state.hidden != 0) {
            write_cursor(cursor_state.off);
        }
    }
}

extern "C" void end_on_signal(int signal_number) {
    // SIGTTOU is blocked here: a run in the background neither stops in its
    // ending nor leaves it half done.
    if (key_wait_state.taken != 0) {
        tcsetattr(key_wait_state.fd, TCSANOW, &key_wait_state.found);
    }
    const int fd = terminal_fd();
    if (fd >= 0 && foreground(fd)) {
        write_screen({});
    }
    write_cursor(cursor_state.on);
    // Each side writes its own flag before it reads the other's (sequentially
    // consistent): a thread either sees the ending and makes nothing, or is
    // seen here and waited for, its file then in its slot.
    ending_begun.store(1);
    while (temporaries_changing.load() != 0) {
    }
    for (const TemporaryState& temporary : temporary_states) {
        if (temporary.ready != 0) {
            if (temporary.directory == AT_FDCWD) {
                unlink(temporary.path.get());
            } else {
                unlinkat(temporary.directory, temporary.path.get(), 0);
            }
        }
    }
    _exit(128 + signal_number);
}

extern "C" void stop_on_signal(int /*signal_number*/) {
    const int saved_errno = errno;
    const int fd = terminal_fd();
    if (fd >= 0 && foreground(fd)) {
        if (key_wait_state.taken != 0) {
            tcsetattr(key_wait_state.fd, TCSANOW, &key_wait_state.found);
            key_wait_state.taken = 0;
        }
        write_screen(save_cursor);
        if (cursor_state.terminal && cursor_state.hidden != 0) {
            write_cursor(cursor_state.on);
        }
        given_back = 1;
    }
    // The stop itself is the default action; the handler comes back after it.
    struct sigaction own {};
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, &own);
    sigset_t stop_only;
    sigemptyset(&stop_only);
    sigaddset(&stop_only, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop_only, nullptr);
    raise(SIGTSTP);
    sigprocmask(SIG_BLOCK, &stop_only, nullptr);
    sigaction(SIGTSTP, &own, nullptr);
    // An orphaned process group is never stopped, and no continuation comes.
    take_terminal_back();
    errno = saved_errno;
}

extern "C" void continue_on_signal(int /*signal_number*/) {
    const int saved_errno = errno;
    take_terminal_back();
    errno = saved_errno;
}

// The signals an ending or a stop must not be cut by: the endings, the job
// signals, and SIGTTOU, which would stop a background run in the middle.
sigset_t handler_mask() {
    sigset_t mask;
    sigemptyset(&mask);
    for (const int signal_number : ending_signals) {
        sigaddset(&mask, signal_number);
    }
    for (const int signal_number : job_signals) {
        sigaddset(&mask, signal_number);
    }
    sigaddset(&mask, SIGTTOU);
    return mask;
}

sigset_t ending_mask() {
    sigset_t mask;
    sigemptyset(&mask);
    for (const int signal_number : ending_signals) {
        sigaddset(&mask, signal_number);
    }
    return mask;
}

// Holds the job signals off while the main flow changes the key wait's state.
class JobSignalsHeld {
public:
    JobSignalsHeld() {
        sigset_t mask;
        sigemptyset(&mask);
        for (const int signal_number : job_signals) {
            sigaddset(&mask, signal_number);
        }
        sigprocmask(SIG_BLOCK, &mask, &previous_);
    }
    ~JobSignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    JobSignalsHeld(const JobSignalsHeld&) = delete;
    JobSignalsHeld& operator=(const JobSignalsHeld&) = delete;

private:
    sigset_t previous_{};
};

}  // namespace

void install_endings() {
    if (installed) {
        return;
    }
    installed = true;
    struct sigaction action {};
    action.sa_handler = end_on_signal;
    // One ending at a time: a second signal waits until the first has exited.
    action.sa_mask = handler_mask();
    for (std::size_t i = 0; i < ending_signals.size(); ++i) {
        sigaction(ending_signals[i], nullptr, &previous_actions[i]);
        if (previous_actions[i].sa_handler == SIG_IGN) {
            continue;
        }
        sigaction(ending_signals[i], &action, nullptr);
    }
    // A stop and a continuation come back to where the run was: an
    // interrupted read or write goes on.
    struct sigaction job_action {};
    job_action.sa_mask = handler_mask();
    job_action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < job_signals.size(); ++i) {
        sigaction(job_signals[i], nullptr, &previous_job_actions[i]);
        if (previous_job_actions[i].sa_handler == SIG_IGN) {
            continue;
        }
        job_action.sa_handler = job_signals[i] == SIGTSTP ? stop_on_signal : continue_on_signal;
        sigaction(job_signals[i], &job_action, nullptr);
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
    for (std::size_t i = 0; i < job_signals.size(); ++i) {
        sigaction(job_signals[i], &previous_job_actions[i], nullptr);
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
    // Both the console and the file services ask, the file services of
    // several threads among them; once is enough.
    static std::atomic<bool> kept{false};
    if (kept.exchange(true)) {
        return;
    }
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

void set_ending_cursor(int fd, std::string_view on_bytes, std::string_view off_bytes,
                       bool terminal) {
    cursor_state.ready = 0;
    fence();
    cursor_state.fd = fd;
    cursor_state.terminal = terminal;
    cursor_state.on.assign(on_bytes);
    cursor_state.off.assign(off_bytes);
    fence();
    cursor_state.ready = fd >= 0 && cursor_state.on.length > 0 ? 1 : 0;
}

void set_cursor_hidden(bool hidden) { cursor_state.hidden = hidden ? 1 : 0; }

void set_ending_screen(int fd, std::string_view bytes) {
    screen_state.ready = 0;
    fence();
    screen_state.fd = fd;
    screen_state.bytes.assign(bytes);
    fence();
    screen_state.ready = fd >= 0 ? 1 : 0;
}

void begin_key_wait(int fd, const termios& found, const termios& key_mode) {
    const JobSignalsHeld held;
    key_wait_state.ready = 0;
    fence();
    key_wait_state.fd = fd;
    key_wait_state.found = found;
    key_wait_state.key_mode = key_mode;
    key_wait_state.taken = 0;
    fence();
    key_wait_state.ready = 1;
    fence();
    // In the background the mode stays: the read stops the run until it is
    // brought to the foreground, and the continuation takes the terminal then.
    if (foreground(fd)) {
        key_wait_state.taken = 1;
        fence();
        tcsetattr(fd, TCSANOW, &key_mode);
    }
}

void end_key_wait() {
    const JobSignalsHeld held;
    if (key_wait_state.taken != 0) {
        tcsetattr(key_wait_state.fd, TCSANOW, &key_wait_state.found);
        fence();
        key_wait_state.taken = 0;
    }
    fence();
    key_wait_state.ready = 0;
    fence();
}

int add_ending_temporary(std::string_view path) { return add_ending_temporary_at(AT_FDCWD, path); }

int add_ending_temporary_at(int directory, std::string_view path) {
    for (std::size_t slot = 0; slot < temporary_states.size(); ++slot) {
        TemporaryState& temporary = temporary_states[slot];
        int free = 0;
        if (!temporary.used.compare_exchange_strong(free, 1)) {
            continue;
        }
        temporary.path = std::make_unique<char[]>(path.size() + 1);
        std::memcpy(temporary.path.get(), path.data(), path.size());
        temporary.path[path.size()] = '\0';
        temporary.directory = directory;
        temporary.ready.store(1);
        return static_cast<int>(slot);
    }
    errno = ENFILE;
    return -1;
}

TemporaryChange::TemporaryChange() {
    const sigset_t mask = ending_mask();
    pthread_sigmask(SIG_BLOCK, &mask, &previous_);
    temporaries_changing.fetch_add(1);
    if (ending_begun.load() == 0) {
        return;
    }
    // The ending, on another thread, removes the temporaries and ends the
    // process; nothing is begun here any more.
    temporaries_changing.fetch_sub(1);
    for (;;) {
        pause();
    }
}

TemporaryChange::~TemporaryChange() {
    temporaries_changing.fetch_sub(1);
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void remove_ending_temporary(int slot) {
    if (slot < 0 || static_cast<std::size_t>(slot) >= temporary_states.size()) {
        return;
    }
    // An ending may be reading the path.
    const TemporaryChange change;
    TemporaryState& temporary = temporary_states[static_cast<std::size_t>(slot)];
    temporary.ready.store(0);
    temporary.path.reset();
    temporary.used.store(0);
}

}  // namespace host
