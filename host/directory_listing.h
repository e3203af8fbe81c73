// One directory's entries as one reading of an open directory gave them, kept
// so that whoever works on the directory next takes them from here instead
// of listing it again: the walk of a tree reads each directory once, and the
// DOS view of it and the command working on it start from that reading.
#ifndef KZR_HOST_DIRECTORY_LISTING_H
#define KZR_HOST_DIRECTORY_LISTING_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/file_system.h"

namespace host {

class DirectoryListing {
public:
    // Every entry of the open directory but "." and "..", in the host's
    // order, replacing what was here: 0, or the errno value (and then no
    // entries).
    [[nodiscard]] int read(fs::File directory);
    void clear();

    [[nodiscard]] std::size_t size() const { return entries_.size(); }
    [[nodiscard]] std::string_view name(std::size_t index) const {
        return {names_.data() + entries_[index].name_offset, entries_[index].name_size};
    }
    [[nodiscard]] fs::Listed::Type type(std::size_t index) const { return entries_[index].type; }
    // Kind, size and date where the listing gave them or someone has looked
    // the entry up since (set_status), else null; never for a link.
    [[nodiscard]] const fs::Status* status(std::size_t index) const;
    // The lookup of an entry, without following a link: only a regular file
    // or a directory is kept, so that a link counts as what it points to.
    void set_status(std::size_t index, const fs::Status& status);

    // The entries in their order, as a reading of the directory gives them.
    void replay(fs::EntrySink sink, void* context) const;

private:
    static void add(void* context, const fs::Listed& listed);

    struct Entry {
        std::uint32_t name_offset = 0;
        std::uint32_t name_size = 0;
        std::uint32_t status = none;  // in statuses_
        fs::Listed::Type type = fs::Listed::Type::Unknown;
        bool hidden = false;
    };
    static constexpr std::uint32_t none = 0xFFFFFFFFu;

    std::string names_;
    std::vector<Entry> entries_;
    std::vector<fs::Status> statuses_;
};

}  // namespace host

#endif  // KZR_HOST_DIRECTORY_LISTING_H
