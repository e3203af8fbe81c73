// The endings of a run on SIGINT, SIGTERM, SIGHUP and SIGQUIT, the stop and
// the continuation of job control (SIGTSTP, SIGCONT), and what a run needs of
// its process before it opens anything.
//
// The handlers may only touch what is ready in static storage, so the console
// and the file services register here what a stop or an ending has to put
// right: the cursor and where it goes, the screen's attribute and last row,
// the terminal mode of a key wait, temporary files to remove. An ending then
// ends the run with status 128 + the signal's number. A stop gives the
// terminal back as the run found it and stops; the continuation takes it again,
// but only while the run is in the terminal's foreground process group, so
// that a job sent to the background never changes the shell's terminal.
// SIGTTIN and SIGTTOU keep their default action: a background job that wants
// the terminal stops until it is brought to the foreground.
#ifndef KZR_HOST_POSIX_ENDINGS_H
#define KZR_HOST_POSIX_ENDINGS_H

#include <signal.h>
#include <termios.h>

#include <string_view>

namespace host {

// Installs the handlers, keeping a signal ignored when the run was started
// with it ignored (nohup, a background job). Calls after the first do nothing
// until remove_endings().
void install_endings();
// Restores the dispositions the handlers replaced.
void remove_endings();

// Standard input, output or error closed at the start would be the
// descriptor of the next file opened, and screen text would go into the
// index: each closed one is opened on /dev/null, so that reads give end of
// input and writes go nowhere.
void keep_standard_streams_open();

// Writes all the bytes, across partial writes and interruptions: true, or
// false with errno set. Safe in a signal handler, which uses it too.
bool write_all(int fd, std::string_view bytes);

// Where the program shows and hides its cursor, and the bytes of each; -1
// writes nothing. An ending always shows the cursor there; a stop shows it and
// the continuation hides it again only on a terminal (`terminal`), and only
// while it is hidden. Bytes beyond a small limit are not kept.
void set_ending_cursor(int fd, std::string_view on_bytes, std::string_view off_bytes,
                       bool terminal);
void set_cursor_hidden(bool hidden);

// The terminal the screen is drawn on (-1: none) and the bytes that leave it
// clean: the normal attribute and the cursor at the start of a fresh line
// below what the run wrote. Written by an ending and by a stop, in the
// foreground only; a stop saves the cursor first and the continuation puts it
// back, so the run goes on where it was.
void set_ending_screen(int fd, std::string_view bytes);

// A key wait on the terminal `fd`, which was in mode `found` when the wait
// began and takes `key_mode` for it, while the run is in the foreground. From
// begin to end a stop restores `found`, a continuation in the foreground takes
// `key_mode` again, and an ending restores `found`. end_key_wait() restores
// `found` when the wait had changed the mode.
void begin_key_wait(int fd, const termios& found, const termios& key_mode);
void end_key_wait();

// A file that an ending removes: a slot number, or -1 when no slot is free
// or the path does not fit (errno ENAMETOOLONG or ENFILE).
[[nodiscard]] int add_ending_temporary(std::string_view path);
// The same for a path relative to the open directory `directory`, which
// stays open while the slot is taken.
[[nodiscard]] int add_ending_temporary_at(int directory, std::string_view path);
void remove_ending_temporary(int slot);

// Held while a thread makes a temporary file or lets its slot go. An ending
// first stops every thread from beginning one, then waits until those
// begun are over, then removes every temporary, then ends: no file made
// after its removal stays behind. The ending signals are held off on the
// thread meanwhile, so that an ending never waits on its own thread. A
// thread that would begin one once an ending has begun waits for the end.
class TemporaryChange {
public:
    TemporaryChange();
    ~TemporaryChange();
    TemporaryChange(const TemporaryChange&) = delete;
    TemporaryChange& operator=(const TemporaryChange&) = delete;

private:
    sigset_t previous_{};
};

}  // namespace host

#endif  // KZR_HOST_POSIX_ENDINGS_H
