// The archives through liblhasa (LZH) and libarchive (ZIP), from memory.
#include <archive.h>
#include <archive_entry.h>
#include <lhasa.h>

#include <array>
#include <cstring>
#include <ctime>
#include <mutex>

#include "host/dos/dos_names.h"
#include "kazura/archive.h"

namespace kazura {
namespace {

constexpr std::size_t chunk_size = std::size_t{64} * 1024;

std::string bound_text(std::uint64_t bound) { return std::to_string(bound >> 20U) + " MiB"; }

// How one member's bytes come out of a library, chunk by chunk: the count,
// 0 at the end, -1 on a failure (`failure` then says why).
class Unpacker {
public:
    virtual ~Unpacker() = default;
    virtual long long next(unsigned char* data, std::size_t size, std::string& failure) = 0;
};

enum class Unpacked : std::uint8_t { Whole, MemberFailed, ArchiveStops };

// Unpacks a member to its end within the bounds. A member beyond its own
// bound fails alone; one beyond what the archive may still take ends the
// archive's reading.
Unpacked unpack(ArchiveMember& member, Unpacker& unpacker, ArchiveBudget& budget,
                std::string& archive_error) {
    std::array<unsigned char, chunk_size> chunk{};
    std::string bytes;
    for (;;) {
        std::string failure;
        const long long count = unpacker.next(chunk.data(), chunk.size(), failure);
        if (count < 0) {
            member.error = failure;
            return Unpacked::MemberFailed;
        }
        if (count == 0) {
            break;
        }
        const auto delivered = static_cast<std::uint64_t>(count);
        if (bytes.size() + delivered > member_byte_bound) {
            member.error = "it unpacks to more than " + bound_text(member_byte_bound);
            return Unpacked::MemberFailed;
        }
        if (delivered > budget.bytes_left) {
            member.error = "the archive unpacks to more than " + bound_text(archive_byte_bound);
            archive_error = member.error;
            budget.bytes_left = 0;
            return Unpacked::ArchiveStops;
        }
        budget.bytes_left -= delivered;
        bytes.append(reinterpret_cast<const char*>(chunk.data()), static_cast<std::size_t>(count));
    }
    member.bytes = std::move(bytes);
    member.unpacked = true;
    return Unpacked::Whole;
}

// Takes a member into the list: false when the archive holds more than the
// bound (the reading stops there, with its reason).
bool count_member(ArchiveContents& contents, ArchiveBudget& budget) {
    if (budget.members_left == 0) {
        contents.error =
            "the archive holds more than " + std::to_string(member_count_bound) + " members";
        return false;
    }
    --budget.members_left;
    return true;
}

std::uint16_t date_word_of(std::time_t time) {
    // localtime's result is shared by every thread.
    static std::mutex local_time;
    const std::lock_guard<std::mutex> lock(local_time);
    const std::tm* local = std::localtime(&time);
    if (local == nullptr) {
        return host::make_date_word(1980, 1, 1);
    }
    return host::make_date_word(local->tm_year + 1900, local->tm_mon + 1, local->tm_mday);
}

std::uint16_t little_word(const unsigned char* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8U));
}

// --- LZH ---------------------------------------------------------------

struct MemoryStream {
    std::string_view bytes;
    std::size_t position = 0;
    // A read found fewer bytes than it asked for, and not just the zero
    // byte that ends an archive.
    bool cut = false;

    static int read(void* handle, void* data, std::size_t size) {
        auto& stream = *static_cast<MemoryStream*>(handle);
        const std::size_t left = stream.bytes.size() - stream.position;
        const std::size_t count = size < left ? size : left;
        if (count != 0 && count < size && !(count == 1 && stream.bytes[stream.position] == '\0')) {
            stream.cut = true;
        }
        std::memcpy(data, stream.bytes.data() + stream.position, count);
        stream.position += count;
        return static_cast<int>(count);
    }
    static int skip(void* handle, std::size_t size) {
        auto& stream = *static_cast<MemoryStream*>(handle);
        if (size > stream.bytes.size() - stream.position) {
            stream.position = stream.bytes.size();
            stream.cut = true;
            return 0;
        }
        stream.position += size;
        return 1;
    }
    static void close(void* /*handle*/) {}
};

// liblhasa gives a name of an MS-DOS archive in lower case; the member's
// name is what the header holds, so the stored bytes are taken back where
// they differ only in ASCII case.
std::string stored_case(std::string_view name, const LHAFileHeader& header) {
    if (header.raw_data == nullptr || name.empty() || header.raw_data_len < name.size()) {
        return std::string(name);
    }
    const std::string_view raw(reinterpret_cast<const char*>(header.raw_data), header.raw_data_len);
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t at = 0; at + name.size() <= raw.size(); ++at) {
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i) {
            same = lower(raw[at + i]) == lower(name[i]);
        }
        if (same) {
            return std::string(raw.substr(at, name.size()));
        }
    }
    return std::string(name);
}

std::string stored_lzh_path(const LHAFileHeader& header) {
    std::string path;
    if (header.path != nullptr) {
        // Each folder as the header holds it, "/" between them.
        std::string_view folders = header.path;
        while (!folders.empty()) {
            const std::size_t slash = folders.find('/');
            const std::string_view part = folders.substr(0, slash);
            path += stored_case(part, header);
            path += '/';
            folders.remove_prefix(slash == std::string_view::npos ? folders.size() : slash + 1);
        }
    }
    if (header.filename != nullptr) {
        path += stored_case(header.filename, header);
    } else if (!path.empty()) {
        path.pop_back();
    }
    return path;
}

constexpr std::string_view damaged_header = "a damaged member header";

// Why the library found no header at `start`: nothing when the archive
// ends there (its zero byte, or no byte at all).
std::string refused_header(std::string_view bytes, std::size_t start) {
    if (start >= bytes.size() || bytes[start] == '\0') {
        return {};
    }
    constexpr std::size_t shortest_header = 22;
    const auto* header = reinterpret_cast<const unsigned char*>(bytes.data()) + start;
    const std::size_t left = bytes.size() - start;
    if (left < shortest_header || static_cast<std::size_t>(header[0]) + 2 > left) {
        return "cut short";
    }
    std::array<char, 6> method{};
    std::memcpy(method.data(), header + 2, 5);
    if (method[0] == '-' && method[1] == 'l' && method[4] == '-' &&
        lha_decoder_for_name(method.data()) == nullptr &&
        std::string_view(method.data()) != LHA_COMPRESS_TYPE_DIR) {
        return "a member of unknown method " + std::string(method.data());
    }
    return std::string(damaged_header);
}

class LzhUnpacker final : public Unpacker {
public:
    LzhUnpacker(LHAReader* reader, const LHAFileHeader& header)
        : reader_(reader), header_(header) {}

    long long next(unsigned char* data, std::size_t size, std::string& failure) override {
        const std::size_t count = lha_reader_read(reader_, data, size);
        if (count == 0) {
            if (length_ != header_.length) {
                failure = "cut short: " + std::to_string(length_) + " of its " +
                          std::to_string(header_.length) + " bytes";
                return -1;
            }
            if (crc_ != header_.crc) {
                failure = "bad CRC";
                return -1;
            }
            return 0;
        }
        length_ += count;
        crc_ = lzh_crc16(crc_, std::string_view(reinterpret_cast<const char*>(data), count));
        return static_cast<long long>(count);
    }

private:
    LHAReader* reader_;
    const LHAFileHeader& header_;
    std::size_t length_ = 0;
    std::uint16_t crc_ = 0;
};

void read_lzh(std::string_view bytes, ArchiveContents& contents, ArchiveBudget& budget) {
    MemoryStream memory{bytes};
    static const LHAInputStreamType type = {MemoryStream::read, MemoryStream::skip,
                                            MemoryStream::close};
    LHAInputStream* stream = lha_input_stream_new(&type, &memory);
    if (stream == nullptr) {
        contents.error = "out of memory";
        return;
    }
    LHAReader* reader = lha_reader_new(stream);
    lha_reader_set_dir_policy(reader, LHA_READER_DIR_PLAIN);
    bool any = false;
    bool member_cut = false;
    // Where the next member's header begins: the library says nothing of
    // a header it refuses, so that one is looked at here.
    std::size_t next_header = 0;
    for (;;) {
        LHAFileHeader* header = lha_reader_next_file(reader);
        if (header == nullptr) {
            contents.error = refused_header(bytes, next_header);
            break;
        }
        any = true;
        next_header += header->raw_data_len + header->compressed_length;
        if (!count_member(contents, budget)) {
            break;
        }
        ArchiveMember member;
        member.stored_path = stored_lzh_path(*header);
        member.method.assign(header->compress_method, strnlen(header->compress_method, 5));
        member.size = header->length;
        member.folder = member.method == LHA_COMPRESS_TYPE_DIR;
        // Levels 0 and 1 keep the DOS date as DOS wrote it; level 2 a time.
        if (header->header_level < 2 && header->raw_data != nullptr && header->raw_data_len >= 19) {
            member.date_word = little_word(header->raw_data + 17);
        } else {
            member.date_word = date_word_of(static_cast<std::time_t>(header->timestamp));
        }
        member.error = unsafe_name_reason(member.stored_path);
        if (member.error.empty() && !member.folder && is_unpacked_name(member.stored_path)) {
            std::array<char, 6> method{};
            std::memcpy(method.data(), header->compress_method, 5);
            if (lha_decoder_for_name(method.data()) == nullptr) {
                member.error = "unknown method " + member.method;
            } else {
                LzhUnpacker unpacker(reader, *header);
                const Unpacked unpacked = unpack(member, unpacker, budget, contents.error);
                member_cut = member_cut || member.error.starts_with("cut short");
                if (unpacked == Unpacked::ArchiveStops) {
                    contents.members.push_back(std::move(member));
                    break;
                }
            }
        }
        contents.members.push_back(std::move(member));
    }
    if (!any && (contents.error.empty() || contents.error == damaged_header)) {
        contents.error = bytes.empty() ? "empty" : "not an LZH archive";
    }
    if (contents.error.empty() && memory.cut) {
        contents.error = "cut short";
    }
    if (member_cut && contents.error == "cut short") {
        contents.error.clear();
    }
    lha_reader_free(reader);
    lha_input_stream_free(stream);
}

// --- ZIP ---------------------------------------------------------------

std::string zip_method_name(unsigned method) {
    switch (method) {
        case 0:
            return "stored";
        case 8:
            return "deflate";
        case 9:
            return "deflate64";
        case 12:
            return "bzip2";
        case 14:
            return "lzma";
        case 93:
            return "zstd";
        case 95:
            return "xz";
        case 99:
            return "aes";
        default:
            return "method " + std::to_string(method);
    }
}

class ZipUnpacker final : public Unpacker {
public:
    explicit ZipUnpacker(struct archive* reader) : reader_(reader) {}

    long long next(unsigned char* data, std::size_t size, std::string& failure) override {
        const la_ssize_t count = archive_read_data(reader_, data, size);
        if (count < 0) {
            const char* text = archive_error_string(reader_);
            failure = text != nullptr ? text : "unreadable";
            // Our reasons are the same for every kind of archive.
            if (failure.starts_with("ZIP bad CRC")) {
                failure = "bad CRC";
            } else if (failure.starts_with("Truncated")) {
                failure = "cut short";
            } else if (failure.starts_with("Unsupported ZIP compression")) {
                failure = "unknown method";
            }
            return -1;
        }
        return count;
    }

private:
    struct archive* reader_;
};

// The name's bytes and the UTF-8 flag as the local header holds them, at
// the place the library read the member from: the library would give the
// name converted to the locale's character set.
bool local_header(std::string_view bytes, la_int64_t position, ArchiveMember& member,
                  unsigned& method) {
    if (position < 0 || static_cast<std::uint64_t>(position) + 30 > bytes.size()) {
        return false;
    }
    const auto* header =
        reinterpret_cast<const unsigned char*>(bytes.data()) + static_cast<std::size_t>(position);
    if (std::memcmp(header, "PK\x03\x04", 4) != 0) {
        return false;
    }
    const std::size_t name_length = little_word(header + 26);
    if (static_cast<std::uint64_t>(position) + 30 + name_length > bytes.size()) {
        return false;
    }
    member.utf8 = (little_word(header + 6) & 0x0800U) != 0;
    method = little_word(header + 8);
    member.date_word = little_word(header + 12);
    member.stored_path.assign(reinterpret_cast<const char*>(header) + 30, name_length);
    return true;
}

void read_zip(std::string_view bytes, ArchiveContents& contents, ArchiveBudget& budget) {
    struct archive* reader = archive_read_new();
    if (reader == nullptr) {
        contents.error = "out of memory";
        return;
    }
    archive_read_support_format_zip(reader);
    if (archive_read_open_memory(reader, bytes.data(), bytes.size()) != ARCHIVE_OK) {
        const char* text = archive_error_string(reader);
        contents.error = text != nullptr ? text : "not a ZIP archive";
        archive_read_free(reader);
        return;
    }
    for (;;) {
        struct archive_entry* entry = nullptr;
        const int result = archive_read_next_header(reader, &entry);
        if (result == ARCHIVE_EOF) {
            break;
        }
        if (result < ARCHIVE_WARN) {
            const char* text = archive_error_string(reader);
            contents.error = text != nullptr ? text : "damaged";
            break;
        }
        if (!count_member(contents, budget)) {
            break;
        }
        ArchiveMember member;
        unsigned method = 0;
        if (!local_header(bytes, archive_read_header_position(reader), member, method)) {
            const char* path = archive_entry_pathname(entry);
            member.stored_path = path != nullptr ? path : "";
            member.date_word = date_word_of(archive_entry_mtime(entry));
        }
        member.method = zip_method_name(method);
        member.size = archive_entry_size_is_set(entry) != 0
                          ? static_cast<std::uint64_t>(archive_entry_size(entry))
                          : 0;
        member.folder = archive_entry_filetype(entry) == AE_IFDIR ||
                        (!member.stored_path.empty() && member.stored_path.back() == '/');
        if (member.folder) {
            while (!member.stored_path.empty() && member.stored_path.back() == '/') {
                member.stored_path.pop_back();
            }
        }
        member.error = unsafe_name_reason(member.stored_path);
        if (member.error.empty() && !member.folder && is_unpacked_name(member.stored_path)) {
            if (archive_entry_is_encrypted(entry) != 0) {
                member.error = "encrypted";
            } else {
                ZipUnpacker unpacker(reader);
                if (unpack(member, unpacker, budget, contents.error) == Unpacked::ArchiveStops) {
                    contents.members.push_back(std::move(member));
                    break;
                }
            }
        }
        contents.members.push_back(std::move(member));
    }
    archive_read_free(reader);
}

}  // namespace

bool archives_supported() { return true; }

ArchiveContents read_archive(std::string_view bytes, ArchiveFormat format, ArchiveBudget& budget) {
    ArchiveContents contents;
    contents.format = format;
    if (format == ArchiveFormat::Lzh) {
        read_lzh(bytes, contents, budget);
    } else {
        read_zip(bytes, contents, budget);
    }
    return contents;
}

}  // namespace kazura
