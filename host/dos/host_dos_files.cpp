#include "host/dos/host_dos_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host/directory_listing.h"
#include "host/dos/dos_directory.h"
#include "host/dos/dos_names.h"
#include "host/dos/dos_open_files.h"
#include "host/dos/dos_paths.h"
#include "host/dos/dos_replacement.h"
#include "host/dos/fixed_text.h"
#include "host/file_system.h"
#include "host/terminal/code_page.h"
#include "host/terminal/iconv_text.h"

namespace host {
namespace {

constexpr std::int32_t largest_size = 0x7FFFFFFF;
// DOS gives the first free handle after the five standard ones.
constexpr int first_handle = 5;

// The host's own directories, through the backend's calls: from the current
// directory, or from an open one, whose first listing may be given.
class FileSystemDirectories final : public HostDirectories {
public:
    int read_directory(const std::string& path, fs::EntrySink sink, void* context) override {
        if (base == fs::here) {
            return fs::read_directory(path, sink, context);
        }
        if (path == ".") {
            if (first_listing != nullptr) {
                first_listing->replay(sink, context);
                first_listing = nullptr;
                return 0;
            }
            return fs::read_directory_at(base, sink, context);
        }
        fs::File directory = fs::no_file;
        int error = fs::open_directory_at(base, path, directory);
        if (error == 0) {
            error = fs::read_directory_at(directory, sink, context);
            fs::close(directory);
        }
        return error;
    }
    int stat_path(const char* path, fs::Status& status) override {
        return fs::stat_at(base, path, status);
    }
    // An open directory's listing is never kept across a wait: a wait never
    // comes in the work on one.
    fs::DirectoryTimes directory_times(const std::string& path) override {
        return base == fs::here ? fs::directory_times(path) : fs::DirectoryTimes{};
    }

    fs::File base = fs::here;
    const DirectoryListing* first_listing = nullptr;
};

// What a lookup or an open found of an entry, kept in its listing.
void note_status(const DosPaths::Located& located, const fs::Status& status) {
    if (located.listing != nullptr) {
        located.listing->note_status(located.index, status);
    }
}

void fill_entry(const fs::Status& status, DirEntry& entry) {
    entry.size = status.size > largest_size ? largest_size : static_cast<std::int32_t>(status.size);
    entry.date_word = status.date_word;
}

}  // namespace

struct HostDosFiles::Impl {
    struct Handle {
        int number = -1;
        OpenFile reading;
        // A created file: written under a temporary name, renamed on close.
        bool created = false;
        Replacement writing;
        std::string directory;
        std::string target_host_name;
        std::string target_dos_name;
        // The entry a read handle opened, for open_each_file_once.
        const DosDirectory* listing = nullptr;
        std::size_t index = DosDirectory::none;
    };

    explicit Impl(std::string root) : paths(directories, std::move(root)) {}
    Impl(fs::File directory, std::string path, const DirectoryListing* listing)
        : paths(directories, "."), full_path(std::move(path)) {
        directories.base = directory;
        directories.first_listing = listing;
    }

    [[nodiscard]] fs::File base() const { return directories.base; }

    FileSystemDirectories directories;
    DosPaths paths;
    std::string full_path;                         // of the open directory the names resolve from
    std::vector<std::unique_ptr<Handle>> handles;  // the open ones: a few at a time
    std::unique_ptr<Handle> spare_handle;          // a closed read handle, for the next open
    DosDirectory* search_listing = nullptr;
    std::size_t search_position = 0;
    int last_error = 0;
    // The file last closed, left open for its next open (open_each_file_once).
    bool keep_closed = false;
    fs::File kept_file = fs::no_file;
    const DosDirectory* kept_listing = nullptr;
    std::size_t kept_index = DosDirectory::none;

    void drop_kept() {
        if (kept_file != fs::no_file) {
            fs::close(kept_file);
            kept_file = fs::no_file;
        }
        kept_listing = nullptr;
    }

    // The kept file, rewound, when it is the entry located: else none.
    fs::File take_kept(const DosPaths::Located& located) {
        fs::File file = fs::no_file;
        if (kept_file != fs::no_file && located.listing != nullptr &&
            located.listing == kept_listing && located.index == kept_index &&
            fs::rewind(kept_file) == 0) {
            file = kept_file;
            kept_file = fs::no_file;
        }
        drop_kept();
        return file;
    }

    int fail(int error) {
        last_error = error;
        return -1;
    }

    int free_number() const {
        int number = first_handle;
        while (std::any_of(handles.begin(), handles.end(),
                           [number](const auto& handle) { return handle->number == number; })) {
            ++number;
        }
        return number;
    }

    // The entry a DOS name opens: 0, or the errno value of the first step
    // that failed.
    int locate(const char* dos_name, DosPaths::Resolved& resolved, DosPaths::Located& located) {
        const int error = paths.resolve(dos_name, resolved);
        return error != 0 ? error : paths.locate(resolved, located);
    }

    Handle* handle_of(int number) {
        for (const std::unique_ptr<Handle>& handle : handles) {
            if (handle->number == number) {
                return handle.get();
            }
        }
        return nullptr;
    }
};

HostDosFiles::HostDosFiles() : HostDosFiles(".") {}

HostDosFiles::HostDosFiles(std::string root) : impl_(std::make_unique<Impl>(std::move(root))) {
    fs::prepare_process();
}

HostDosFiles::HostDosFiles(fs::File directory, std::string full_path,
                           const DirectoryListing* listing)
    : impl_(std::make_unique<Impl>(directory, std::move(full_path), listing)) {
    fs::prepare_process();
}

HostDosFiles::~HostDosFiles() {
    // A created file that was never closed was never finished: the file it
    // was to replace stays.
    for (const std::unique_ptr<Impl::Handle>& handle : impl_->handles) {
        if (handle->created) {
            handle->writing.discard();
        } else {
            handle->reading.close();
        }
    }
    impl_->drop_kept();
}

int HostDosFiles::find_first(const char* pattern, DirEntry& entry) {
    Impl& impl = *impl_;
    impl.search_listing = nullptr;
    impl.search_position = 0;
    if (std::strcmp(pattern, "*.*") == 0) {
        int error = 0;
        impl.search_listing = impl.paths.listing_of(impl.paths.root(), error);
        if (impl.search_listing == nullptr) {
            return impl.fail(error);
        }
        impl.search_listing->begin_search();
        return find_next(entry);
    }
    DosPaths::Resolved resolved;
    DosPaths::Located located;
    int error = impl.locate(pattern, resolved, located);
    if (error != 0) {
        return impl.fail(error);
    }
    // A search with attribute 0 passes over hidden files.
    if (located.hidden) {
        return impl.fail(ENOENT);
    }
    fs::Status status = located.status;
    if (!located.listed) {
        error = fs::stat_at(impl.base(), located.path.c_str(), status);
        if (error != 0) {
            return impl.fail(error);
        }
        note_status(located, status);
    }
    if (status.kind != fs::Kind::Regular) {
        return impl.fail(ENOENT);
    }
    entry = DirEntry{};
    copy_text(entry.name, resolved.dos_name);
    fill_entry(status, entry);
    return 0;
}

int HostDosFiles::find_next(DirEntry& entry) {
    Impl& impl = *impl_;
    if (impl.search_listing == nullptr) {
        return impl.fail(ENOENT);
    }
    if (impl.search_listing->next_shown(impl.search_position, entry)) {
        return 0;
    }
    impl.search_listing = nullptr;
    return impl.fail(ENOENT);
}

bool HostDosFiles::exists(const char* dos_name) {
    Impl& impl = *impl_;
    DosPaths::Resolved resolved;
    DosPaths::Located located;
    int error = impl.locate(dos_name, resolved, located);
    if (error == 0 && !located.seen_regular) {
        fs::Status status;
        error = fs::stat_at(impl.base(), located.path.c_str(), status);
        if (error == 0) {
            note_status(located, status);
        }
        if (error == 0 && status.kind != fs::Kind::Regular) {
            error = ENOENT;
        }
    }
    // A directory on the way that cannot be listed may hold the file: it
    // counts as there, so that nothing is replaced without a question.
    impl.last_error = error;
    return error != ENOENT;
}

int HostDosFiles::open(const char* dos_name, OpenMode mode) {
    Impl& impl = *impl_;
    DosPaths::Resolved resolved;
    DosPaths::Located located;
    int error = impl.locate(dos_name, resolved, located);
    fs::File file = fs::no_file;
    if (error == 0) {
        file = impl.take_kept(located);
        if (file == fs::no_file) {
            error = fs::open_for_reading_at(impl.base(), located.path.c_str(), file);
        }
    }
    if (error != 0) {
        return impl.fail(error);
    }
    // A file the search has just seen is taken as the regular file it was; the
    // open cannot block even if it is something else by now. Where the
    // listings keep statuses, what the open file tells of itself is kept, so
    // that its name is not looked up for its size and date.
    if (!located.seen_regular || (!located.listed && impl.paths.keeps_statuses())) {
        fs::Status status;
        const int stat_error = fs::stat_file(file, status);
        if (stat_error == 0) {
            note_status(located, status);
        }
        if (!located.seen_regular && (stat_error != 0 || status.kind != fs::Kind::Regular)) {
            fs::close(file);
            return impl.fail(status.kind == fs::Kind::Directory ? EISDIR : EACCES);
        }
    }
    std::unique_ptr<Impl::Handle> handle = std::move(impl.spare_handle);
    if (!handle) {
        handle = std::make_unique<Impl::Handle>();
    }
    handle->listing = located.listing;
    handle->index = located.index;
    handle->number = impl.free_number();
    handle->reading.start(file, mode);
    impl.handles.push_back(std::move(handle));
    return impl.handles.back()->number;
}

int HostDosFiles::create(const char* dos_name) { return create(dos_name, nullptr); }

int HostDosFiles::create(const char* dos_name, const fs::Status* replaced) {
    Impl& impl = *impl_;
    DosPaths::Resolved resolved;
    int error = impl.paths.resolve(dos_name, resolved);
    if (error != 0) {
        return impl.fail(error);
    }
    if (resolved.dos_name == "." || resolved.dos_name == "..") {
        return impl.fail(EISDIR);
    }
    auto handle = std::make_unique<Impl::Handle>();
    handle->created = true;
    handle->directory = resolved.directory;
    handle->target_dos_name = resolved.dos_name;
    // A directory that cannot be listed may hold such a file under another
    // spelling: nothing is written there.
    int listing_error = 0;
    const DosDirectory* listing = impl.paths.listing_of(resolved.directory, listing_error);
    if (listing == nullptr) {
        return impl.fail(listing_error);
    }
    // An existing file of that DOS name is the one replaced (kzr_indx.idx for
    // KZR_INDX.IDX), and keeps its permissions; else the file takes the name
    // as given.
    Replacement::Target target;
    target.base = impl.base();
    target.directory = resolved.directory;
    target.dos_name = resolved.dos_name;
    target.hidden_names = &listing->hidden_names();
    DosPaths::Located existing;
    error = impl.paths.locate(resolved, existing);
    if (error == 0) {
        const std::size_t slash = existing.path.rfind('/');
        handle->target_host_name =
            slash == std::string::npos ? existing.path : existing.path.substr(slash + 1);
        fs::Status status;
        if (replaced != nullptr) {
            status = *replaced;
        } else if (fs::stat_at(impl.base(), existing.path.c_str(), status) != 0) {
            status.kind = fs::Kind::Other;
        }
        if (status.kind == fs::Kind::Regular) {
            target.replaces = true;
            target.permissions = status.permissions;
            target.owner = status.owner;
            target.group = status.group;
        }
    } else if (error == ENOENT) {
        handle->target_host_name = resolved.host_name;
    } else {
        return impl.fail(error);
    }
    target.path = join_path(resolved.directory, handle->target_host_name);
    error = handle->writing.begin(target);
    if (error != 0) {
        return impl.fail(error);
    }
    handle->number = impl.free_number();
    impl.handles.push_back(std::move(handle));
    return impl.handles.back()->number;
}

std::int32_t HostDosFiles::read(int handle_number, unsigned char* data, std::size_t size) {
    Impl& impl = *impl_;
    Impl::Handle* handle = impl.handle_of(handle_number);
    if (handle == nullptr || handle->created) {
        return impl.fail(EBADF);
    }
    const std::int32_t count = handle->reading.read(data, size);
    if (count < 0) {
        return impl.fail(handle->reading.read_error());
    }
    return count;
}

std::int32_t HostDosFiles::write(int handle_number, const char* data, std::size_t size) {
    Impl& impl = *impl_;
    Impl::Handle* handle = impl.handle_of(handle_number);
    if (handle == nullptr || !handle->created) {
        return impl.fail(EBADF);
    }
    if (size > static_cast<std::size_t>(largest_size)) {
        return impl.fail(EFBIG);
    }
    const int error = handle->writing.write(std::string_view(data, size));
    if (error != 0) {
        return impl.fail(error);
    }
    return static_cast<std::int32_t>(size);
}

int HostDosFiles::file_entry(int handle_number, DirEntry& entry) {
    Impl& impl = *impl_;
    const Impl::Handle* handle = impl.handle_of(handle_number);
    if (handle == nullptr || handle->created) {
        return impl.fail(EBADF);
    }
    fs::Status status;
    const int error = fs::stat_file(handle->reading.file(), status);
    if (error != 0) {
        return impl.fail(error);
    }
    entry = DirEntry{};
    fill_entry(status, entry);
    return 0;
}

int HostDosFiles::close(int handle_number) {
    Impl& impl = *impl_;
    const auto found = std::find_if(
        impl.handles.begin(), impl.handles.end(),
        [handle_number](const auto& handle) { return handle->number == handle_number; });
    if (found == impl.handles.end()) {
        return impl.fail(EBADF);
    }
    std::unique_ptr<Impl::Handle> handle = std::move(*found);
    impl.handles.erase(found);
    if (handle->created) {
        const int error = handle->writing.commit();
        if (error != 0) {
            return impl.fail(error);
        }
        // The listing, if there is one, now has to show the new file as well.
        impl.paths.add_created(handle->directory, handle->target_host_name,
                               handle->target_dos_name);
        return 0;
    }
    int error = 0;
    if (impl.keep_closed && handle->listing != nullptr) {
        impl.drop_kept();
        impl.kept_file = handle->reading.release();
        impl.kept_listing = handle->listing;
        impl.kept_index = handle->index;
    } else {
        error = handle->reading.close();
    }
    handle->number = -1;
    impl.spare_handle = std::move(handle);
    if (error != 0) {
        return impl.fail(error);
    }
    return 0;
}

int HostDosFiles::close_all() {
    int result = 0;
    while (!impl_->handles.empty()) {
        const auto lowest = std::min_element(
            impl_->handles.begin(), impl_->handles.end(),
            [](const auto& left, const auto& right) { return left->number < right->number; });
        if (close((*lowest)->number) != 0) {
            result = -1;
        }
    }
    impl_->drop_kept();
    return result;
}

int HostDosFiles::current_directory(std::array<char, current_dir_size>& text) {
    Impl& impl = *impl_;
    std::string host_text;
    const std::string& root = impl.paths.root();
    if (impl.base() != fs::here) {
        host_text = impl.full_path;
    } else {
        const int error =
            root == "." ? fs::current_directory(host_text) : fs::full_path(root, host_text);
        if (error != 0) {
            return impl.fail(error);
        }
    }
    std::string dos_text;
    if (is_ascii(host_text) || !is_valid_utf8(host_text)) {
        dos_text = host_text;
    } else if (!utf8_to_cp932(host_text, dos_text, "?")) {
        return impl.fail(EILSEQ);
    }
    // No DOS path holds a control byte, and in the index's header a 0x1A
    // would end the text and a line feed split its line. No second byte of
    // a double-byte character is one of them.
    for (char& byte : dos_text) {
        if (static_cast<unsigned char>(byte) < 0x20 || byte == 0x7F) {
            byte = '?';
        }
    }
    if (dos_text.size() >= text.size()) {
        return impl.fail(ERANGE);
    }
    copy_text(text, dos_text);
    return 0;
}

int HostDosFiles::last_error() const { return impl_->last_error; }

int HostDosFiles::status_of(int handle_number, fs::Status& status) {
    Impl& impl = *impl_;
    const Impl::Handle* handle = impl.handle_of(handle_number);
    if (handle == nullptr || handle->created) {
        return impl.fail(EBADF);
    }
    const int error = fs::stat_file(handle->reading.file(), status);
    return error == 0 ? 0 : impl.fail(error);
}

void HostDosFiles::doubt_listings() {
    impl_->search_listing = nullptr;
    impl_->drop_kept();
    impl_->paths.doubt_listings();
}

void HostDosFiles::keep_passed_over() {
    impl_->drop_kept();
    impl_->paths.keep_passed_over();
    impl_->paths.keep_statuses();
    impl_->paths.forget_listings();
}

void HostDosFiles::open_each_file_once() {
    impl_->drop_kept();
    impl_->keep_closed = true;
    impl_->paths.search_names_only();
    impl_->paths.keep_statuses();
    impl_->paths.forget_listings();
}

std::vector<std::string> HostDosFiles::passed_over() {
    int error = 0;
    const DosDirectory* listing = impl_->paths.listing_of(impl_->paths.root(), error);
    return listing == nullptr ? std::vector<std::string>{} : listing->passed_over();
}

int HostDosFiles::remove_stale_temporaries(const char* dos_name) {
    Impl& impl = *impl_;
    int error = 0;
    const DosDirectory* listing = impl.paths.listing_of(impl.paths.root(), error);
    if (listing == nullptr) {
        return impl.fail(error);
    }
    const std::vector<std::string>& hidden = listing->hidden_names();
    const bool left = std::any_of(
        hidden.begin(), hidden.end(),
        [dos_name](const std::string& name) { return is_temporary_name(name, dos_name); });
    if (!left) {
        return 0;
    }
    // The start of a replacement removes them, as it does for a create; the
    // replacement is then given up, and the file stays as it is.
    Replacement::Target target;
    target.base = impl.base();
    target.directory = impl.paths.root();
    target.path = join_path(target.directory, dos_name);
    target.dos_name = dos_name;
    target.hidden_names = &hidden;
    Replacement replacement;
    error = replacement.begin(target);
    if (error != 0) {
        return impl.fail(error);
    }
    replacement.discard();
    return 0;
}

std::string HostDosFiles::host_name_of(const char* dos_name) {
    DosPaths::Resolved resolved;
    DosPaths::Located located;
    if (impl_->locate(dos_name, resolved, located) != 0) {
        return {};
    }
    const std::size_t slash = located.path.rfind('/');
    return slash == std::string::npos ? located.path : located.path.substr(slash + 1);
}

}  // namespace host
