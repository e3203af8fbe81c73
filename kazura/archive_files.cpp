#include "kazura/archive_files.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "host/dos/dos_names.h"
#include "host/dos/fixed_text.h"
#include "host/dos/text_mode.h"
#include "host/terminal/code_page.h"

namespace kazura {

namespace {

// A DOS name as the callers pass it, in the form the view keys names by.
bool key_of(const char* dos_name, std::string& key) {
    if (dos_name == nullptr) {
        return false;
    }
    key = host::strip_dos_padding(dos_name);
    if (!host::is_valid_dos_name(key)) {
        return false;
    }
    host::upper_case_dos_name(key);
    return true;
}

}  // namespace

std::string_view member_folder(const ArchiveMember& member) {
    const std::size_t slash = member.stored_path.rfind('/');
    return slash == std::string::npos ? std::string_view()
                                      : std::string_view(member.stored_path).substr(0, slash);
}

std::string_view member_last_part(const ArchiveMember& member) {
    const std::size_t slash = member.stored_path.rfind('/');
    return slash == std::string::npos ? std::string_view(member.stored_path)
                                      : std::string_view(member.stored_path).substr(slash + 1);
}

bool member_dos_name(const ArchiveMember& member, std::string& dos_name) {
    const std::string_view last = member_last_part(member);
    if (member.utf8) {
        if (!host::host_to_dos_text(last, dos_name)) {
            return false;
        }
    } else {
        dos_name = last;
    }
    if (!host::is_valid_dos_name(dos_name)) {
        return false;
    }
    host::upper_case_dos_name(dos_name);
    return true;
}

struct ArchiveFolderFiles::Handle {
    const ArchiveMember* member = nullptr;
    std::size_t position = 0;
    std::unique_ptr<host::TextModeReader> text;

    static std::int32_t raw_read(void* source, unsigned char* data, std::size_t size) {
        auto& handle = *static_cast<Handle*>(source);
        const std::string& bytes = handle.member->bytes;
        const std::size_t left = bytes.size() - handle.position;
        const std::size_t count = size < left ? size : left;
        std::memcpy(data, bytes.data() + handle.position, count);
        handle.position += count;
        return static_cast<std::int32_t>(count);
    }
};

ArchiveFolderFiles::ArchiveFolderFiles(const ArchiveContents& contents, std::string_view folder,
                                       std::string current_directory)
    : current_directory_(std::move(current_directory)) {
    for (const ArchiveMember& member : contents.members) {
        if (member.folder) {
            continue;
        }
        if (!unsafe_name_reason(member.stored_path).empty() || member_folder(member) != folder) {
            continue;
        }
        std::string dos_name;
        if (!member_dos_name(member, dos_name)) {
            passed_over_.push_back({&member, "not a DOS name: not an 8.3 name"});
            continue;
        }
        const auto found = by_dos_name_.find(dos_name);
        if (found != by_dos_name_.end()) {
            passed_over_.push_back(
                {&member, "a twin of " + std::string(found->second->stored_path)});
            continue;
        }
        by_dos_name_.emplace(dos_name, &member);
        shown_.push_back(&member);
    }
}

ArchiveFolderFiles::~ArchiveFolderFiles() = default;

int ArchiveFolderFiles::fail(int error) {
    last_error_ = error;
    return -1;
}

const ArchiveMember* ArchiveFolderFiles::member(std::string_view dos_name) const {
    const auto found = by_dos_name_.find(dos_name);
    return found == by_dos_name_.end() ? nullptr : found->second;
}

void ArchiveFolderFiles::fill(const ArchiveMember& member, host::DirEntry& entry) const {
    entry = host::DirEntry{};
    std::string dos_name;
    if (member_dos_name(member, dos_name)) {
        host::copy_text(entry.name, dos_name);
    }
    const std::uint64_t size = member.unpacked ? member.bytes.size() : member.size;
    entry.size = size > 0x7FFFFFFFU ? 0x7FFFFFFF : static_cast<std::int32_t>(size);
    entry.date_word = member.date_word;
}

int ArchiveFolderFiles::find_first(const char* pattern, host::DirEntry& entry) {
    search_all_ = false;
    search_position_ = shown_.size();
    if (pattern != nullptr && std::strcmp(pattern, "*.*") == 0) {
        search_all_ = true;
        search_position_ = 0;
        return find_next(entry);
    }
    std::string key;
    const ArchiveMember* found = key_of(pattern, key) ? member(key) : nullptr;
    if (found == nullptr) {
        return fail(ENOENT);
    }
    fill(*found, entry);
    return 0;
}

int ArchiveFolderFiles::find_next(host::DirEntry& entry) {
    if (!search_all_ || search_position_ >= shown_.size()) {
        return fail(ENOENT);
    }
    fill(*shown_[search_position_++], entry);
    return 0;
}

bool ArchiveFolderFiles::exists(const char* dos_name) {
    std::string key;
    return key_of(dos_name, key) && member(key) != nullptr;
}

int ArchiveFolderFiles::open(const char* dos_name, host::OpenMode mode) {
    std::string key;
    const ArchiveMember* found = key_of(dos_name, key) ? member(key) : nullptr;
    if (found == nullptr) {
        return fail(ENOENT);
    }
    // A member that was not unpacked (damaged, or of a name no song's
    // reading needs) cannot be read.
    if (!found->unpacked) {
        return fail(EIO);
    }
    auto handle = std::make_unique<Handle>();
    handle->member = found;
    if (mode == host::OpenMode::Text) {
        handle->text = std::make_unique<host::TextModeReader>(Handle::raw_read, handle.get());
    }
    const int number = next_handle_++;
    handles_.emplace(number, std::move(handle));
    return number;
}

int ArchiveFolderFiles::create(const char* /*dos_name*/) { return fail(EROFS); }

std::int32_t ArchiveFolderFiles::read(int handle, unsigned char* data, std::size_t size) {
    const auto found = handles_.find(handle);
    if (found == handles_.end()) {
        return fail(EBADF);
    }
    Handle& open_handle = *found->second;
    return open_handle.text ? open_handle.text->read(data, size)
                            : Handle::raw_read(&open_handle, data, size);
}

std::int32_t ArchiveFolderFiles::write(int /*handle*/, const char* /*data*/, std::size_t /*size*/) {
    return fail(EBADF);
}

int ArchiveFolderFiles::file_entry(int handle, host::DirEntry& entry) {
    const auto found = handles_.find(handle);
    if (found == handles_.end()) {
        return fail(EBADF);
    }
    fill(*found->second->member, entry);
    entry.name = {};
    return 0;
}

int ArchiveFolderFiles::close(int handle) { return handles_.erase(handle) == 0 ? fail(EBADF) : 0; }

int ArchiveFolderFiles::close_all() {
    handles_.clear();
    return 0;
}

int ArchiveFolderFiles::current_directory(std::array<char, host::current_dir_size>& text) {
    if (current_directory_.size() >= text.size()) {
        return fail(ENAMETOOLONG);
    }
    host::copy_text(text, current_directory_);
    return 0;
}

}  // namespace kazura
