// DOS path resolution: a DOS name, with or without a directory part, found
// part by part in the DOS views of the host directories on its way. Each
// directory is listed at most once per run.
#ifndef KZR_HOST_DOS_PATHS_H
#define KZR_HOST_DOS_PATHS_H

#include <string>
#include <string_view>
#include <unordered_map>

#include "host/dos_directory.h"

namespace host {

class DosPaths {
public:
    // Where a DOS path leads: the host directory and the last part.
    struct Resolved {
        std::string directory;
        std::string dos_name;   // the last part as a DOS name: no padding, upper case
        std::string host_name;  // the last part as given, without padding
    };

    // The host path of a name that exists, and whether a stat of this run has
    // already seen a regular file there.
    struct Located {
        std::string path;
        bool seen_regular = false;
    };

    // The directory and last part of a DOS path: 0, or the errno value.
    [[nodiscard]] int resolve(const char* dos_path, Resolved& resolved);
    // The host path of a resolved name that exists: 0, or the errno value.
    // Before the directory is listed, the name as given is tried first
    // unless `try_given_name` is false.
    [[nodiscard]] int locate(const Resolved& resolved, Located& located,
                             bool try_given_name = true);

    // The DOS view of a host directory, read now unless it was before;
    // nullptr with the errno value in `error` when it cannot be read.
    [[nodiscard]] DosDirectory* listing_of(const std::string& directory, int& error);
    [[nodiscard]] bool is_listed(const std::string& directory) const {
        return listings_.count(directory) != 0;
    }
    // A file this run made: a listing read before has to show it too.
    void add_created(const std::string& directory, std::string_view host_name,
                     std::string_view dos_name);

private:
    int find_host_name(const std::string& directory, const std::string& dos_name, Located& located);

    std::unordered_map<std::string, DosDirectory> listings_;
};

}  // namespace host

#endif  // KZR_HOST_DOS_PATHS_H
