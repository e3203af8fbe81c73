// openpty() and forkpty(), for the tests under a pseudo-terminal: their
// header differs by C library. The library they are in is found by CMake.
#ifndef KZR_HOST_POSIX_PSEUDO_TERMINAL_H
#define KZR_HOST_POSIX_PSEUDO_TERMINAL_H

#if __has_include(<pty.h>)
#include <pty.h>  // glibc, musl
#elif __has_include(<libutil.h>)
#include <libutil.h>  // FreeBSD
#else
#include <util.h>  // macOS, NetBSD, OpenBSD
#endif

#endif  // KZR_HOST_POSIX_PSEUDO_TERMINAL_H
