// The host calls of the DOS file services on Win32.
//
// Paths come in as UTF-8 with "/" between the parts, relative to the current
// directory or not, and go to the system in their full \\?\ form, so that
// the system never reinterprets them: no device names (CON, NUL, COM1), no
// trailing dots or blanks dropped. Names come out of a listing as UTF-8;
// one that is not well-formed UTF-16 has no exact form and is passed over.
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

#include "host/dos/dos_names.h"
#include "host/dos_files.h"
#include "host/file_system.h"
#include "host/win32/win32_dates.h"
#include "host/win32/win32_endings.h"
#include "host/win32/win32_text.h"

namespace host {
namespace {

// A failure the DOS layer has no errno value for keeps its Win32 code, above
// every errno value, so that its text is the system's own.
constexpr int win32_error_base = 0x10000;

int error_of(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_DIRECTORY:
            return ENOENT;
        default:
            return code > static_cast<DWORD>(INT_MAX - win32_error_base)
                       ? win32_error_base
                       : win32_error_base + static_cast<int>(code);
    }
}

int last_error_value() { return error_of(GetLastError()); }

}  // namespace

const char* error_text(int error) {
    // One text at a time in each thread, as strerror() gives it.
    thread_local std::string text;
    // The DOS layer's own errno values read as the C runtime words them.
    if (error < win32_error_base) {
        text = std::strerror(error);
        return text.c_str();
    }
    const auto code = static_cast<DWORD>(error - win32_error_base);
    wchar_t* message = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    if (length == 0 || message == nullptr) {
        text = "Error " + std::to_string(code);
        return text.c_str();
    }
    std::wstring_view wide(message, length);
    // The system's texts end with a line break, which a notice has its own of.
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ')) {
        wide.remove_suffix(1);
    }
    // Shown as DOS text: code page 932, "?" for what it lacks.
    text.clear();
    const int wide_length = static_cast<int>(wide.size());
    const int needed = WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, wide.data(), wide_length,
                                           nullptr, 0, "?", nullptr);
    if (needed > 0) {
        text.resize(static_cast<std::size_t>(needed));
        WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, wide.data(), wide_length, text.data(),
                            needed, "?", nullptr);
    }
    LocalFree(message);
    return text.c_str();
}

namespace fs {
namespace {

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD largest_transfer = DWORD{1} << 20;

// NOLINTNEXTLINE(performance-no-int-to-ptr)
HANDLE handle_of(File file) { return reinterpret_cast<HANDLE>(file); }

File file_of(HANDLE handle) { return reinterpret_cast<File>(handle); }

// The last part of a path joined to a directory path of the system's form,
// whose first `root` characters ("C:\", "\\server\share\") stay: "." and
// ".." stand for themselves, and nothing else of the name is changed.
void join_part(std::wstring& full, std::size_t root, std::wstring_view part) {
    if (part.empty() || part == L".") {
        return;
    }
    if (part == L"..") {
        const std::size_t slash = full.find_last_of(L'\\');
        full.resize(slash == std::wstring::npos || slash < root ? root : slash);
        return;
    }
    if (!full.empty() && full.back() != L'\\') {
        full.push_back(L'\\');
    }
    full.append(part);
}

// The start of a full path that ".." never takes away: "C:\" or
// "\\server\share\". 0 for a path of another form.
std::size_t root_length(std::wstring_view path) {
    if (path.size() >= 3 && path[1] == L':' && path[2] == L'\\') {
        return 3;
    }
    if (path.rfind(L"\\\\", 0) == 0) {
        const std::size_t share = path.find(L'\\', 2);
        const std::size_t end =
            share == std::wstring_view::npos ? share : path.find(L'\\', share + 1);
        return end == std::wstring_view::npos ? path.size() : end + 1;
    }
    return 0;
}

// A directory the system names in full ("C:\Songs", "\\?\C:\Songs",
// "\\?\UNC\server\share"), in the plain form: 0, or the errno value.
int plain_directory(std::wstring directory, std::wstring& plain) {
    if (directory.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        directory.replace(0, 8, L"\\\\");
    } else if (directory.rfind(L"\\\\?\\", 0) == 0) {
        directory.erase(0, 4);
    }
    if (root_length(directory) == 0) {
        return ENOENT;
    }
    plain = std::move(directory);
    return 0;
}

// The full path of the directory a relative path starts from: the current
// directory, or for "X:name" the current directory of that drive.
int base_directory(std::wstring_view drive, std::wstring& base) {
    const std::wstring start = std::wstring(drive) + L".";
    // Most directories fit at the first call.
    std::wstring absolute(MAX_PATH, L'\0');
    DWORD length = 0;
    for (;;) {
        const auto room = static_cast<DWORD>(absolute.size());
        length = GetFullPathNameW(start.c_str(), room, absolute.data(), nullptr);
        if (length == 0) {
            return last_error_value();
        }
        if (length < room) {
            break;
        }
        absolute.resize(length);
    }
    absolute.resize(length);
    return plain_directory(std::move(absolute), base);
}

// The full \\?\ form of a path: 0, or the errno value. The parts are joined
// to the directory's full path here, never by the system's own full-path
// call, which turns a last part named like a device into that device, in
// any directory (AUX.RCP becomes \\.\AUX): such a name is an ordinary file
// of the directory, as in every listing.
int system_path(const char* path, std::wstring& full) {
    std::wstring wide;
    if (!win32_wide_of(path, wide, true) || wide.empty()) {
        return ENOENT;  // no file has a name that is not UTF-8
    }
    for (wchar_t& c : wide) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    if (wide.rfind(L"\\\\?\\", 0) == 0) {
        full = std::move(wide);
        return 0;
    }
    std::wstring joined;
    std::wstring_view rest = wide;
    std::size_t root = root_length(wide);
    if (root != 0) {
        joined = wide.substr(0, root);
        rest.remove_prefix(root);
    } else {
        const bool drive = wide.size() >= 2 && wide[1] == L':';
        const int error = base_directory(drive ? rest.substr(0, 2) : std::wstring_view(), joined);
        if (error != 0) {
            return error;
        }
        if (drive) {
            rest.remove_prefix(2);
        }
        root = root_length(joined);
        if (!rest.empty() && rest[0] == L'\\') {
            joined.resize(root);  // the root of the current drive
        }
    }
    while (!rest.empty()) {
        const std::size_t slash = rest.find(L'\\');
        join_part(joined, root, rest.substr(0, slash));
        rest.remove_prefix(slash == std::wstring_view::npos ? rest.size() : slash + 1);
    }
    full = joined.rfind(L"\\\\", 0) == 0 ? L"\\\\?\\UNC\\" + joined.substr(2) : L"\\\\?\\" + joined;
    return 0;
}

Kind kind_of(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Kind::Directory : Kind::Regular;
}

std::int64_t size_of(DWORD high, DWORD low) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
}

// Kind, size and date of an open handle.
int status_of(HANDLE handle, Status& status) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileInformationByHandle(handle, &information) == FALSE) {
        return last_error_value();
    }
    status.kind =
        GetFileType(handle) == FILE_TYPE_DISK ? kind_of(information.dwFileAttributes) : Kind::Other;
    status.size = size_of(information.nFileSizeHigh, information.nFileSizeLow);
    status.date_word =
        status.kind == Kind::Regular ? win32_date_word(information.ftLastWriteTime) : 0;
    return 0;
}

// Opens what a path names, following links, for its attributes or to read.
int open_path(const char* path, DWORD access, DWORD flags, HANDLE& handle) {
    std::wstring full;
    const int error = system_path(path, full);
    if (error != 0) {
        return error;
    }
    handle = CreateFileW(full.c_str(), access, share_all, nullptr, OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return last_error_value();
    }
    return 0;
}

}  // namespace

int read_directory(const std::string& path, EntrySink sink, void* context) {
    std::wstring full;
    int error = system_path(path.c_str(), full);
    if (error != 0) {
        return error;
    }
    full.append(L"\\*");
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileExW(full.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                     nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        return code == ERROR_FILE_NOT_FOUND ? 0 : error_of(code);
    }
    std::string name;
    for (;;) {
        const std::wstring_view wide(found.cFileName);
        if (wide != L"." && wide != L".." && win32_utf8_of(wide, name, true)) {
            // The find data tells all the DOS view needs of an entry, except
            // for a link (a reparse point), which counts as what it points to.
            const DWORD attributes = found.dwFileAttributes;
            Status status;
            status.kind = kind_of(attributes);
            status.size = size_of(found.nFileSizeHigh, found.nFileSizeLow);
            status.date_word =
                status.kind == Kind::Regular ? win32_date_word(found.ftLastWriteTime) : 0;
            const bool reparse = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
            Listed listed;
            listed.name = name;
            listed.status = reparse ? nullptr : &status;
            listed.type = reparse                          ? Listed::Type::Link
                          : status.kind == Kind::Directory ? Listed::Type::Directory
                                                           : Listed::Type::Regular;
            listed.hidden = (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
            sink(context, listed);
        }
        if (FindNextFileW(search, &found) == FALSE) {
            const DWORD code = GetLastError();
            FindClose(search);
            error = code == ERROR_NO_MORE_FILES ? 0 : error_of(code);
            return error;
        }
    }
}

// The find data carries every entry's size and date, which a file rewritten
// in place changes without touching its directory's times: no listing is
// kept over a key wait.
DirectoryTimes directory_times(const std::string&) { return {}; }

namespace {

// A full path as the system spells a current directory: a local one without
// its "\\?\" prefix, and a lone surrogate as U+FFFD, which code page 932
// shows as "?".
int directory_text(std::wstring wide, std::string& path) {
    if (wide.rfind(L"\\\\?\\", 0) == 0 && wide.rfind(L"\\\\?\\UNC\\", 0) != 0) {
        wide.erase(0, 4);
    }
    return win32_utf8_of(wide, path, false) ? 0 : EILSEQ;
}

}  // namespace

int current_directory(std::string& path) {
    const DWORD needed = GetCurrentDirectoryW(0, nullptr);
    if (needed == 0) {
        return last_error_value();
    }
    std::wstring wide(needed, L'\0');
    const DWORD length = GetCurrentDirectoryW(needed, wide.data());
    if (length == 0 || length >= needed) {
        return last_error_value();
    }
    wide.resize(length);
    return directory_text(std::move(wide), path);
}

int full_path_of(File /*directory*/, const std::string& given, std::string& path) {
    return full_path(given, path);
}

int full_path(const std::string& directory, std::string& path) {
    std::wstring full;
    int error = system_path(directory.c_str(), full);
    std::wstring plain;
    if (error == 0) {
        error = plain_directory(std::move(full), plain);
    }
    if (error != 0) {
        return error;
    }
    // A directory made current has no trailing backslash, but a drive's.
    if (plain.size() > root_length(plain) && plain.back() == L'\\') {
        plain.pop_back();
    }
    return directory_text(std::move(plain), path);
}

int stat_path(const char* path, Status& status) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    // Attributes only, so that a file open elsewhere, or one that cannot be
    // read, is still seen; backup semantics, so that a directory opens too.
    const int error = open_path(path, FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS, handle);
    if (error != 0) {
        return error;
    }
    const int result = status_of(handle, status);
    CloseHandle(handle);
    return result;
}

int stat_link(const char* path, Status& status) {
    std::wstring full;
    const int error = system_path(path, full);
    if (error != 0) {
        return error;
    }
    const DWORD attributes = GetFileAttributesW(full.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return last_error_value();
    }
    status = Status{};
    status.kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? Kind::Other
                  : (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0   ? Kind::Directory
                                                                   : Kind::Regular;
    return 0;
}

int stat_file(File file, Status& status) { return status_of(handle_of(file), status); }

int open_for_reading(const char* path, File& file) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    const int error = open_path(path, GENERIC_READ, FILE_FLAG_SEQUENTIAL_SCAN, handle);
    if (error != 0) {
        return error;
    }
    // What a listing shows as a file is one, except under wine, which
    // lists a FIFO of the POSIX host as an empty file: only a file of the
    // disk is read.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        return EACCES;
    }
    file = file_of(handle);
    return 0;
}

int find_output(const char* path, OutputTarget& target) {
    target = OutputTarget{};
    target.path = path;
    HANDLE handle = INVALID_HANDLE_VALUE;
    const int error = open_path(path, FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS, handle);
    if (error != 0) {
        return error == ENOENT ? 0 : error;
    }
    const DWORD type = GetFileType(handle);
    int result = 0;
    if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
        target.kind = OutputKind::Stream;
    } else if (type != FILE_TYPE_DISK) {
        target.kind = OutputKind::Other;
    } else {
        result = status_of(handle, target.status);
        target.kind =
            target.status.kind == Kind::Directory ? OutputKind::Directory : OutputKind::Regular;
    }
    CloseHandle(handle);
    return result;
}

int open_stream_for_writing(const char* path, File& file) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    const int error = open_path(path, GENERIC_WRITE, 0, handle);
    if (error != 0) {
        return error;
    }
    const DWORD type = GetFileType(handle);
    if (type != FILE_TYPE_CHAR && type != FILE_TYPE_PIPE) {
        CloseHandle(handle);
        return EINVAL;
    }
    file = file_of(handle);
    return 0;
}

// Opened without read or write sharing, which is the lock: while this run
// holds the file no other run can open it, and so none takes it for a
// leftover. Delete sharing, so that this run can rename it into place while
// it is open, and an ending remove it. Creation and lock are one step here.
int create_locked(const char* path, File& file) {
    std::wstring full;
    const int error = system_path(path, full);
    if (error != 0) {
        return error;
    }
    // An ending holds the lock from before it removes the temporaries to
    // the process's end: none is made after their removal.
    const EndingLock lock;
    const HANDLE handle =
        CreateFileW(full.c_str(), GENERIC_WRITE | DELETE | READ_CONTROL, FILE_SHARE_DELETE, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS ? EEXIST : error_of(code);
    }
    file = file_of(handle);
    return 0;
}

namespace {

// Whether two open files have one owner. Where the owner cannot be read
// (a file system without security, as FAT, or wine) they count as one.
bool same_owner(HANDLE one, HANDLE other) {
    PSID one_owner = nullptr;
    PSID other_owner = nullptr;
    PSECURITY_DESCRIPTOR one_descriptor = nullptr;
    PSECURITY_DESCRIPTOR other_descriptor = nullptr;
    bool same = true;
    if (GetSecurityInfo(one, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &one_owner, nullptr,
                        nullptr, nullptr, &one_descriptor) == ERROR_SUCCESS &&
        GetSecurityInfo(other, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &other_owner, nullptr,
                        nullptr, nullptr, &other_descriptor) == ERROR_SUCCESS &&
        one_owner != nullptr && other_owner != nullptr) {
        same = EqualSid(one_owner, other_owner) != FALSE;
    }
    LocalFree(one_descriptor);
    LocalFree(other_descriptor);
    return same;
}

}  // namespace

// Opened without any sharing: that fails while a live run holds the file,
// and once open nobody else can open it until it is gone. Never through a
// link (a reparse point is no leftover of this layer), and whatever the
// file's attributes: a read-only one loses the attribute first.
int remove_leftover(const char* path, File own) {
    std::wstring full;
    int error = system_path(path, full);
    if (error != 0) {
        return error;
    }
    const HANDLE handle = CreateFileW(
        full.c_str(), DELETE | READ_CONTROL | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, 0,
        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        return code == ERROR_SHARING_VIOLATION ? EBUSY : error_of(code);
    }
    FILE_BASIC_INFO basic{};
    if (GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) == FALSE) {
        error = last_error_value();
    } else if ((basic.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) !=
                   0 ||
               GetFileType(handle) != FILE_TYPE_DISK) {
        error = EINVAL;
    } else if (!same_owner(handle, handle_of(own))) {
        error = EPERM;
    } else {
        if ((basic.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
            basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
            basic.FileAttributes |= basic.FileAttributes == 0 ? FILE_ATTRIBUTE_NORMAL : 0;
            SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
        }
        FILE_DISPOSITION_INFO disposition{};
        disposition.DeleteFile = TRUE;
        if (SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                       sizeof disposition) == FALSE) {
            error = last_error_value();
        }
    }
    CloseHandle(handle);
    return error;
}

// Windows keeps an owner, but giving a file another takes a privilege a
// user lacks: the new index has its creator's, as every new file there does.
int take_owner(File /*file*/, std::int64_t /*owner*/, std::int64_t /*group*/) { return 0; }

std::uint32_t new_file_permissions() { return 0; }

// Windows keeps no permission bits: the new index takes the directory's
// access rules, as every new file there does.
int set_permissions(File /*file*/, std::uint32_t /*permissions*/) { return 0; }

int read(File file, unsigned char* data, std::size_t size, std::size_t& count) {
    const DWORD wanted = size < largest_transfer ? static_cast<DWORD>(size) : largest_transfer;
    DWORD got = 0;
    if (ReadFile(handle_of(file), data, wanted, &got, nullptr) == FALSE) {
        const DWORD code = GetLastError();
        if (code != ERROR_HANDLE_EOF && code != ERROR_BROKEN_PIPE) {
            return error_of(code);
        }
    }
    count = got;
    return 0;
}

int write_all(File file, std::string_view bytes) {
    const EndingLock lock;
    while (!bytes.empty()) {
        const DWORD size =
            bytes.size() < largest_transfer ? static_cast<DWORD>(bytes.size()) : largest_transfer;
        DWORD written = 0;
        if (WriteFile(handle_of(file), bytes.data(), size, &written, nullptr) == FALSE) {
            return last_error_value();
        }
        if (written == 0) {
            return error_of(ERROR_WRITE_FAULT);
        }
        bytes.remove_prefix(written);
    }
    return 0;
}

int rewind(File file) {
    const LARGE_INTEGER start{};
    return SetFilePointerEx(handle_of(file), start, nullptr, FILE_BEGIN) != FALSE
               ? 0
               : last_error_value();
}

int sync(File file) {
    const EndingLock lock;
    return FlushFileBuffers(handle_of(file)) != FALSE ? 0 : last_error_value();
}

int close(File file) { return CloseHandle(handle_of(file)) != FALSE ? 0 : last_error_value(); }

// The attributes a replaced file hands on to the one that replaces it, as
// the POSIX build keeps the permission bits.
constexpr DWORD kept_attributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE;

namespace {

using Move = int (*)(const std::wstring& full_from, const std::wstring& full_to);

// `move` between the system paths of the two names, with the ending held off
// until it is done; a name that has no system path fails before anything
// moves.
int move_between(const char* from, const char* to, Move move) {
    std::wstring full_from;
    std::wstring full_to;
    int error = system_path(from, full_from);
    if (error == 0) {
        error = system_path(to, full_to);
    }
    if (error != 0) {
        return error;
    }
    const EndingLock lock;
    return move(full_from, full_to);
}

int move_over(const std::wstring& full_from, const std::wstring& full_to) {
    const DWORD old = GetFileAttributesW(full_to.c_str());
    const bool replaces = old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_DIRECTORY) == 0;
    constexpr DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    BOOL moved = MoveFileExW(full_from.c_str(), full_to.c_str(), flags);
    DWORD code = moved != FALSE ? 0 : GetLastError();
    // Windows refuses to replace a read-only file (wine does not): the
    // attribute comes off just for the replace, and back if it fails.
    if (moved == FALSE && code == ERROR_ACCESS_DENIED && replaces &&
        (old & FILE_ATTRIBUTE_READONLY) != 0 &&
        SetFileAttributesW(full_to.c_str(), old & ~DWORD{FILE_ATTRIBUTE_READONLY}) != FALSE) {
        moved = MoveFileExW(full_from.c_str(), full_to.c_str(), flags);
        code = moved != FALSE ? 0 : GetLastError();
        if (moved == FALSE) {
            SetFileAttributesW(full_to.c_str(), old);
        }
    }
    if (moved == FALSE) {
        return error_of(code);
    }
    if (replaces) {
        const DWORD kept = old & kept_attributes;
        // The index is in place whatever this says.
        SetFileAttributesW(full_to.c_str(), kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL);
    }
    return 0;
}

int move_to_new(const std::wstring& full_from, const std::wstring& full_to) {
    if (MoveFileExW(full_from.c_str(), full_to.c_str(), MOVEFILE_WRITE_THROUGH) != FALSE) {
        return 0;
    }
    const DWORD code = GetLastError();
    return code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS ? EEXIST : error_of(code);
}

}  // namespace

int rename(const char* from, const char* to) { return move_between(from, to, move_over); }

int rename_new(const char* from, const char* to) { return move_between(from, to, move_to_new); }

// Only temporary files of this layer are removed: one left read-only (by a
// user's attrib) goes too.
int make_directory(const char* path) {
    std::wstring full;
    const int error = system_path(path, full);
    if (error != 0) {
        return error;
    }
    return CreateDirectoryW(full.c_str(), nullptr) != FALSE ? 0 : error_of(GetLastError());
}

int remove(const char* path) {
    std::wstring full;
    const int error = system_path(path, full);
    if (error != 0) {
        return error;
    }
    if (DeleteFileW(full.c_str()) != FALSE) {
        return 0;
    }
    const DWORD code = GetLastError();
    const DWORD attributes = GetFileAttributesW(full.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
        SetFileAttributesW(full.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY}) != FALSE) {
        if (DeleteFileW(full.c_str()) != FALSE) {
            return 0;
        }
        SetFileAttributesW(full.c_str(), attributes);
    }
    return error_of(code);
}

int watch_temporary(std::string_view path, int& error) {
    std::wstring full;
    error = system_path(std::string(path).c_str(), full);
    if (error != 0) {
        return -1;
    }
    const int slot = add_ending_temporary(full);
    error = slot < 0 ? ENFILE : 0;
    return slot;
}

void unwatch_temporary(int slot) { remove_ending_temporary(slot); }

namespace {

// The full \\?\ path of an open directory as the system names it now.
int handle_path(File directory, std::wstring& full) {
    const HANDLE handle = handle_of(directory);
    std::wstring wide(MAX_PATH, L'\0');
    for (;;) {
        const auto room = static_cast<DWORD>(wide.size());
        const DWORD length = GetFinalPathNameByHandleW(handle, wide.data(), room,
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) {
            return last_error_value();
        }
        if (length < room) {
            wide.resize(length);
            break;
        }
        wide.resize(length + 1);
    }
    if (wide.rfind(L"\\\\?\\", 0) != 0) {
        wide.insert(0, L"\\\\?\\");
    }
    full = std::move(wide);
    return 0;
}

// `path` from `base`, as a path the plain calls take.
int at_path(File base, const char* path, std::string& joined) {
    if (base == here) {
        joined = path;
        return 0;
    }
    std::wstring full;
    const int error = handle_path(base, full);
    if (error != 0) {
        return error;
    }
    if (!win32_utf8_of(full, joined, true)) {
        return ENOENT;
    }
    if (std::strcmp(path, ".") != 0) {
        joined.append("\\").append(path);
    }
    return 0;
}

constexpr DWORD directory_access = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

// Whether two full paths name one place, in the file system's way: without
// case.
bool same_path(std::wstring_view one, std::wstring_view other) {
    return CompareStringOrdinal(one.data(), static_cast<int>(one.size()), other.data(),
                                static_cast<int>(other.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

int open_directory(const char* path, File& directory) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    const int error = open_path(path, directory_access, FILE_FLAG_BACKUP_SEMANTICS, handle);
    if (error != 0) {
        return error;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileInformationByHandle(handle, &information) == FALSE ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        CloseHandle(handle);
        return ENOTDIR;
    }
    directory = file_of(handle);
    return 0;
}

// Win32 opens by path only, so a directory is opened by the path its parent
// has now, without following a reparse point, and then checked: a directory
// of its own, and still inside that parent.
int open_directory_at(File base, std::string_view name, File& directory) {
    std::wstring parent;
    int error = base == here ? system_path(".", parent) : handle_path(base, parent);
    std::wstring wide_name;
    if (error == 0 && !win32_wide_of(name, wide_name, true)) {
        error = ENOENT;
    }
    if (error != 0) {
        return error;
    }
    std::wstring full = parent;
    if (full.back() != L'\\') {
        full.push_back(L'\\');
    }
    full.append(wide_name);
    if (full.rfind(L"\\\\?\\", 0) != 0) {
        full.insert(0, L"\\\\?\\");
    }
    const HANDLE handle =
        CreateFileW(full.c_str(), directory_access, share_all, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return last_error_value();
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileInformationByHandle(handle, &information) == FALSE) {
        error = last_error_value();
    } else if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        error = ELOOP;
    } else if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        error = ENOTDIR;
    }
    std::wstring opened;
    if (error == 0 && base != here && handle_path(file_of(handle), opened) == 0) {
        std::wstring now;
        const std::size_t slash = opened.find_last_of(L'\\');
        if (handle_path(base, now) != 0 || slash == std::wstring::npos ||
            !same_path(std::wstring_view(opened).substr(0, slash), now)) {
            error = ENOENT;  // moved away between the two steps
        }
    }
    if (error != 0) {
        CloseHandle(handle);
        return error;
    }
    directory = file_of(handle);
    return 0;
}

int read_directory_at(File directory, EntrySink sink, void* context) {
    std::string path;
    const int error = at_path(directory, ".", path);
    return error != 0 ? error : read_directory(path, sink, context);
}

const char full_path_separator = '\\';

// Listing a folder is the right to look inside it too.
int check_search(File /*directory*/) { return 0; }

int file_id(File file, FileId& id) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileInformationByHandle(handle_of(file), &information) == FALSE) {
        return last_error_value();
    }
    id.device = information.dwVolumeSerialNumber;
    id.node =
        (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    return 0;
}

int stat_at(File base, const char* path, Status& status) {
    std::string joined;
    const int error = at_path(base, path, joined);
    return error != 0 ? error : stat_path(joined.c_str(), status);
}

int stat_link_at(File base, const char* path, Status& status) {
    std::string joined;
    int error = at_path(base, path, joined);
    Status kind;
    if (error == 0) {
        error = stat_link(joined.c_str(), kind);
    }
    if (error == 0 && kind.kind != Kind::Other) {
        error = stat_path(joined.c_str(), status);
    } else if (error == 0) {
        status = kind;
    }
    return error;
}

int open_for_reading_at(File base, const char* path, File& file) {
    std::string joined;
    const int error = at_path(base, path, joined);
    return error != 0 ? error : open_for_reading(joined.c_str(), file);
}

int open_entry_at(File base, const char* path, File& file) {
    std::string joined;
    int error = at_path(base, path, joined);
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (error == 0) {
        error = open_path(joined.c_str(), GENERIC_READ,
                          FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, handle);
    }
    if (error != 0) {
        return error;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileInformationByHandle(handle, &information) == FALSE) {
        error = last_error_value();
    } else if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        error = ELOOP;
    } else if (GetFileType(handle) != FILE_TYPE_DISK) {
        error = EACCES;  // as open_for_reading: wine lists a host FIFO as a file
    }
    if (error != 0) {
        CloseHandle(handle);
        return error;
    }
    file = file_of(handle);
    return 0;
}

int create_locked_at(File base, const char* path, File& file) {
    std::string joined;
    const int error = at_path(base, path, joined);
    return error != 0 ? error : create_locked(joined.c_str(), file);
}

int remove_leftover_at(File base, const char* path, File own) {
    std::string joined;
    const int error = at_path(base, path, joined);
    return error != 0 ? error : remove_leftover(joined.c_str(), own);
}

int rename_at(File base, const char* from, const char* to) {
    std::string joined_from;
    std::string joined_to;
    int error = at_path(base, from, joined_from);
    if (error == 0) {
        error = at_path(base, to, joined_to);
    }
    return error != 0 ? error : rename(joined_from.c_str(), joined_to.c_str());
}

int remove_at(File base, const char* path) {
    std::string joined;
    const int error = at_path(base, path, joined);
    return error != 0 ? error : remove(joined.c_str());
}

int watch_temporary_at(File base, std::string_view path, int& error) {
    std::string joined;
    error = at_path(base, std::string(path).c_str(), joined);
    return error != 0 ? -1 : watch_temporary(joined, error);
}

void prepare_process() {
    // A drive without its medium fails like any other path instead of
    // asking the user in a window.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

}  // namespace fs
}  // namespace host
