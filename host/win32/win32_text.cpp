// Conversions between UTF-8 and code page 932 through the Win32 code page
// tables, by way of UTF-16.
#include "host/win32/win32_text.h"

#include <windows.h>

#include <climits>
#include <cstdint>

#include "host/terminal/iconv_text.h"

namespace host {
namespace {

constexpr UINT code_page_932 = 932;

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

// Appends the code page 932 form of a UTF-16 text; false when a character has
// no exact form (a look-alike "best fit" is never taken).
bool append_cp932(std::wstring_view wide, std::string& out) {
    if (wide.empty()) {
        return true;
    }
    if (!fits_int(wide.size())) {
        return false;
    }
    const int length = static_cast<int>(wide.size());
    BOOL used_default = FALSE;
    const int needed = WideCharToMultiByte(code_page_932, WC_NO_BEST_FIT_CHARS, wide.data(), length,
                                           nullptr, 0, nullptr, &used_default);
    if (needed <= 0 || used_default != FALSE) {
        return false;
    }
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(needed));
    used_default = FALSE;
    const int written =
        WideCharToMultiByte(code_page_932, WC_NO_BEST_FIT_CHARS, wide.data(), length,
                            out.data() + start, needed, nullptr, &used_default);
    if (written != needed || used_default != FALSE) {
        out.resize(start);
        return false;
    }
    return true;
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

bool utf8_to_cp932(std::string_view text, std::string& out, const char* substitute) {
    std::wstring wide;
    const std::size_t start = out.size();
    if (to_wide(CP_UTF8, text, wide) && append_cp932(wide, out)) {
        return true;
    }
    out.resize(start);
    if (substitute == nullptr) {
        return false;
    }
    // One character at a time, so that only the ones without a form are
    // replaced.
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t length = utf8_length(static_cast<unsigned char>(text[i]));
        length = length < text.size() - i ? length : text.size() - i;
        if (!to_wide(CP_UTF8, text.substr(i, length), wide) || !append_cp932(wide, out)) {
            out.append(substitute);
        }
        i += length;
    }
    return true;
}

bool win32_wide_of(std::string_view utf8, std::wstring& wide, bool exact) {
    return to_wide(CP_UTF8, utf8, wide, exact ? MB_ERR_INVALID_CHARS : 0);
}

bool win32_utf8_of(std::wstring_view wide, std::string& utf8, bool exact) {
    utf8.clear();
    return append_utf8(wide, utf8, exact ? WC_ERR_INVALID_CHARS : 0);
}

bool cp932_to_utf8(std::string_view text, std::string& out) {
    std::wstring wide;
    const std::size_t start = out.size();
    if (to_wide(code_page_932, text, wide) && append_utf8(wide, out, 0)) {
        return true;
    }
    out.resize(start);
    return false;
}

}  // namespace host
