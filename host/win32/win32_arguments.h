// The words of a Win32 command line, split as the Microsoft C runtime
// splits them, without the shell's DLL, whose loading alone costs a run more
// than everything else it does at its start.
#ifndef KZR_HOST_WIN32_ARGUMENTS_H
#define KZR_HOST_WIN32_ARGUMENTS_H

#include <string>
#include <string_view>
#include <vector>

namespace host {

// The arguments after the program's name. Blanks and tabs part them; a
// double quote starts or ends a quoted part, inside which "" is one double
// quote (and ends it); 2n backslashes before a double quote are n
// backslashes, 2n + 1 are n and a literal double quote; other backslashes
// are themselves. The program's name is everything up to the first blank
// or tab, or between its double quotes.
[[nodiscard]] std::vector<std::wstring> command_line_arguments(std::wstring_view line);

}  // namespace host

#endif  // KZR_HOST_WIN32_ARGUMENTS_H
