// What kazura index tells of its run: a line or a JSON object per
// directory, the progress line and the totals line at the end.
#ifndef KZR_KAZURA_INDEX_SUMMARY_H
#define KZR_KAZURA_INDEX_SUMMARY_H

#include <chrono>
#include <string>

#include "kazura/directory_walk.h"
#include "kazura/index_directory.h"
#include "kazura/output.h"
#include "kazura/totals.h"

namespace kazura {

[[nodiscard]] std::string summary_line(const DirectoryResult& result);
[[nodiscard]] nlohmann::json summary_json(const DirectoryResult& result);
// Whether the summary has more to tell of a failed directory than its error.
[[nodiscard]] bool has_notes(const DirectoryResult& result);
// What the run's last line tells.
struct IndexTotals {
    Totals totals;
    std::size_t written = 0;
    std::size_t unchanged = 0;
    std::size_t would_write = 0;
    std::size_t left_alone = 0;
};
void add_to_totals(const DirectoryResult& result, IndexTotals& totals);
[[nodiscard]] std::string totals_line(const IndexTotals& totals, bool dry_run);

[[nodiscard]] std::string progress_text(const WalkProgress& progress, std::size_t songs,
                                        std::chrono::steady_clock::duration elapsed);

}  // namespace kazura

#endif  // KZR_KAZURA_INDEX_SUMMARY_H
