// DOS names and dates of host files: pure functions, no file system.
//
// A host name is shown to DOS by its code page 932 form, upper-cased as FAT
// stores it, and only when that form is a valid 8.3 name; the DOS names that
// callers pass in are brought to the same form before they are compared.
#ifndef KZR_HOST_DOS_NAMES_H
#define KZR_HOST_DOS_NAMES_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// 1 to 8 bytes of base name, optionally "." and 1 to 3 bytes of extension, no
// second ".", and none of the bytes DOS refuses in names. The second byte of a
// double-byte character is never taken for a dot or a refused byte; a first
// byte without a second one makes the name invalid. Case is not checked.
[[nodiscard]] bool is_valid_dos_name(std::string_view dos_name);

// ASCII a-z as A-Z, never the second byte of a double-byte character.
void upper_case_dos_name(std::string& dos_name);

// The DOS name under which a host name is seen, or false when it has none (it
// does not convert to code page 932, or is not valid 8.3).
[[nodiscard]] bool make_dos_name(std::string_view host_name, std::string& dos_name);

// The parts of a DOS path between "\" or "/" (never the second byte of a
// double-byte character). Empty parts are kept, so that "\SONG.RCP" and
// "SUB\\SONG.RCP" can be refused.
[[nodiscard]] std::vector<std::string_view> split_dos_path(std::string_view dos_path);

// One part of a DOS path without the blanks that pad its base name
// ("SONG1   .RCP" gives "SONG1.RCP"), case kept.
[[nodiscard]] std::string strip_dos_padding(std::string_view dos_part);

// The date word of a local date: ((year - 1980) << 9) | (month << 5) | day,
// kept within 1 January 1980 and 31 December 2107, the dates a word can hold.
[[nodiscard]] std::uint16_t make_date_word(int year, int month, int day);

}  // namespace host

#endif  // KZR_HOST_DOS_NAMES_H
