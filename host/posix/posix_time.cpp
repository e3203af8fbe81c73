#include "host/posix/posix_time.h"

#include <array>

#include "host/dos/dos_names.h"

namespace host {

namespace {

constexpr std::time_t seconds_per_day = 86400;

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

}  // namespace

void forget_local_days() { local_days = {}; }

std::uint16_t make_date_word(std::time_t modification_time) {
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
