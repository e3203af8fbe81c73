// The endings of a run on SIGINT, SIGTERM and SIGHUP, and what a run needs
// of its process before it opens anything.
//
// The handler may only touch what is ready in static storage, so the console
// and the file services register here what an ending has to put right: the
// cursor-on bytes and where they go, a terminal mode to restore, temporary
// files to remove. The handler then ends the run with status 128 + the
// signal's number.
#ifndef KZR_HOST_POSIX_ENDINGS_H
#define KZR_HOST_POSIX_ENDINGS_H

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

// The bytes that show the cursor again and the descriptor they are written
// to; -1 writes nothing. Bytes beyond a small limit are not kept.
void set_ending_cursor(int fd, std::string_view bytes);

// A terminal mode that an ending restores on `fd`, while the run has changed it.
void set_ending_terminal(int fd, const termios& mode);
void clear_ending_terminal();

// A file that an ending removes: a slot number, or -1 when no slot is free
// or the path does not fit (errno ENAMETOOLONG or ENFILE).
[[nodiscard]] int add_ending_temporary(std::string_view path);
void remove_ending_temporary(int slot);

}  // namespace host

#endif  // KZR_HOST_POSIX_ENDINGS_H
