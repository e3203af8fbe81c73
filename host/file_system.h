// The host calls beneath the DOS file services: everything the
// platform-neutral layer (the DOS view of a directory, path resolution, open
// files, the create-then-replace protocol) needs of the operating system, and
// nothing about DOS. One backend implements them per host
// (posix_file_system.cpp); it is chosen at link time, so a call costs no
// more than a plain function call.
//
// Every call that can fail returns 0 or the errno value of the failure.
// Paths are host paths, zero-terminated, with "/" between the parts.
#ifndef KZR_HOST_FILE_SYSTEM_H
#define KZR_HOST_FILE_SYSTEM_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace host::fs {

// An open host file: a descriptor, or whatever the host hands out in its place.
using File = std::intptr_t;
inline constexpr File no_file = -1;

enum class Kind : std::uint8_t { Regular, Directory, Other };

struct Status {
    Kind kind = Kind::Other;
    std::int64_t size = 0;
    // For a regular file: the modification time as the DOS date word, in
    // local time, ((year - 1980) << 9) | (month << 5) | day, clamped to the
    // dates a word holds.
    std::uint16_t date_word = 0;
    std::uint32_t permissions = 0;  // the permission bits, as chmod takes them (0644)
    // The owning user and group; -1 where the host keeps none it can read.
    std::int64_t owner = -1;
    std::int64_t group = -1;
};

// One entry of a directory listing.
struct Listed {
    std::string_view name;
    // Kind, size and date where the listing itself gives them (a Win32
    // find), so that no stat of the entry is needed; else null. Never for a
    // link, which counts as what it points to.
    const Status* status = nullptr;
    // The host marks the entry hidden by an attribute (Win32's hidden and
    // system): no search shows it, though its name finds it.
    bool hidden = false;
    // What the listing itself tells of the entry's kind, without a lookup of
    // its name (a POSIX d_type): a link is Link, whatever it points to.
    enum class Type : std::uint8_t { Unknown, Regular, Directory, Link, Other };
    Type type = Type::Unknown;
};

// Receives one entry of a directory, in the host's order.
using EntrySink = void (*)(void* context, const Listed& entry);

// Every entry of a directory ("." and ".." may be among them), in the order
// the host keeps them. A failure to open or read the directory is an error,
// never the end of its entries.
[[nodiscard]] int read_directory(const std::string& path, EntrySink sink, void* context);

// What tells whether a directory has changed since it was listed: which
// directory it is, its modification and change times, the moment they were
// read, and how finely the file system keeps them. A listing taken while a
// change was landing can miss it although the times stay the same (the
// change fell in the same tick), so they prove nothing unless they were
// older than that moment by more than the granularity.
struct DirectoryTimes {
    // false where the times cannot show every change: a network file system
    // (another machine writes with its own clock, a cache may lag), a
    // listing that carries the entries' sizes and dates (Win32, where a file
    // rewritten in place leaves its directory's times alone), or times that
    // could not be read.
    bool trusted = false;
    std::uint64_t device = 0;
    std::uint64_t identity = 0;  // the inode number
    // In nanoseconds since 1970.
    std::int64_t modified = 0;
    std::int64_t changed = 0;
    std::int64_t taken = 0;        // the coarse clock just before the times were read
    std::int64_t granularity = 0;  // the file system's timestamp granularity
};

// The times of a directory now, read just before it is listed and again
// when a listing is to be kept.
[[nodiscard]] DirectoryTimes directory_times(const std::string& path);

// The current directory as the host spells it.
[[nodiscard]] int current_directory(std::string& path);
// The full path of a directory as current_directory() would spell it with
// that directory current (on POSIX with its symbolic links resolved).
[[nodiscard]] int full_path(const std::string& directory, std::string& path);
// The same for a directory open as `directory`, asked of the open handle
// where the host can tell, so that its path is not looked up again; else of
// `given`, the path it was opened by.
[[nodiscard]] int full_path_of(File directory, const std::string& given, std::string& path);

// Kind, size and date of what a path names; a link counts as what it points to.
[[nodiscard]] int stat_path(const char* path, Status& status);
// The kind of what a path itself names, without following a symbolic link
// (or, on Windows, any reparse point): a link is Other. Size and date are
// not filled in.
[[nodiscard]] int stat_link(const char* path, Status& status);
// Kind, size and date of an open file.
[[nodiscard]] int stat_file(File file, Status& status);

// Opens an existing file for reading, of any kind, without ever blocking
// (a FIFO, a device) and without it becoming the controlling terminal.
[[nodiscard]] int open_for_reading(const char* path, File& file);

// What an output path names, which decides how a command's output goes
// there.
enum class OutputKind : std::uint8_t {
    Missing,    // nothing: a new file is made
    Regular,    // a regular file, or a link to one: replaced whole
    Stream,     // a FIFO or a character device: written into
    Directory,  // refused, as every kind below
    BlockDevice,
    Socket,
    DanglingLink,  // a symbolic link to nothing
    Other,
};

struct OutputTarget {
    OutputKind kind = OutputKind::Missing;
    Status status;     // for a regular file
    std::string path;  // the file itself, every link of the path followed (a regular file's)
};

// What `path` names, its links followed: 0, or the errno value when it
// cannot be told (a directory on the way that cannot be searched).
[[nodiscard]] int find_output(const char* path, OutputTarget& target);

// Opens a FIFO or a character device that exists for writing, as a shell's
// ">" does (a FIFO waits for its reader), never creating, truncating or
// following into anything else: EINVAL when the path no longer names one.
[[nodiscard]] int open_stream_for_writing(const char* path, File& file);

// Creates a new file for writing, never through a link and never one that
// exists (EEXIST), that only its owner can open (0600), and locks it for this
// run until it is closed: no other run can then take it for a leftover. The
// lock is taken after the creation, so a clean-up may remove the file in
// between; that too gives EEXIST, and the caller takes another name.
[[nodiscard]] int create_locked(const char* path, File& file);

// Removes a file that a run left behind at `path`, when it is a regular file
// of the owner of `own` (the file this run has just made; any file counts as
// that owner where the host keeps none) and no live run holds its lock. 0
// when it is gone; else the errno value, and the file stays as it was.
[[nodiscard]] int remove_leftover(const char* path, File own);

// Gives an open file the owner and group of the file it replaces (`owner` and
// `group`, -1 where unknown) where they differ. 0, or the errno value when
// the owner cannot be kept; a group that cannot be kept stays as it was.
[[nodiscard]] int take_owner(File file, std::int64_t owner, std::int64_t group);

// The permission bits a new file gets (0666 less the umask), 0 where the
// host keeps none.
[[nodiscard]] std::uint32_t new_file_permissions();

// Sets the permission bits of an open file.
[[nodiscard]] int set_permissions(File file, std::uint32_t permissions);

// Up to `size` bytes; `count` 0 at the end. Retries an interrupted read.
[[nodiscard]] int read(File file, unsigned char* data, std::size_t size, std::size_t& count);
// All the bytes, across partial writes and interruptions.
[[nodiscard]] int write_all(File file, std::string_view bytes);
// Back to the first byte of a file open for reading.
[[nodiscard]] int rewind(File file);
// Flushes the file's data to the disk.
[[nodiscard]] int sync(File file);
int close(File file);

// Replaces `to` with `from` in one step. On Win32 the new file keeps the
// read-only, hidden and archive attributes of the one it replaces.
[[nodiscard]] int rename(const char* from, const char* to);
// Makes a directory (EEXIST when something is there already).
[[nodiscard]] int make_directory(const char* path);
// Moves `from` to `to` only when nothing is at `to`: EEXIST, and both stay
// as they were, when something is.
[[nodiscard]] int rename_new(const char* from, const char* to);

// Removes a temporary file of this layer, whatever its attributes.
int remove(const char* path);

// A temporary file that the endings of the run (a signal) remove: a slot, or
// -1 with the errno value in `error`.
[[nodiscard]] int watch_temporary(std::string_view path, int& error);
void unwatch_temporary(int slot);

// Directories held open, so that a walk never looks a path up twice and no
// name on the way can be swapped for a link to elsewhere between two calls:
// the calls below take an open directory as `base` and a name (or a
// relative path) in it. The handle `here` stands for the current directory,
// so that base-relative calls do what the plain ones do. On Win32, where a
// handle-relative open is out of reach, a handle's name is asked of the
// system at each call, and a directory opened through one is checked to be
// the one named in it.
inline constexpr File here = -2;

// Opens a directory by its path, following links: a root the user names.
[[nodiscard]] int open_directory(const char* path, File& directory);
// Opens the directory `name` of `base`, never through a symbolic link or
// (Win32) any other reparse point: ELOOP or ENOTDIR then, as for a file.
[[nodiscard]] int open_directory_at(File base, std::string_view name, File& directory);
// Every entry of an open directory, from its first: as read_directory().
[[nodiscard]] int read_directory_at(File directory, EntrySink sink, void* context);

// 0 when names in the open directory can be looked up (search permission),
// else the errno value: a directory that can be listed may still refuse it.
[[nodiscard]] int check_search(File directory);

// The separator between the parts of the paths full_path() and
// current_directory() give.
extern const char full_path_separator;

// What tells one file from another while both are open.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t node = 0;
    friend bool operator==(const FileId&, const FileId&) = default;
};
[[nodiscard]] int file_id(File file, FileId& id);

// As the calls of the same name without "_at", with `path` resolved from
// `base`. stat_link_at fills in the whole status of what it finds.
[[nodiscard]] int stat_at(File base, const char* path, Status& status);
[[nodiscard]] int stat_link_at(File base, const char* path, Status& status);
[[nodiscard]] int open_for_reading_at(File base, const char* path, File& file);
// As open_for_reading_at, but never through a symbolic link (nor, on Win32,
// any other reparse point) at the last part of `path`: ELOOP then. For an
// entry a listing showed as no link, so that one swapped for a link since is
// refused rather than followed out of the tree.
[[nodiscard]] int open_entry_at(File base, const char* path, File& file);
[[nodiscard]] int create_locked_at(File base, const char* path, File& file);
[[nodiscard]] int remove_leftover_at(File base, const char* path, File own);
[[nodiscard]] int rename_at(File base, const char* from, const char* to);
int remove_at(File base, const char* path);
// The base stays open as long as the temporary is watched.
[[nodiscard]] int watch_temporary_at(File base, std::string_view path, int& error);

// What the process needs before it opens anything: a closed standard stream
// would otherwise be the next file opened.
void prepare_process();

}  // namespace host::fs

#endif  // KZR_HOST_FILE_SYSTEM_H
