// The DOS date word of a Win32 file time, in the local time of the zone's
// rules for that date's year.
#ifndef KZR_HOST_WIN32_DATES_H
#define KZR_HOST_WIN32_DATES_H

#include <windows.h>

#include <cstdint>

namespace host {

// ((year - 1980) << 9) | (month << 5) | day of the local date, clamped to the
// dates a word holds.
[[nodiscard]] std::uint16_t win32_date_word(const FILETIME& written);

// For the tests: the lookup of a year's zone rules fails from now on (as it
// does under wine for some zones), or works again.
void fail_zone_rules_lookups(bool fail);

}  // namespace host

#endif  // KZR_HOST_WIN32_DATES_H
