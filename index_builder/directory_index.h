// The index of one directory as a KZR_IDX run writes it once the user has
// said yes, without its screen: the scan, the created KZR_INDX.IDX with its
// header, one record per recognised song, the placeholder records of a
// directory without songs, and the trailer, each step told to an observer.
#ifndef KZR_INDEX_BUILDER_DIRECTORY_INDEX_H
#define KZR_INDEX_BUILDER_DIRECTORY_INDEX_H

#include <cstdint>

#include "host/dos_files.h"
#include "index_builder/observer.h"
#include "index_builder/state.h"

namespace index_builder {

enum class IndexOutcome : std::uint8_t {
    Written,        // the index is in place
    Refused,        // 2500 or more files: nothing was touched
    ListingFailed,  // the directory could not be read: nothing was touched
    WriteFailed,    // the index could not be created, written or put in place
};

// Indexes the directory of `files` on a fresh state whose lzh_search is set.
// When the current directory cannot be read, `directory_error` gets the
// host's errno value and the header's directory line stays empty, as in a
// run of KZR_IDX; else it is 0. After ListingFailed and WriteFailed the
// host's error is files.last_error().
[[nodiscard]] IndexOutcome write_directory_index(IndexBuilderState& state, host::DosFiles& files,
                                                 IndexObserver& observer, int& directory_error);

}  // namespace index_builder

#endif  // KZR_INDEX_BUILDER_DIRECTORY_INDEX_H
