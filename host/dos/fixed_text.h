// Bounded writes into the fixed, zero-terminated byte buffers of both programs.
//
// Every helper takes the buffer as std::array<char, N>&, never writes past
// N - 1 and always leaves the text terminated, so a long input is cut, never
// written beyond the buffer.
#ifndef KZR_HOST_FIXED_TEXT_H
#define KZR_HOST_FIXED_TEXT_H

#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace host {

// Length of the text up to its first zero byte, at most N.
template <std::size_t N>
[[nodiscard]] std::size_t text_length(const std::array<char, N>& text) {
    const void* end = std::memchr(text.data(), 0, N);
    return end ? static_cast<std::size_t>(static_cast<const char*>(end) - text.data()) : N;
}

template <std::size_t N>
[[nodiscard]] std::string_view text_view(const std::array<char, N>& text) {
    return {text.data(), text_length(text)};
}

// Replaces the text with `source`, cut to N - 1 bytes.
template <std::size_t N>
void copy_text(std::array<char, N>& text, std::string_view source) {
    static_assert(N > 0);
    const std::size_t count = source.size() < N - 1 ? source.size() : N - 1;
    std::memcpy(text.data(), source.data(), count);
    text[count] = '\0';
}

// Appends `source` to the text, as much of it as fits.
template <std::size_t N>
void append_text(std::array<char, N>& text, std::string_view source) {
    static_assert(N > 0);
    std::size_t length = text_length(text);
    if (length >= N) {
        length = N - 1;
    }
    const std::size_t room = N - 1 - length;
    const std::size_t count = source.size() < room ? source.size() : room;
    std::memcpy(text.data() + length, source.data(), count);
    text[length + count] = '\0';
}

// Fills the text with `fill` up to `width` bytes (or N - 1, whichever is less).
template <std::size_t N>
void pad_text(std::array<char, N>& text, char fill, std::size_t width) {
    static_assert(N > 0);
    if (width > N - 1) {
        width = N - 1;
    }
    std::size_t length = text_length(text);
    if (length >= N) {
        length = N - 1;
    }
    for (; length < width; ++length) {
        text[length] = fill;
    }
    text[length] = '\0';
}

// snprintf into the text; the result is cut to fit. Returns the length written.
template <std::size_t N>
__attribute__((format(printf, 2, 3))) std::size_t format_text(std::array<char, N>& text,
                                                              const char* format, ...) {
    static_assert(N > 0);
    std::va_list arguments;
    va_start(arguments, format);
    const int wanted = std::vsnprintf(text.data(), N, format, arguments);
    va_end(arguments);
    if (wanted < 0) {
        text[0] = '\0';
        return 0;
    }
    return static_cast<std::size_t>(wanted) < N ? static_cast<std::size_t>(wanted) : N - 1;
}

}  // namespace host

#endif  // KZR_HOST_FIXED_TEXT_H
