# kazura.exe reads archives through liblhasa and libarchive, linked
# statically so that the program needs no DLL beside it. MinGW-w64 brings
# neither: mingw-libraries.sh cross-builds them (and zlib, for ZIP's deflate)
# from Debian's source packages into a cache outside the build folder, and
# the build finds them there as the Linux build finds the system's: liblhasa
# through pkg-config, libarchive through CMake's FindLibArchive.
if(DEFINED ENV{XDG_CACHE_HOME} AND IS_ABSOLUTE "$ENV{XDG_CACHE_HOME}")
    set(kzr_mingw_cache "$ENV{XDG_CACHE_HOME}/kazura-mingw")
elseif(DEFINED ENV{HOME} AND IS_ABSOLUTE "$ENV{HOME}")
    set(kzr_mingw_cache "$ENV{HOME}/.cache/kazura-mingw")
else()
    set(kzr_mingw_cache "")
endif()
set(KZR_MINGW_CACHE "${kzr_mingw_cache}" CACHE PATH
    "Where the Windows build keeps the archive libraries' sources and builds")
if(NOT KZR_MINGW_CACHE)
    message(FATAL_ERROR "no home folder to keep the archive libraries in: set KZR_MINGW_CACHE")
endif()

execute_process(COMMAND ${CMAKE_C_COMPILER} -dumpmachine
                OUTPUT_VARIABLE kzr_mingw_host OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "Archive libraries for ${kzr_mingw_host} from ${KZR_MINGW_CACHE}")
execute_process(COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/mingw-libraries.sh
                        ${KZR_MINGW_CACHE} ${kzr_mingw_host} ${CMAKE_C_COMPILER}
                OUTPUT_VARIABLE kzr_mingw_prefixes RESULT_VARIABLE kzr_mingw_result)
if(NOT kzr_mingw_result EQUAL 0)
    message(FATAL_ERROR "the archive libraries for Windows could not be built (see above); "
                        "-DKZR_ARCHIVES=OFF builds kazura.exe without archives")
endif()
string(REGEX MATCHALL "[^\n]+" kzr_mingw_prefixes "${kzr_mingw_prefixes}")
list(GET kzr_mingw_prefixes 2 kzr_libarchive_prefix)

# A new build of the libraries (another version or recipe) is found anew:
# every cached result that points into the cache, but into none of the
# builds in use, goes, and pkg-config is asked again.
# The cache folder used before counts too, when another one is named now.
get_cmake_property(kzr_cached CACHE_VARIABLES)
set(kzr_stale FALSE)
set(kzr_caches "${KZR_MINGW_CACHE}/")
if(KZR_MINGW_USED_CACHE AND NOT KZR_MINGW_USED_CACHE STREQUAL KZR_MINGW_CACHE)
    list(APPEND kzr_caches "${KZR_MINGW_USED_CACHE}/")
endif()
set(KZR_MINGW_USED_CACHE "${KZR_MINGW_CACHE}" CACHE INTERNAL "The cache folder of the last configure")
foreach(variable IN LISTS kzr_cached)
    set(kzr_found -1)
    foreach(folder IN LISTS kzr_caches)
        string(FIND "${${variable}}" "${folder}" kzr_in_folder)
        if(kzr_in_folder GREATER_EQUAL 0)
            set(kzr_found ${kzr_in_folder})
        endif()
    endforeach()
    if(kzr_found LESS 0 OR variable STREQUAL "KZR_MINGW_USED_CACHE")
        continue()
    endif()
    set(kzr_current FALSE)
    foreach(prefix IN LISTS kzr_mingw_prefixes)
        string(FIND "${${variable}}" "${prefix}" kzr_found)
        if(kzr_found GREATER_EQUAL 0)
            set(kzr_current TRUE)
        endif()
    endforeach()
    if(NOT kzr_current)
        unset(${variable} CACHE)
        set(kzr_stale TRUE)
    endif()
endforeach()
if(kzr_stale)
    foreach(variable IN LISTS kzr_cached)
        if(variable MATCHES "^__pkg_config_checked_")
            unset(${variable} CACHE)
        endif()
    endforeach()
endif()

list(APPEND CMAKE_FIND_ROOT_PATH ${kzr_mingw_prefixes})
list(APPEND CMAKE_PREFIX_PATH ${kzr_mingw_prefixes})
# pkg-config sees these libraries and none of the system's, which are Linux's.
list(TRANSFORM kzr_mingw_prefixes APPEND /lib/pkgconfig OUTPUT_VARIABLE kzr_pkgconfig_folders)
list(JOIN kzr_pkgconfig_folders ":" kzr_pkgconfig_path)
set(ENV{PKG_CONFIG_LIBDIR} "${kzr_pkgconfig_path}")
set(ENV{PKG_CONFIG_PATH} "")
find_package(PkgConfig REQUIRED)

# The static libarchive wants LIBARCHIVE_STATIC where its header is read,
# and the libraries its pkg-config file names for a static link: zlib from
# the builds above, the others MinGW-w64's own.
find_package(LibArchive REQUIRED)
pkg_check_modules(kzr_libarchive REQUIRED QUIET libarchive)
list(TRANSFORM kzr_mingw_prefixes APPEND /lib OUTPUT_VARIABLE kzr_mingw_library_folders)
set(kzr_libarchive_needs "")
foreach(library IN LISTS kzr_libarchive_STATIC_LIBRARIES)
    if(library STREQUAL "archive")
        continue()
    endif()
    find_library(kzr_library NAMES ${library} NO_CACHE NO_DEFAULT_PATH
                 HINTS ${kzr_libarchive_STATIC_LIBRARY_DIRS} ${kzr_mingw_library_folders})
    if(kzr_library)
        list(APPEND kzr_libarchive_needs ${kzr_library})
    else()
        list(APPEND kzr_libarchive_needs ${library})
    endif()
    unset(kzr_library)
endforeach()
set_target_properties(LibArchive::LibArchive PROPERTIES
    INTERFACE_COMPILE_DEFINITIONS LIBARCHIVE_STATIC
    INTERFACE_LINK_LIBRARIES "${kzr_libarchive_needs}")
