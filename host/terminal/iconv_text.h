// Conversions between UTF-8 and the character sets of DOS and of terminals.
//
// Code page 932 (Shift-JIS) and EUC-JP come from the program's own tables
// (host/terminal/cp932.cpp), the same on every host. Any other character set
// goes through the C library's iconv where the build has it.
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

// The character that starts at `text[at]`, or -1 for a sequence that is not
// well-formed; `at` moves past it (one byte past an ill-formed one).
[[nodiscard]] long next_utf8(std::string_view text, std::size_t& at);

// Appends the UTF-8 form of a character.
void append_utf8(char32_t code, std::string& out);

// Appends the code page 932 form of a UTF-8 text to `out`, after composing a
// character and a combining mark that the code page holds as one character
// (a kana and U+3099 or U+309A, as a Mac writes names). A character with no
// such form fails the conversion, or becomes `substitute` when one is given.
// false, with nothing appended, when the conversion failed.
[[nodiscard]] bool utf8_to_cp932(std::string_view text, std::string& out,
                                 const char* substitute = nullptr);

// Appends the UTF-8 form of a code page 932 text to `out`; false, with
// nothing appended, when a byte or pair has no character.
[[nodiscard]] bool cp932_to_utf8(std::string_view text, std::string& out);

// Appends the EUC-JP form of a UTF-8 text to `out`: the characters of JIS X
// 0208 as two bytes, the half-width katakana as 0x8E pairs. false, with
// nothing appended, when a character has no such form.
[[nodiscard]] bool utf8_to_euc_jp(std::string_view text, std::string& out);

// Appends the form of a UTF-8 text in the character set `charset` (an iconv
// name, such as a locale's CODESET) to `out`; false, with nothing appended,
// when a character has no such form or the set is not available (always so
// for a text beyond ASCII in a build without iconv). The conversion of the
// last set asked for stays open.
[[nodiscard]] bool utf8_to_charset(std::string_view charset, std::string_view text,
                                   std::string& out);

}  // namespace host

#endif  // KZR_HOST_ICONV_TEXT_H
