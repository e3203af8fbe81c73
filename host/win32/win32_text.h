// The Win32 host's own text: UTF-16, brought to the UTF-8 host text that the
// platform-neutral layer reads.
#ifndef KZR_HOST_WIN32_TEXT_H
#define KZR_HOST_WIN32_TEXT_H

#include <string>
#include <string_view>

namespace host {

// UTF-8 to UTF-16. With `exact`, a text that is not well-formed UTF-8 fails;
// without, each ill-formed sequence becomes U+FFFD.
[[nodiscard]] bool win32_wide_of(std::string_view utf8, std::wstring& wide, bool exact);

// UTF-16 to UTF-8. With `exact`, a text that is not well-formed UTF-16 (a
// lone surrogate) fails; without, each such unit becomes U+FFFD.
[[nodiscard]] bool win32_utf8_of(std::wstring_view wide, std::string& utf8, bool exact);

}  // namespace host

#endif  // KZR_HOST_WIN32_TEXT_H
