// File times of a POSIX host as DOS date words.
#ifndef KZR_HOST_POSIX_TIME_H
#define KZR_HOST_POSIX_TIME_H

#include <cstdint>
#include <ctime>

namespace host {

// The date word of a modification time in local time, kept within the dates
// a word can hold (1 January 1980 for one that local time cannot show).
[[nodiscard]] std::uint16_t make_date_word(std::time_t modification_time);
// The days and offset spans make_date_word() knows are of the zone it met
// them in: after a change of the zone (TZ and tzset(), as tests do) they are
// forgotten. Called while no other thread converts a date.
void forget_local_days();

// How finely a file system keeps a directory's times, in nanoseconds, by
// its kind (statfs's f_type on Linux); `clock_tick` is the coarse clock's,
// which stamps every change on a local file system, and `whole_seconds`
// says the times at hand have no fraction. 0 for a file system whose times
// cannot show every change: a network or user-space one.
[[nodiscard]] std::int64_t timestamp_granularity(std::int64_t file_system_kind,
                                                 std::int64_t clock_tick, bool whole_seconds);

}  // namespace host

#endif  // KZR_HOST_POSIX_TIME_H
