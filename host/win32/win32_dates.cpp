#include "host/win32/win32_dates.h"

#include <cstddef>
#include <vector>

#include "host/dos/dos_names.h"

namespace host {
namespace {

// The zone's rules of one year. Asking the system for them costs registry
// reads, so every year asked for is kept: a directory's files span a few
// decades at most, in any order.
struct YearRules {
    WORD year = 0;
    bool known = false;
    TIME_ZONE_INFORMATION rules{};
};

std::vector<YearRules>& kept_years() {
    static std::vector<YearRules> kept;
    return kept;
}

bool& lookups_fail() {
    static bool fail = false;
    return fail;
}

const YearRules& rules_of(WORD year) {
    std::vector<YearRules>& kept = kept_years();
    // The latest year found first: neighbours often share one.
    static std::size_t latest = 0;
    if (latest < kept.size() && kept[latest].year == year) {
        return kept[latest];
    }
    for (latest = 0; latest < kept.size(); ++latest) {
        if (kept[latest].year == year) {
            return kept[latest];
        }
    }
    YearRules& added = kept.emplace_back();
    added.year = year;
    added.known =
        !lookups_fail() && GetTimeZoneInformationForYear(year, nullptr, &added.rules) != FALSE;
    return added;
}

}  // namespace

std::uint16_t win32_date_word(const FILETIME& written) {
    SYSTEMTIME utc{};
    if (FileTimeToSystemTime(&written, &utc) == FALSE) {
        // Beyond the system's calendar: a time far after 2107.
        return make_date_word(30000, 12, 31);
    }
    // The zone's rules for that date's year, so that its daylight rule is
    // the one in force then, not today's. Where the system has none for the
    // zone, the zone's current rules still give the local date, which UTC
    // would not.
    const YearRules& year = rules_of(utc.wYear);
    SYSTEMTIME local{};
    if (SystemTimeToTzSpecificLocalTime(year.known ? &year.rules : nullptr, &utc, &local) ==
        FALSE) {
        local = utc;
    }
    return make_date_word(local.wYear, local.wMonth, local.wDay);
}

void fail_zone_rules_lookups(bool fail) {
    lookups_fail() = fail;
    kept_years().clear();
}

}  // namespace host
