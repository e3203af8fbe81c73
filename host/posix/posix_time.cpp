#include "host/posix/posix_time.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "host/dos/dos_names.h"

namespace host {

namespace {

constexpr std::time_t seconds_per_day = 86400;

// The zone's offset changes only at the transitions of its TZif file, the
// file the C library reads: from one transition to the next, before the
// first and, where the file's closing rule has no summer time, after the
// last, every time has one offset. So once the C library has given the
// offset of one time of such a span, any other time of it takes its date
// from a calendar computation, not from a search of the rules: a directory
// of files from many years converts each span once, not each file.
struct ZoneSpans {
    bool usable = false;
    std::vector<std::int64_t> changes;  // the transition times, ascending
    bool steady_after_last = false;
};

std::uint32_t big_endian_32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

std::int64_t big_endian_64(const unsigned char* bytes) {
    const std::uint64_t high = big_endian_32(bytes);
    return static_cast<std::int64_t>(high << 32 | big_endian_32(bytes + 4));
}

// A POSIX TZ rule of standard time alone ("UTC0", "JST-9", "<+13>-13"): a
// name and an offset, nothing after them. A summer time name, with or
// without rules, changes the offset within the year.
bool is_steady_rule(std::string_view rule) {
    std::size_t i = 0;
    if (!rule.empty() && rule[0] == '<') {
        i = rule.find('>');
        if (i == std::string_view::npos) {
            return false;
        }
        ++i;
    } else {
        while (i < rule.size() &&
               ((rule[i] >= 'A' && rule[i] <= 'Z') || (rule[i] >= 'a' && rule[i] <= 'z'))) {
            ++i;
        }
        if (i < 3) {
            return false;
        }
    }
    if (i < rule.size() && (rule[i] == '+' || rule[i] == '-')) {
        ++i;
    }
    if (i == rule.size() || rule[i] < '0' || rule[i] > '9') {
        return false;
    }
    while (i < rule.size() && ((rule[i] >= '0' && rule[i] <= '9') || rule[i] == ':')) {
        ++i;
    }
    return i == rule.size();
}

constexpr std::size_t tzif_header_size = 44;

// The transitions of a TZif file of version 2 or later (its 64-bit part).
// A file with leap seconds is not used: its dates are no offset away.
bool read_tzif(const std::vector<unsigned char>& data, ZoneSpans& spans) {
    const auto header_at = [&data](std::size_t at, std::array<std::uint32_t, 6>& counts) {
        if (data.size() < at + tzif_header_size || std::memcmp(data.data() + at, "TZif", 4) != 0) {
            return false;
        }
        for (std::size_t i = 0; i < counts.size(); ++i) {
            counts[i] = big_endian_32(data.data() + at + 20 + 4 * i);
            // Each counted item takes a byte at least: a larger count is no
            // zone file's, and would overflow the sizes below.
            if (counts[i] > data.size()) {
                return false;
            }
        }
        return true;
    };
    // isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt
    std::array<std::uint32_t, 6> counts{};
    if (!header_at(0, counts) || data[4] < '2') {
        return false;
    }
    const auto block_size = [&counts](std::size_t time_size) {
        return std::size_t{counts[3]} * time_size + counts[3] + std::size_t{counts[4]} * 6 +
               counts[5] + std::size_t{counts[2]} * (time_size + 4) + counts[1] + counts[0];
    };
    const std::size_t second = tzif_header_size + block_size(4);
    if (!header_at(second, counts) || counts[2] != 0) {
        return false;
    }
    const std::size_t times = second + tzif_header_size;
    const std::size_t footer = times + block_size(8);
    if (data.size() < footer + 2 || data[footer] != '\n') {
        return false;
    }
    spans.changes.resize(counts[3]);
    for (std::size_t i = 0; i < spans.changes.size(); ++i) {
        spans.changes[i] = big_endian_64(data.data() + times + 8 * i);
        if (i > 0 && spans.changes[i] <= spans.changes[i - 1]) {
            return false;
        }
    }
    const auto rule_begin = data.begin() + static_cast<std::ptrdiff_t>(footer + 1);
    const auto rule_end = std::find(rule_begin, data.end(), '\n');
    if (rule_end == data.end()) {
        return false;
    }
    const std::string rule(rule_begin, rule_end);
    spans.steady_after_last = is_steady_rule(rule);
    return true;
}

// The file the C library takes the zone from: TZ names it (a leading colon
// aside), under TZDIR or the system's folder unless it is a full path, and
// without TZ it is /etc/localtime. Empty where the library would not read
// a file of that name as it stands (an empty TZ, a "../" in it), and on
// another C library.
std::string zone_file_name() {
#ifndef __GLIBC__
    // The spans are those of the GNU C library's reading of the file.
    return {};
#endif
    const char* zone = std::getenv("TZ");
    if (zone == nullptr) {
        return "/etc/localtime";
    }
    if (*zone == ':') {
        ++zone;
    }
    const std::string_view name = zone;
    if (name.empty() || name.find("../") != std::string_view::npos) {
        return {};
    }
    if (name[0] == '/') {
        return std::string(name);
    }
    const char* folder = std::getenv("TZDIR");
    std::string path = folder != nullptr && *folder != '\0' ? folder : "/usr/share/zoneinfo";
    path.push_back('/');
    path.append(name);
    return path;
}

ZoneSpans read_zone_spans() {
    ZoneSpans spans;
    const std::string name = zone_file_name();
    if (name.empty()) {
        return spans;
    }
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return spans;
    }
    // Zone files are a few kilobytes; anything far larger is not one.
    constexpr std::size_t largest_zone_file = std::size_t{1} << 20;
    std::vector<unsigned char> data(std::size_t{16} * 1024);
    std::size_t filled = 0;
    for (;;) {
        if (filled == data.size()) {
            if (data.size() >= largest_zone_file) {
                ::close(fd);
                return spans;
            }
            data.resize(2 * data.size());
        }
        const ssize_t count = ::read(fd, data.data() + filled, data.size() - filled);
        if (count < 0) {
            ::close(fd);
            return spans;
        }
        if (count == 0) {
            break;
        }
        filled += static_cast<std::size_t>(count);
    }
    ::close(fd);
    data.resize(filled);
    spans.usable = read_tzif(data, spans);
    return spans;
}

// The spans are read once, after a few conversions, so that a run that
// converts a date or two (PERUSA) never reads the zone file again.
struct Zone {
    std::mutex mutex;
    std::atomic<bool> ready{false};
    std::atomic<unsigned> generation{1};
    ZoneSpans spans;
};
Zone zone;

const ZoneSpans& zone_spans() {
    if (!zone.ready.load(std::memory_order_acquire)) {
        const std::lock_guard<std::mutex> lock(zone.mutex);
        if (!zone.ready.load(std::memory_order_relaxed)) {
            zone.spans = read_zone_spans();
            zone.ready.store(true, std::memory_order_release);
        }
    }
    return zone.spans;
}

// Conversions before the zone file is worth reading.
constexpr unsigned conversions_before_spans = 16;
// Times this far from 1970 are far outside the dates a word holds, and well
// inside what the C library converts.
constexpr std::int64_t span_time_limit = std::int64_t{1} << 40;

// A span whose offset the C library gave: from `first` up to, not
// including, `end`.
struct KnownSpan {
    std::int64_t first = 0;
    std::int64_t end = 0;
    long offset = 0;
    unsigned generation = 0;
};
constexpr std::size_t span_slots = 64;
thread_local std::array<KnownSpan, span_slots> known_spans{};
thread_local KnownSpan latest_span{};
thread_local unsigned conversions = 0;

// Local seconds of 1 January 1980 and of 1 January 2108, which a date word
// cannot reach.
constexpr std::int64_t local_1980 = 315532800;
constexpr std::int64_t local_2108 = 4354819200;

constexpr std::size_t word_years = 2108 - 1980;

constexpr bool is_leap_year(std::uint32_t year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// The day of 1 January of each year of a date word, and of 2108, counted
// from 1 January 1980.
struct YearStarts {
    std::array<std::uint16_t, word_years + 1> of{};
    constexpr YearStarts() {
        std::uint32_t day = 0;
        for (std::size_t year = 0; year < of.size(); ++year) {
            of[year] = static_cast<std::uint16_t>(day);
            day += is_leap_year(1980 + static_cast<std::uint32_t>(year)) ? 366 : 365;
        }
    }
};

// The month and day fields of a date word for each day of a leap year.
struct MonthDays {
    std::array<std::uint16_t, 366> of{};
    constexpr MonthDays() {
        constexpr std::array<std::uint32_t, 12> lengths = {31, 29, 31, 30, 31, 30,
                                                           31, 31, 30, 31, 30, 31};
        std::size_t day_of_year = 0;
        for (std::uint32_t month = 1; month <= 12; ++month) {
            for (std::uint32_t day = 1; day <= lengths[month - 1]; ++day) {
                of[day_of_year++] = static_cast<std::uint16_t>(month << 5 | day);
            }
        }
    }
};

constexpr YearStarts year_starts;
constexpr MonthDays month_days;
constexpr std::uint32_t leap_day = 31 + 28;  // 29 February, from the year's first day

// The date word of local seconds counted from 1970, by the proleptic
// Gregorian calendar as the C library counts. By table, as a scan makes one
// for each of thousands of files: the year from the days since 1980 divided
// by 365, which is never below it and at most one above it in the years a
// word holds, then the month and the day of that year.
std::uint16_t date_word_of_local_seconds(std::int64_t local) {
    if (local < local_1980) {
        return make_date_word(1980, 1, 1);
    }
    if (local >= local_2108) {
        return make_date_word(2108, 1, 1);
    }
    const auto days = static_cast<std::uint32_t>((local - local_1980) / seconds_per_day);
    std::uint32_t year = days / 365;
    if (days < year_starts.of[year]) {
        --year;
    }
    std::uint32_t day_of_year = days - year_starts.of[year];
    if (!is_leap_year(1980 + year) && day_of_year >= leap_day) {
        ++day_of_year;
    }
    return static_cast<std::uint16_t>(year << 9 | month_days.of[day_of_year]);
}

// One local day, from its first second to its last, and its date word: a
// file of a day met before needs no conversion, which costs the C library
// a search of the zone's rules and a calendar computation. A day is trusted
// only once its first and last seconds have been converted too, to that
// date at the offset of the time that found it; no zone of the time zone
// database changes its offset and back within a day, so no second in
// between can then fall on another date.
struct LocalDay {
    std::time_t first = 0;
    std::time_t last = -1;
    long offset = 0;
    std::uint16_t date_word = 0;
    bool checked = false;  // both ends converted and alike
    bool unlike = false;   // both ends converted, and not alike: never trusted
};

// Direct-mapped by the day's number, per thread: the kazura workers stat at
// once. A directory of files from a handful of days, as a collection copied
// from its disks is, converts each day three times; one whose days all
// differ converts no more than before, since a day is checked only when a
// second time falls in it.
constexpr std::size_t day_slots = 16;
thread_local std::array<LocalDay, day_slots> local_days{};
thread_local long latest_offset = 0;

std::size_t slot_of(std::time_t time, long offset) {
    const std::time_t local = time + offset;
    const std::time_t day = local / seconds_per_day - (local % seconds_per_day < 0 ? 1 : 0);
    return static_cast<std::size_t>(day) % day_slots;
}

std::uint16_t date_word_of(const std::tm& local) {
    return make_date_word(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

bool ends_alike(const LocalDay& day) {
    std::tm first{};
    std::tm last{};
    return localtime_r(&day.first, &first) != nullptr && localtime_r(&day.last, &last) != nullptr &&
           first.tm_gmtoff == day.offset && last.tm_gmtoff == day.offset &&
           date_word_of(first) == day.date_word && date_word_of(last) == day.date_word &&
           first.tm_hour == 0 && first.tm_min == 0 && first.tm_sec == 0 && last.tm_hour == 23 &&
           last.tm_min == 59 && last.tm_sec == 59;
}

// The date word of a time in a span whose offset the C library gave
// before: false where the span is not known yet, or cannot be.
bool date_word_in_span(std::time_t time, std::uint16_t& date_word) {
    const unsigned generation = zone.generation.load(std::memory_order_relaxed);
    if (conversions < conversions_before_spans) {
        ++conversions;
        return false;
    }
    const ZoneSpans& spans = zone_spans();
    if (!spans.usable || time < -span_time_limit || time > span_time_limit) {
        return false;
    }
    const auto after = std::upper_bound(spans.changes.begin(), spans.changes.end(),
                                        static_cast<std::int64_t>(time));
    const auto span = static_cast<std::size_t>(after - spans.changes.begin());
    if (span == spans.changes.size() && span != 0 && !spans.steady_after_last) {
        return false;
    }
    KnownSpan& known = known_spans[span % span_slots];
    const std::int64_t first = span == 0 ? -span_time_limit : spans.changes[span - 1];
    const std::int64_t end = span == spans.changes.size() ? span_time_limit + 1 : *after;
    if (known.first != first || known.end != end || known.generation != generation) {
        std::tm local{};
        if (localtime_r(&time, &local) == nullptr) {
            return false;
        }
        date_word = date_word_of(local);
        // Trusted only where the computation gives the C library's own date.
        if (date_word_of_local_seconds(time + local.tm_gmtoff) == date_word) {
            known = KnownSpan{first, end, local.tm_gmtoff, generation};
            latest_span = known;
        }
        return true;
    }
    latest_span = known;
    date_word = date_word_of_local_seconds(time + known.offset);
    return true;
}

}  // namespace

void forget_local_days() {
    local_days = {};
    known_spans = {};
    latest_span = {};
    conversions = 0;
    const std::lock_guard<std::mutex> lock(zone.mutex);
    zone.ready.store(false, std::memory_order_release);
    zone.generation.fetch_add(1, std::memory_order_relaxed);
}

namespace {

// The date word of a time outside the span of the one before.
[[gnu::noinline]] std::uint16_t make_date_word_elsewhere(std::time_t modification_time) {
    std::uint16_t in_span = 0;
    if (date_word_in_span(modification_time, in_span)) {
        return in_span;
    }
    LocalDay& known = local_days[slot_of(modification_time, latest_offset)];
    if (modification_time >= known.first && modification_time <= known.last && !known.unlike) {
        if (!known.checked) {
            known.checked = ends_alike(known);
            known.unlike = !known.checked;
        }
        if (known.checked) {
            return known.date_word;
        }
    }
    std::tm local{};
    if (localtime_r(&modification_time, &local) == nullptr) {
        return make_date_word(1980, 1, 1);
    }
    const std::uint16_t date_word = date_word_of(local);
    latest_offset = local.tm_gmtoff;
    LocalDay& day = local_days[slot_of(modification_time, latest_offset)];
    const std::time_t since_midnight = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    if (!(modification_time >= day.first && modification_time <= day.last)) {
        day = LocalDay{};
        day.first = modification_time - since_midnight;
        day.last = day.first + seconds_per_day - 1;
        day.offset = local.tm_gmtoff;
        day.date_word = date_word;
    }
    return date_word;
}

}  // namespace

std::uint16_t make_date_word(std::time_t modification_time) {
    // Nearly every time falls in the span of the one before (a zone of one
    // offset has a single span): that test and the calendar alone, apart
    // from the bookkeeping of the other cases, which a call of its own keeps
    // out of the way.
    if (modification_time >= latest_span.first && modification_time < latest_span.end &&
        latest_span.generation == zone.generation.load(std::memory_order_relaxed)) {
        return date_word_of_local_seconds(modification_time + latest_span.offset);
    }
    return make_date_word_elsewhere(modification_time);
}

std::int64_t timestamp_granularity(std::int64_t file_system_kind, std::int64_t clock_tick,
                                   bool whole_seconds) {
    constexpr std::int64_t two_seconds = 2'000'000'000;
    // Kinds of statfs's f_type (linux/magic.h and the file systems' own).
    switch (file_system_kind) {
        case 0x6969:      // NFS
        case 0x517B:      // SMB
        case 0xFF534D42:  // CIFS
        case 0xFE534D42:  // SMB2
        case 0x65735546:  // FUSE: sshfs, virtiofs, ntfs-3g and others
        case 0x73757245:  // Coda
        case 0x5346414F:  // AFS
        case 0x6B414653:  // kAFS
        case 0x00C36400:  // Ceph
        case 0x01021997:  // 9P
        case 0x564C:      // NCP
        case 0x7461636F:  // OCFS2
        case 0x01161970:  // GFS2
        case 0x0BD00BD0:  // Lustre
        case 0x47504653:  // GPFS
        case 0x19830326:  // OrangeFS
        case 0x786F4256:  // VirtualBox shared folders
            return 0;
        case 0x4D44:      // FAT: times in steps of two seconds
        case 0x2011BAB0:  // exFAT
            return two_seconds;
        default:
            break;
    }
    // A file system that keeps whole seconds (ext3's small inodes, HFS+)
    // shows no fraction; two seconds cover any of them.
    return whole_seconds ? two_seconds : clock_tick;
}

}  // namespace host
