#include "host/posix/posix_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "host/posix/posix_dos_files.h"
#include "host/posix/pseudo_terminal.h"
#include "host/posix/scoped_temp_dir.h"
#include "host/terminal/iconv_text.h"

namespace host {
namespace {

struct ChildRun {
    int status = -1;     // as waitpid gives it
    std::string output;  // standard output and standard error, as they came
};

// Runs `body` in a child with `input` on a pipe as standard input and one
// pipe for standard output and error, without a controlling terminal. The
// child ends with the body's result unless it ends itself.
ChildRun run_child(const std::function<int()>& body, const std::string& input) {
    int in_pipe[2];
    int out_pipe[2];
    ChildRun run;
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) {
        ADD_FAILURE() << "pipe failed";
        return run;
    }
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        setsid();  // no controlling terminal: direct writes have nowhere to go
        dup2(in_pipe[0], STDIN_FILENO);
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(out_pipe[1], STDERR_FILENO);
        close(in_pipe[0]);
        close(in_pipe[1]);
        close(out_pipe[0]);
        close(out_pipe[1]);
        _exit(body());
    }
    close(in_pipe[0]);
    close(out_pipe[1]);
    // Small inputs fit in the pipe, so writing all of it first cannot stall.
    if (::write(in_pipe[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
        ADD_FAILURE() << "input not written";
    }
    close(in_pipe[1]);
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(out_pipe[0], buffer, sizeof buffer);
        if (count <= 0) {
            break;
        }
        run.output.append(buffer, static_cast<std::size_t>(count));
    }
    close(out_pipe[0]);
    waitpid(child, &run.status, 0);
    return run;
}

TEST(PosixConsole, KeysFromAPipeOneByteAtATimeThenNone) {
    const ChildRun run = run_child(
        [] {
            PosixConsole console(CursorChannel::Output);
            console.write("ask\n");
            for (int i = 0; i < 4; ++i) {
                const int key = console.read_key();
                console.write(std::to_string(key) + "\n");
            }
            console.finish();
            return 0;
        },
        "y\033[A");
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(0, WEXITSTATUS(run.status));
    // clang-format off
    EXPECT_EQ("ask\r\n"
              "121\r\n"  // y
              "27\r\n"   // the arrow key's bytes are separate keys on a pipe
              "91\r\n"
              "65\r\n",
              run.output);
    // clang-format on
    const ChildRun empty = run_child(
        [] {
            PosixConsole console(CursorChannel::Output);
            return console.read_key() == -1 && console.read_key() == -1 ? 0 : 1;
        },
        "");
    ASSERT_TRUE(WIFEXITED(empty.status));
    EXPECT_EQ(0, WEXITSTATUS(empty.status));
}

TEST(PosixConsole, KeepsTheOrderOfOutputErrorAndDirectWrites) {
    const ChildRun run = run_child(
        [] {
            PosixConsole console(CursorChannel::Direct);
            console.write("out\n");
            console.write_error("_getcwd error: x\n");
            console.write("\033[2J\033]0;title\a\033[6n\x7F");  // not a terminal: as they are
            console.write_direct("\033[>5h");                   // dropped: no controlling terminal
            console.write("bye\r\n");
            console.flush();
            console.write("late");
            console.finish();
            return 0;
        },
        "");
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(0, WEXITSTATUS(run.status));
    // clang-format off
    EXPECT_EQ("out\r\n"
              "_getcwd error: x\r\n"  // standard error, after what standard output held
              "\033[2J\033]0;title\a\033[6n\x7F"
              "bye\r\r\n"
              "late",
              run.output);
    // clang-format on
}

// An ending on a signal: the cursor shown on the program's channel, a
// temporary index removed, the old index kept, status 128 + the signal.
TEST(PosixConsole, SignalEndsTheRunAndRemovesTheTemporaryIndex) {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(signal_number);
        ScopedTempDir temp_dir;
        write_file("KZR_INDX.IDX", "old index");
        const ChildRun run = run_child(
            [signal_number] {
                PosixConsole console(CursorChannel::Output);
                PosixDosFiles files;
                console.write("\033[>5h");
                const int handle = files.create("KZR_INDX.IDX");
                if (handle < 0 || files.write(handle, "new\n", 4) != 4) {
                    return 1;
                }
                console.write("working\n");
                kill(getpid(), signal_number);
                return 2;
            },
            "");
        ASSERT_TRUE(WIFEXITED(run.status));
        EXPECT_EQ(128 + signal_number, WEXITSTATUS(run.status));
        // Output not yet flushed is lost with the run (it was held, not sent);
        // the cursor comes back.
        EXPECT_EQ("\033[>5l", run.output);
        EXPECT_EQ("old index", read_file("KZR_INDX.IDX"));
        EXPECT_EQ(std::vector<std::string>{"KZR_INDX.IDX"}, directory_names("."));
    }
}

TEST(PosixConsole, SignalIgnoredAtTheStartStaysIgnored) {
    const ChildRun run = run_child(
        [] {
            signal(SIGHUP, SIG_IGN);
            PosixConsole console(CursorChannel::Output);
            kill(getpid(), SIGHUP);
            console.write("still here");
            console.finish();
            return 0;
        },
        "");
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(0, WEXITSTATUS(run.status));
    EXPECT_EQ("still here", run.output);
}

// Reads what the child writes to the terminal until `wanted` has come, or the
// child has closed it.
bool read_until(int master, std::string& output, std::string_view wanted) {
    while (output.find(wanted) == std::string::npos) {
        pollfd ready{master, POLLIN, 0};
        if (poll(&ready, 1, 10000) != 1) {
            return false;
        }
        char buffer[256];
        const ssize_t count = ::read(master, buffer, sizeof buffer);
        if (count <= 0) {
            return false;  // EIO: the child has closed its side
        }
        output.append(buffer, static_cast<std::size_t>(count));
    }
    return true;
}

void read_rest(int master, std::string& output) {
    (void)read_until(master, output, std::string(1, '\0'));
}

bool in_key_mode(int master) {
    termios mode{};
    return tcgetattr(master, &mode) == 0 && (mode.c_lflag & (ICANON | ECHO)) == 0;
}

// Waits until the child has switched the terminal for a key wait.
bool wait_for_key_mode(int master) {
    for (int tries = 0; tries < 10000; ++tries) {
        if (in_key_mode(master)) {
            return true;
        }
        usleep(1000);
    }
    return false;
}

bool in_line_mode(int master) {
    termios mode{};
    return tcgetattr(master, &mode) == 0 &&
           (mode.c_lflag & (ICANON | ECHO | ISIG)) == (ICANON | ECHO | ISIG);
}

// Ctrl-C during a key wait: the terminal gets its line mode back and the
// cursor comes back on the program's channel, in the form the channel speaks.
TEST(PosixConsoleOnATerminal, InterruptDuringAKeyWaitRestoresTheTerminal) {
    struct Case {
        const char* locale;
        CursorChannel channel;
        const char* cursor_off;
        const char* cursor_on;
    };
    const Case cases[] = {
        {      "C", CursorChannel::Direct, "\033[?25l", "\033[?25h"},
        {"C.UTF-8", CursorChannel::Direct, "\033[?25l", "\033[?25h"},
        {"C.UTF-8", CursorChannel::Output, "\033[?25l", "\033[?25h"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        SCOPED_TRACE(c.channel == CursorChannel::Direct ? "direct" : "output");
        std::fflush(nullptr);
        int master = -1;
        const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
        ASSERT_GE(child, 0);
        if (child == 0) {
            setenv("LC_ALL", c.locale, 1);
            PosixConsole console(c.channel);
            if (c.channel == CursorChannel::Direct) {
                console.write_direct("\033[>5h");
            } else {
                console.write("\033[>5h");
            }
            console.write("ready\n");
            (void)console.read_key();
            _exit(3);
        }
        std::string output;
        ASSERT_TRUE(read_until(master, output, "ready"));
        ASSERT_TRUE(wait_for_key_mode(master));
        ASSERT_EQ(1, ::write(master, "\003", 1));  // Ctrl-C
        read_rest(master, output);
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(128 + SIGINT, WEXITSTATUS(status));
        EXPECT_TRUE(in_line_mode(master));
        EXPECT_EQ(0u, output.find(c.cursor_off)) << output;
        EXPECT_TRUE(output.size() >= std::strlen(c.cursor_on) &&
                    output.compare(output.size() - std::strlen(c.cursor_on), std::string::npos,
                                   c.cursor_on) == 0)
            << output;
        close(master);
    }
}

// On a UTF-8 terminal: a key's bytes are read as one key, the mode comes back
// after each wait, the text arrives as UTF-8, and the run ends below the screen.
TEST(PosixConsoleOnATerminal, ReadsKeysAndRendersForAUtf8Terminal) {
    std::fflush(nullptr);
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("LC_ALL", "C.UTF-8", 1);
        PosixConsole console(CursorChannel::Output);
        console.write("\033[2J\033[5;1H\x8B\xC8\x87\x40|\n");  // 曲①|
        for (int i = 0; i < 2; ++i) {
            const int key = console.read_key();
            console.write("key " + std::to_string(key) + "\n");
        }
        console.finish();
        _exit(0);
    }
    std::string output;
    ASSERT_TRUE(wait_for_key_mode(master));
    ASSERT_EQ(3, ::write(master, "\033[A", 3));  // an arrow key: one key
    ASSERT_TRUE(read_until(master, output, "key 27"));
    ASSERT_TRUE(wait_for_key_mode(master));
    ASSERT_EQ(1, ::write(master, "n", 1));
    read_rest(master, output);
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_TRUE(in_line_mode(master));
    // The terminal driver adds a CR to every LF the program sends.
    // clang-format off
    EXPECT_EQ("\033[2J\033[H"                           // clear, and home as the PC-98 does
              "\033[5;1H"
              "\xE6\x9B\xB2"                            // 曲
              "\xE2\x91\xA0 |"                          // ① and the blank that keeps the column
              "\r\r\n"
              "key 27\r\r\n"
              "key 110\r\r\n"
              "\033[7;1H\r\r\n",                         // below the lowest row written
              output);
    // clang-format on
    close(master);
}

// The terminal is written in the locale's character set: UTF-8 for a UTF-8
// locale and for none at all (C, POSIX, or one the system lacks), with the
// widths of C.UTF-8 (① one column, so a blank follows); EUC-JP from the tables,
// with "?" for each column of what it lacks. The same filter, colours and
// ending in each, on the direct channel too.
TEST(PosixConsoleOnATerminal, RendersInTheLocalesCharacterSet) {
    // clang-format off
    const std::string utf8_text =
        "\xE6\x9B\xB2"          // 曲
        "\xE2\x91\xA0 "         // ①, one column, and a blank
        "\xEF\xBD\xB1"          // ｱ
        "\xEF\xBF\xBD";         // a stray byte
    const std::string euc_jp_text =
        "\xB6\xCA"              // 曲
        "??"                    // ① is not in EUC-JP
        "\x8E\xB1"              // ｱ
        "?";                    // nor is U+FFFD
    // clang-format on
    struct Case {
        const char* locale;
        std::string text;
    };
    const Case cases[] = {
        {           "C",   utf8_text},
        {       "POSIX",   utf8_text},
        { "xx_XX.UTF-8",   utf8_text}, // setlocale fails
        {     "C.UTF-8",   utf8_text},
        {"ja_JP.EUC-JP", euc_jp_text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        if (std::string_view(c.locale) == "ja_JP.EUC-JP") {
            // The test run makes it (LOCPATH), so that the iconv path is
            // tested on every machine.
            const locale_t available = newlocale(LC_CTYPE_MASK, c.locale, nullptr);
            ASSERT_NE(nullptr, available) << "no locale " << c.locale;
            freelocale(available);
        }
        std::fflush(nullptr);
        int master = -1;
        const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
        ASSERT_GE(child, 0);
        if (child == 0) {
            setenv("LC_ALL", c.locale, 1);
            PosixConsole console(CursorChannel::Direct);
            console.write_direct("\033[>5h");
            // 曲①ｱ, a stray byte, a question to the terminal, a colour left on.
            console.write("\033[2J\033[5;1H\x8B\xC8\x87\x40\xB1\x80\033[6n|\033[45mx\n");
            console.finish();
            _exit(0);
        }
        std::string output;
        read_rest(master, output);
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        ASSERT_TRUE(WIFEXITED(status));
        // clang-format off
        EXPECT_EQ("\033[?25l"                  // cursor off, straight to the terminal
                  "\033[2J\033[H\033[5;1H" +
                  c.text +
                  "?[6n|"                      // the question shows as text
                  "\033[0;30;45mx"
                  "\r\r\n"
                  "\033[0m"                    // the normal attribute again
                  "\033[5;1H\r\r\n",          // below the lowest row written
                  output);
        // clang-format on
        close(master);
    }
}

// A terminal in a character set of its own gets what iconv gives, a whole
// character or nothing; a build without iconv gives nothing beyond ASCII.
TEST(Utf8ToCharset, GivesWholeCharactersThroughIconvWhereTheBuildHasIt) {
    std::string out = "kept";
    EXPECT_EQ(KZR_ICONV_BUILD != 0, utf8_to_charset("ISO-8859-1", "caf\xC3\xA9", out));  // café
    EXPECT_EQ(KZR_ICONV_BUILD != 0 ? "keptcaf\xE9" : "kept", out);
    EXPECT_FALSE(utf8_to_charset("ISO-8859-1", "\xE6\x9B\xB2", out));  // 曲
    EXPECT_FALSE(utf8_to_charset("NO-SUCH-SET", "\xC3\xA9", out));
    EXPECT_TRUE(utf8_to_charset("ISO-8859-1", "ASCII", out));
    EXPECT_EQ(KZR_ICONV_BUILD != 0 ? "keptcaf\xE9"
                                     "ASCII"
                                   : "keptASCII",
              out);
}

// A key wait on a UTF-8 terminal, drawn on in a colour and with the cursor
// hidden, then Ctrl-C or Ctrl-Z. Ctrl-C ends the run with the normal
// attribute, the cursor at the start of the line below the screen, and the
// cursor shown. Ctrl-Z leaves the shell the same, with the cursor saved
// first; a run outside any job control is never stopped, so it takes the
// terminal back at once: the cursor where it was, hidden again, and the key
// wait goes on for one key.
TEST(PosixConsoleOnATerminal, InterruptAndStopLeaveACleanLine) {
    struct Case {
        const char* name;
        int control_character;
        const char* after;  // the bytes after the screen
        int status;
    };
    const Case cases[] = {
        {"Ctrl-C", VINTR,"\033[0m\033[3;1H\r\r\n\033[?25h", 128 + SIGINT},
        {"Ctrl-Z", VSUSP,
         "\0337\033[0m\033[3;1H\r\r\n\033[?25h"  // given back
         "\0338\033[?25l"                        // taken again
         "key 107\033[0m\033[3;1H\r\r\n",    // the wait's key, and the ending
    0  },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::fflush(nullptr);
        int master = -1;
        const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
        ASSERT_GE(child, 0);
        if (child == 0) {
            setenv("LC_ALL", "C.UTF-8", 1);
            PosixConsole console(CursorChannel::Output);
            console.write("\033[>5h\033[2J\033[3;1H\033[45mtitle");
            const int key = console.read_key();
            console.write("key " + std::to_string(key));
            console.finish();
            _exit(0);
        }
        std::string output;
        ASSERT_TRUE(wait_for_key_mode(master));
        // The screen is read before the key: the terminal throws away what
        // it still holds of the output when Ctrl-C or Ctrl-Z comes.
        ASSERT_TRUE(read_until(master, output, "title"));
        termios mode{};
        ASSERT_EQ(0, tcgetattr(master, &mode));
        const char control = static_cast<char>(mode.c_cc[c.control_character]);
        ASSERT_EQ(1, ::write(master, &control, 1));
        if (c.control_character == VSUSP) {
            ASSERT_TRUE(read_until(master, output, "\0338\033[?25l"));
            ASSERT_TRUE(wait_for_key_mode(master));
            ASSERT_EQ(1, ::write(master, "k", 1));
        }
        read_rest(master, output);
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(c.status, WEXITSTATUS(status));
        EXPECT_TRUE(in_line_mode(master));
        EXPECT_EQ(std::string("\033[?25l\033[2J\033[H\033[3;1H\033[0;30;45mtitle") + c.after,
                  output);
        close(master);
    }
}

}  // namespace
}  // namespace host
