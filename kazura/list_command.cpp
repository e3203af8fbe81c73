#include <algorithm>
#include <array>

#include "host/dos/host_dos_files.h"
#include "host/file_system.h"
#include "kazura/commands.h"
#include "kazura/directory_walk.h"
#include "kazura/index_listing.h"
#include "kazura/song.h"
#include "kazura/text.h"

namespace kazura {
namespace {

// The bytes of an index, or why there are none, and the path it is told by.
struct IndexBytes {
    std::string shown_path;  // empty when the path named cannot be looked up
    std::string bytes;
    std::string reason;  // empty for an index read
};

// A directory's KZR_INDX.IDX as the DOS view of the directory at `path`
// finds it.
IndexBytes folder_index(host::HostDosFiles& files, const std::string& path) {
    IndexBytes index;
    index.shown_path = path;
    index.reason = read_directory_index(files, index.bytes);
    if (index.reason.empty()) {
        index.shown_path =
            path + (path.back() == '/' ? "" : "/") + files.host_name_of(index_dos_name);
    }
    return index;
}

// The index a path names: the file itself, or a directory's, found by its
// path.
IndexBytes path_index(const std::string& path) {
    IndexBytes index;
    host::fs::Status status;
    int error = host::fs::stat_path(path.c_str(), status);
    if (error != 0) {
        index.reason = host::error_text(error);
        return index;
    }
    if (status.kind == host::fs::Kind::Directory) {
        host::HostDosFiles files(path);
        return folder_index(files, path);
    }
    index.shown_path = path;
    if (status.kind != host::fs::Kind::Regular) {
        index.reason = not_regular_file;
        return index;
    }
    host::fs::File file = host::fs::no_file;
    error = host::fs::open_for_reading(path.c_str(), file);
    if (error != 0) {
        index.reason = host::error_text(error);
        return index;
    }
    std::string& bytes = index.bytes;
    std::array<unsigned char, 65536> buffer{};
    while (bytes.size() <= largest_index_size) {
        std::size_t count = 0;
        error =
            host::fs::read(file, buffer.data(),
                           std::min(buffer.size(), largest_index_size + 1 - bytes.size()), count);
        if (error != 0 || count == 0) {
            break;
        }
        bytes.append(reinterpret_cast<const char*>(buffer.data()), count);
    }
    host::fs::close(file);
    index.reason = error != 0                          ? host::error_text(error)
                   : bytes.size() > largest_index_size ? std::string(too_long_reason)
                                                       : std::string();
    return index;
}

std::string joined(const std::vector<std::string>& words, std::string_view between) {
    std::string text;
    for (const std::string& word : words) {
        if (!text.empty()) {
            text.append(between);
        }
        text.append(word);
    }
    return text;
}

void list_as_text(const std::string& shown_path, const IndexListing& listing, Output& output) {
    output.line("index:     " + shown_host_text(shown_path));
    output.line("directory: " + decode_dos_text(listing.directory).text);
    output.line("version:   " + listing.version);
    output.line("title:     " + decode_dos_text(listing.title_line).text);
    output.line("notice:    " + decode_dos_text(listing.notice_line).text);
    output.line("records:   " + std::to_string(listing.records.size()));
    for (const IndexRecord& record : listing.records) {
        std::string line = record.number + "  ";
        std::string name = record.placeholder ? "-" : dos_name_of_text(record.name_text);
        name.resize(12, ' ');
        line.append(decode_dos_text(name).text).append("  ");
        line.append(decode_dos_text(record.title).text).append("  ");
        const std::string date = iso_date(record.date_text);
        line.append(date.empty() ? std::string(10, '-') : date).append("  ");
        const std::vector<std::string> companions = companion_names(record.flags_text);
        line.append(companions.empty() ? "-" : joined(companions, " "));
        output.line(without_trailing_blanks(line));
    }
}

void list_as_tsv(const std::string& shown_path, const IndexListing& listing, Output& output) {
    const std::string index = shown_host_text(shown_path);
    for (const IndexRecord& record : listing.records) {
        std::vector<std::string> fields = {
            index,
            record.number,
            record.placeholder ? "" : decode_dos_text(dos_name_of_text(record.name_text)).text,
            decode_dos_text(without_trailing_blanks(record.title)).text,
            iso_date(record.date_text),
            joined(companion_names(record.flags_text), " ")};
        output.line(joined(fields, "\t"));
    }
}

}  // namespace

int run_list(const ListOptions& options, Output& output) {
    int status = status_done;
    if (options.format == ListOptions::Format::Tsv) {
        output.line("index\tnumber\tname\ttitle\tdate\tcompanions");
    }
    bool first = true;
    // A folder below a DIR named that holds no index is passed by in silence.
    const auto list_one = [&](const std::string& path, bool named, IndexBytes index) {
        std::string& reason = index.reason;
        const std::string& shown_path = index.shown_path;
        IndexListing listing;
        if (reason.empty()) {
            reason = read_index(index.bytes, listing);
        } else if (!named && reason.starts_with("no index")) {
            return;
        }
        if (!reason.empty()) {
            output.error(shown_path.empty() ? path : shown_path, reason);
            status = status_failed;
            return;
        }
        switch (options.format) {
            case ListOptions::Format::Json:
                output.json_line(index_json(shown_path, listing));
                break;
            case ListOptions::Format::Tsv:
                list_as_tsv(shown_path, listing, output);
                break;
            case ListOptions::Format::Text:
                if (!first) {
                    output.line("");
                }
                list_as_text(shown_path, listing, output);
                break;
        }
        first = false;
    };
    for (std::size_t i = 0; i < options.paths.size(); ++i) {
        // A directory is opened once, and its index read from that handle;
        // a path that cannot be opened as one is looked up by its path.
        if (!options.recursive) {
            const std::string& path = options.paths[i];
            const NamedRoot root = open_named_root(path, true);
            if (!root.handle || root.error != 0) {
                list_one(path, true, path_index(path));
                continue;
            }
            host::HostDosFiles files(root.handle->file(), root.full_path);
            list_one(path, true, folder_index(files, path));
            continue;
        }
        // The directories named one after another are one walk, as for show.
        std::vector<NamedRoot> roots = open_named_roots(options.paths, i);
        if (!roots.empty()) {
            DirectoryWalk walk(true);
            if (!add_roots(walk, std::move(roots), output)) {
                status = status_failed;
            }
            WalkedDirectory walked;
            while (walk.next(walked)) {
                if (!walked.failure.empty()) {
                    output.error(walked.path, walked.failure);
                    status = status_failed;
                    continue;
                }
                host::HostDosFiles files(walked.file(), walked.full_path, &walked.listing);
                list_one(walked.path, walked.root, folder_index(files, walked.path));
            }
        }
        if (i < options.paths.size()) {
            list_one(options.paths[i], true, path_index(options.paths[i]));
        }
    }
    return status;
}

}  // namespace kazura
