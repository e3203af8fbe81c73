#include "host/dos/dos_paths.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <span>
#include <vector>

#include "host/dos/dos_names.h"

namespace host {
namespace {

void add_listed_name(void* listing, const fs::Listed& entry) {
    static_cast<DosDirectory*>(listing)->add_host_name(entry);
}

// The longest path the way below takes: a name text is 12 bytes.
constexpr std::size_t longest_plain_part = 16;

// A path of ASCII bytes alone that is a valid DOS name once the padding of
// its base is stripped: the name text of an entry a search gave out, by which
// every song is opened. With no double-byte character to step over, the dot
// is the first one and the name is upper-cased byte by byte, as the general
// way below does; a separator or a blank left over makes the name invalid,
// and any other path is left to that way.
bool resolve_plain(std::string_view part, std::string& host_name, std::string& dos_name) {
    if (part.size() > longest_plain_part) {
        return false;
    }
    const std::size_t dot = std::min(part.find('.'), part.size());
    std::size_t base_end = dot;
    while (base_end > 0 && part[base_end - 1] == ' ') {
        --base_end;
    }
    std::array<char, longest_plain_part> host{};
    std::memcpy(host.data(), part.data(), base_end);
    std::memcpy(host.data() + base_end, part.data() + dot, part.size() - dot);
    const std::size_t length = base_end + part.size() - dot;
    std::array<char, longest_plain_part> dos{};
    unsigned char seen = 0;
    // Over the whole buffer, zeros after the name included (they stay zeros
    // and add no bit to `seen`): a run of fixed length, which the compiler
    // does many bytes at a time.
    for (std::size_t i = 0; i < host.size(); ++i) {
        const auto byte = static_cast<unsigned char>(host[i]);
        seen |= byte;
        dos[i] = byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 'a' + 'A') : host[i];
    }
    if ((seen & 0x80) != 0 || !is_valid_dos_name({dos.data(), length})) {
        return false;
    }
    host_name.assign(host.data(), length);
    dos_name.assign(dos.data(), length);
    return true;
}

}  // namespace

bool listing_stands(const fs::DirectoryTimes& listed, const fs::DirectoryTimes& now) {
    return listed.trusted && now.trusted && listed.device == now.device &&
           listed.identity == now.identity && listed.modified == now.modified &&
           listed.changed == now.changed && listed.taken - listed.modified > listed.granularity &&
           listed.taken - listed.changed > listed.granularity;
}

int DosPaths::stat_listed(void* context, const char* path, fs::Status& status) {
    return static_cast<HostDirectories*>(context)->stat_path(path, status);
}

DosDirectory* DosPaths::listing_of(const std::string& directory, int& error) {
    // Nearly every lookup is in the directory of the one before.
    if (latest_ != nullptr && !latest_->doubted && latest_directory_ == directory) {
        return &latest_->directory;
    }
    const auto found = listings_.find(directory);
    if (found != listings_.end()) {
        Listing& kept = found->second;
        if (!kept.doubted) {
            return remember(directory, kept);
        }
        if (listing_stands(kept.times, directories_.directory_times(directory))) {
            kept.doubted = false;
            kept.directory.forget_kinds();
            return remember(directory, kept);
        }
        latest_ = nullptr;
        listings_.erase(found);
    }
    Listing listing;
    // Before the listing: a change that lands while it is read moves them.
    listing.times = directories_.directory_times(directory);
    if (keep_passed_over_) {
        listing.directory.keep_passed_over();
    }
    if (names_only_) {
        listing.directory.search_names_only();
    }
    if (keep_statuses_) {
        listing.directory.keep_statuses();
    }
    listing.directory.begin(directory, stat_listed, &directories_);
    error = directories_.read_directory(directory, add_listed_name, &listing.directory);
    if (error != 0) {
        return nullptr;
    }
    listing.directory.finish();
    return remember(directory, listings_.emplace(directory, std::move(listing)).first->second);
}

DosDirectory* DosPaths::remember(const std::string& directory, Listing& listing) {
    latest_ = &listing;
    latest_directory_ = directory;
    return &listing.directory;
}

void DosPaths::forget_listings() {
    latest_ = nullptr;
    listings_.clear();
}

void DosPaths::doubt_listings() {
    for (auto& [path, listing] : listings_) {
        listing.doubted = true;
    }
}

void DosPaths::add_created(const std::string& directory, std::string_view host_name,
                           std::string_view dos_name) {
    const auto found = listings_.find(directory);
    if (found != listings_.end()) {
        found->second.directory.add(host_name, dos_name);
    }
}

int DosPaths::resolve(const char* dos_path, Resolved& resolved) {
    const std::string_view path = dos_path;
    if (resolve_plain(path, resolved.host_name, resolved.dos_name)) {
        resolved.directory = root_;
        return 0;
    }
    // A name without a directory part, as nearly every one is, needs no list.
    const std::array<std::string_view, 1> whole = {path};
    std::vector<std::string_view> split;
    std::span<const std::string_view> parts = whole;
    if (std::any_of(path.begin(), path.end(),
                    [](char byte) { return byte == '\\' || byte == '/'; })) {
        split = split_dos_path(path);
        parts = split;
    }
    resolved.directory = root_;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::string host_name = strip_dos_padding(parts[i]);
        std::string dos_name = host_name;
        upper_case_dos_name(dos_name);
        const bool last = i + 1 == parts.size();
        if (dos_name == "." || dos_name == "..") {
            if (last) {
                resolved.dos_name = std::move(dos_name);
                resolved.host_name = std::move(host_name);
                return 0;
            }
            resolved.directory = join_path(resolved.directory, dos_name);
            continue;
        }
        // A drive ("A:"), an empty part or a name DOS refuses names no host file.
        if (!is_valid_dos_name(dos_name)) {
            return ENOENT;
        }
        if (last) {
            resolved.dos_name = std::move(dos_name);
            resolved.host_name = std::move(host_name);
            return 0;
        }
        int error = 0;
        DosDirectory* listing = listing_of(resolved.directory, error);
        if (listing == nullptr) {
            return error;
        }
        const std::size_t index = listing->find(dos_name, DosDirectory::Want::Directory);
        if (index == DosDirectory::none) {
            return ENOENT;
        }
        resolved.directory = listing->path_of(index);
    }
    return ENOENT;
}

int DosPaths::locate(const Resolved& resolved, Located& located) {
    located.seen_regular = false;
    located.hidden = false;
    located.listed = false;
    located.listing = nullptr;
    located.index = DosDirectory::none;
    if (resolved.dos_name == "." || resolved.dos_name == "..") {
        located.path = join_path(resolved.directory, resolved.dos_name);
        return 0;
    }
    int error = 0;
    DosDirectory* listing = listing_of(resolved.directory, error);
    if (listing == nullptr) {
        return error;
    }
    const std::size_t index = listing->find(resolved.dos_name, DosDirectory::Want::File);
    if (index == DosDirectory::none) {
        return ENOENT;
    }
    located.path = listing->path_of(index);
    located.seen_regular = listing->seen_regular(index);
    located.hidden = listing->hidden(index);
    located.listed = listing->listed_status(index, located.status);
    located.listing = listing;
    located.index = index;
    return 0;
}

}  // namespace host
