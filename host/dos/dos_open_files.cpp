#include "host/dos/dos_open_files.h"

namespace host {
namespace {

constexpr std::size_t largest_read = 0x7FFFFFFF;
constexpr std::size_t first_text_read = 512;

}  // namespace

void OpenFile::start(fs::File file, OpenMode mode) {
    file_ = file;
    read_error_ = 0;
    if (mode == OpenMode::Text) {
        text_.emplace(text_source_read, this);
        text_read_size_ = first_text_read;
    } else {
        text_.reset();
    }
}

std::int32_t OpenFile::read(unsigned char* data, std::size_t size) {
    return text_ ? text_->read(data, size) : raw_read(this, data, size);
}

int OpenFile::close() {
    const int error = fs::close(file_);
    file_ = fs::no_file;
    return error;
}

fs::File OpenFile::release() {
    const fs::File file = file_;
    file_ = fs::no_file;
    text_.reset();
    return file;
}

std::int32_t OpenFile::raw_read(void* source, unsigned char* data, std::size_t size) {
    auto& file = *static_cast<OpenFile*>(source);
    if (size > largest_read) {
        size = largest_read;
    }
    std::size_t count = 0;
    const int error = fs::read(file.file_, data, size, count);
    if (error != 0) {
        file.read_error_ = error;
        return -1;
    }
    return static_cast<std::int32_t>(count);
}

// A text-mode open is nearly always a look at the head of a file, a title in
// its first few hundred bytes, so the first raw read takes a sector and the
// ones after it double from there up to what the reader asks for.
std::int32_t OpenFile::text_source_read(void* source, unsigned char* data, std::size_t size) {
    auto& file = *static_cast<OpenFile*>(source);
    if (size > file.text_read_size_) {
        size = file.text_read_size_;
        file.text_read_size_ *= 2;
    }
    return raw_read(source, data, size);
}

}  // namespace host
