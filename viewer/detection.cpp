#include "viewer/detection.h"

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "host/dos/fixed_text.h"
#include "host/terminal/shift_jis.h"
#include "viewer/run_console.h"
#include "viewer/song_kinds.h"
#include "viewer/texts.h"

namespace viewer {

namespace {

// DOS splits the command line at blanks, so a blank can only come from a
// quoted argument, and it is no part of a DOS name. false when what is left
// does not fit the 15 bytes of a file name: such a name is refused whole
// rather than cut into the name of some other file.
bool copy_without_blanks(std::string_view argument, std::array<char, file_name_size>& work_text) {
    std::size_t length = 0;
    for (const char byte : argument) {
        if (byte == ' ') {
            continue;
        }
        if (length == work_text.size() - 1) {
            return false;
        }
        work_text[length++] = byte;
    }
    work_text[length] = '\0';
    return true;
}

// The second byte of a double-byte character is never a letter of its own:
// テ is 0x83 0x65, and upper-casing its "e" would name another file.
void upper_case_name(std::array<char, file_name_size>& text) {
    for (std::size_t i = 0; i < text.size() && text[i] != '\0'; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (host::is_lead_byte(byte)) {
            if (i + 1 < text.size() && text[i + 1] != '\0') {
                ++i;
            }
        } else if (byte >= 'a' && byte <= 'z') {
            text[i] = static_cast<char>(byte - ('a' - 'A'));
        }
    }
}

// The last three bytes, dot or not: SONGMID has the extension MID. A shorter
// name leaves the extension all zero, which matches nothing.
std::array<char, extension_length + 1> last_three_bytes(
    const std::array<char, file_name_size>& file_name_text) {
    std::array<char, extension_length + 1> extension_text{};
    const std::size_t length = host::text_length(file_name_text);
    if (length >= extension_length) {
        std::memcpy(extension_text.data(), file_name_text.data() + length - extension_length,
                    extension_length);
    }
    return extension_text;
}

bool passes(const SongKindRow& row, const std::array<char, extension_length + 1>& extension_text,
            const std::array<unsigned char, signature_size>& signature_bytes) {
    bool extension_matches = false;
    for (const char* extension : row.extensions) {
        if (extension != nullptr &&
            std::memcmp(extension_text.data(), extension, extension_length) == 0) {
            extension_matches = true;
        }
    }
    return extension_matches &&
           std::memcmp(signature_bytes.data(), row.signature.data(), row.signature.size()) == 0;
}

}  // namespace

void show_open_failure(host::Console& console) {
    put_text(console, open_failure_lines);
    console.write("\a");
}

SongKind detect_song_kind(ViewerState& state, const char* argument, host::DosFiles& files,
                          host::Console& console) {
    int open_error = 0;
    const SongKind kind = read_song_kind(state, argument, files, open_error);
    if (kind == SongKind::Unrecognised && state.song_kind == SongKind::None) {
        show_open_failure(console);
    }
    return kind;
}

SongKind read_song_kind(ViewerState& state, const char* argument, host::DosFiles& files,
                        int& open_error) {
    open_error = 0;
    std::array<char, file_name_size> work_text{};
    if (argument == nullptr || !copy_without_blanks(argument, work_text)) {
        open_error = argument == nullptr ? ENOENT : ENAMETOOLONG;
        return SongKind::Unrecognised;
    }
    state.file_name_text = work_text;
    upper_case_name(state.file_name_text);
    const std::array<char, extension_length + 1> extension_text =
        last_three_bytes(state.file_name_text);

    const int handle = files.open(state.file_name_text.data(), host::OpenMode::Raw);
    if (handle < 0) {
        open_error = files.last_error();
        return SongKind::Unrecognised;
    }
    // A short file, or a failed read, leaves the missing bytes zero; they can
    // only fail the tests.
    std::array<unsigned char, signature_size> signature_bytes{};
    static_cast<void>(files.read(handle, signature_bytes.data(), signature_bytes.size()));

    for (const SongKindRow& row : song_kind_rows()) {
        if (passes(row, extension_text, signature_bytes)) {
            state.song_kind = row.kind;
        }
    }
    if (state.song_kind == SongKind::None) {
        state.song_kind = SongKind::Unrecognised;
    }
    files.close(handle);
    return state.song_kind;
}

}  // namespace viewer
