// A host file opened for reading through the DOS services: raw, or in text
// mode (CR LF delivered as LF, nothing from the first 0x1A on).
#ifndef KZR_HOST_DOS_OPEN_FILES_H
#define KZR_HOST_DOS_OPEN_FILES_H

#include <cstddef>
#include <cstdint>
#include <optional>

#include "host/dos/text_mode.h"
#include "host/dos_files.h"
#include "host/file_system.h"

namespace host {

class OpenFile {
public:
    OpenFile() = default;
    // The text reader keeps a pointer to its file.
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    // Takes an open host file, which this closes.
    void start(fs::File file, OpenMode mode);
    [[nodiscard]] fs::File file() const { return file_; }

    // Up to `size` delivered bytes: the count, 0 at the end, -1 on error.
    [[nodiscard]] std::int32_t read(unsigned char* data, std::size_t size);
    // The errno value of the failed read.
    [[nodiscard]] int read_error() const { return read_error_; }

    // 0, or the errno value of the host's close.
    int close();
    // The host file, left open for whoever takes it; this holds none then.
    [[nodiscard]] fs::File release();

private:
    static std::int32_t raw_read(void* source, unsigned char* data, std::size_t size);
    static std::int32_t text_source_read(void* source, unsigned char* data, std::size_t size);

    fs::File file_ = fs::no_file;
    std::optional<TextModeReader> text_;
    std::size_t text_read_size_ = 0;  // the raw read the text reader is given next
    int read_error_ = 0;
};

}  // namespace host

#endif  // KZR_HOST_DOS_OPEN_FILES_H
