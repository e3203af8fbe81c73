#include "kazura/directory_walk.h"

#include <algorithm>
#include <cerrno>

#include "host/dos_files.h"
#include "host/file_system.h"

namespace kazura {
namespace {

// Whether `inner` is `outer` or a directory below it.
bool is_within(const std::string& inner, const std::string& outer) {
    if (inner.compare(0, outer.size(), outer) != 0) {
        return false;
    }
    return inner.size() == outer.size() || inner[outer.size()] == '/' || outer.back() == '/';
}

}  // namespace

std::string join_host_path(const std::string& directory, std::string_view name) {
    std::string path = directory;
    if (path.empty() || path.back() != '/') {
        path.push_back('/');
    }
    path.append(name);
    return path;
}

bool DirectoryWalk::next(std::string& path) {
    while (!levels_.empty()) {
        Level& level = levels_.back();
        if (level.next == level.children.size()) {
            levels_.pop_back();
            continue;
        }
        path = join_host_path(level.path, level.children[level.next++]);
        enter(path);
        return true;
    }
    if (next_root_ == roots_.size()) {
        return false;
    }
    path = roots_[next_root_++];
    enter(path);
    return true;
}

void DirectoryWalk::add_child(void* context, const host::fs::Listed& entry) {
    if (!entry.name.empty() && entry.name[0] != '.') {
        static_cast<std::vector<std::string>*>(context)->emplace_back(entry.name);
    }
}

// A directory that cannot be listed has no children here; the command that
// works on it reports why.
void DirectoryWalk::enter(const std::string& path) {
    if (!recursive_) {
        return;
    }
    Level level;
    level.path = path;
    std::vector<std::string> names;
    if (host::fs::read_directory(path, add_child, &names) != 0) {
        return;
    }
    std::sort(names.begin(), names.end());
    for (std::string& name : names) {
        host::fs::Status status;
        if (host::fs::stat_link(join_host_path(path, name).c_str(), status) == 0 &&
            status.kind == host::fs::Kind::Directory) {
            level.children.push_back(std::move(name));
        }
    }
    if (!level.children.empty()) {
        levels_.push_back(std::move(level));
    }
}

bool add_roots(DirectoryWalk& walk, const std::vector<std::string>& directories, Output& output) {
    bool all_found = true;
    struct Root {
        const std::string* given;
        std::string real;
    };
    std::vector<Root> roots;
    for (const std::string& root : directories) {
        host::fs::Status root_status;
        int error = host::fs::stat_path(root.c_str(), root_status);
        if (error == 0 && root_status.kind != host::fs::Kind::Directory) {
            error = ENOTDIR;
        }
        std::string real;
        if (error == 0) {
            error = host::fs::full_path(root, real);
        }
        if (error != 0) {
            output.error(root, host::error_text(error));
            all_found = false;
            continue;
        }
        roots.push_back({&root, std::move(real)});
    }
    // A root is left out when an earlier one is the same directory, or when
    // a recursive walk reaches it from another one, named before or after it.
    for (std::size_t i = 0; i < roots.size(); ++i) {
        bool again = false;
        for (std::size_t j = 0; j < roots.size() && !again; ++j) {
            again = roots[i].real == roots[j].real
                        ? j < i
                        : walk.recursive() && is_within(roots[i].real, roots[j].real);
        }
        if (!again) {
            walk.add_root(*roots[i].given);
        }
    }
    return all_found;
}

}  // namespace kazura
