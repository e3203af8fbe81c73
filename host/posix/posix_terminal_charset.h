// The terminal's character set and character widths, as the user's locale
// gives them on a POSIX host.
#ifndef KZR_HOST_POSIX_TERMINAL_CHARSET_H
#define KZR_HOST_POSIX_TERMINAL_CHARSET_H

#include <cstdint>
#include <memory>
#include <string_view>

#include "host/terminal/terminal_renderer.h"

namespace host {

// Sets LC_CTYPE from the environment and chooses how to render:
//
//   - UTF-8 when the locale's character set is UTF-8, with its widths;
//   - UTF-8 too when there is no usable locale (setlocale() fails, or gives
//     "C" or "POSIX"), since today's terminals speak UTF-8. The widths then
//     come from C.UTF-8 where the system has it, or from table_width(); the
//     C locale's own wcwidth() knows no character beyond ASCII;
//   - EUC-JP and Shift-JIS from the program's own tables, with that locale's
//     widths;
//   - any other character set through iconv, with that locale's widths, or
//     ASCII only in a build without iconv; a character the set lacks is
//     rendered as one "?" per column.
//
// Where wchar_t is not known to be Unicode, the widths are table_width()'s.
[[nodiscard]] std::unique_ptr<TerminalCharset> make_locale_charset();

// The character sets the program's own tables write.
enum class TableCharset : std::uint8_t {
    None,  // any other set
    EucJp,
    ShiftJis,
};

// A locale's character set by its name, in any of the spellings the C
// libraries use ("EUC-JP", "eucJP", "SHIFT_JIS", "SJIS", "CP932").
[[nodiscard]] TableCharset table_charset(std::string_view codeset);

}  // namespace host

#endif  // KZR_HOST_POSIX_TERMINAL_CHARSET_H
