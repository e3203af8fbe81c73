#include "host/posix/posix_time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "host/dos/dos_names.h"
#include "host/posix/scoped_temp_dir.h"

namespace host {
namespace {

// Date words come from local time; the cases are in UTC.
class LocalDateWord : public ::testing::Test {
private:
    ScopedUtc utc_;
};

std::time_t utc_time(int year, int month, int day, int hour = 12) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    return timegm(&fields);
}

TEST_F(LocalDateWord, PacksTheLocalDateAndKeepsItInRange) {
    struct Case {
        const char* name;
        std::time_t time;
        std::uint16_t date_word;
    };
    const Case cases[] = {
        {               "1979",             utc_time(1979,                       6,  1), (0 << 9) | (1 << 5) | 1},
        {"last second of 1979",             utc_time(1979,                      12,  31, 23) + 3599, (0 << 9) | (1 << 5) | 1},
        {  "first day of 1980",             utc_time(1980,                       1,   1, 0), (0 << 9) | (1 << 5) | 1},
        {        "17 May 1996",             utc_time(1996,                       5, 17), (16 << 9) | (5 << 5) | 17},
        {        "31 Dec 2107",             utc_time(2107,                      12,  31, 23) + 3599, 0xFF9F},
        {               "2108",             utc_time(2108,                       1,   1, 0), 0xFF9F},
        {        "before 1970", std::time_t{-86400} * 400, (0 << 9) | (1 << 5) | 1    },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.date_word, make_date_word(c.time));
    }
}

// In `zone`, with nothing known of it before, make_date_word() gives every
// one of `times` the date that local time gives it.
void expect_dates_of_local_time(const char* zone, const std::vector<std::time_t>& times) {
    SCOPED_TRACE(zone);
    setenv("TZ", zone, 1);
    tzset();
    forget_local_days();
    for (const std::time_t time : times) {
        std::tm local{};
        ASSERT_NE(nullptr, localtime_r(&time, &local));
        const std::uint16_t expected =
            make_date_word(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
        ASSERT_EQ(expected, make_date_word(time)) << time;
    }
}

// The days make_date_word() keeps give every time the date that local time
// gives it, across the changes of a zone's offset, also where times of one
// day come again and again in any order.
TEST(LocalDateWordOfKnownDays, SameAsLocalTimeAcrossOffsetChanges) {
    ScopedUtc restores_the_zone;
    // Every 37 minutes through two years, twice over, then back and forth
    // across each day.
    const std::time_t start = utc_time(2011, 1, 1, 0);
    const std::time_t end = utc_time(2013, 1, 1, 0);
    std::vector<std::time_t> times;
    for (int pass = 0; pass < 2; ++pass) {
        for (std::time_t time = start; time < end; time += std::time_t{37} * 60) {
            times.push_back(time);
        }
    }
    for (std::time_t day = start; day < end; day += 86400) {
        for (const std::time_t hour : {23, 0, 12, 1, 22, 2}) {
            times.push_back(day + hour * 3600 + 1799);
        }
    }
    for (const char* zone : {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe",
                             "Pacific/Apia", "Asia/Tokyo"}) {
        ASSERT_NO_FATAL_FAILURE(expect_dates_of_local_time(zone, times));
    }
}

// Once it has read the zone's file, make_date_word() computes the dates of
// each span between two of its transitions from one offset: every date is
// still local time's, from 1970 to past 2107, in zones with and without
// summer time now, in one named with a colon, in one with leap seconds and
// in zones that name no file (a rule of their own, an empty TZ).
TEST(LocalDateWordOfKnownSpans, SameAsLocalTimeOverTheWholeRange) {
    ScopedUtc restores_the_zone;
    std::vector<std::time_t> times;
    // Anywhere from 1970 to 2120, in no order, so that most spans are known
    // before the times below.
    std::uint64_t bits = 19950401;
    const std::time_t start = utc_time(1970, 1, 1, 0);
    const std::time_t span = utc_time(2120, 1, 1, 0) - start;
    for (int i = 0; i < 20000; ++i) {
        bits = bits * 6364136223846793005u + 1442695040888963407u;
        times.push_back(start +
                        static_cast<std::time_t>((bits >> 16) % static_cast<std::uint64_t>(span)));
    }
    // Then around the ends of the dates a word holds, in every zone's offsets.
    for (const std::time_t end : {utc_time(1980, 1, 1, 0), utc_time(2108, 1, 1, 0)}) {
        for (std::time_t time = end - 86400; time <= end + 86400; time += 1800) {
            times.push_back(time);
        }
    }
    // Just after midnight in UTC, where a leap second's correction changes
    // the date.
    for (std::time_t day = utc_time(1972, 1, 1, 0); day < utc_time(2020, 1, 1, 0);
         day += std::time_t{86400} * 7) {
        times.push_back(day + 10);
    }
    for (const char* zone :
         {"UTC", ":Europe/Berlin", "America/New_York", "Asia/Tokyo", "Australia/Lord_Howe",
          "Pacific/Apia", "right/Europe/London", "EST5EDT", "KZR-9", ""}) {
        ASSERT_NO_FATAL_FAILURE(expect_dates_of_local_time(zone, times));
    }
}

// Every day a date word holds, at its first and last second, in a zone of
// one offset throughout and in one of summer time: the calendar's months and
// leap years, 2000's leap day and 2100's lack of one among them.
TEST(LocalDateWordOfKnownSpans, SameAsLocalTimeOnEveryDay) {
    ScopedUtc restores_the_zone;
    std::vector<std::time_t> times;
    for (std::time_t day = utc_time(1979, 12, 30, 0); day < utc_time(2108, 1, 3, 0); day += 86400) {
        times.push_back(day);
        times.push_back(day + 86399);
    }
    for (const char* zone : {"UTC", "America/New_York"}) {
        ASSERT_NO_FATAL_FAILURE(expect_dates_of_local_time(zone, times));
    }
}

// A TZ that names a file which is no zone file, or one whose counts run past
// its end, leaves the dates to local time alone.
TEST(LocalDateWordOfKnownSpans, DamagedZoneFilesChangeNothing) {
    ScopedUtc restores_the_zone;
    ScopedTempDir directory;
    std::string huge_counts = "TZif2" + std::string(15, '\0');
    for (int i = 0; i < 6; ++i) {
        huge_counts += "\xFF\xFF\xFF\xF0";
    }
    std::string cut =
        huge_counts.substr(0, 20) + std::string(20, '\0') + std::string("\0\0\0\x02", 4);
    const std::pair<const char*, std::string> files[] = {
        {"huge_counts", huge_counts},
        {        "cut",         cut},
        {       "text",   "JST-9\n"}
    };
    std::vector<std::time_t> times;
    for (std::time_t time = utc_time(1990, 1, 1); time < utc_time(1991, 1, 1);
         time += std::time_t{86400} / 3) {
        times.push_back(time);
    }
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        const std::string path = directory.path() + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        ASSERT_NO_FATAL_FAILURE(expect_dates_of_local_time(path.c_str(), times));
    }
}

TEST(TimestampGranularity, ByFileSystemKind) {
    constexpr std::int64_t tick = 4'000'000;
    constexpr std::int64_t two_seconds = 2'000'000'000;
    struct Case {
        const char* name;
        std::int64_t kind;
        bool whole_seconds;
        std::int64_t granularity;  // 0: the times prove nothing
    };
    const Case cases[] = {
        {                         "ext4",     0xEF53, false,        tick},
        {                        "tmpfs", 0x01021994, false,        tick},
        {"ext4 of small inodes, or HFS+",     0xEF53,  true, two_seconds},
        {                          "FAT",     0x4D44, false, two_seconds},
        {                        "exFAT", 0x2011BAB0, false, two_seconds},
        {                          "NFS",     0x6969, false,           0},
        {                         "CIFS", 0xFF534D42, false,           0},
        {                         "SMB2", 0xFE534D42, false,           0},
        {                 "FUSE (sshfs)", 0x65735546, false,           0},
        {                           "9P", 0x01021997,  true,           0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.granularity, timestamp_granularity(c.kind, tick, c.whole_seconds));
    }
}

}  // namespace
}  // namespace host
