// The host calls of the DOS file services on POSIX.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "host/file_system.h"
#include "host/posix/posix_endings.h"
#include "host/posix/posix_time.h"

namespace host::fs {
namespace {

constexpr int read_flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
constexpr int create_flags =
    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

int descriptor(File file) { return static_cast<int>(file); }

// What a base-relative call starts from.
int base_of(File base) { return base == here ? AT_FDCWD : descriptor(base); }

void fill_status(const struct stat& host_status, Status& status) {
    status.kind = S_ISREG(host_status.st_mode)   ? Kind::Regular
                  : S_ISDIR(host_status.st_mode) ? Kind::Directory
                                                 : Kind::Other;
    status.size = host_status.st_size;
    status.permissions = host_status.st_mode & 0777u;
    // Only a regular file's date is ever shown; local time costs a lookup.
    status.date_word = status.kind == Kind::Regular ? make_date_word(host_status.st_mtime) : 0;
    status.owner = host_status.st_uid;
    status.group = host_status.st_gid;
}

// The umask as it is now. Linux shows it in /proc; elsewhere it can only be
// read by setting it, and a file another thread creates in between would
// get none.
mode_t creation_mask() {
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        // The field is among the first lines, which one read brings.
        std::array<char, 4096> text{};
        const ssize_t got = ::read(fd, text.data(), text.size() - 1);
        ::close(fd);
        const char* field = got > 0 ? std::strstr(text.data(), "\nUmask:") : nullptr;
        if (field != nullptr) {
            return static_cast<mode_t>(std::strtoul(field + 7, nullptr, 8));
        }
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// flock, not fcntl's locks: those belong to the process, so a second lock of
// one run would be granted, and closing any descriptor of the file would
// drop them. Only who can open the file can lock it: its owner and root.
bool lock(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

// Whether `path` still names the open file, and not another one or none.
bool names(int base, const char* path, int fd) {
    struct stat named {};
    struct stat opened {};
    return ::fstatat(base, path, &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &opened) == 0 &&
           named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

Listed::Type type_of(const dirent& record) {
#ifdef _DIRENT_HAVE_D_TYPE
    switch (record.d_type) {
        case DT_REG:
            return Listed::Type::Regular;
        case DT_DIR:
            return Listed::Type::Directory;
        case DT_LNK:
            return Listed::Type::Link;
        case DT_UNKNOWN:
            return Listed::Type::Unknown;
        default:
            return Listed::Type::Other;
    }
#else
    (void)record;
    return Listed::Type::Unknown;
#endif
}

// Takes the stream, which it closes.
int read_stream(DIR* stream, EntrySink sink, void* context) {
    // readdir gives null at the end and on a failure alike; only errno tells.
    for (;;) {
        errno = 0;
        const dirent* record = readdir(stream);
        if (record == nullptr) {
            const int error = errno;
            closedir(stream);
            return error;
        }
        // Names and what readdir tells for free: the rest of an entry is
        // asked of the host when it matters.
        Listed listed{record->d_name};
        listed.type = type_of(*record);
        sink(context, listed);
    }
}

}  // namespace

#ifdef __linux__
namespace {

constexpr std::int64_t nanoseconds_per_second = 1'000'000'000;

std::int64_t nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * nanoseconds_per_second + time.tv_nsec;
}

}  // namespace

DirectoryTimes directory_times(const std::string& path) {
    DirectoryTimes times;
    // The moment first: a change after it is stamped no earlier than it.
    timespec now{};
    timespec tick{};
    struct stat status {};
    struct statfs system {};
    if (::clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0 ||
        ::clock_getres(CLOCK_REALTIME_COARSE, &tick) != 0 || ::stat(path.c_str(), &status) != 0 ||
        ::statfs(path.c_str(), &system) != 0) {
        return times;
    }
    times.device = status.st_dev;
    times.identity = status.st_ino;
    times.modified = nanoseconds(status.st_mtim);
    times.changed = nanoseconds(status.st_ctim);
    times.taken = nanoseconds(now);
    const bool whole_seconds = status.st_mtim.tv_nsec == 0 && status.st_ctim.tv_nsec == 0;
    times.granularity = timestamp_granularity(static_cast<std::int64_t>(system.f_type),
                                              nanoseconds(tick), whole_seconds);
    times.trusted = times.granularity > 0;
    return times;
}
#else
// Without Linux's coarse clock and file system kinds nothing tells a network
// file system or the granularity: every listing is read again after a wait.
DirectoryTimes directory_times(const std::string&) { return {}; }
#endif

int read_directory(const std::string& path, EntrySink sink, void* context) {
    DIR* stream = opendir(path.c_str());
    if (stream == nullptr) {
        return errno;
    }
    return read_stream(stream, sink, context);
}

int open_directory(const char* path, File& directory) {
    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    directory = fd;
    return 0;
}

int open_directory_at(File base, std::string_view name, File& directory) {
    const std::string name_text(name);
    const int fd =
        ::openat(base_of(base), name_text.c_str(),
                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        // Linux says ENOTDIR for a link refused under O_DIRECTORY, where
        // O_NOFOLLOW alone says ELOOP: a link is told as one.
        struct stat status {};
        if (error == ENOTDIR &&
            ::fstatat(base_of(base), name_text.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(status.st_mode)) {
            return ELOOP;
        }
        return error;
    }
    directory = fd;
    return 0;
}

int read_directory_at(File directory, EntrySink sink, void* context) {
    // A stream of its own takes the descriptor it is given; this one stays
    // the caller's. The copy shares its position, which goes back to the
    // first entry.
    const int copy = ::fcntl(base_of(directory), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        return errno;
    }
    DIR* stream = ::fdopendir(copy);
    if (stream == nullptr) {
        const int error = errno;
        ::close(copy);
        return error;
    }
    ::rewinddir(stream);
    return read_stream(stream, sink, context);
}

const char full_path_separator = '/';

int check_search(File directory) {
    return ::faccessat(base_of(directory), ".", X_OK, 0) == 0 ? 0 : errno;
}

int file_id(File file, FileId& id) {
    struct stat host_status {};
    if (::fstat(descriptor(file), &host_status) != 0) {
        return errno;
    }
    id.device = static_cast<std::uint64_t>(host_status.st_dev);
    id.node = static_cast<std::uint64_t>(host_status.st_ino);
    return 0;
}

int stat_at(File base, const char* path, Status& status) {
    // Not cleared first: the call fills it, and the scan makes one of
    // these for every entry of a directory of thousands.
    struct stat host_status;
    if (::fstatat(base_of(base), path, &host_status, 0) != 0) {
        return errno;
    }
    fill_status(host_status, status);
    return 0;
}

int stat_link_at(File base, const char* path, Status& status) {
    struct stat host_status {};
    if (::fstatat(base_of(base), path, &host_status, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno;
    }
    fill_status(host_status, status);
    return 0;
}

int open_for_reading_at(File base, const char* path, File& file) {
    const int fd = ::openat(base_of(base), path, read_flags);
    if (fd < 0) {
        return errno;
    }
    file = fd;
    return 0;
}

int open_entry_at(File base, const char* path, File& file) {
    const int fd = ::openat(base_of(base), path, read_flags | O_NOFOLLOW);
    if (fd < 0) {
        return errno;
    }
    file = fd;
    return 0;
}

int rename_at(File base, const char* from, const char* to) {
    if (base == here) {
        return rename(from, to);
    }
    return ::renameat(base_of(base), from, base_of(base), to) == 0 ? 0 : errno;
}

int remove_at(File base, const char* path) {
    if (base == here) {
        return remove(path);
    }
    return ::unlinkat(base_of(base), path, 0) == 0 ? 0 : errno;
}

int watch_temporary_at(File base, std::string_view path, int& error) {
    const int slot = add_ending_temporary_at(base_of(base), path);
    error = slot < 0 ? errno : 0;
    return slot;
}

int current_directory(std::string& path) {
    // A path can be longer than PATH_MAX, where there is one at all.
    std::vector<char> host_path(256);
    while (::getcwd(host_path.data(), host_path.size()) == nullptr) {
        if (errno != ERANGE) {
            return errno;
        }
        host_path.resize(host_path.size() * 2);
    }
    path = host_path.data();
    return 0;
}

int full_path(const std::string& directory, std::string& path) {
    // Given no buffer, realpath() takes one of the path's own length.
    char* const host_path = ::realpath(directory.c_str(), nullptr);
    if (host_path == nullptr) {
        return errno;
    }
    path = host_path;
    std::free(host_path);
    return 0;
}

int full_path_of(File directory, const std::string& given, std::string& path) {
    // Linux names an open directory's path in /proc, as the kernel resolved
    // it: realpath()'s answer, without a lookup of the path.
    const std::string link = "/proc/self/fd/" + std::to_string(descriptor(directory));
    std::vector<char> target(256);
    for (;;) {
        const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
        if (length < 0) {
            break;
        }
        if (static_cast<std::size_t>(length) < target.size()) {
            if (target[0] != '/') {
                break;  // not a path of this file system's tree
            }
            path.assign(target.data(), static_cast<std::size_t>(length));
            return 0;
        }
        target.resize(target.size() * 2);
    }
    return full_path(given, path);
}

int stat_path(const char* path, Status& status) {
    struct stat host_status {};
    if (::stat(path, &host_status) != 0) {
        return errno;
    }
    fill_status(host_status, status);
    return 0;
}

int stat_link(const char* path, Status& status) {
    struct stat host_status {};
    if (::lstat(path, &host_status) != 0) {
        return errno;
    }
    status = Status{};
    status.kind = S_ISREG(host_status.st_mode)   ? Kind::Regular
                  : S_ISDIR(host_status.st_mode) ? Kind::Directory
                                                 : Kind::Other;
    return 0;
}

int stat_file(File file, Status& status) {
    struct stat host_status {};
    if (::fstat(descriptor(file), &host_status) != 0) {
        return errno;
    }
    fill_status(host_status, status);
    return 0;
}

int find_output(const char* path, OutputTarget& target) {
    target = OutputTarget{};
    target.path = path;
    struct stat host_status {};
    if (::lstat(path, &host_status) != 0) {
        return errno == ENOENT ? 0 : errno;
    }
    if (S_ISLNK(host_status.st_mode) && ::stat(path, &host_status) != 0) {
        if (errno != ENOENT) {
            return errno;
        }
        target.kind = OutputKind::DanglingLink;
        return 0;
    }
    const mode_t mode = host_status.st_mode;
    target.kind = S_ISREG(mode)                     ? OutputKind::Regular
                  : S_ISDIR(mode)                   ? OutputKind::Directory
                  : S_ISFIFO(mode) || S_ISCHR(mode) ? OutputKind::Stream
                  : S_ISBLK(mode)                   ? OutputKind::BlockDevice
                  : S_ISSOCK(mode)                  ? OutputKind::Socket
                                                    : OutputKind::Other;
    if (target.kind == OutputKind::Regular) {
        fill_status(host_status, target.status);
        // The file a link leads to is replaced, in its own directory, and
        // the link stays.
        return full_path(path, target.path);
    }
    return 0;
}

int open_stream_for_writing(const char* path, File& file) {
    const int fd = ::open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    // Swapped for a file since it was looked at: that file is not written.
    struct stat host_status {};
    if (::fstat(fd, &host_status) != 0 ||
        !(S_ISFIFO(host_status.st_mode) || S_ISCHR(host_status.st_mode))) {
        ::close(fd);
        return EINVAL;
    }
    file = fd;
    return 0;
}

int open_for_reading(const char* path, File& file) { return open_for_reading_at(here, path, file); }

int create_locked(const char* path, File& file) { return create_locked_at(here, path, file); }

int create_locked_at(File base, const char* path, File& file) {
    // No ending removes the temporaries between the creation and the check
    // below, which would take the removal for a clash and make another.
    const TemporaryChange change;
    const int fd = ::openat(base_of(base), path, create_flags, 0600);
    if (fd < 0) {
        return errno;
    }
    // A clean-up that found the file before the lock holds it or has removed
    // it: the name is lost, and the clean-up removes the file.
    if (!lock(fd) || !names(base_of(base), path, fd)) {
        ::close(fd);
        return EEXIST;
    }
    file = fd;
    return 0;
}

int remove_leftover(const char* path, File own) { return remove_leftover_at(here, path, own); }

int remove_leftover_at(File base, const char* path, File own) {
    // Never through a link, and never blocking on a FIFO.
    const int fd =
        ::openat(base_of(base), path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    struct stat left {};
    struct stat mine {};
    int error = 0;
    if (::fstat(fd, &left) != 0 || ::fstat(descriptor(own), &mine) != 0) {
        error = errno;
    } else if (!S_ISREG(left.st_mode)) {
        error = EINVAL;
    } else if (left.st_uid != mine.st_uid) {
        // Another user's: not this run's to judge. Where the file system
        // keeps no owners (FAT) every file shows the same one, this run's.
        error = EPERM;
    } else if (!lock(fd)) {
        error = EBUSY;  // a live run's
    } else if (!names(base_of(base), path, fd)) {
        error = ENOENT;  // removed, and the name taken again, since the open
    }
    if (error == 0 &&
        (base == here ? ::unlink(path) : ::unlinkat(descriptor(base), path, 0)) != 0) {
        error = errno;
    }
    ::close(fd);
    return error;
}

int take_owner(File file, std::int64_t owner, std::int64_t group) {
    struct stat status {};
    if (owner < 0 || group < 0 || ::fstat(descriptor(file), &status) != 0) {
        return 0;
    }
    const auto user = static_cast<uid_t>(owner);
    if (status.st_uid == user && status.st_gid == static_cast<gid_t>(group)) {
        return 0;
    }
    if (::fchown(descriptor(file), user, static_cast<gid_t>(group)) == 0) {
        return 0;
    }
    return status.st_uid == user ? 0 : errno;
}

std::uint32_t new_file_permissions() {
    return 0666u & ~static_cast<std::uint32_t>(creation_mask());
}

int set_permissions(File file, std::uint32_t permissions) {
    return ::fchmod(descriptor(file), static_cast<mode_t>(permissions)) == 0 ? 0 : errno;
}

int read(File file, unsigned char* data, std::size_t size, std::size_t& count) {
    for (;;) {
        const ssize_t got = ::read(descriptor(file), data, size);
        if (got >= 0) {
            count = static_cast<std::size_t>(got);
            return 0;
        }
        if (errno != EINTR) {
            return errno;
        }
    }
}

int write_all(File file, std::string_view bytes) {
    return host::write_all(descriptor(file), bytes) ? 0 : errno;
}

int rewind(File file) { return ::lseek(descriptor(file), 0, SEEK_SET) == 0 ? 0 : errno; }

int sync(File file) {
#ifdef F_FULLFSYNC
    // fsync() only hands the data to the drive, whose cache a power loss
    // empties; F_FULLFSYNC waits until it is on the disk. A file system that
    // cannot do it still gets the fsync().
    if (::fcntl(descriptor(file), F_FULLFSYNC) == 0) {
        return 0;
    }
#endif
    return ::fsync(descriptor(file)) == 0 ? 0 : errno;
}

int close(File file) { return ::close(descriptor(file)) == 0 ? 0 : errno; }

int rename(const char* from, const char* to) { return ::rename(from, to) == 0 ? 0 : errno; }

int rename_new(const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
#endif
    // A file system without the flag: a second name, which is never made
    // over a file, and the first one taken away.
    if (::link(from, to) != 0) {
        return errno;
    }
    ::unlink(from);
    return 0;
}

int remove(const char* path) { return ::unlink(path) == 0 ? 0 : errno; }

int make_directory(const char* path) { return ::mkdir(path, 0777) == 0 ? 0 : errno; }

int watch_temporary(std::string_view path, int& error) {
    const int slot = add_ending_temporary(path);
    error = slot < 0 ? errno : 0;
    return slot;
}

void unwatch_temporary(int slot) { remove_ending_temporary(slot); }

void prepare_process() { keep_standard_streams_open(); }

}  // namespace host::fs
