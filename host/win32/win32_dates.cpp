#include "host/win32/win32_dates.h"

#include "host/dos/dos_names.h"

namespace host {
namespace {

// The zone's rules of one year, kept, since a directory's files mostly share
// a few years.
struct YearRules {
    WORD year = 0;
    bool known = false;
    TIME_ZONE_INFORMATION rules{};
};

YearRules& year_rules() {
    static YearRules kept;
    return kept;
}

bool& lookups_fail() {
    static bool fail = false;
    return fail;
}

}  // namespace

std::uint16_t win32_date_word(const FILETIME& written) {
    SYSTEMTIME utc{};
    if (FileTimeToSystemTime(&written, &utc) == FALSE) {
        // Beyond the system's calendar: a time far after 2107.
        return make_date_word(30000, 12, 31);
    }
    // The zone's rules for that date's year, so that its daylight rule is
    // the one in force then, not today's.
    YearRules& kept = year_rules();
    if (kept.year != utc.wYear) {
        kept.year = utc.wYear;
        kept.known = !lookups_fail() &&
                     GetTimeZoneInformationForYear(utc.wYear, nullptr, &kept.rules) != FALSE;
    }
    // Where the system has no rules of that year for the zone, the zone's
    // current rules still give the local date, which UTC would not.
    SYSTEMTIME local{};
    if (SystemTimeToTzSpecificLocalTime(kept.known ? &kept.rules : nullptr, &utc, &local) ==
        FALSE) {
        local = utc;
    }
    return make_date_word(local.wYear, local.wMonth, local.wDay);
}

void fail_zone_rules_lookups(bool fail) {
    lookups_fail() = fail;
    year_rules() = YearRules{};
}

}  // namespace host
