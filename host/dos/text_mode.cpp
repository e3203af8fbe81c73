#include "host/dos/text_mode.h"

#include <algorithm>
#include <cstring>

namespace host {

void append_text_mode(std::string& out, std::string_view bytes) {
    // Each piece between two line feeds goes in by one copy: a screen update
    // of hundreds of bytes holds one or two of them. A text that ends in its
    // line feed, as an index record and a screen update do, is done at that
    // one: nothing is looked for after it.
    const char* piece = bytes.data();
    const char* const end = piece + bytes.size();
    while (piece != end) {
        const void* found = std::memchr(piece, '\n', static_cast<std::size_t>(end - piece));
        if (found == nullptr) {
            out.append(piece, static_cast<std::size_t>(end - piece));
            return;
        }
        const auto* lf = static_cast<const char*>(found);
        out.append(piece, static_cast<std::size_t>(lf - piece)).append("\r\n", 2);
        piece = lf + 1;
    }
}

int TextModeReader::next_raw() {
    if (position_ == length_) {
        if (ended_) {
            return -1;
        }
        const std::int32_t count = raw_read_(source_, buffer_.data(), buffer_.size());
        if (count <= 0) {
            ended_ = true;
            error_ = count < 0;
            return -1;
        }
        position_ = 0;
        length_ = static_cast<std::size_t>(count);
    }
    return buffer_[position_++];
}

std::int32_t TextModeReader::read(unsigned char* data, std::size_t size) {
    std::size_t delivered = 0;
    while (delivered < size) {
        if (position_ == length_) {
            if (next_raw() < 0) {
                break;
            }
            --position_;  // next_raw() always leaves the byte it gave in the buffer
        }
        // The bytes before the next CR or 0x1A go out as they are, in one copy.
        const unsigned char* run = buffer_.data() + position_;
        const std::size_t available = std::min(length_ - position_, size - delivered);
        std::size_t plain = available;
        if (const void* cr = std::memchr(run, '\r', plain)) {
            plain = static_cast<std::size_t>(static_cast<const unsigned char*>(cr) - run);
        }
        if (const void* mark = std::memchr(run, 0x1A, plain)) {
            plain = static_cast<std::size_t>(static_cast<const unsigned char*>(mark) - run);
        }
        std::memcpy(data + delivered, run, plain);
        delivered += plain;
        position_ += plain;
        if (plain == available) {
            continue;
        }
        if (next_raw() == 0x1A) {
            // End of the data for good: nothing behind the mark is delivered.
            ended_ = true;
            position_ = length_;
            break;
        }
        const int following = next_raw();
        if (following == '\n') {
            data[delivered++] = '\n';
            continue;
        }
        data[delivered++] = '\r';
        if (following >= 0) {
            --position_;
        }
    }
    if (delivered == 0 && error_) {
        return -1;
    }
    return static_cast<std::int32_t>(delivered);
}

}  // namespace host
