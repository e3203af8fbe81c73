// An assertion that holds in every build, for the fuzz targets, and the
// checks they share.
#ifndef KZR_TESTS_FUZZ_FUZZ_CHECK_H
#define KZR_TESTS_FUZZ_FUZZ_CHECK_H

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (false)

namespace fuzz {

// A text whose zero byte stands inside its own array, so that no reader of
// it runs on into the next field.
template <std::size_t N>
[[nodiscard]] bool is_terminated(const std::array<char, N>& text) {
    return std::memchr(text.data(), 0, N) != nullptr;
}

}  // namespace fuzz

#endif  // KZR_TESTS_FUZZ_FUZZ_CHECK_H
