#include "kazura/archive.h"

#include "host/dos/dos_names.h"
#include "viewer/song_kinds.h"

namespace kazura {

std::string upper_extension(std::string_view name) {
    const std::size_t slash = name.find_last_of('/');
    if (slash != std::string_view::npos) {
        name.remove_prefix(slash + 1);
    }
    const std::size_t dot = name.rfind('.');
    std::string extension(dot == std::string_view::npos ? std::string_view()
                                                        : name.substr(dot + 1));
    for (char& c : extension) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return extension;
}

bool has_song_extension(std::string_view name) {
    const std::string extension = upper_extension(name);
    for (const viewer::SongKindRow& row : viewer::song_kind_rows()) {
        for (const char* kind_extension : row.extensions) {
            if (kind_extension != nullptr && extension == kind_extension) {
                return true;
            }
        }
    }
    return false;
}

bool archive_format_of(std::string_view name, ArchiveFormat& format) {
    const std::string extension = upper_extension(name);
    if (extension == "LZH" || extension == "LHA") {
        format = ArchiveFormat::Lzh;
        return true;
    }
    if (extension == "ZIP") {
        format = ArchiveFormat::Zip;
        return true;
    }
    return false;
}

bool is_unpacked_name(std::string_view name) {
    const std::string extension = upper_extension(name);
    ArchiveFormat format{};
    return has_song_extension(name) || archive_format_of(name, format) || extension == "DOC" ||
           extension == "HED" || extension == "TXT" || extension == "CM6" || extension == "GSD";
}

std::uint16_t lzh_crc16(std::uint16_t crc, std::string_view bytes) {
    unsigned value = crc;
    for (const char c : bytes) {
        value ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit) {
            value = (value & 1U) != 0 ? (value >> 1U) ^ 0xA001U : value >> 1U;
        }
    }
    return static_cast<std::uint16_t>(value);
}

std::string unsafe_name_reason(std::string_view stored_path) {
    if (stored_path.empty()) {
        return "unsafe name: it is empty";
    }
    for (const char c : stored_path) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            return "unsafe name: it holds a control byte";
        }
    }
    if (stored_path.front() == '/' || stored_path.front() == '\\') {
        return "unsafe name: an absolute path";
    }
    if (stored_path.size() >= 2 && stored_path[1] == ':') {
        return "unsafe name: a drive letter";
    }
    std::size_t start = 0;
    while (start <= stored_path.size()) {
        const std::size_t slash = stored_path.find('/', start);
        const std::string_view part = stored_path.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (part == "..") {
            return "unsafe name: it climbs out with \"..\"";
        }
        if (slash == std::string_view::npos) {
            break;
        }
        start = slash + 1;
    }
    return {};
}

}  // namespace kazura
