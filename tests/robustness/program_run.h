// One run of a built program, as a user or a script starts it: in a
// directory of its own, with its standard input on a pipe, in a file,
// closed, or on a pseudo-terminal, and its output read as it comes, so that
// it never waits on a full pipe or terminal. The test can stop it, look at
// what it has open, send it signals and type keys on its terminal. Every
// wait has a time limit: a program that hangs fails the test and is killed.
#ifndef KZR_TESTS_ROBUSTNESS_PROGRAM_RUN_H
#define KZR_TESTS_ROBUSTNESS_PROGRAM_RUN_H

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace robustness {

enum class Input : std::uint8_t {
    Pipe,      // `keys` on a pipe, then its end
    File,      // `keys` in a file
    Closed,    // no descriptor 0 at all
    Terminal,  // the pseudo-terminal, which is also the controlling terminal
};

enum class Output : std::uint8_t {
    Pipe,         // standard output and error each on a pipe of their own
    Discard,      // standard output to /dev/null, standard error on a pipe
    Terminal,     // both on the pseudo-terminal (Input::Terminal only)
    Closed,       // no descriptor 1; standard error on a pipe
    ErrorClosed,  // standard output on a pipe; no descriptor 2
};

struct Launch {
    std::string program;
    std::vector<std::string> arguments;
    std::string directory;
    Input input = Input::Pipe;
    std::string keys;  // Pipe and File: the whole input; Terminal: typed by the test
    Output output = Output::Pipe;
    void (*in_child)() = nullptr;  // before the program starts: limits, dispositions
    std::string locale = "C";      // LC_ALL
    // Input::Terminal only: job control as an interactive shell gives it. The
    // program runs in a process group of its own under a small shell, which
    // gives it the terminal (unless `background`) and takes the terminal back
    // when the program stops.
    bool job_control = false;
    bool background = false;  // started as `program &`
    // Output::Pipe: the capacity of the output pipe, where the host can set it
    // (Linux), so that a run whose output is not read soon waits on it; 0 for
    // the host's own.
    int output_pipe_size = 0;
};

struct Ending {
    bool exited = false;  // false: ended by a signal
    int status = -1;      // exit status, or the signal's number
};

class ProgramRun {
public:
    explicit ProgramRun(const Launch& launch);
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // Reads the output for this long, or until `condition` holds; false when
    // the time ran out or the program ended first.
    bool run_until(const std::function<bool()>& condition, std::chrono::milliseconds limit);
    void run_for(std::chrono::microseconds duration);

    // Stops the program where it is (SIGSTOP): true when it stopped, false
    // when it had ended already.
    [[nodiscard]] bool stop();
    void send_signal(int signal_number);
    void resume();

    // Waits for the end, reading the output; a program that does not end
    // within the limit fails the test and is killed.
    Ending wait();
    [[nodiscard]] bool ended() const { return ending_.has_value(); }

    // The pseudo-terminal: keys typed on it, its mode as the program left it,
    // whether a key wait has it in non-canonical mode, and what is left unread.
    void type(std::string_view keys);
    [[nodiscard]] termios terminal_mode() const;
    [[nodiscard]] bool waiting_for_key() const;
    [[nodiscard]] std::size_t unread_terminal_input() const;

    // Job control: waits until the program has stopped and the shell has the
    // terminal again (false when it ended first or the time ran out); `fg`
    // gives the program the terminal and continues it, `bg` only continues it.
    [[nodiscard]] bool wait_for_stop();
    void fg();
    void bg();

    // Stops reading standard output: the program's next write to it finds
    // no reader.
    void close_output();

    // Bytes of a piped standard input that the program has not read yet.
    [[nodiscard]] std::size_t unread_input() const;
    // The paths the stopped program has open; nullopt where the host cannot tell.
    [[nodiscard]] std::optional<std::vector<std::string>> open_files() const;
    // The bytes the program read in all, where the host counts them (Linux).
    [[nodiscard]] std::optional<std::uint64_t> bytes_read() const { return bytes_read_; }

    std::string output;        // standard output
    std::string error_output;  // standard error
    std::string terminal;      // what reached the pseudo-terminal

private:
    void pump(int timeout_ms);
    bool reap(bool block);
    void close_descriptors();

    pid_t pid_ = -1;
    int output_fd_ = -1;
    int error_fd_ = -1;
    int master_fd_ = -1;
    int slave_fd_ = -1;
    int input_peek_fd_ = -1;  // the read end of the input pipe, kept to see what is left
    pid_t job_pid_ = -1;      // under job control: the program; pid_ is its shell
    int shell_report_fd_ = -1;
    int shell_command_fd_ = -1;
    std::optional<Ending> ending_;
    std::optional<std::uint64_t> bytes_read_;
};

// Standard input, output and error on a pseudo-terminal that is the
// program's controlling terminal, as in an interactive shell.
Launch on_terminal(const char* program, std::vector<std::string> arguments,
                   const std::string& directory);

// Runs until `shown` has reached the terminal and the program waits for a
// key. The terminal turns each line end into CR LF once more, so `shown`
// holds none.
bool reach_key_wait(ProgramRun& run, const std::string& shown);

// Whether the last cursor sequence that reached the terminal hides the
// cursor, in the PC-98 form or the one rendered for a VT terminal.
bool cursor_hidden(const std::string& terminal);

// Whether two terminal modes agree in every flag, control character and speed.
bool same_mode(const termios& one, const termios& other);

// How long any one wait may take before the program counts as hung.
inline constexpr std::chrono::milliseconds hang_limit{30000};

}  // namespace robustness

#endif  // KZR_TESTS_ROBUSTNESS_PROGRAM_RUN_H
