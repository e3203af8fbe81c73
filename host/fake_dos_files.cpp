#include "host/fake_dos_files.h"

#include <cerrno>
#include <cstring>

#include "host/fixed_text.h"
#include "host/shift_jis.h"
#include "host/text_mode.h"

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

bool has_directory_part(std::string_view key) { return key.find('\\') != std::string_view::npos; }

}  // namespace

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

FakeDosFiles::FakeDosFiles() = default;
FakeDosFiles::~FakeDosFiles() = default;

std::size_t FakeDosFiles::index_of(std::string_view dos_name) const {
    const auto found = index_by_key_.find(fake_dos_key(dos_name));
    return found == index_by_key_.end() ? files_.size() : found->second;
}

FakeFile& FakeDosFiles::add_file(std::string_view dos_name, std::string_view bytes,
                                 std::uint16_t date_word) {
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

const FakeFile* FakeDosFiles::find_file(std::string_view dos_name) const {
    const std::size_t index = index_of(dos_name);
    return index == files_.size() ? nullptr : &files_[index];
}

int FakeDosFiles::fail(int error) {
    last_error_ = error;
    return -1;
}

int FakeDosFiles::find_first(const char* pattern, DirEntry& entry) {
    ++searches;
    search_pattern_ = std::strcmp(pattern, "*.*") == 0 ? std::string() : fake_dos_key(pattern);
    search_position_ = 0;
    return find_next(entry);
}

int FakeDosFiles::find_next(DirEntry& entry) {
    while (search_position_ < files_.size()) {
        const FakeFile& file = files_[search_position_++];
        const std::string key = fake_dos_key(file.dos_name);
        if (file.hidden) {
            continue;
        }
        if (search_pattern_.empty() ? has_directory_part(key) : key != search_pattern_) {
            continue;
        }
        const std::size_t slash = key.rfind('\\');
        copy_text(entry.name, slash == std::string::npos ? key : key.substr(slash + 1));
        entry.size = file.size >= 0 ? file.size : static_cast<std::int32_t>(file.bytes.size());
        entry.date_word = file.date_word;
        return 0;
    }
    return fail(ENOENT);
}

bool FakeDosFiles::exists(const char* dos_name) { return index_of(dos_name) != files_.size(); }

int FakeDosFiles::open(const char* dos_name, OpenMode mode) {
    opened.emplace_back(dos_name);
    const std::size_t index = index_of(dos_name);
    if (index == files_.size()) {
        return fail(ENOENT);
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
    add_file(handle->dos_name, handle->written);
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

}  // namespace host
