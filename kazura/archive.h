// The members of an LZH or ZIP archive, read into memory by the libraries
// (liblhasa, libarchive), never unpacked to disk, within fixed bounds: an
// archive is data, and a hostile one costs no more than the bounds allow.
//
// Only members that a song's reading needs are unpacked (songs, their note
// files, archives inside); every other member is listed by its header alone.
// A member that cannot be read keeps its reason; the rest are still there.
#ifndef KZR_KAZURA_ARCHIVE_H
#define KZR_KAZURA_ARCHIVE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kazura {

// The bounds, the same in kazura(1).
inline constexpr std::uint64_t member_byte_bound = 16U << 20U;  // unpacked, per member
inline constexpr std::uint64_t archive_byte_bound =
    256U << 20U;  // unpacked, per archive, nested ones included
inline constexpr std::size_t member_count_bound = 10000;  // per archive, nested ones included
inline constexpr int nesting_bound = 4;                   // archives inside archives

enum class ArchiveFormat : std::uint8_t { Lzh, Zip };

struct ArchiveMember {
    // The path as stored, "/" between its folders: code page 932 bytes, or
    // UTF-8 where `utf8` (a ZIP member flagged so).
    std::string stored_path;
    bool utf8 = false;
    std::string method;           // "-lh5-", "deflate"
    std::uint64_t size = 0;       // unpacked, as the header says
    std::uint16_t date_word = 0;  // the archive's date for it
    bool folder = false;          // a folder entry, no file
    // Why the member is not there to read ("bad CRC", an unsafe name);
    // empty for one that was unpacked or passed over.
    std::string error;
    bool unpacked = false;  // `bytes` holds all of it, its check sum checked
    std::string bytes;
};

struct ArchiveContents {
    ArchiveFormat format = ArchiveFormat::Lzh;
    std::vector<ArchiveMember> members;  // in the archive's order
    // Why the reading stopped before the archive's end (damage, a bound):
    // the members before it are still there.
    std::string error;
};

// What one outermost archive may still take, shared by the archives inside it.
struct ArchiveBudget {
    std::uint64_t bytes_left = archive_byte_bound;
    std::size_t members_left = member_count_bound;
};

// The extension after the last ".", ASCII letters in upper case.
[[nodiscard]] std::string upper_extension(std::string_view name);
// A name the viewer would take for a song by its extension.
[[nodiscard]] bool has_song_extension(std::string_view name);
// A name of an archive kazura reads into: false with no format for others.
[[nodiscard]] bool archive_format_of(std::string_view name, ArchiveFormat& format);
// Whether a member of this name is unpacked: a song, a note, a set-up file
// (CM6, GSD), an archive.
[[nodiscard]] bool is_unpacked_name(std::string_view name);

// Whether this build reads archives; when not, the reason for each.
[[nodiscard]] bool archives_supported();
inline constexpr std::string_view no_archives_reason =
    "this build reads no archives: it was made without liblhasa and libarchive";

// The members of the archive `bytes`, at most what the budget allows, which
// it takes down. A member name with "..", an absolute path, a drive letter
// or a control byte is kept with its reason, in no folder.
[[nodiscard]] ArchiveContents read_archive(std::string_view bytes, ArchiveFormat format,
                                           ArchiveBudget& budget);

// The CRC-16 of LZH members (polynomial 0xA001, reflected, starting at 0).
[[nodiscard]] std::uint16_t lzh_crc16(std::uint16_t crc, std::string_view bytes);

// Why a stored path is no safe member name, or an empty text.
[[nodiscard]] std::string unsafe_name_reason(std::string_view stored_path);

}  // namespace kazura

#endif  // KZR_KAZURA_ARCHIVE_H
