#include "kazura/song.h"

#include <cerrno>
#include <utility>

#include "host/dos/dos_names.h"
#include "host/dos/fixed_text.h"
#include "host/dos/host_dos_files.h"
#include "host/file_system.h"
#include "host/terminal/code_page.h"
#include "kazura/song_fields.h"
#include "kazura/text.h"
#include "viewer/detection.h"
#include "viewer/extraction.h"
#include "viewer/notes.h"

namespace kazura {
namespace {

constexpr std::string_view companion_extensions[] = {"MAG", "WRD", "DOC", "TXT", "HED"};

// A console that keeps what the report writes, for the text lines.
class KeptConsole final : public host::Console {
public:
    void write(std::string_view bytes) override { output.append(bytes); }
    void write_error(std::string_view /*bytes*/) override {}
    void write_direct(std::string_view /*bytes*/) override {}
    int read_key() override { return -1; }
    void flush() override {}

    std::string output;
};

}  // namespace

void split_host_path(std::string_view path, std::string& directory, std::string& last) {
    std::size_t slash = path.find_last_of('/');
#ifdef _WIN32
    const std::size_t backslash = path.find_last_of("\\:");
    if (backslash != std::string_view::npos &&
        (slash == std::string_view::npos || backslash > slash)) {
        slash = backslash;
    }
#endif
    if (slash == std::string_view::npos) {
        directory = ".";
        last = path;
        return;
    }
    // The root keeps its separator; so does a drive's ("C:\" is its root,
    // "C:" its current directory).
    std::size_t kept = slash == 0 ? 1 : slash;
#ifdef _WIN32
    if (path[slash] == ':' || (slash == 2 && path[1] == ':')) {
        kept = slash + 1;
    }
#endif
    directory = path.substr(0, kept);
    last = path.substr(slash + 1);
}

namespace {

// Why a host name has no DOS name, or an empty text when it has one.
std::string dos_name_of(std::string_view host_name, std::string& dos_name) {
    std::string converted;
    if (!host::host_to_dos_text(host_name, converted)) {
        return "no Shift-JIS form, so no DOS name";
    }
    if (!host::make_dos_name(host_name, dos_name)) {
        return "not an 8.3 name";
    }
    return {};
}

void find_companions(host::DosFiles& files, SongFacts& song) {
    std::array<char, viewer::base_name_size> base_name{};
    viewer::make_base_name(song.state.file_name_text, base_name);
    for (const std::string_view extension : companion_extensions) {
        std::string name(host::text_view(base_name));
        name.append(".").append(extension);
        if (files.exists(name.c_str())) {
            song.companions.push_back(name);
        }
    }
}

std::string_view title_source(const char* label) {
    const std::string_view text = label;
    return text.front() == ' ' ? text.substr(1) : text;
}

// The bytes of a line as the screen leaves them: what follows a carriage
// return is written over the start of the line (Shift-JIS takes a column a
// byte, so bytes and columns agree).
std::string settled_line(std::string_view line) {
    std::string settled;
    std::size_t start = 0;
    while (start <= line.size()) {
        const std::size_t cr = line.find('\r', start);
        const std::string_view part =
            line.substr(start, cr == std::string_view::npos ? std::string_view::npos : cr - start);
        if (settled.size() < part.size()) {
            settled.resize(part.size());
        }
        settled.replace(0, part.size(), part);
        if (cr == std::string_view::npos) {
            break;
        }
        start = cr + 1;
    }
    return settled;
}

}  // namespace

void put_dos_text(nlohmann::json& object, const std::string& field, std::string_view bytes) {
    const DecodedText decoded = decode_dos_text(bytes);
    object[field] = decoded.text;
    if (!decoded.exact) {
        object[field + "_bytes"] = base64(bytes);
    }
}

void put_dos_texts(nlohmann::json& object, const std::string& field,
                   const std::vector<std::string_view>& items) {
    nlohmann::json texts = nlohmann::json::array();
    nlohmann::json bytes = nlohmann::json::array();
    bool exact = true;
    for (const std::string_view item : items) {
        const DecodedText decoded = decode_dos_text(item);
        texts.push_back(decoded.text);
        bytes.push_back(base64(item));
        exact = exact && decoded.exact;
    }
    object[field] = texts;
    if (!exact) {
        object[field + "_bytes"] = bytes;
    }
}

void put_host_text(nlohmann::json& object, const std::string& field, std::string_view host_text) {
    const std::string shown = json_host_text(host_text);
    object[field] = shown;
    if (shown != host_text) {
        object[field + "_bytes"] = base64(host_text);
    }
}

std::string host_file_error(std::string_view path) {
    host::fs::Status status;
    const int stat_error = host::fs::stat_path(std::string(path).c_str(), status);
    if (stat_error != 0) {
        return host::error_text(stat_error);
    }
    return status.kind == host::fs::Kind::Regular ? std::string()
                                                  : irregular_file_error(status.kind);
}

std::string irregular_file_error(host::fs::Kind kind) {
    return kind == host::fs::Kind::Directory ? host::error_text(EISDIR)
                                             : std::string(not_regular_file);
}

SongFacts read_song(host::DosFiles& files, std::string_view path, std::string_view host_name) {
    SongFacts song;
    song.path = path;
    song.host_name = host_name;
    std::string dos_name;
    song.error = dos_name_of(host_name, dos_name);
    if (!song.error.empty()) {
        return song;
    }
    return read_dos_song(files, std::move(song), dos_name);
}

SongFacts read_dos_song(host::DosFiles& files, SongFacts song, const std::string& dos_name) {
    // The search shows regular files only; a hidden one still opens, as
    // PERUSA opens it.
    if (!files.exists(dos_name.c_str())) {
        song.error = host::error_text(ENOENT);
        return song;
    }
    int open_error = 0;
    if (viewer::read_song_kind(song.state, dos_name.c_str(), files, open_error) ==
        viewer::SongKind::Unrecognised) {
        song.error = song.state.song_kind == viewer::SongKind::None ? host::error_text(open_error)
                                                                    : "not a song of a known kind";
        files.close_all();
        return song;
    }
    if (viewer::gather_song_facts(song.state, files, open_error, song.path_error) != 0) {
        song.error = host::error_text(open_error);
        files.close_all();
        return song;
    }
    song.report = viewer::make_song_report(song.state);
    find_companions(files, song);
    files.close_all();
    return song;
}

SongFacts read_song(std::string_view path) {
    std::string directory;
    std::string last;
    split_host_path(path, directory, last);
    const std::string error = host_file_error(path);
    if (!error.empty()) {
        SongFacts song;
        song.path = path;
        song.host_name = last;
        song.error = error;
        return song;
    }
    host::HostDosFiles files(directory);
    return read_song(files, path, last);
}

std::string dos_view_path(std::string_view path) {
    std::string directory;
    std::string last;
    split_host_path(path, directory, last);
    std::string dos_name;
    if (!dos_name_of(last, dos_name).empty()) {
        return {};
    }
    host::HostDosFiles files(directory);
    const std::string host_name = files.host_name_of(dos_name.c_str());
    if (host_name.empty()) {
        return {};
    }
    // The directory as typed: only the last part takes the host's case.
    return std::string(path.substr(0, path.size() - last.size())) + host_name;
}

nlohmann::json song_json(const SongFacts& song) {
    using viewer::SongKind;
    nlohmann::json object = nlohmann::json::object();
    put_host_text(object, field_key(SongField::Path), song.path);
    put_host_text(object, field_key(SongField::Name), song.host_name);
    if (!song.error.empty()) {
        object[field_key(SongField::Error)] = song.error;
        return object;
    }
    const viewer::ViewerState& state = song.state;
    const viewer::SongReport& report = song.report;
    put_dos_text(object, field_key(SongField::Folder), host::text_view(state.path_text));
    if (song.path_error != 0) {
        object[field_key(SongField::FolderError)] = host::error_text(song.path_error);
    }
    put_dos_text(object, field_key(SongField::DosName), host::text_view(state.file_name_text));
    object[field_key(SongField::Kind)] = static_cast<int>(state.song_kind);
    object[field_key(SongField::KindName)] = host::text_view(report.kind_name);
    put_dos_text(object, field_key(SongField::KindRemark), host::text_view(state.kind_remark));
    put_dos_text(object, field_key(SongField::Title), host::text_view(report.title));
    object[field_key(SongField::TitleSource)] = title_source(report.source_label);
    if (state.song_kind == SongKind::Midi) {
        put_dos_text(object, field_key(SongField::MetaText01), host::text_view(state.meta_text_01));
        put_dos_text(object, field_key(SongField::MetaText03), host::text_view(state.meta_text_03));
        put_dos_text(object, field_key(SongField::MetaText06), host::text_view(state.meta_text_06));
    } else {
        put_dos_text(object, field_key(SongField::DataTitle), host::text_view(state.data_title));
    }
    object[field_key(SongField::Size)] = state.file_size;
    put_dos_text(object, field_key(SongField::Date), host::text_view(state.file_date_text));
    if (report.memo_width != 0) {
        object[field_key(SongField::MemoWidth)] = report.memo_width;
        std::vector<std::string_view> memo;
        for (std::size_t i = 0; i < report.memo_line_count; ++i) {
            const viewer::MemoLine& line = report.memo_lines[i];
            // The open last line is what the bottom border covers.
            if (line.closed) {
                memo.push_back(host::text_view(line.text));
            }
        }
        put_dos_texts(object, field_key(SongField::Memo), memo);
    }
    const viewer::NoteSource source = state.note_source;
    if (source == viewer::NoteSource::Doc || source == viewer::NoteSource::Hed ||
        source == viewer::NoteSource::Txt) {
        object[field_key(SongField::NoteSource)] = title_source(report.source_label);
        put_dos_text(object, field_key(SongField::NoteTitle), host::text_view(state.note_title));
    }
    put_dos_texts(object, field_key(SongField::Companions),
                  std::vector<std::string_view>(song.companions.begin(), song.companions.end()));
    return object;
}

std::vector<std::string> song_report_lines(const SongFacts& song) {
    KeptConsole kept;
    viewer::show_report(song.state, song.report, kept);
    std::vector<std::string> lines;
    std::string_view rest = kept.output;
    while (!rest.empty()) {
        const std::size_t end = rest.find("\r\n");
        const std::string_view line = rest.substr(0, end);
        lines.push_back(decode_dos_text(settled_line(line)).text);
        if (end == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(end + 2);
    }
    return lines;
}

}  // namespace kazura
