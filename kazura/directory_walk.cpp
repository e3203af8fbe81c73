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

namespace {

// Level handles kept open at once: past them the shallowest is let go, and
// opened again, checked, when its next child is due.
constexpr std::size_t open_level_limit = 64;

// A name of the full path: the host's own separator.
void join_full_path(std::string& path, std::string_view name) {
    if (path.empty() || path.back() != host::fs::full_path_separator) {
        path.push_back(host::fs::full_path_separator);
    }
    path.append(name);
}

std::string reason_of(std::string_view step, int error) {
    return std::string(step) + ": " + host::error_text(error);
}

// Why a directory below a root, listed as one, could not be opened.
std::string entry_reason(int error) {
    switch (error) {
        case ELOOP:
            return "a symbolic link now, not followed";
        case ENOTDIR:
            return "no longer a directory";
        case ENOENT:
            return "gone since its folder was listed";
        default:
            return reason_of("cannot be listed", error);
    }
}

}  // namespace

bool DirectoryWalk::next(WalkedDirectory& directory) {
    directory = WalkedDirectory{};
    while (!levels_.empty()) {
        if (levels_.back().next < levels_.back().children.size()) {
            return open_child(directory);
        }
        levels_.pop_back();
    }
    if (next_root_ == roots_.size()) {
        return false;
    }
    return open_root(directory);
}

bool DirectoryWalk::open_root(WalkedDirectory& directory) {
    Root& root = roots_[next_root_++];
    directory.path = root.path;
    directory.full_path = root.full_path;
    directory.root = true;
    path_ = root.path;
    full_path_ = root.full_path;
    directory.handle = std::move(root.handle);
    if (!directory.handle) {
        host::fs::File file = host::fs::no_file;
        const int error = host::fs::open_directory(root.path.c_str(), file);
        if (error != 0) {
            directory.failure = reason_of("cannot be listed", error);
            return true;
        }
        directory.handle = std::make_shared<const DirectoryHandle>(file);
    }
    const host::fs::File file = directory.file();
    host::fs::FileId id;
    if (host::fs::file_id(file, id) != 0) {
        id = {};
    }
    enter(directory, id, {});
    return true;
}

bool DirectoryWalk::open_child(WalkedDirectory& directory) {
    const std::size_t parent = levels_.size() - 1;
    Level& level = levels_[parent];
    const std::string name = level.children[level.next++];
    path_.resize(level.path_size);
    full_path_.resize(level.full_size);
    path_ = join_host_path(path_, name);
    join_full_path(full_path_, name);
    directory.path = path_;
    directory.full_path = full_path_;
    directory.root = std::find(named_.begin(), named_.end(), full_path_) != named_.end();
    host::fs::File parent_file = host::fs::no_file;
    int error = handle_of(parent, parent_file);
    host::fs::File file = host::fs::no_file;
    if (error == 0) {
        error = host::fs::open_directory_at(parent_file, name, file);
        error = error == 0 ? 0 : -error;
    }
    // The last child taken: the parent's handle is of no more use here.
    Level& same = levels_[parent];
    if (same.next == same.children.size()) {
        same.handle.reset();
    }
    if (error > 0) {
        directory.failure = reason_of("cannot be reached again from its folder", error);
        return true;
    }
    if (error < 0) {
        directory.failure = entry_reason(-error);
        return true;
    }
    directory.handle = std::make_shared<const DirectoryHandle>(file);
    host::fs::FileId id;
    if (host::fs::file_id(file, id) != 0) {
        id = {};
    }
    enter(directory, id, name);
    return true;
}

// Lists the directory just opened and, in a recursive walk, makes it the
// deepest level when it has directories of its own.
void DirectoryWalk::enter(WalkedDirectory& directory, const host::fs::FileId& id,
                          std::string_view name_in_parent) {
    const host::fs::File file = directory.file();
    int error = directory.listing.read(file);
    if (error != 0) {
        directory.failure = reason_of("cannot be listed", error);
        directory.handle.reset();
        return;
    }
    // Without search permission nothing in it can be looked at, though its
    // names can be read.
    error = host::fs::check_search(file);
    if (error != 0) {
        directory.failure = reason_of("cannot be entered", error);
        directory.listing.clear();
        directory.handle.reset();
        return;
    }
    if (!recursive_) {
        return;
    }
    Level level;
    level.name = name_in_parent;
    level.path_size = path_.size();
    level.full_size = full_path_.size();
    level.id = id;
    const host::DirectoryListing& listing = directory.listing;
    for (std::size_t i = 0; i < listing.size(); ++i) {
        const std::string_view name = listing.name(i);
        if (name.empty() || name[0] == '.') {
            continue;
        }
        host::fs::Listed::Type type = listing.type(i);
        // Only where the listing does not tell: the one lookup of the entry,
        // kept for whoever works on the directory.
        if (type == host::fs::Listed::Type::Unknown) {
            host::fs::Status status;
            if (host::fs::stat_link_at(file, std::string(name).c_str(), status) == 0) {
                directory.listing.set_status(i, status);
            }
            type = listing.type(i);
        }
        if (type == host::fs::Listed::Type::Directory) {
            level.children.emplace_back(name);
        }
    }
    if (level.children.empty()) {
        return;
    }
    std::sort(level.children.begin(), level.children.end());
    level.handle = directory.handle;
    levels_.push_back(std::move(level));
    spare_handles();
}

// Keeps the open level handles few: a tree of many levels, each with
// folders still to go, would otherwise run out of descriptors.
void DirectoryWalk::spare_handles() {
    std::size_t open = 0;
    for (const Level& level : levels_) {
        open += level.handle ? 1 : 0;
    }
    // Never the deepest, whose children come next, nor the root, which only
    // its path could open again.
    for (std::size_t i = 1; i + 1 < levels_.size(); ++i) {
        Level& level = levels_[i];
        if (open <= open_level_limit) {
            break;
        }
        if (level.handle) {
            level.handle.reset();
            --open;
        }
    }
}

// The open handle of a level, opened again from the nearest level above that
// is still open (or the root's path), each step without following a link and
// checked to be the directory that was entered: 0, or the errno value.
int DirectoryWalk::handle_of(std::size_t level, host::fs::File& file) {
    if (levels_[level].handle) {
        file = levels_[level].handle->file();
        return 0;
    }
    std::size_t open = level;
    while (open > 0 && !levels_[open].handle) {
        --open;
    }
    if (!levels_[open].handle) {
        // The root itself, by its path.
        host::fs::File root = host::fs::no_file;
        const int error = host::fs::open_directory(roots_[next_root_ - 1].path.c_str(), root);
        if (error != 0) {
            return error;
        }
        levels_[0].handle = std::make_shared<const DirectoryHandle>(root);
    }
    for (;;) {
        host::fs::FileId id;
        if (host::fs::file_id(levels_[open].handle->file(), id) != 0 || !(id == levels_[open].id)) {
            levels_[open].handle.reset();
            return ENOENT;
        }
        if (open == level) {
            break;
        }
        host::fs::File below = host::fs::no_file;
        const int error = host::fs::open_directory_at(levels_[open].handle->file(),
                                                      levels_[open + 1].name, below);
        if (error != 0) {
            return error;
        }
        ++open;
        levels_[open].handle = std::make_shared<const DirectoryHandle>(below);
    }
    file = levels_[level].handle->file();
    spare_handles();
    return 0;
}

NamedRoot open_named_root(const std::string& path, bool hold) {
    NamedRoot root;
    root.path = path;
    host::fs::File file = host::fs::no_file;
    int error = host::fs::open_directory(path.c_str(), file);
    if (error == 0) {
        root.directory = true;
        root.error = host::fs::full_path_of(file, path, root.full_path);
        if (hold) {
            root.handle = std::make_shared<const DirectoryHandle>(file);
        } else {
            host::fs::close(file);
        }
        return root;
    }
    if (error != ENOENT && error != ENOTDIR) {
        // A directory that cannot be opened is still a root, told as one
        // that cannot be listed at its turn.
        host::fs::Status status;
        error = host::fs::stat_path(path.c_str(), status);
        if (error == 0 && status.kind == host::fs::Kind::Directory) {
            root.directory = true;
            error = host::fs::full_path(path, root.full_path);
        } else if (error == 0) {
            error = ENOTDIR;
        }
    }
    root.error = error;
    return root;
}

std::vector<NamedRoot> open_named_roots(const std::vector<std::string>& paths, std::size_t& next) {
    std::vector<NamedRoot> roots;
    std::size_t held = 0;
    for (; next < paths.size(); ++next) {
        NamedRoot root = open_named_root(paths[next], held < open_root_limit);
        if (!root.directory) {
            break;
        }
        held += root.handle != nullptr ? 1 : 0;
        roots.push_back(std::move(root));
    }
    return roots;
}

bool add_roots(DirectoryWalk& walk, const std::vector<std::string>& directories, Output& output,
               std::vector<std::string>* full_paths) {
    std::vector<NamedRoot> roots;
    roots.reserve(directories.size());
    std::size_t held = 0;
    for (const std::string& path : directories) {
        roots.push_back(open_named_root(path, held < open_root_limit));
        held += roots.back().handle != nullptr ? 1 : 0;
    }
    return add_roots(walk, std::move(roots), output, full_paths);
}

bool add_roots(DirectoryWalk& walk, std::vector<NamedRoot> named, Output& output,
               std::vector<std::string>* full_paths) {
    bool all_found = true;
    std::vector<NamedRoot> roots;
    if (full_paths != nullptr) {
        full_paths->assign(named.size(), std::string());
    }
    for (std::size_t i = 0; i < named.size(); ++i) {
        NamedRoot& root = named[i];
        if (root.error != 0) {
            output.error(root.path, host::error_text(root.error));
            all_found = false;
            continue;
        }
        if (full_paths != nullptr) {
            (*full_paths)[i] = root.full_path;
        }
        roots.push_back(std::move(root));
    }
    // A root is left out when an earlier one is the same directory, or when
    // a recursive walk reaches it from another one, named before or after it.
    for (std::size_t i = 0; i < roots.size(); ++i) {
        bool again = false;
        for (std::size_t j = 0; j < roots.size() && !again; ++j) {
            again = roots[i].full_path == roots[j].full_path
                        ? j < i
                        : walk.recursive() && is_within(roots[i].full_path, roots[j].full_path);
        }
        if (again) {
            walk.add_named(roots[i].full_path);
        } else {
            walk.add_root(roots[i].path, roots[i].full_path, std::move(roots[i].handle));
        }
    }
    return all_found;
}

}  // namespace kazura
