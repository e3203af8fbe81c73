// An assertion that holds in every build, for the fuzz targets.
#ifndef KZR_TESTS_FUZZ_FUZZ_CHECK_H
#define KZR_TESTS_FUZZ_FUZZ_CHECK_H

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (false)

#endif  // KZR_TESTS_FUZZ_FUZZ_CHECK_H
