// The line a command ends with on standard error: what it went through and
// what it did, "6 folders, 25 songs, 1 problem; 4 indexes written".
#ifndef KZR_KAZURA_TOTALS_H
#define KZR_KAZURA_TOTALS_H

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "kazura/output.h"

namespace kazura {

struct Totals {
    std::size_t folders = 0;
    std::size_t songs = 0;
    // Each folder that failed and each song that was not read counts one.
    std::size_t problems = 0;
    // What was done, "4 indexes written", each part left out when empty.
    std::vector<std::string> done;
};

// "3 songs", "1 song".
[[nodiscard]] std::string count_of(std::size_t count, std::string_view one, std::string_view many);

// "6 folders, 25 songs, 1 problem; 4 indexes written, 1 unchanged".
[[nodiscard]] std::string totals_text(const Totals& totals);

// The progress line of a command that reads songs one by one, redrawn at
// most every tenth of a second: "kazura catalogue: 12 folders, 340 songs, 3.1 s".
class SongProgress {
public:
    SongProgress(Output& output, std::string_view command, bool shown)
        : output_(output), command_(command), shown_(shown) {}
    SongProgress(const SongProgress&) = delete;
    SongProgress& operator=(const SongProgress&) = delete;
    ~SongProgress() { end(); }

    void update(const Totals& totals);
    // Takes the line away.
    void end();

private:
    Output& output_;
    std::string command_;
    bool shown_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace kazura

#endif  // KZR_KAZURA_TOTALS_H
