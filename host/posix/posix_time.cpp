#include "host/posix/posix_time.h"

#include "host/dos/dos_names.h"

namespace host {

std::uint16_t make_date_word(std::time_t modification_time) {
    std::tm local{};
    if (localtime_r(&modification_time, &local) == nullptr) {
        return make_date_word(1980, 1, 1);
    }
    return make_date_word(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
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
