#include "tests/robustness/program_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "host/posix/pseudo_terminal.h"

extern char** environ;

namespace robustness {

namespace {

using Clock = std::chrono::steady_clock;

void set_close_on_exec(int fd) { ::fcntl(fd, F_SETFD, FD_CLOEXEC); }

bool make_pipe(int (&ends)[2]) {
    if (::pipe(ends) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return false;
    }
    set_close_on_exec(ends[0]);
    set_close_on_exec(ends[1]);
    return true;
}

void close_fd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// The caller's environment with the clock's zone and the locale fixed: dates
// are local dates, and a terminal gets the same rendering (for C: UTF-8, as
// for every locale without a character set of its own) whatever the caller's
// locale.
std::vector<std::string> child_environment(const std::string& locale) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text = *entry;
        if (text.rfind("TZ=", 0) == 0 || text.rfind("LC_", 0) == 0 || text.rfind("LANG=", 0) == 0) {
            continue;
        }
        environment.emplace_back(text);
    }
    environment.emplace_back("TZ=UTC");
    environment.emplace_back("LC_ALL=" + locale);
    return environment;
}

// A file holding `bytes`, already unlinked: only the descriptor is left.
int input_file(const std::string& bytes) {
    std::string pattern = (std::filesystem::temp_directory_path() / "kzr_keys.XXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        ADD_FAILURE() << "mkstemp: " << std::strerror(errno);
        return -1;
    }
    ::unlink(pattern.c_str());
    set_close_on_exec(fd);
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        ::lseek(fd, 0, SEEK_SET) != 0) {
        ADD_FAILURE() << "keys file: " << std::strerror(errno);
    }
    return fd;
}

// What an interactive shell does for job control, done by the session leader:
// the program in a process group of its own, the terminal given to it (both
// sides set it, as shells do, so that neither waits for the other) and taken
// back when it stops, then `fg` or `bg` as the test commands. Reports the
// program's pid and each stop, and ends as the program ends.
[[noreturn]] void run_job_shell(char** argv, char** envp, bool background, int report_fd,
                                int command_fd) {
    const pid_t job = ::fork();
    if (job == 0) {
        ::setpgid(0, 0);
        if (!background) {
            sigset_t quiet;
            sigset_t previous;
            sigemptyset(&quiet);
            sigaddset(&quiet, SIGTTOU);
            ::sigprocmask(SIG_BLOCK, &quiet, &previous);
            ::tcsetpgrp(0, ::getpid());
            ::sigprocmask(SIG_SETMASK, &previous, nullptr);
        }
        ::execve(argv[0], argv, envp);
        ::_exit(127);
    }
    ::setpgid(job, job);
    for (const int signal_number : {SIGTTOU, SIGTTIN, SIGTSTP, SIGINT, SIGQUIT}) {
        std::signal(signal_number, SIG_IGN);
    }
    if (!background) {
        ::tcsetpgrp(0, job);
    }
    if (::write(report_fd, &job, sizeof job) != static_cast<ssize_t>(sizeof job)) {
        ::_exit(126);
    }
    for (;;) {
        int status = 0;
        if (::waitpid(job, &status, WUNTRACED) != job) {
            if (errno == EINTR) {
                continue;
            }
            ::_exit(126);
        }
        if (WIFSTOPPED(status)) {
            ::tcsetpgrp(0, ::getpgrp());
            char command = 'S';
            if (::write(report_fd, &command, 1) != 1 || ::read(command_fd, &command, 1) != 1) {
                ::kill(-job, SIGKILL);
                ::_exit(126);
            }
            if (command == 'f') {
                ::tcsetpgrp(0, job);
            }
            ::kill(-job, SIGCONT);
            continue;
        }
        if (WIFEXITED(status)) {
            ::_exit(WEXITSTATUS(status));
        }
        std::signal(WTERMSIG(status), SIG_DFL);
        ::kill(::getpid(), WTERMSIG(status));
        ::_exit(126);
    }
}

}  // namespace

ProgramRun::ProgramRun(const Launch& launch) {
    int output_pipe[2] = {-1, -1};
    int error_pipe[2] = {-1, -1};
    int input_pipe[2] = {-1, -1};
    int keys_fd = -1;
    const bool input_on_terminal = launch.input == Input::Terminal;
    const bool output_piped = launch.output == Output::Pipe || launch.output == Output::ErrorClosed;
    const bool error_piped =
        launch.output != Output::Terminal && launch.output != Output::ErrorClosed;
    if ((output_piped && !make_pipe(output_pipe)) || (error_piped && !make_pipe(error_pipe))) {
        return;
    }
#if defined(F_SETPIPE_SZ)
    if (output_piped && launch.output_pipe_size > 0 &&
        ::fcntl(output_pipe[1], F_SETPIPE_SZ, launch.output_pipe_size) < 0) {
        ADD_FAILURE() << "F_SETPIPE_SZ: " << std::strerror(errno);
    }
#endif
    switch (launch.input) {
        case Input::Pipe:
            if (!make_pipe(input_pipe)) {
                return;
            }
            // A few bytes: the pipe holds them all before the program reads any.
            if (::write(input_pipe[1], launch.keys.data(), launch.keys.size()) < 0) {
                ADD_FAILURE() << "write: " << std::strerror(errno);
            }
            close_fd(input_pipe[1]);
            break;
        case Input::File:
            keys_fd = input_file(launch.keys);
            break;
        case Input::Terminal:
            if (::openpty(&master_fd_, &slave_fd_, nullptr, nullptr, nullptr) != 0) {
                ADD_FAILURE() << "openpty: " << std::strerror(errno);
                return;
            }
            set_close_on_exec(master_fd_);
            set_close_on_exec(slave_fd_);
            break;
        case Input::Closed:
            break;
    }

    std::vector<std::string> arguments = {launch.program};
    arguments.insert(arguments.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> environment = child_environment(launch.locale);
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    int report_pipe[2] = {-1, -1};
    int command_pipe[2] = {-1, -1};
    if (launch.job_control && (!make_pipe(report_pipe) || !make_pipe(command_pipe))) {
        return;
    }

    pid_ = ::fork();
    if (pid_ == 0) {
        // A session of its own: no controlling terminal but the one given here,
        // so that nothing reaches the terminal of whoever runs the tests.
        ::setsid();
        if (input_on_terminal) {
            ::ioctl(slave_fd_, TIOCSCTTY, 0);
            ::dup2(slave_fd_, 0);
        } else if (launch.input == Input::Pipe) {
            ::dup2(input_pipe[0], 0);
        } else if (launch.input == Input::File) {
            ::dup2(keys_fd, 0);
        } else {
            ::close(0);
        }
        if (launch.output == Output::Terminal) {
            ::dup2(slave_fd_, 1);
            ::dup2(slave_fd_, 2);
        } else {
            if (output_piped) {
                ::dup2(output_pipe[1], 1);
            } else if (launch.output == Output::Discard) {
                const int null_fd = ::open("/dev/null", O_WRONLY);
                ::dup2(null_fd, 1);
                ::close(null_fd);
            } else {
                ::close(1);
            }
            if (error_piped) {
                ::dup2(error_pipe[1], 2);
            } else {
                ::close(2);
            }
        }
        // The endings must be the program's own, whatever the test runner ignores.
        for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
            std::signal(signal_number, SIG_DFL);
        }
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (::chdir(launch.directory.c_str()) != 0) {
            ::_exit(126);
        }
        if (launch.in_child != nullptr) {
            launch.in_child();
        }
        if (launch.job_control) {
            run_job_shell(argv.data(), envp.data(), launch.background, report_pipe[1],
                          command_pipe[0]);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    close_fd(report_pipe[1]);
    close_fd(command_pipe[0]);
    shell_report_fd_ = report_pipe[0];
    shell_command_fd_ = command_pipe[1];
    if (pid_ > 0 && launch.job_control &&
        ::read(shell_report_fd_, &job_pid_, sizeof job_pid_) !=
            static_cast<ssize_t>(sizeof job_pid_)) {
        ADD_FAILURE() << "the shell did not start the program";
    }
    if (pid_ < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
    }
    input_peek_fd_ = input_pipe[0];
    output_fd_ = output_pipe[0];
    error_fd_ = error_pipe[0];
    close_fd(output_pipe[1]);
    close_fd(error_pipe[1]);
    close_fd(keys_fd);
}

ProgramRun::~ProgramRun() {
    if (pid_ > 0 && !ended()) {
        ::kill(pid_, SIGKILL);
        reap(true);
    }
    close_descriptors();
}

void ProgramRun::close_descriptors() {
    close_fd(output_fd_);
    close_fd(error_fd_);
    close_fd(master_fd_);
    close_fd(slave_fd_);
    close_fd(input_peek_fd_);
    close_fd(shell_report_fd_);
    close_fd(shell_command_fd_);
}

void ProgramRun::pump(int timeout_ms) {
    std::array<pollfd, 3> watched{};
    std::array<std::string*, 3> targets{};
    std::array<int*, 3> fds{};
    std::size_t count = 0;
    const auto watch = [&](int& fd, std::string& target) {
        if (fd >= 0) {
            watched[count] = pollfd{fd, POLLIN, 0};
            targets[count] = &target;
            fds[count] = &fd;
            ++count;
        }
    };
    watch(output_fd_, output);
    watch(error_fd_, error_output);
    watch(master_fd_, terminal);
    if (::poll(watched.data(), count, timeout_ms) <= 0) {
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if ((watched[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
            continue;
        }
        std::array<char, 65536> buffer{};
        const ssize_t length = ::read(*fds[i], buffer.data(), buffer.size());
        if (length > 0) {
            targets[i]->append(buffer.data(), static_cast<std::size_t>(length));
        } else if (length == 0 || errno != EINTR) {
            // The end of a pipe. The terminal's master never ends while the
            // slave is held here, so this is a pipe or a real error.
            close_fd(*fds[i]);
        }
    }
}

bool ProgramRun::reap(bool block) {
    if (ending_.has_value()) {
        return true;
    }
    if (pid_ <= 0) {
        ending_ = Ending{};
        return true;
    }
    // Looked at before it is reaped, while the kernel still keeps its counts.
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info,
                 WEXITED | WNOWAIT | (block ? 0 : WNOHANG)) != 0 ||
        info.si_pid == 0) {
        return false;
    }
    std::ifstream io("/proc/" + std::to_string(pid_) + "/io");
    for (std::string field; io >> field;) {
        std::uint64_t value = 0;
        io >> value;
        if (field == "rchar:") {
            bytes_read_ = value;
        }
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ending_ = WIFEXITED(status) ? Ending{true, WEXITSTATUS(status)}
                                : Ending{false, WIFSIGNALED(status) ? WTERMSIG(status) : -1};
    return true;
}

bool ProgramRun::run_until(const std::function<bool()>& condition,
                           std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        if (condition()) {
            return true;
        }
        if (reap(false)) {
            pump(0);
            return condition();
        }
        if (Clock::now() > deadline) {
            return false;
        }
        pump(1);
    }
}

void ProgramRun::run_for(std::chrono::microseconds duration) {
    const auto deadline = Clock::now() + duration;
    while (!reap(false)) {
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) {
            return;
        }
        // poll() counts in milliseconds; the last one is slept out exactly.
        if (left > std::chrono::milliseconds(2)) {
            pump(1);
        } else {
            std::this_thread::sleep_for(left);
            pump(0);
        }
    }
}

bool ProgramRun::stop() {
    if (reap(false)) {
        return false;
    }
    ::kill(pid_, SIGSTOP);
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WSTOPPED | WEXITED | WNOWAIT) != 0) {
        return false;
    }
    if (info.si_code != CLD_STOPPED) {
        reap(true);
        return false;
    }
    // Take the report of the stop, so that only the end is left to wait for.
    ::waitid(P_PID, static_cast<id_t>(pid_), &info, WSTOPPED);
    return true;
}

void ProgramRun::send_signal(int signal_number) {
    if (!ended()) {
        ::kill(job_pid_ > 0 ? job_pid_ : pid_, signal_number);
    }
}

bool ProgramRun::wait_for_stop() {
    const auto deadline = Clock::now() + hang_limit;
    while (Clock::now() < deadline && shell_report_fd_ >= 0) {
        pollfd report{shell_report_fd_, POLLIN, 0};
        if (::poll(&report, 1, 0) == 1) {
            char event = 0;
            const bool stopped = ::read(shell_report_fd_, &event, 1) == 1 && event == 'S';
            // Everything the stopped program wrote is on the terminal by now.
            for (std::size_t before = terminal.size() + 1; before != terminal.size();) {
                before = terminal.size();
                pump(0);
            }
            return stopped;
        }
        if (reap(false)) {
            return false;
        }
        pump(1);
    }
    return false;
}

void ProgramRun::fg() {
    if (::write(shell_command_fd_, "f", 1) != 1) {
        ADD_FAILURE() << "fg: " << std::strerror(errno);
    }
}

void ProgramRun::bg() {
    if (::write(shell_command_fd_, "b", 1) != 1) {
        ADD_FAILURE() << "bg: " << std::strerror(errno);
    }
}

void ProgramRun::resume() { send_signal(SIGCONT); }

Ending ProgramRun::wait() {
    const auto deadline = Clock::now() + hang_limit;
    while (!reap(false)) {
        if (Clock::now() > deadline) {
            ADD_FAILURE() << "no ending after " << hang_limit.count() << " ms: the program hangs";
            ::kill(pid_, SIGKILL);
            reap(true);
            break;
        }
        pump(1);
    }
    // What the pipes still hold, up to their end; what the terminal holds.
    const auto drain_deadline = Clock::now() + std::chrono::seconds(5);
    while ((output_fd_ >= 0 || error_fd_ >= 0) && Clock::now() < drain_deadline) {
        pump(10);
    }
    for (std::size_t before = terminal.size() + 1; before != terminal.size();) {
        before = terminal.size();
        pump(0);
    }
    return *ending_;
}

void ProgramRun::close_output() { close_fd(output_fd_); }

void ProgramRun::type(std::string_view keys) {
    if (master_fd_ < 0 || ::write(master_fd_, keys.data(), keys.size()) < 0) {
        ADD_FAILURE() << "typing on the terminal: " << std::strerror(errno);
    }
}

termios ProgramRun::terminal_mode() const {
    termios mode{};
    if (slave_fd_ < 0 || ::tcgetattr(slave_fd_, &mode) != 0) {
        ADD_FAILURE() << "tcgetattr: " << std::strerror(errno);
    }
    return mode;
}

bool ProgramRun::waiting_for_key() const { return (terminal_mode().c_lflag & ICANON) == 0; }

std::size_t ProgramRun::unread_terminal_input() const {
    int count = 0;
    if (slave_fd_ < 0 || ::ioctl(slave_fd_, FIONREAD, &count) != 0) {
        return 0;
    }
    return static_cast<std::size_t>(count);
}

std::size_t ProgramRun::unread_input() const {
    int count = 0;
    if (input_peek_fd_ < 0 || ::ioctl(input_peek_fd_, FIONREAD, &count) != 0) {
        return 0;
    }
    return static_cast<std::size_t>(count);
}

std::optional<std::vector<std::string>> ProgramRun::open_files() const {
    const std::string fd_directory = "/proc/" + std::to_string(pid_) + "/fd";
    DIR* directory = ::opendir(fd_directory.c_str());
    if (directory == nullptr) {
        return std::nullopt;
    }
    std::vector<std::string> paths;
    while (const dirent* entry = ::readdir(directory)) {
        std::array<char, 4096> target{};
        const std::string link = fd_directory + "/" + entry->d_name;
        const ssize_t length = ::readlink(link.c_str(), target.data(), target.size() - 1);
        if (length > 0) {
            paths.emplace_back(target.data(), static_cast<std::size_t>(length));
        }
    }
    ::closedir(directory);
    return paths;
}

Launch on_terminal(const char* program, std::vector<std::string> arguments,
                   const std::string& directory) {
    Launch launch;
    launch.program = program;
    launch.arguments = std::move(arguments);
    launch.directory = directory;
    launch.input = Input::Terminal;
    launch.output = Output::Terminal;
    return launch;
}

bool reach_key_wait(ProgramRun& run, const std::string& shown) {
    return run.run_until(
        [&run, &shown] {
            return run.terminal.find(shown) != std::string::npos && run.waiting_for_key();
        },
        hang_limit);
}

bool cursor_hidden(const std::string& terminal) {
    const auto last = [&terminal](const char* sequence) {
        const std::size_t found = terminal.rfind(sequence);
        return found == std::string::npos ? -1 : static_cast<long>(found);
    };
    const long hidden = std::max(last("\033[>5h"), last("\033[?25l"));
    const long shown = std::max(last("\033[>5l"), last("\033[?25h"));
    return hidden > shown;
}

bool same_mode(const termios& one, const termios& other) {
    return one.c_iflag == other.c_iflag && one.c_oflag == other.c_oflag &&
           one.c_cflag == other.c_cflag && one.c_lflag == other.c_lflag &&
           std::memcmp(one.c_cc, other.c_cc, sizeof one.c_cc) == 0 &&
           cfgetispeed(&one) == cfgetispeed(&other) && cfgetospeed(&one) == cfgetospeed(&other);
}

}  // namespace robustness
