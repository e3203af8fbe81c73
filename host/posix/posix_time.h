// File times of a POSIX host as DOS date words.
#ifndef KZR_HOST_POSIX_TIME_H
#define KZR_HOST_POSIX_TIME_H

#include <cstdint>
#include <ctime>

namespace host {

// The date word of a modification time in local time, kept within the dates
// a word can hold (1 January 1980 for one that local time cannot show).
[[nodiscard]] std::uint16_t make_date_word(std::time_t modification_time);

}  // namespace host

#endif  // KZR_HOST_POSIX_TIME_H
