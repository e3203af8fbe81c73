#include <memory>

#include "host/dos/host_dos_files.h"
#include "host/dos_files.h"
#include "kazura/commands.h"
#include "kazura/song.h"
#include "kazura/song_fields.h"

namespace kazura {
namespace {

using Format = ShowOptions::Format;

// A spreadsheet takes CSV as UTF-8 by its byte-order mark, and CR LF is
// what RFC 4180 ends a record with; TSV is for the shell's tools.
void put_table_row(const std::string& row, Format format, Output& output) {
    output.data(row + (format == Format::Csv ? "\r\n" : "\n"));
}

void put_table_header(Format format, Output& output) {
    std::string header = field_record_header(format == Format::Csv ? ',' : '\t');
    if (format == Format::Csv) {
        header.insert(0, "\xEF\xBB\xBF");
    }
    put_table_row(header, format, output);
}

}  // namespace

int run_show(const ShowOptions& options, Output& output) {
    int status = status_done;
    bool first = true;
    const bool table = options.format == Format::Tsv || options.format == Format::Csv;
    if (table) {
        put_table_header(options.format, output);
    }
    // The files of one directory, as a shell's pattern gives them, share
    // its DOS view: one listing for all of them.
    std::string directory;
    std::unique_ptr<host::HostDosFiles> files;
    for (const std::string& path : options.files) {
        std::string here;
        std::string last;
        split_host_path(path, here, last);
        if (!files || here != directory) {
            directory = here;
            files = std::make_unique<host::HostDosFiles>(directory);
        }
        SongFacts song;
        song.error = host_file_error(path);
        if (song.error.empty()) {
            song = read_song(*files, path, last);
        } else {
            song.path = path;
            song.host_name = last;
        }
        if (!song.error.empty()) {
            output.error(path, song.error);
            status = status_failed;
            if (options.format == Format::Json) {
                output.json_line(song_json(song));
            } else if (table) {
                put_table_row(
                    field_record(song_json(song), options.format == Format::Csv ? ',' : '\t'),
                    options.format, output);
            }
            continue;
        }
        if (song.path_error != 0) {
            output.error(path, std::string("the directory's path cannot be read: ") +
                                   host::error_text(song.path_error));
        }
        if (options.format == Format::Json) {
            output.json_line(song_json(song));
            continue;
        }
        if (table) {
            put_table_row(field_record(song_json(song), options.format == Format::Csv ? ',' : '\t'),
                          options.format, output);
            continue;
        }
        if (!first) {
            output.line("");
        }
        first = false;
        for (const std::string& line : song_report_lines(song)) {
            output.line(line);
        }
    }
    return status;
}

}  // namespace kazura
