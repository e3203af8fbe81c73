// The directories a command works on: its roots and, recursively, every
// directory below them, each once.
#ifndef KZR_KAZURA_DIRECTORY_WALK_H
#define KZR_KAZURA_DIRECTORY_WALK_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "host/file_system.h"
#include "kazura/output.h"

namespace kazura {

// `name` in `directory`, with one "/" between them.
[[nodiscard]] std::string join_host_path(const std::string& directory, std::string_view name);

// The directories of the roots, each before the ones below it, those of a
// directory in the order of their names. Symbolic links are not followed;
// names beginning with "." are not entered.
class DirectoryWalk {
public:
    explicit DirectoryWalk(bool recursive) : recursive_(recursive) {}

    [[nodiscard]] bool recursive() const { return recursive_; }
    void add_root(const std::string& path) { roots_.push_back(path); }
    // The next directory's path, false after the last.
    [[nodiscard]] bool next(std::string& path);

private:
    struct Level {
        std::string path;
        std::vector<std::string> children;
        std::size_t next = 0;
    };

    static void add_child(void* context, const host::fs::Listed& entry);
    void enter(const std::string& path);

    bool recursive_;
    std::vector<std::string> roots_;
    std::size_t next_root_ = 0;
    std::vector<Level> levels_;
};

// Adds each of `directories` to the walk once: a root below another one of a
// recursive walk, or named twice, would be worked on twice. A root that is no
// directory or has no full path is reported on `output`: false then.
[[nodiscard]] bool add_roots(DirectoryWalk& walk, const std::vector<std::string>& directories,
                             Output& output);

}  // namespace kazura

#endif  // KZR_KAZURA_DIRECTORY_WALK_H
