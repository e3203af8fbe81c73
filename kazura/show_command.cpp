#include <cerrno>
#include <memory>

#include "host/dos/host_dos_files.h"
#include "host/dos_files.h"
#include "host/file_system.h"
#include "kazura/archive.h"
#include "kazura/archive_songs.h"
#include "kazura/commands.h"
#include "kazura/song.h"
#include "kazura/song_fields.h"
#include "kazura/song_tree.h"

namespace kazura {
namespace {

using Format = ShowOptions::Format;

// Writes one song, or its reason, as text, a JSON line or a table's row:
// false for a reason.
class SongWriter {
public:
    SongWriter(const ShowOptions& options, Output& output) : options_(options), output_(output) {
        if (table()) {
            std::string header = field_record_header(separator());
            // A spreadsheet takes CSV as UTF-8 by its byte-order mark.
            if (options_.format == Format::Csv) {
                header.insert(0, "\xEF\xBB\xBF");
            }
            put_row(header);
        }
    }

    bool write(const SongFacts& song, const nlohmann::json* object) {
        if (!song.error.empty()) {
            output_.error(song.path, song.error);
            put_record(song, object);
            return false;
        }
        if (song.path_error != 0) {
            output_.error(song.path, std::string("the directory's path cannot be read: ") +
                                         host::error_text(song.path_error));
        }
        if (put_record(song, object)) {
            return true;
        }
        if (!first_) {
            output_.line("");
        }
        first_ = false;
        for (const std::string& line : song_report_lines(song)) {
            output_.line(line);
        }
        return true;
    }

private:
    [[nodiscard]] bool table() const {
        return options_.format == Format::Tsv || options_.format == Format::Csv;
    }
    [[nodiscard]] char separator() const { return options_.format == Format::Csv ? ',' : '\t'; }
    // CR LF is what RFC 4180 ends a record with; TSV is for the shell's tools.
    void put_row(const std::string& row) {
        output_.data(row + (options_.format == Format::Csv ? "\r\n" : "\n"));
    }
    // The song as a JSON line or a row: false for text.
    bool put_record(const SongFacts& song, const nlohmann::json* object) {
        if (options_.format == Format::Json) {
            output_.json_line(object != nullptr ? *object : song_json(song));
            return true;
        }
        if (table()) {
            put_row(field_record(object != nullptr ? *object : song_json(song), separator()));
            return true;
        }
        return false;
    }

    const ShowOptions& options_;
    Output& output_;
    bool first_ = true;
};

// Every song an archive path names: false when any gave a reason.
bool show_archive(const std::string& archive, std::string_view inner, SongWriter& writer) {
    bool intact = true;
    const ArchiveTally tally = for_each_archive_song(archive, inner, [&](const ArchiveSong& song) {
        const nlohmann::json object = archive_song_json(song);
        intact = writer.write(song.facts, &object) && intact;
    });
    return intact && tally.problems == 0;
}

}  // namespace

int run_show(const ShowOptions& options, Output& output) {
    int status = status_done;
    SongWriter writer(options, output);
    // The files of one directory, as a shell's pattern gives them, share
    // its DOS view: one listing for all of them.
    std::string directory;
    std::unique_ptr<host::HostDosFiles> files;
    Totals totals;
    for (std::size_t i = 0; i < options.files.size(); ++i) {
        // The directories named one after another: their songs through one
        // walk, so that none is shown twice. Each is opened once here, and
        // the first path that is none is a file.
        std::vector<NamedRoot> directories = open_named_roots(options.files, i);
        if (!directories.empty()) {
            const auto show = [&](const SongFacts& song, const std::string& /*below*/) {
                if (!writer.write(song, nullptr)) {
                    status = status_failed;
                }
            };
            if (!for_each_song(std::move(directories), options.recursive, output, totals, show)) {
                status = status_failed;
            }
            if (i == options.files.size()) {
                break;
            }
        }
        const std::string& path = options.files[i];
        std::string here;
        std::string last;
        split_host_path(path, here, last);
        SongFacts song;
        song.error = host_file_error(path);
        ArchiveFormat format{};
        std::string archive;
        std::string inner;
        // An archive, or a path through one, is a folder of songs.
        if (song.error.empty() ? archive_format_of(last, format)
                               : split_archive_path(path, archive, inner)) {
            if (!show_archive(song.error.empty() ? path : archive, inner, writer)) {
                status = status_failed;
            }
            continue;
        }
        if (!files || here != directory) {
            directory = here;
            files = std::make_unique<host::HostDosFiles>(directory);
        }
        // A name the host does not know may still be one the DOS view
        // finds, whose lookup ignores case: that view decides.
        if (song.error.empty() || song.error == host::error_text(ENOENT)) {
            song = read_song(*files, path, last);
        } else {
            song.path = path;
            song.host_name = last;
        }
        if (!writer.write(song, nullptr)) {
            status = status_failed;
        }
    }
    return status;
}

}  // namespace kazura
