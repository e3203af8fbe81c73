#include "host/directory_listing.h"

namespace host {

int DirectoryListing::read(fs::File directory) {
    clear();
    const int error = fs::read_directory_at(directory, add, this);
    if (error != 0) {
        clear();
    }
    return error;
}

void DirectoryListing::clear() {
    names_.clear();
    entries_.clear();
    statuses_.clear();
}

void DirectoryListing::add(void* context, const fs::Listed& listed) {
    if (listed.name == "." || listed.name == "..") {
        return;
    }
    auto& listing = *static_cast<DirectoryListing*>(context);
    Entry entry;
    entry.name_offset = static_cast<std::uint32_t>(listing.names_.size());
    entry.name_size = static_cast<std::uint32_t>(listed.name.size());
    entry.type = listed.type;
    entry.hidden = listed.hidden;
    // Zero-terminated, so that a name can go to the host as it is.
    listing.names_.append(listed.name).push_back('\0');
    listing.entries_.push_back(entry);
    if (listed.status != nullptr) {
        listing.set_status(listing.entries_.size() - 1, *listed.status);
    }
}

const fs::Status* DirectoryListing::status(std::size_t index) const {
    const std::uint32_t at = entries_[index].status;
    return at == none ? nullptr : &statuses_[at];
}

void DirectoryListing::set_status(std::size_t index, const fs::Status& status) {
    Entry& entry = entries_[index];
    // What is neither may be a link, which counts as what it points to: its
    // own lookup tells.
    if (entry.type == fs::Listed::Type::Link || status.kind == fs::Kind::Other) {
        return;
    }
    if (entry.type == fs::Listed::Type::Unknown) {
        entry.type = status.kind == fs::Kind::Regular ? fs::Listed::Type::Regular
                                                      : fs::Listed::Type::Directory;
    }
    if (entry.status == none) {
        entry.status = static_cast<std::uint32_t>(statuses_.size());
        statuses_.push_back(status);
    } else {
        statuses_[entry.status] = status;
    }
}

void DirectoryListing::replay(fs::EntrySink sink, void* context) const {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        fs::Listed listed{name(i)};
        listed.status = status(i);
        listed.type = entries_[i].type;
        listed.hidden = entries_[i].hidden;
        sink(context, listed);
    }
}

}  // namespace host
