#include <memory>

#include "host/dos/host_dos_files.h"
#include "host/dos_files.h"
#include "kazura/commands.h"
#include "kazura/song.h"

namespace kazura {

int run_show(const ShowOptions& options, Output& output) {
    int status = status_done;
    bool first = true;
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
            if (options.json) {
                output.json_line(song_json(song));
            }
            continue;
        }
        if (song.path_error != 0) {
            output.error(path, std::string("the directory's path cannot be read: ") +
                                   host::error_text(song.path_error));
        }
        if (options.json) {
            output.json_line(song_json(song));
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
