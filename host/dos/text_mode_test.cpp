#include "host/dos/text_mode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace host {
namespace {

// A raw source that hands out its bytes in chunks of the given sizes.
struct ChunkedSource {
    std::string bytes;
    std::vector<std::size_t> chunks;
    std::size_t position = 0;
    std::size_t chunk = 0;

    static std::int32_t read(void* self, unsigned char* data, std::size_t size) {
        auto& source = *static_cast<ChunkedSource*>(self);
        std::size_t count = source.bytes.size() - source.position;
        if (source.chunk < source.chunks.size()) {
            count = std::min(count, source.chunks[source.chunk++]);
        }
        count = std::min(count, size);
        std::copy_n(source.bytes.data() + source.position, count, data);
        source.position += count;
        return static_cast<std::int32_t>(count);
    }
};

std::string read_all(ChunkedSource source, std::size_t read_size) {
    TextModeReader reader(ChunkedSource::read, &source);
    std::string delivered;
    std::vector<unsigned char> buffer(read_size);
    for (;;) {
        const std::int32_t count = reader.read(buffer.data(), buffer.size());
        if (count <= 0) {
            return delivered;
        }
        delivered.append(reinterpret_cast<const char*>(buffer.data()),
                         static_cast<std::size_t>(count));
    }
}

TEST(TextModeReader, DeliversCrLfAsLfAndStopsAtEndMark) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::size_t> chunks;
        std::string expected;
    };
    // clang-format off
    const Case cases[] = {
        {"pair inside a read", "a\r\nb", {}, "a\nb"},
        {"pair across raw reads", "a\r\nb", {2, 2}, "a\nb"},
        {"lone CR", "a\rb", {}, "a\rb"},
        {"lone CR at the end", "a\r", {}, "a\r"},
        {"lone CR at a raw boundary", "a\rb", {2}, "a\rb"},
        {"CR CR LF", "\r\r\n", {}, "\r\n"},
        {"end mark first", std::string("\x1A" "abc"), {}, ""},
        {"end mark in the middle", std::string("ab\x1A" "cd"), {}, "ab"},
        {"end mark after a CR across a boundary", std::string("a\r\x1A" "b"), {2}, "a\r"},
        {"end mark at a boundary", std::string("ab\x1A" "cd"), {2}, "ab"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t read_size : {1u, 2u, 3u, 400u}) {
            SCOPED_TRACE(read_size);
            EXPECT_EQ(c.expected, read_all(ChunkedSource{c.bytes, c.chunks}, read_size));
        }
    }
}

TEST(AppendTextMode, WritesEveryLfAsCrLf) {
    struct Case {
        const char* text;
        const char* expected;  // after "x", which stays
    };
    const Case cases[] = {
        {"a\nb\r\n\n", "xa\r\nb\r\r\n\r\n"},
        {          "",                 "x"},
        {        "ab",               "xab"},
        {      "\nab",           "x\r\nab"},
        {      "a\nb",           "xa\r\nb"},
        {        "\n",             "x\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string out = "x";
        append_text_mode(out, c.text);
        EXPECT_EQ(c.expected, out);
    }
}

}  // namespace
}  // namespace host
