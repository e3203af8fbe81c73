// Conversions between UTF-8 and the UTF-16 of the Win32 calls. Code page 932
// comes from the program's own tables, as on every host.
#include "host/win32/win32_text.h"

#include <windows.h>

#include <climits>
#include <cstdint>

namespace host {
namespace {

bool fits_int(std::size_t size) { return size <= static_cast<std::size_t>(INT_MAX); }

// The UTF-16 form of a multibyte text. With MB_ERR_INVALID_CHARS in `flags`,
// false when a byte or sequence has no character; without, each such one
// becomes U+FFFD.
bool to_wide(UINT code_page, std::string_view text, std::wstring& wide,
             DWORD flags = MB_ERR_INVALID_CHARS) {
    wide.clear();
    if (text.empty()) {
        return true;
    }
    if (!fits_int(text.size())) {
        return false;
    }
    const int length = static_cast<int>(text.size());
    const int needed = MultiByteToWideChar(code_page, flags, text.data(), length, nullptr, 0);
    if (needed <= 0) {
        return false;
    }
    wide.resize(static_cast<std::size_t>(needed));
    return MultiByteToWideChar(code_page, flags, text.data(), length, wide.data(), needed) ==
           needed;
}

// Appends the UTF-8 form of a UTF-16 text; `flags` is 0 or
// WC_ERR_INVALID_CHARS.
bool append_utf8(std::wstring_view wide, std::string& out, DWORD flags) {
    if (wide.empty()) {
        return true;
    }
    if (!fits_int(wide.size())) {
        return false;
    }
    const int length = static_cast<int>(wide.size());
    const int needed =
        WideCharToMultiByte(CP_UTF8, flags, wide.data(), length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) {
        return false;
    }
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(needed));
    return WideCharToMultiByte(CP_UTF8, flags, wide.data(), length, out.data() + start, needed,
                               nullptr, nullptr) == needed;
}

}  // namespace

bool win32_wide_of(std::string_view utf8, std::wstring& wide, bool exact) {
    return to_wide(CP_UTF8, utf8, wide, exact ? MB_ERR_INVALID_CHARS : 0);
}

bool win32_utf8_of(std::wstring_view wide, std::string& utf8, bool exact) {
    utf8.clear();
    return append_utf8(wide, utf8, exact ? WC_ERR_INVALID_CHARS : 0);
}

}  // namespace host
