// kazura index's work on one directory of the walk: KZR_IDX's index of it,
// built through a DOS view rooted at the directory's open handle and its
// listing, compared with the index there, and written only where it differs,
// through the same replacement as KZR_IDX's; and what the summary tells of it.
#ifndef KZR_KAZURA_INDEX_DIRECTORY_H
#define KZR_KAZURA_INDEX_DIRECTORY_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "index_builder/state.h"
#include "kazura/commands.h"
#include "kazura/directory_walk.h"

namespace kazura {

struct NamedReason {
    std::string name;  // host name
    std::string reason;
};

struct DirectoryResult {
    enum class Outcome : std::uint8_t {
        Written,
        Unchanged,
        WouldWrite,
        LeftAlone,  // a folder below a root with no songs and no index
        Refused,
        Failed
    };
    std::string path;
    Outcome outcome = Outcome::Failed;
    std::string failure;
    int records = 0;
    int songs = 0;
    std::string directory_error;  // the header's directory line is empty: why
    std::vector<std::string> left_out;
    std::vector<NamedReason> passed_over;
    std::vector<std::string> unrecognised;
    std::vector<NamedReason> not_opened;
    int archive_songs = -1;  // the songs inside its archives; -1: not counted
};

// Indexes one directory with `state` as its table; `songs_done` counts the
// songs handled, for the progress line. A directory the walk could not enter
// is a failure with the walk's reason.
void index_directory(const WalkedDirectory& directory, const IndexOptions& options,
                     index_builder::IndexBuilderState& state, std::atomic<std::size_t>& songs_done,
                     DirectoryResult& result);

}  // namespace kazura

#endif  // KZR_KAZURA_INDEX_DIRECTORY_H
