// The DOS file services both programs were written against.
//
// Names are DOS names: 8.3, upper case, Shift-JIS, with "\" or "/" between
// the parts of a directory path. Blanks that pad a base name to eight
// characters ("SONG1   .RCP") are not part of the name, as on DOS. The
// layer maps them to host names; host names, CR LF and 0x1A are its business
// and never the caller's. Abstract so that tests can put an in-memory file
// system in its place.
#ifndef KZR_HOST_DOS_FILES_H
#define KZR_HOST_DOS_FILES_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace host {

inline constexpr std::size_t dos_name_size = 13;      // 8 + "." + 3 and the terminator
inline constexpr std::size_t current_dir_size = 256;  // path text and the terminator

// A DOS name as a search gives it: zeros after its end.
using DosName = std::array<char, dos_name_size>;

// One entry of a directory search.
struct DirEntry {
    DosName name{};               // "SONG1.RCP": upper case, no padding
    std::int32_t size = 0;        // bytes, at most 0x7FFFFFFF
    std::uint16_t date_word = 0;  // ((year - 1980) << 9) | (month << 5) | day
};

enum class OpenMode : std::uint8_t {
    Text,  // CR LF delivered as LF; the first 0x1A ends the data
    Raw,   // bytes as they are
};

class DosFiles {
public:
    virtual ~DosFiles() = default;

    // Directory search with search attribute 0: regular files only, no hidden
    // ones, in the order the directory holds them. `pattern` is "*.*" for
    // every entry of the current directory, or one DOS file name (it may hold
    // a directory part) for that entry alone. 0 with the first entry, or -1
    // when there is none.
    [[nodiscard]] virtual int find_first(const char* pattern, DirEntry& entry) = 0;
    // 0 with the next entry of the search, or -1 when there are no more.
    [[nodiscard]] virtual int find_next(DirEntry& entry) = 0;

    // Whether a regular file of this DOS name exists, readable or not.
    [[nodiscard]] virtual bool exists(const char* dos_name) = 0;

    // Opens an existing regular file for reading. A handle, or -1. Never blocks.
    [[nodiscard]] virtual int open(const char* dos_name, OpenMode mode) = 0;
    // Creates a file for writing in text mode (LF written as CR LF). The file
    // of that name is replaced whole when the handle is closed, and not at all
    // when anything failed. A handle, or -1.
    [[nodiscard]] virtual int create(const char* dos_name) = 0;

    // Reads up to `size` bytes: the count delivered, 0 at the end, -1 on error.
    [[nodiscard]] virtual std::int32_t read(int handle, unsigned char* data, std::size_t size) = 0;
    // Writes to a created file: `size`, or -1. A failure is remembered, and the
    // close of the handle then fails too.
    virtual std::int32_t write(int handle, const char* data, std::size_t size) = 0;
    // Size and date word of an open file (its name is left empty). 0, or -1.
    [[nodiscard]] virtual int file_entry(int handle, DirEntry& entry) = 0;
    // 0, or -1 when a created file could not be written or put in place; the
    // file it was to replace then stays as it was.
    virtual int close(int handle) = 0;
    // Closes every open handle as close() does: 0, or -1 when any close failed.
    virtual int close_all() = 0;

    // The current directory as text (Shift-JIS), or -1 when it cannot be read
    // or does not fit; the text is then left as it was.
    [[nodiscard]] virtual int current_directory(std::array<char, current_dir_size>& text) = 0;

    // The errno value of the latest failure.
    [[nodiscard]] virtual int last_error() const = 0;
};

// The host's text for an errno value ("No space left on device").
[[nodiscard]] const char* error_text(int error);

}  // namespace host

#endif  // KZR_HOST_DOS_FILES_H
