// What the scan and the recognition loop tell as they go: the table filled
// or refused, each record written (one step of the progress), each song that
// gives no record, and the stop after record 800. KZR_IDX's 80x25 screen is
// one observer; a program without a screen brings its own.
#ifndef KZR_INDEX_BUILDER_OBSERVER_H
#define KZR_INDEX_BUILDER_OBSERVER_H

#include <cstddef>

#include "host/console.h"
#include "index_builder/state.h"

namespace index_builder {

class IndexObserver {
public:
    IndexObserver() = default;
    IndexObserver(const IndexObserver&) = delete;
    IndexObserver& operator=(const IndexObserver&) = delete;
    virtual ~IndexObserver() = default;

    // The table holds the directory (entry_count, song_total).
    virtual void scanned(const IndexBuilderState& state) = 0;
    // 2500 or more files to take: the index must not be touched.
    virtual void refused(const IndexBuilderState& state) = 0;
    // The record of dir_table[entry] is written; record_number counts it.
    virtual void recorded(const IndexBuilderState& state, std::size_t entry) = 0;
    // dir_table[entry] is no song of a kind the index takes; unrecognised_count
    // counts it.
    virtual void unrecognised(const IndexBuilderState& state, std::size_t entry) = 0;
    // dir_table[entry] could not be opened; no count has it.
    virtual void not_opened(const IndexBuilderState& state, std::size_t entry) = 0;
    // Record 800 is written: the song entries of the table from `next_entry`
    // on are left out.
    virtual void stopped(const IndexBuilderState& state, std::size_t next_entry) = 0;
};

// The screen of KZR_IDX: the progress frame and bar, "open error", and the
// capacity message.
class ScreenObserver final : public IndexObserver {
public:
    explicit ScreenObserver(host::Console& console) : console_(console) {}

    void scanned(const IndexBuilderState& state) override;
    void refused(const IndexBuilderState& state) override;
    void recorded(const IndexBuilderState& state, std::size_t entry) override;
    void unrecognised(const IndexBuilderState& /*state*/, std::size_t /*entry*/) override {}
    void not_opened(const IndexBuilderState& state, std::size_t entry) override;
    void stopped(const IndexBuilderState& /*state*/, std::size_t /*next_entry*/) override {}

private:
    host::Console& console_;
};

}  // namespace index_builder

#endif  // KZR_INDEX_BUILDER_OBSERVER_H
