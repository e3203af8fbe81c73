// The whole KZR_IDX run, from cursor off to cursor on: banner, options,
// the y/[n] question, then the scan, the index and the completion texts.
// The only place where the program's ending and its status are decided.
#ifndef KZR_INDEX_BUILDER_RUN_H
#define KZR_INDEX_BUILDER_RUN_H

#include <span>

#include "host/console.h"
#include "host/dos_files.h"
#include "index_builder/state.h"

namespace index_builder {

// Exit statuses.
inline constexpr int status_completed = 0;
inline constexpr int status_not_created = 1;  // the option list, or the user declined
inline constexpr int status_failed = 255;     // too many files, or the index could not be written

// Runs once on a fresh state. `arguments` leaves out the program name.
// Returns the exit status; the cursor is shown again on every ending.
[[nodiscard]] int run_index_builder(IndexBuilderState& state, host::DosFiles& files,
                                    host::Console& console, std::span<const char* const> arguments);

}  // namespace index_builder

#endif  // KZR_INDEX_BUILDER_RUN_H
