// The host calls of the DOS file services on POSIX.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>

#include "host/file_system.h"
#include "host/posix_endings.h"
#include "host/posix_time.h"

namespace host::fs {
namespace {

constexpr int read_flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
// No O_TRUNC: the file is emptied only once this run holds its lock.
constexpr int temporary_flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

int descriptor(File file) { return static_cast<int>(file); }

void fill_status(const struct stat& host_status, Status& status) {
    status.kind = S_ISREG(host_status.st_mode)   ? Kind::Regular
                  : S_ISDIR(host_status.st_mode) ? Kind::Directory
                                                 : Kind::Other;
    status.size = host_status.st_size;
    // Only a regular file's date is ever shown; local time costs a lookup.
    status.date_word = status.kind == Kind::Regular ? make_date_word(host_status.st_mtime) : 0;
}

}  // namespace

int read_directory(const std::string& path, NameSink sink, void* context) {
    DIR* stream = opendir(path.c_str());
    if (stream == nullptr) {
        return errno;
    }
    while (const dirent* record = readdir(stream)) {
        sink(context, record->d_name);
    }
    closedir(stream);
    return 0;
}

int current_directory(std::string& path) {
    std::array<char, PATH_MAX> host_path{};
    if (::getcwd(host_path.data(), host_path.size()) == nullptr) {
        return errno;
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

// A file left at the name by a run that was killed is taken over. One that
// another run in the same directory is writing right now is not: that run
// holds its lock, and this fails (EBUSY) rather than write into the other's
// file, or into the index it has just put in place under that name.
int open_temporary(const char* path, File& file) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = ::open(path, temporary_flags, 0666);
        if (fd < 0) {
            return errno;
        }
        struct stat status {};
        if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
            // Not a file this layer made: leave it where it is.
            ::close(fd);
            return EACCES;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno == EWOULDBLOCK ? EBUSY : errno;
            ::close(fd);
            return error;
        }
        // The lock came free because its run renamed the file into place:
        // the name is no longer this file's, so open it again.
        struct stat named {};
        if (::stat(path, &named) != 0 || named.st_dev != status.st_dev ||
            named.st_ino != status.st_ino) {
            ::close(fd);
            continue;
        }
        if (::ftruncate(fd, 0) != 0) {
            const int error = errno;
            ::close(fd);
            return error;
        }
        file = fd;
        return 0;
    }
    return EBUSY;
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

int sync(File file) { return ::fsync(descriptor(file)) == 0 ? 0 : errno; }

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
