#include "host/posix_dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "host/dos_names.h"
#include "host/fixed_text.h"
#include "host/iconv_text.h"
#include "host/posix_endings.h"
#include "host/text_mode.h"

namespace host {
namespace {

constexpr std::int32_t largest_size = 0x7FFFFFFF;
// Created files are written out in pieces of at least this size, so that an
// index costs a handful of writes however many records it has.
constexpr std::size_t write_out_threshold = 64 * 1024;
constexpr int read_flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
constexpr int create_flags =
    O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

std::string join_path(const std::string& directory, std::string_view name) {
    if (directory == ".") {
        return std::string(name);
    }
    std::string path = directory;
    path.push_back('/');
    path.append(name);
    return path;
}

bool is_regular(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

void fill_entry(const struct stat& status, DirEntry& entry) {
    entry.size =
        status.st_size > largest_size ? largest_size : static_cast<std::int32_t>(status.st_size);
    entry.date_word = make_date_word(status.st_mtime);
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// The DOS view of one host directory, read once and kept for the run, so
// that opening many files by their DOS names costs one listing in all.
struct Listing {
    struct Candidate {
        std::string host_name;
        std::string dos_name;
    };
    std::vector<Candidate> candidates;  // entries with a DOS name, any kind, in readdir order
    // The entry each DOS name opens: the first regular file of that name, or
    // the first entry when none is regular (a directory).
    std::unordered_map<std::string, std::string> host_by_dos;
};

}  // namespace

struct PosixDosFiles::Impl {
    struct Handle {
        int fd = -1;
        std::unique_ptr<TextModeReader> text;
        int read_error = 0;
        // A created file: written under a temporary name, renamed on close.
        bool created = false;
        std::string pending;
        int write_error = 0;
        std::string directory;
        std::string temporary_path;
        std::string target_host_name;
        std::string target_dos_name;
        int ending_slot = -1;
    };

    // Where a DOS path leads: the host directory and the last part.
    struct Resolved {
        std::string directory;
        std::string dos_name;   // the last part as a DOS name: no padding, upper case
        std::string host_name;  // the last part as given, without padding
    };

    std::unordered_map<std::string, Listing> listings;
    std::map<int, std::unique_ptr<Handle>> handles;
    Listing* search_listing = nullptr;
    std::size_t search_position = 0;
    std::unordered_set<std::string> search_found;
    int last_error = 0;

    int fail(int error) {
        last_error = error;
        return -1;
    }

    static std::int32_t raw_read(void* source, unsigned char* data, std::size_t size);

    Listing* listing_of(const std::string& directory);
    bool find_host_name(const std::string& directory, const std::string& dos_name,
                        std::string& host_name);
    bool resolve(const char* dos_path, Resolved& resolved);
    bool locate(const Resolved& resolved, std::string& path, bool try_given_name = true);
    bool commit(Handle& handle);
    void discard(Handle& handle);
};

Listing* PosixDosFiles::Impl::listing_of(const std::string& directory) {
    const auto found = listings.find(directory);
    if (found != listings.end()) {
        return &found->second;
    }
    DIR* stream = opendir(directory.c_str());
    if (stream == nullptr) {
        return nullptr;
    }
    Listing& listing = listings[directory];
    std::string dos_name;
    while (const dirent* record = readdir(stream)) {
        const std::string_view host_name = record->d_name;
        // The host's hidden files, and "." and "..".
        if (host_name.empty() || host_name.front() == '.') {
            continue;
        }
        if (!make_dos_name(host_name, dos_name)) {
            continue;
        }
        listing.candidates.push_back({std::string(host_name), dos_name});
        const auto [slot, inserted] = listing.host_by_dos.try_emplace(dos_name, host_name);
        // Two host names for one DOS name: the file the search shows wins.
        if (!inserted && !is_regular(join_path(directory, slot->second)) &&
            is_regular(join_path(directory, host_name))) {
            slot->second = host_name;
        }
    }
    closedir(stream);
    return &listing;
}

bool PosixDosFiles::Impl::find_host_name(const std::string& directory, const std::string& dos_name,
                                         std::string& host_name) {
    const Listing* listing = listing_of(directory);
    if (listing == nullptr) {
        last_error = errno;
        return false;
    }
    const auto found = listing->host_by_dos.find(dos_name);
    if (found == listing->host_by_dos.end()) {
        last_error = ENOENT;
        return false;
    }
    host_name = found->second;
    return true;
}

bool PosixDosFiles::Impl::resolve(const char* dos_path, Resolved& resolved) {
    const std::vector<std::string_view> parts = split_dos_path(dos_path);
    resolved.directory = ".";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::string host_name = strip_dos_padding(parts[i]);
        std::string dos_name = host_name;
        upper_case_dos_name(dos_name);
        const bool last = i + 1 == parts.size();
        if (dos_name == "." || dos_name == "..") {
            if (last) {
                resolved.dos_name = dos_name;
                resolved.host_name = host_name;
                return true;
            }
            resolved.directory = join_path(resolved.directory, dos_name);
            continue;
        }
        // A drive ("A:"), an empty part or a name DOS refuses names no host file.
        if (!is_valid_dos_name(dos_name)) {
            last_error = ENOENT;
            return false;
        }
        if (last) {
            resolved.dos_name = std::move(dos_name);
            resolved.host_name = std::move(host_name);
            return true;
        }
        std::string found;
        if (listings.count(resolved.directory) == 0) {
            // Before the directory is listed, the name as given is worth one stat.
            std::string own_dos_name;
            struct stat status {};
            if (make_dos_name(host_name, own_dos_name) && own_dos_name == dos_name &&
                ::stat(join_path(resolved.directory, host_name).c_str(), &status) == 0) {
                found = host_name;
            }
        }
        if (found.empty() && !find_host_name(resolved.directory, dos_name, found)) {
            return false;
        }
        resolved.directory = join_path(resolved.directory, found);
    }
    return false;
}

// The host path of a resolved name that exists: from the listing when the
// directory has been listed, else the name as given when it names the file,
// else from a listing made now.
bool PosixDosFiles::Impl::locate(const Resolved& resolved, std::string& path, bool try_given_name) {
    if (resolved.dos_name == "." || resolved.dos_name == "..") {
        path = join_path(resolved.directory, resolved.dos_name);
        return true;
    }
    if (try_given_name && listings.count(resolved.directory) == 0) {
        std::string own_dos_name;
        struct stat status {};
        path = join_path(resolved.directory, resolved.host_name);
        if (make_dos_name(resolved.host_name, own_dos_name) && own_dos_name == resolved.dos_name &&
            ::stat(path.c_str(), &status) == 0) {
            return true;
        }
    }
    std::string host_name;
    if (!find_host_name(resolved.directory, resolved.dos_name, host_name)) {
        return false;
    }
    path = join_path(resolved.directory, host_name);
    return true;
}

std::int32_t PosixDosFiles::Impl::raw_read(void* source, unsigned char* data, std::size_t size) {
    auto& handle = *static_cast<Handle*>(source);
    if (size > static_cast<std::size_t>(largest_size)) {
        size = static_cast<std::size_t>(largest_size);
    }
    for (;;) {
        const ssize_t count = ::read(handle.fd, data, size);
        if (count >= 0) {
            return static_cast<std::int32_t>(count);
        }
        if (errno != EINTR) {
            handle.read_error = errno;
            return -1;
        }
    }
}

bool PosixDosFiles::Impl::commit(Handle& handle) {
    int error = handle.write_error;
    if (error == 0 && !write_all(handle.fd, handle.pending)) {
        error = errno;
    }
    if (error == 0 && ::fsync(handle.fd) != 0) {
        error = errno;
    }
    if (::close(handle.fd) != 0 && error == 0) {
        error = errno;
    }
    handle.fd = -1;
    const std::string target = join_path(handle.directory, handle.target_host_name);
    if (error == 0 && ::rename(handle.temporary_path.c_str(), target.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(handle.temporary_path.c_str());
        remove_ending_temporary(handle.ending_slot);
        last_error = error;
        return false;
    }
    remove_ending_temporary(handle.ending_slot);
    // The listing, if there is one, now has to show the new file as well.
    const auto found = listings.find(handle.directory);
    if (found != listings.end()) {
        Listing& listing = found->second;
        if (listing.host_by_dos.try_emplace(handle.target_dos_name, handle.target_host_name)
                .second) {
            listing.candidates.push_back({handle.target_host_name, handle.target_dos_name});
        }
    }
    return true;
}

void PosixDosFiles::Impl::discard(Handle& handle) {
    if (handle.fd >= 0) {
        ::close(handle.fd);
        handle.fd = -1;
    }
    if (handle.created) {
        ::unlink(handle.temporary_path.c_str());
        remove_ending_temporary(handle.ending_slot);
    }
}

PosixDosFiles::PosixDosFiles() : impl_(std::make_unique<Impl>()) {}

PosixDosFiles::~PosixDosFiles() {
    // A created file that was never closed was never finished: the file it
    // was to replace stays.
    for (auto& [number, handle] : impl_->handles) {
        impl_->discard(*handle);
    }
}

int PosixDosFiles::find_first(const char* pattern, DirEntry& entry) {
    Impl& impl = *impl_;
    impl.search_listing = nullptr;
    impl.search_position = 0;
    impl.search_found.clear();
    if (std::strcmp(pattern, "*.*") == 0) {
        impl.search_listing = impl.listing_of(".");
        if (impl.search_listing == nullptr) {
            return impl.fail(errno);
        }
        return find_next(entry);
    }
    Impl::Resolved resolved;
    std::string path;
    if (!impl.resolve(pattern, resolved) || !impl.locate(resolved, path)) {
        return -1;
    }
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return impl.fail(errno);
    }
    if (!S_ISREG(status.st_mode)) {
        return impl.fail(ENOENT);
    }
    entry = DirEntry{};
    copy_text(entry.name, resolved.dos_name);
    fill_entry(status, entry);
    return 0;
}

int PosixDosFiles::find_next(DirEntry& entry) {
    Impl& impl = *impl_;
    if (impl.search_listing == nullptr) {
        return impl.fail(ENOENT);
    }
    const std::vector<Listing::Candidate>& candidates = impl.search_listing->candidates;
    while (impl.search_position < candidates.size()) {
        const Listing::Candidate& candidate = candidates[impl.search_position++];
        if (impl.search_found.count(candidate.dos_name) != 0) {
            continue;
        }
        // stat, not lstat: a link counts as what it points to.
        struct stat status {};
        if (::stat(candidate.host_name.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
            continue;
        }
        impl.search_found.insert(candidate.dos_name);
        entry = DirEntry{};
        copy_text(entry.name, candidate.dos_name);
        fill_entry(status, entry);
        return 0;
    }
    impl.search_listing = nullptr;
    return impl.fail(ENOENT);
}

bool PosixDosFiles::exists(const char* dos_name) {
    Impl::Resolved resolved;
    std::string path;
    return impl_->resolve(dos_name, resolved) && impl_->locate(resolved, path) && is_regular(path);
}

int PosixDosFiles::open(const char* dos_name, OpenMode mode) {
    Impl& impl = *impl_;
    Impl::Resolved resolved;
    std::string path;
    if (!impl.resolve(dos_name, resolved)) {
        return -1;
    }
    int fd = -1;
    if (resolved.dos_name != "." && resolved.dos_name != ".." &&
        impl.listings.count(resolved.directory) == 0) {
        // The name as given opens the file in the common case; the directory is
        // listed only when it does not.
        std::string own_dos_name;
        if (make_dos_name(resolved.host_name, own_dos_name) && own_dos_name == resolved.dos_name) {
            path = join_path(resolved.directory, resolved.host_name);
            fd = ::open(path.c_str(), read_flags);
            if (fd < 0 && errno != ENOENT) {
                return impl.fail(errno);
            }
        }
    }
    if (fd < 0) {
        if (!impl.locate(resolved, path, false)) {
            return -1;
        }
        fd = ::open(path.c_str(), read_flags);
        if (fd < 0) {
            return impl.fail(errno);
        }
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        const int error = S_ISDIR(status.st_mode) ? EISDIR : EACCES;
        ::close(fd);
        return impl.fail(error);
    }
    auto handle = std::make_unique<Impl::Handle>();
    handle->fd = fd;
    if (mode == OpenMode::Text) {
        handle->text = std::make_unique<TextModeReader>(Impl::raw_read, handle.get());
    }
    impl.handles[fd] = std::move(handle);
    return fd;
}

int PosixDosFiles::create(const char* dos_name) {
    Impl& impl = *impl_;
    Impl::Resolved resolved;
    if (!impl.resolve(dos_name, resolved)) {
        return -1;
    }
    if (resolved.dos_name == "." || resolved.dos_name == "..") {
        return impl.fail(EISDIR);
    }
    auto handle = std::make_unique<Impl::Handle>();
    handle->created = true;
    handle->directory = resolved.directory;
    handle->target_dos_name = resolved.dos_name;
    // An existing file of that DOS name is the one replaced (kzr_indx.idx for
    // KZR_INDX.IDX); else the file takes the name as given.
    std::string existing;
    if (impl.locate(resolved, existing)) {
        const std::size_t slash = existing.rfind('/');
        handle->target_host_name =
            slash == std::string::npos ? existing : existing.substr(slash + 1);
    } else {
        handle->target_host_name = resolved.host_name;
    }
    // A fixed hidden name: never listed, and the next run reuses what an
    // interrupted one left behind.
    handle->temporary_path = join_path(resolved.directory, "." + resolved.dos_name + ".tmp");
    handle->ending_slot = add_ending_temporary(handle->temporary_path);
    if (handle->ending_slot < 0) {
        return impl.fail(errno);
    }
    const int fd = ::open(handle->temporary_path.c_str(), create_flags, 0666);
    if (fd < 0) {
        const int error = errno;
        remove_ending_temporary(handle->ending_slot);
        return impl.fail(error);
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        // Not a file this layer made: leave it where it is.
        ::close(fd);
        remove_ending_temporary(handle->ending_slot);
        return impl.fail(EACCES);
    }
    handle->fd = fd;
    impl.handles[fd] = std::move(handle);
    return fd;
}

std::int32_t PosixDosFiles::read(int handle_number, unsigned char* data, std::size_t size) {
    Impl& impl = *impl_;
    const auto found = impl.handles.find(handle_number);
    if (found == impl.handles.end() || found->second->created) {
        return impl.fail(EBADF);
    }
    Impl::Handle& handle = *found->second;
    const std::int32_t count =
        handle.text ? handle.text->read(data, size) : Impl::raw_read(&handle, data, size);
    if (count < 0) {
        return impl.fail(handle.read_error);
    }
    return count;
}

std::int32_t PosixDosFiles::write(int handle_number, const char* data, std::size_t size) {
    Impl& impl = *impl_;
    const auto found = impl.handles.find(handle_number);
    if (found == impl.handles.end() || !found->second->created) {
        return impl.fail(EBADF);
    }
    Impl::Handle& handle = *found->second;
    if (handle.write_error != 0) {
        return impl.fail(handle.write_error);
    }
    if (size > static_cast<std::size_t>(largest_size)) {
        return impl.fail(EFBIG);
    }
    append_text_mode(handle.pending, std::string_view(data, size));
    if (handle.pending.size() >= write_out_threshold) {
        if (!write_all(handle.fd, handle.pending)) {
            handle.write_error = errno;
            return impl.fail(handle.write_error);
        }
        handle.pending.clear();
    }
    return static_cast<std::int32_t>(size);
}

int PosixDosFiles::file_entry(int handle_number, DirEntry& entry) {
    Impl& impl = *impl_;
    const auto found = impl.handles.find(handle_number);
    if (found == impl.handles.end() || found->second->created) {
        return impl.fail(EBADF);
    }
    struct stat status {};
    if (::fstat(found->second->fd, &status) != 0) {
        return impl.fail(errno);
    }
    entry = DirEntry{};
    fill_entry(status, entry);
    return 0;
}

int PosixDosFiles::close(int handle_number) {
    Impl& impl = *impl_;
    const auto found = impl.handles.find(handle_number);
    if (found == impl.handles.end()) {
        return impl.fail(EBADF);
    }
    const std::unique_ptr<Impl::Handle> handle = std::move(found->second);
    impl.handles.erase(found);
    if (handle->created) {
        return impl.commit(*handle) ? 0 : -1;
    }
    if (::close(handle->fd) != 0) {
        return impl.fail(errno);
    }
    return 0;
}

int PosixDosFiles::close_all() {
    int result = 0;
    while (!impl_->handles.empty()) {
        if (close(impl_->handles.begin()->first) != 0) {
            result = -1;
        }
    }
    return result;
}

int PosixDosFiles::current_directory(std::array<char, current_dir_size>& text) {
    Impl& impl = *impl_;
    std::array<char, PATH_MAX> host_path{};
    if (::getcwd(host_path.data(), host_path.size()) == nullptr) {
        return impl.fail(errno);
    }
    const std::string_view host_text = host_path.data();
    std::string dos_text;
    if (is_ascii(host_text) || !is_valid_utf8(host_text)) {
        dos_text = host_text;
    } else if (!utf8_to_cp932(host_text, dos_text, "?")) {
        return impl.fail(EILSEQ);
    }
    if (dos_text.size() >= text.size()) {
        return impl.fail(ERANGE);
    }
    copy_text(text, dos_text);
    return 0;
}

int PosixDosFiles::last_error() const { return impl_->last_error; }

}  // namespace host
