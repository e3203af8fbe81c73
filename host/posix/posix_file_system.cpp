// The host calls of the DOS file services on POSIX.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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

void fill_status(const struct stat& host_status, Status& status) {
    status.kind = S_ISREG(host_status.st_mode)   ? Kind::Regular
                  : S_ISDIR(host_status.st_mode) ? Kind::Directory
                                                 : Kind::Other;
    status.size = host_status.st_size;
    status.permissions = host_status.st_mode & 0777u;
    // Only a regular file's date is ever shown; local time costs a lookup.
    status.date_word = status.kind == Kind::Regular ? make_date_word(host_status.st_mtime) : 0;
}

}  // namespace

int read_directory(const std::string& path, NameSink sink, void* context) {
    DIR* stream = opendir(path.c_str());
    if (stream == nullptr) {
        return errno;
    }
    // readdir gives null at the end and on a failure alike; only errno tells.
    for (;;) {
        errno = 0;
        const dirent* record = readdir(stream);
        if (record == nullptr) {
            const int error = errno;
            closedir(stream);
            return error;
        }
        sink(context, record->d_name);
    }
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

int stat_path(const char* path, Status& status) {
    struct stat host_status {};
    if (::stat(path, &host_status) != 0) {
        return errno;
    }
    fill_status(host_status, status);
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

int open_for_reading(const char* path, File& file) {
    const int fd = ::open(path, read_flags);
    if (fd < 0) {
        return errno;
    }
    file = fd;
    return 0;
}

int create_exclusive(const char* path, File& file) {
    const int fd = ::open(path, create_flags, 0666);
    if (fd < 0) {
        return errno;
    }
    file = fd;
    return 0;
}

// flock, not fcntl's locks: those belong to the process, so a second lock of
// one run would be granted, and closing any descriptor of the directory
// would drop them.
int lock_directory(const std::string& path, File& lock) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        return error;
    }
    lock = fd;
    return 0;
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

int remove(const char* path) { return ::unlink(path) == 0 ? 0 : errno; }

int watch_temporary(std::string_view path, int& error) {
    const int slot = add_ending_temporary(path);
    error = slot < 0 ? errno : 0;
    return slot;
}

void unwatch_temporary(int slot) { remove_ending_temporary(slot); }

void prepare_process() { keep_standard_streams_open(); }

}  // namespace host::fs
