// A text-mode read done in one piece delivers the same bytes as the same
// data read in chunks of any size, from a source that hands out raw bytes in
// pieces of any size.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "host/dos/text_mode.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

struct Source {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position;
    std::size_t piece;  // raw bytes per read; 0: all that is asked

    static std::int32_t read(void* self, unsigned char* out, std::size_t wanted) {
        auto& source = *static_cast<Source*>(self);
        std::size_t count = std::min(wanted, source.size - source.position);
        if (source.piece != 0) {
            count = std::min(count, source.piece);
        }
        std::memcpy(out, source.data + source.position, count);
        source.position += count;
        return static_cast<std::int32_t>(count);
    }
};

std::string read_all(const std::uint8_t* data, std::size_t size, std::size_t piece,
                     std::size_t chunk) {
    Source source{data, size, 0, piece};
    host::TextModeReader reader(Source::read, &source);
    std::string delivered;
    unsigned char buffer[512];
    for (;;) {
        const std::int32_t count = reader.read(buffer, chunk);
        FUZZ_CHECK(count >= 0 && static_cast<std::size_t>(count) <= chunk);
        if (count == 0) {
            return delivered;
        }
        delivered.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(count));
    }
}

// What DOS delivers, written plainly: CR LF as LF, nothing from 0x1A on.
std::string expected_text(const std::uint8_t* data, std::size_t size) {
    std::string text;
    for (std::size_t i = 0; i < size && data[i] != 0x1A; ++i) {
        if (data[i] == '\r' && i + 1 < size && data[i + 1] == '\n') {
            continue;
        }
        text.push_back(static_cast<char>(data[i]));
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    // The first two bytes choose the sizes of the raw pieces and of the reads.
    const std::size_t piece = data[0] % 9;
    const std::size_t chunk = 1 + data[1] % 512;
    data += 2;
    size -= 2;
    const std::string whole = read_all(data, size, 0, 512);
    FUZZ_CHECK(whole == expected_text(data, size));
    FUZZ_CHECK(read_all(data, size, piece, chunk) == whole);
    return 0;
}
