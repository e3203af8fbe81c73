#include "host/fake/fake_dos_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "host/dos/dos_names.h"
#include "host/dos/fixed_text.h"
#include "host/dos/text_mode.h"
#include "host/terminal/shift_jis.h"

namespace host {

struct FakeDosFiles::Handle {
    std::size_t file = 0;  // index into files_, for an opened file
    bool created = false;
    std::string dos_name;  // for a created file
    std::string written;   // for a created file, as it will stand on disk
    bool write_failed = false;
    int write_error = 0;
    std::size_t position = 0;  // raw read position
    const std::string* bytes = nullptr;
    std::unique_ptr<TextModeReader> text;
};

std::int32_t FakeDosFiles::raw_read(void* source, unsigned char* data, std::size_t size) {
    auto* handle = static_cast<Handle*>(source);
    const std::string& bytes = *handle->bytes;
    const std::size_t left = bytes.size() - handle->position;
    const std::size_t count = size < left ? size : left;
    std::memcpy(data, bytes.data() + handle->position, count);
    handle->position += count;
    return static_cast<std::int32_t>(count);
}

namespace {

// A blank that only pads its part: nothing but blanks up to the dot, the next
// part or the end. A blank inside a name makes it one DOS does not know.
bool is_padding(std::string_view dos_name, std::size_t position) {
    const std::size_t end = dos_name.find_first_not_of(' ', position);
    return end == std::string_view::npos || dos_name[end] == '.' || dos_name[end] == '\\' ||
           dos_name[end] == '/';
}

}  // namespace

std::string fake_dos_key(std::string_view dos_name) {
    std::string key;
    bool second_byte = false;
    for (std::size_t i = 0; i < dos_name.size(); ++i) {
        auto byte = static_cast<unsigned char>(dos_name[i]);
        if (second_byte) {
            second_byte = false;
        } else if (is_lead_byte(byte)) {
            second_byte = true;
        } else if (byte == '/') {
            byte = '\\';
        } else if (byte >= 'a' && byte <= 'z') {
            byte = static_cast<unsigned char>(byte - 'a' + 'A');
        } else if (byte == ' ' && is_padding(dos_name, i)) {
            continue;
        }
        key.push_back(static_cast<char>(byte));
    }
    return key;
}

namespace {

// The host path of a fake name: its parts without padding, "/" between them.
std::string host_path_of(std::string_view name) {
    std::string path;
    for (const std::string_view part : split_dos_path(name)) {
        if (!path.empty()) {
            path.push_back('/');
        }
        path += strip_dos_padding(part);
    }
    return path;
}

// A host path with "." and ".." taken out, "." for the top.
std::string normal_path(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        const std::string_view part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string normal;
    for (const std::string_view part : parts) {
        if (!normal.empty()) {
            normal.push_back('/');
        }
        normal.append(part);
    }
    return normal.empty() ? "." : normal;
}

}  // namespace

// The fake's files as host directories: each name's directory part makes
// the directories on its way, listed in the order their first file came.
class FakeDosFiles::Directories final : public HostDirectories {
public:
    Directories(const std::vector<FakeFile>& files, const std::map<std::string, int>& errors)
        : files_(files), errors_(errors) {
        for (std::size_t i = 0; i < files.size(); ++i) {
            const std::string path = normal_path(host_path_of(files[i].dos_name));
            file_at_.emplace(path, i);
            std::string parent = ".";
            std::size_t start = 0;
            for (;;) {
                const std::size_t slash = path.find('/', start);
                const std::string child = path.substr(
                    start, slash == std::string::npos ? std::string::npos : slash - start);
                std::vector<std::string>& names = children_[parent];
                if (std::find(names.begin(), names.end(), child) == names.end()) {
                    names.push_back(child);
                }
                if (slash == std::string::npos) {
                    break;
                }
                parent = path.substr(0, slash);
                implied_.insert(parent);
                start = slash + 1;
            }
        }
    }

    // The index of the file at a host path, or the count of files for a
    // directory that only the names on its way make.
    [[nodiscard]] std::size_t file_at(const std::string& path) const {
        const auto found = file_at_.find(normal_path(path));
        return found == file_at_.end() ? files_.size() : found->second;
    }

    int read_directory(const std::string& path, fs::EntrySink sink, void* context) override {
        const std::string directory = normal_path(path);
        const auto error = errors_.find(directory);
        if (error != errors_.end()) {
            return error->second;
        }
        fs::Status status;
        const int stat_error = stat_path(directory.c_str(), status);
        if (stat_error != 0) {
            return stat_error;
        }
        if (status.kind != fs::Kind::Directory) {
            return ENOTDIR;
        }
        const auto found = children_.find(directory);
        if (found != children_.end()) {
            for (const std::string& name : found->second) {
                sink(context, fs::Listed{name});
            }
        }
        return 0;
    }

    // Nothing to prove a directory unchanged: the fake lists it afresh
    // whenever its files change anyway.
    fs::DirectoryTimes directory_times(const std::string&) override { return {}; }

    int stat_path(const char* path, fs::Status& status) override {
        const std::string normal = normal_path(path);
        const std::size_t index = file_at(normal);
        if (index < files_.size()) {
            const FakeFile& file = files_[index];
            status.kind = file.kind;
            status.size = file.size >= 0 ? file.size : static_cast<std::int64_t>(file.bytes.size());
            status.date_word = file.date_word;
            return 0;
        }
        if (normal == "." || implied_.count(normal) != 0) {
            status = fs::Status{};
            status.kind = fs::Kind::Directory;
            return 0;
        }
        return ENOENT;
    }

private:
    const std::vector<FakeFile>& files_;
    const std::map<std::string, int>& errors_;
    std::unordered_map<std::string, std::size_t> file_at_;  // the first of each path
    std::unordered_set<std::string> implied_;
    std::unordered_map<std::string, std::vector<std::string>> children_;
};

FakeDosFiles::FakeDosFiles() = default;
FakeDosFiles::~FakeDosFiles() = default;

void FakeDosFiles::changed() {
    search_listing_ = nullptr;
    paths_.reset();
    directories_.reset();
}

std::size_t FakeDosFiles::index_of(std::string_view dos_name) const {
    const auto found = index_by_key_.find(fake_dos_key(dos_name));
    return found == index_by_key_.end() ? files_.size() : found->second;
}

FakeFile& FakeDosFiles::add_file(std::string_view dos_name, std::string_view bytes,
                                 std::uint16_t date_word) {
    changed();
    const std::size_t index = index_of(dos_name);
    if (index == files_.size()) {
        index_by_key_.emplace(fake_dos_key(dos_name), index);
        files_.push_back(FakeFile{std::string(dos_name), std::string(bytes), date_word});
    } else {
        files_[index].bytes = bytes;
        files_[index].date_word = date_word;
    }
    return files_[index];
}

FakeFile& FakeDosFiles::add_host_entry(std::string_view host_name, std::string_view bytes,
                                       fs::Kind kind) {
    changed();
    index_by_key_.emplace(fake_dos_key(host_name), files_.size());
    files_.push_back(FakeFile{std::string(host_name), std::string(bytes)});
    files_.back().kind = kind;
    return files_.back();
}

const FakeFile* FakeDosFiles::find_file(std::string_view dos_name) const {
    const std::size_t index = index_of(dos_name);
    return index == files_.size() ? nullptr : &files_[index];
}

FakeFile* FakeDosFiles::host_entry(std::string_view host_name) {
    changed();
    for (FakeFile& file : files_) {
        if (file.dos_name == host_name) {
            return &file;
        }
    }
    return nullptr;
}

int FakeDosFiles::fail(int error) {
    last_error_ = error;
    return -1;
}

int FakeDosFiles::locate(const char* dos_name, std::size_t& index) {
    if (!paths_) {
        directories_ = std::make_unique<Directories>(files_, listing_errors_);
        paths_ = std::make_unique<DosPaths>(*directories_);
    }
    DosPaths::Resolved resolved;
    DosPaths::Located located;
    int error = paths_->resolve(dos_name, resolved);
    if (error == 0) {
        error = paths_->locate(resolved, located);
    }
    index = error == 0 ? directories_->file_at(located.path) : files_.size();
    return error;
}

int FakeDosFiles::find_first(const char* pattern, DirEntry& entry) {
    ++searches;
    search_listing_ = nullptr;
    search_position_ = 0;
    if (std::strcmp(pattern, "*.*") == 0) {
        std::size_t unused = 0;
        (void)locate(".", unused);
        int error = 0;
        search_listing_ = paths_->listing_of(".", error);
        if (search_listing_ == nullptr) {
            return fail(error);
        }
        search_listing_->begin_search();
        return find_next(entry);
    }
    std::size_t index = 0;
    const int error = locate(pattern, index);
    if (error != 0) {
        return fail(error);
    }
    if (index == files_.size() || files_[index].kind != fs::Kind::Regular || files_[index].hidden) {
        return fail(ENOENT);
    }
    const FakeFile& file = files_[index];
    std::string name = fake_dos_key(pattern);
    const std::size_t slash = name.rfind('\\');
    copy_text(entry.name, slash == std::string::npos ? name : name.substr(slash + 1));
    entry.size = file.size >= 0 ? file.size : static_cast<std::int32_t>(file.bytes.size());
    entry.date_word = file.date_word;
    return 0;
}

int FakeDosFiles::find_next(DirEntry& entry) {
    while (search_listing_ != nullptr && search_listing_->next_shown(search_position_, entry)) {
        const std::size_t index =
            directories_->file_at(search_listing_->path_of(search_position_ - 1));
        if (index < files_.size() && !files_[index].hidden) {
            return 0;
        }
    }
    search_listing_ = nullptr;
    return fail(ENOENT);
}

// A directory on the way that cannot be listed may hold the file.
bool FakeDosFiles::exists(const char* dos_name) {
    std::size_t index = 0;
    const int error = locate(dos_name, index);
    if (error != 0) {
        return error != ENOENT;
    }
    return index < files_.size() && files_[index].kind == fs::Kind::Regular;
}

int FakeDosFiles::open(const char* dos_name, OpenMode mode) {
    opened.emplace_back(dos_name);
    std::size_t index = 0;
    const int error = locate(dos_name, index);
    if (error != 0) {
        return fail(error);
    }
    if (index == files_.size() || files_[index].kind == fs::Kind::Directory) {
        return fail(EISDIR);
    }
    if (files_[index].kind != fs::Kind::Regular || files_[index].unreadable) {
        return fail(EACCES);
    }
    auto handle = std::make_unique<Handle>();
    handle->file = index;
    handle->bytes = &files_[index].bytes;
    if (mode == OpenMode::Text) {
        handle->text = std::make_unique<TextModeReader>(raw_read, handle.get());
    }
    const int number = next_handle_++;
    handles_[number] = std::move(handle);
    return number;
}

int FakeDosFiles::create(const char* dos_name) {
    created.emplace_back(dos_name);
    if (create_error_ != 0) {
        return fail(create_error_);
    }
    std::size_t index = 0;
    const int error = locate(dos_name, index);
    if (error != 0 && error != ENOENT) {
        return fail(error);
    }
    auto handle = std::make_unique<Handle>();
    handle->created = true;
    handle->dos_name = dos_name;
    const int number = next_handle_++;
    handles_[number] = std::move(handle);
    return number;
}

std::int32_t FakeDosFiles::read(int handle_number, unsigned char* data, std::size_t size) {
    const auto found = handles_.find(handle_number);
    if (found == handles_.end() || found->second->created) {
        return fail(EBADF);
    }
    Handle& handle = *found->second;
    // add_file() may have moved the files since the open.
    handle.bytes = &files_[handle.file].bytes;
    return handle.text ? handle.text->read(data, size) : raw_read(&handle, data, size);
}

std::int32_t FakeDosFiles::write(int handle_number, const char* data, std::size_t size) {
    const auto found = handles_.find(handle_number);
    if (found == handles_.end() || !found->second->created) {
        return fail(EBADF);
    }
    Handle& handle = *found->second;
    ++writes;
    if (writes == failing_write_ && !handle.write_failed) {
        handle.write_failed = true;
        handle.write_error = write_error_;
    }
    if (handle.write_failed) {
        return fail(handle.write_error);
    }
    append_text_mode(handle.written, std::string_view(data, size));
    return static_cast<std::int32_t>(size);
}

int FakeDosFiles::file_entry(int handle_number, DirEntry& entry) {
    const auto found = handles_.find(handle_number);
    if (found == handles_.end() || found->second->created) {
        return fail(EBADF);
    }
    const FakeFile& file = files_[found->second->file];
    entry = DirEntry{};
    entry.size = file.size >= 0 ? file.size : static_cast<std::int32_t>(file.bytes.size());
    entry.date_word = file.date_word;
    return 0;
}

int FakeDosFiles::close(int handle_number) {
    const auto found = handles_.find(handle_number);
    if (found == handles_.end()) {
        return fail(EBADF);
    }
    const std::unique_ptr<Handle> handle = std::move(found->second);
    handles_.erase(found);
    if (!handle->created) {
        return 0;
    }
    if (handle->write_failed) {
        return fail(handle->write_error);
    }
    if (commit_error_ != 0) {
        return fail(commit_error_);
    }
    // The file of that DOS name that an open finds is the one replaced.
    std::size_t index = 0;
    if (locate(handle->dos_name.c_str(), index) == 0 && index < files_.size() &&
        files_[index].kind == fs::Kind::Regular) {
        files_[index].bytes = handle->written;
        files_[index].date_word = fake_date_word;
        changed();
    } else {
        add_file(handle->dos_name, handle->written);
    }
    replaced.push_back(handle->dos_name);
    return 0;
}

int FakeDosFiles::close_all() {
    int result = 0;
    while (!handles_.empty()) {
        if (close(handles_.begin()->first) != 0) {
            result = -1;
        }
    }
    return result;
}

int FakeDosFiles::current_directory(std::array<char, current_dir_size>& text) {
    if (current_dir_error_ != 0) {
        return fail(current_dir_error_);
    }
    if (current_dir_.size() >= text.size()) {
        return fail(ERANGE);
    }
    copy_text(text, current_dir_);
    return 0;
}

std::string read_all(DosFiles& files, int handle, std::size_t read_size) {
    std::string delivered;
    std::vector<unsigned char> buffer(read_size);
    for (;;) {
        const std::int32_t count = files.read(handle, buffer.data(), buffer.size());
        if (count <= 0) {
            return delivered;
        }
        delivered.append(reinterpret_cast<const char*>(buffer.data()),
                         static_cast<std::size_t>(count));
    }
}

}  // namespace host
