// kazura index: KZR_IDX's index of every directory asked for, each worked
// on by one of the workers of a walk pool, the summary streamed in the
// order the directories were found.
#include <atomic>
#include <chrono>
#include <memory>

#include "index_builder/state.h"
#include "kazura/commands.h"
#include "kazura/directory_walk.h"
#include "kazura/index_directory.h"
#include "kazura/index_summary.h"

namespace kazura {
namespace {

constexpr auto progress_interval = std::chrono::milliseconds(100);

}  // namespace

int run_index(const IndexOptions& options, Output& output) {
    int status = status_done;
    // Each directory once: a root below another one of -r, or named twice,
    // would be worked on twice, and at once.
    DirectoryWalk walk(options.recursive);
    IndexTotals totals;
    if (!add_roots(walk, options.directories, output)) {
        status = status_failed;
        totals.totals.problems = output.errors_told();
    }
    const unsigned worker_count = options.jobs == 0 ? 1 : options.jobs;
    // One table per worker, out of the stack.
    std::vector<std::unique_ptr<index_builder::IndexBuilderState>> states(worker_count);
    for (auto& state : states) {
        state = std::make_unique<index_builder::IndexBuilderState>();
    }
    std::atomic<std::size_t> songs_done{0};
    WalkPool<DirectoryResult> pool(worker_count, [&](WalkedDirectory& directory, unsigned worker) {
        DirectoryResult result;
        index_directory(directory, options, *states[worker], songs_done, result);
        return result;
    });
    if (!pool.start_failure().empty()) {
        output.error("", "only " + std::to_string(pool.started()) + " of " +
                             std::to_string(worker_count) +
                             " workers could start: " + pool.start_failure());
    }
    const auto start = std::chrono::steady_clock::now();
    const auto deliver = [&](WalkedDirectory& /*directory*/, DirectoryResult& result) {
        add_to_totals(result, totals);
        const bool failed = result.outcome == DirectoryResult::Outcome::Failed ||
                            result.outcome == DirectoryResult::Outcome::Refused;
        if (failed) {
            output.error(result.path, result.failure);
            status = status_failed;
        }
        // A failure's line is its error, unless the summary has more to tell.
        if (result.outcome == DirectoryResult::Outcome::LeftAlone && !has_notes(result)) {
            // Nothing to tell: the run's last line counts it.
        } else if (options.json) {
            output.json_line(summary_json(result));
        } else if (!failed || has_notes(result)) {
            output.line(summary_line(result));
        }
    };
    const auto tick = [&](const WalkProgress& progress) {
        if (options.progress) {
            output.progress(progress_text(progress, songs_done.load(),
                                          std::chrono::steady_clock::now() - start));
        }
    };
    pool.run(walk, deliver, tick, progress_interval);
    if (options.progress) {
        output.progress("");
    }
    if (!options.quiet) {
        output.error("", totals_line(totals, options.dry_run));
    }
    return status;
}

}  // namespace kazura
