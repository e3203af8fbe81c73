// Conversions between UTF-8 and code page 932 through iconv.
//
// Each direction is opened the first time a text needs it, so a run that
// only ever sees ASCII never loads the conversion module.
#ifndef KZR_HOST_ICONV_TEXT_H
#define KZR_HOST_ICONV_TEXT_H

#include <cstddef>
#include <string>
#include <string_view>

namespace host {

// Whether the text is well-formed UTF-8 (no overlong forms, no surrogates).
[[nodiscard]] bool is_valid_utf8(std::string_view text);

// Whether every byte is below 0x80.
[[nodiscard]] bool is_ascii(std::string_view text);

// The length of the UTF-8 sequence that starts with this byte: 1 for a byte
// that starts none, so that skipping it always makes progress.
[[nodiscard]] std::size_t utf8_length(unsigned char lead);

// Appends the code page 932 form of a UTF-8 text to `out`. A character with no
// such form fails the conversion, or becomes `substitute` when one is given.
// false when the conversion failed or is not available.
[[nodiscard]] bool utf8_to_cp932(std::string_view text, std::string& out,
                                 const char* substitute = nullptr);

// Appends the UTF-8 form of a code page 932 text to `out`; false when a byte
// or pair has no character.
[[nodiscard]] bool cp932_to_utf8(std::string_view text, std::string& out);

// Appends the form of a UTF-8 text in the character set `charset` (an iconv
// name, such as a locale's CODESET) to `out`; false, with nothing appended,
// when a character has no such form or the set is not available. The
// conversion of the last set asked for stays open.
[[nodiscard]] bool utf8_to_charset(std::string_view charset, std::string_view text,
                                   std::string& out);

}  // namespace host

#endif  // KZR_HOST_ICONV_TEXT_H
