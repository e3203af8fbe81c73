# Cross-building the native Windows console programs with Debian's MinGW-w64
# (g++-mingw-w64-x86-64-posix); the tests run under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Linked statically, C++ runtime and threads included: an .exe needs no DLL
# beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Tests and test discovery start the programs through wine, in a prefix of
# the build's own and without wine's debug chatter. The prefix (some 700 MB)
# is a folder of the system's temporary one, named after the build, which
# the first test makes and the last removes.
set(KZR_WINE /usr/lib/wine/wine64 CACHE FILEPATH "The wine loader that runs the Windows tests")
set(KZR_WINESERVER /usr/lib/wine/wineserver CACHE FILEPATH "The wine server of that loader")
if(DEFINED ENV{TMPDIR} AND IS_DIRECTORY "$ENV{TMPDIR}")
    set(kzr_temporary_folder "$ENV{TMPDIR}")
else()
    set(kzr_temporary_folder /tmp)
endif()
string(MD5 kzr_build_hash "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${kzr_build_hash}" 0 12 kzr_build_hash)
set(KZR_WINEPREFIX ${kzr_temporary_folder}/kazura-wine-${kzr_build_hash})
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${KZR_WINEPREFIX} WINEDEBUG=-all ${KZR_WINE})
