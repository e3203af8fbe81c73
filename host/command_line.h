// What a command-line program without a screen needs of its host: its
// arguments, whether its streams are terminals, the character set of its
// text, and the endings of a run. Each backend provides it
// (posix/posix_command_line.cpp, win32/win32_command_line.cpp).
#ifndef KZR_HOST_COMMAND_LINE_H
#define KZR_HOST_COMMAND_LINE_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host::command_line {

enum class Stream : std::uint8_t { Output, Error };

// Sets the process up before it opens anything: a closed standard stream is
// opened on the null device, and the endings of a run are installed, so that
// an interrupt (SIGINT, SIGTERM, SIGHUP, SIGQUIT; Ctrl+C on Windows) removes
// the temporary files of the files being replaced and ends the run with
// 128 + the signal's number (STATUS_CONTROL_C_EXIT on Windows).
void start();

// The arguments after the program's name as host text: UTF-8 where the host
// speaks Unicode, the bytes as given elsewhere.
[[nodiscard]] std::vector<std::string> arguments(int argc, char** argv);

[[nodiscard]] bool is_terminal(Stream stream);

// A text in UTF-8 in the character set text is written in: as it is for a
// UTF-8 locale and for none (C, POSIX), else in the locale's own (EUC-JP,
// say), "?" for a character that set lacks. On Windows always UTF-8, which a
// console is given as UTF-16.
[[nodiscard]] std::string in_text_charset(std::string_view utf8);

// Writes all the bytes: 0, or the error value (as host::error_text takes
// it) when they could not all be written.
int write(Stream stream, std::string_view bytes);

}  // namespace host::command_line

#endif  // KZR_HOST_COMMAND_LINE_H
