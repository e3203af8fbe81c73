// DOS text mode, both ways, shared by the real layer and the fakes.
#ifndef KZR_HOST_TEXT_MODE_H
#define KZR_HOST_TEXT_MODE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace host {

// Appends `bytes` to `out` with every LF written as CR LF.
void append_text_mode(std::string& out, std::string_view bytes);

// Delivers a raw byte source in text mode: CR LF as LF, a lone CR as it is,
// nothing from the first 0x1A on. A pair or a 0x1A that falls across two raw
// reads is handled the same as one inside a read.
class TextModeReader {
public:
    // Reads raw bytes: the count, 0 at the end, -1 on error.
    using RawRead = std::int32_t (*)(void* source, unsigned char* data, std::size_t size);

    TextModeReader(RawRead raw_read, void* source) : raw_read_(raw_read), source_(source) {}

    // Up to `size` delivered bytes: the count, 0 at the end, -1 on error.
    [[nodiscard]] std::int32_t read(unsigned char* data, std::size_t size);

private:
    // The next raw byte, or -1 at the end (or on error, with error_ set).
    int next_raw();

    RawRead raw_read_;
    void* source_;
    // Not cleared: a reader starts with every open, which mostly reads a few
    // hundred bytes, and only bytes read into it are ever taken out.
    std::array<unsigned char, 4096> buffer_;
    std::size_t position_ = 0;
    std::size_t length_ = 0;
    bool ended_ = false;
    bool error_ = false;
};

}  // namespace host

#endif  // KZR_HOST_TEXT_MODE_H
