#include "index_builder/directory_index.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/dos/fixed_text.h"
#include "host/fake/fake_console.h"
#include "host/fake/fake_dos_files.h"
#include "index_builder/run.h"

namespace index_builder {
namespace {

// Writes down what it is told, by the entries' name texts.
class RecordingObserver final : public IndexObserver {
public:
    void scanned(const IndexBuilderState& state) override {
        events.push_back("scanned " + std::to_string(state.song_total));
    }
    void refused(const IndexBuilderState& state) override {
        events.push_back("refused " + std::to_string(state.entry_count));
    }
    void recorded(const IndexBuilderState& state, std::size_t entry) override {
        events.push_back("recorded " + name(state, entry));
    }
    void unrecognised(const IndexBuilderState& state, std::size_t entry) override {
        events.push_back("unrecognised " + name(state, entry));
    }
    void not_opened(const IndexBuilderState& state, std::size_t entry) override {
        events.push_back("not opened " + name(state, entry));
    }
    void stopped(const IndexBuilderState& state, std::size_t next_entry) override {
        events.push_back("stopped before " + name(state, next_entry));
    }

    std::vector<std::string> events;

private:
    static std::string name(const IndexBuilderState& state, std::size_t entry) {
        return std::string(host::text_view(state.dir_table[entry].name_text));
    }
};

// Files named by a letter, the numbers from `first` to `last` and an
// extension: S0001.RCP, S0002.RCP, ...
void add_numbered(host::FakeDosFiles& files, char letter, const char* extension, int first,
                  int last, const char* bytes) {
    for (int i = first; i <= last; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%c%04d.%s", letter, i, extension);
        files.add_file(name, bytes);
    }
}

void add_songs(host::FakeDosFiles& files) {
    files.set_current_directory("/home/ann/songs");
    files.add_file("SONG.RCP", std::string("RCM-PC98V2.0(C)COME ON MUSIC\r\n\0\0\0Title", 36));
    files.add_file("SONG.DOC", "notes");
    files.add_file("ODD.MID", "not a MIDI file");
    files.add_file("ARC.LZH", "xx-lh5-");
    files.add_file("README.ME", "passed over");
}

// The index is the one a KZR_IDX run writes in the same directory.
TEST(WriteDirectoryIndex, WritesWhatTheRunWrites) {
    for (const bool lzh : {false, true}) {
        SCOPED_TRACE(lzh);
        host::FakeDosFiles run_files;
        add_songs(run_files);
        run_files.add_file("KZR_INDX.IDX", "old");
        host::FakeConsole console;
        if (!lzh) {
            console.keys.push_back(' ');  // the LZH notice of /X
        }
        console.keys.push_back('y');
        auto run_state = std::make_unique<IndexBuilderState>();
        const char* const arguments[] = {lzh ? "/L" : "/X"};
        ASSERT_EQ(status_completed, run_index_builder(*run_state, run_files, console, arguments));

        host::FakeDosFiles files;
        add_songs(files);
        auto state = std::make_unique<IndexBuilderState>();
        state->lzh_search = lzh ? 1 : 0;
        RecordingObserver observer;
        int directory_error = -1;
        ASSERT_EQ(IndexOutcome::Written,
                  write_directory_index(*state, files, observer, directory_error));
        EXPECT_EQ(0, directory_error);
        EXPECT_EQ(run_files.find_file("KZR_INDX.IDX")->bytes,
                  files.find_file("KZR_INDX.IDX")->bytes);
        std::vector<std::string> expected = {lzh ? "scanned 3" : "scanned 2",
                                             "recorded SONG    .RCP", "unrecognised ODD     .MID"};
        if (lzh) {
            expected.emplace_back("recorded ARC     .LZH");
        }
        EXPECT_EQ(expected, observer.events);
    }
}

TEST(WriteDirectoryIndex, TellsTheStopAfterRecordEightHundred) {
    host::FakeDosFiles files;
    add_numbered(files, 'S', "RCP", 1, 802, "RCM-");
    auto state = std::make_unique<IndexBuilderState>();
    RecordingObserver observer;
    int directory_error = 0;
    files.fail_current_directory(ERANGE);
    ASSERT_EQ(IndexOutcome::Written,
              write_directory_index(*state, files, observer, directory_error));
    EXPECT_EQ(ERANGE, directory_error);
    ASSERT_EQ(802u, observer.events.size());
    EXPECT_EQ("recorded S0800   .RCP", observer.events[800]);
    EXPECT_EQ("stopped before S0801   .RCP", observer.events[801]);
    // The header's directory line stays empty, as in a run.
    EXPECT_NE(std::string::npos, files.find_file("KZR_INDX.IDX")->bytes.find("\r\n#\r\n"));
}

TEST(WriteDirectoryIndex, RefusalAndFailuresLeaveTheOldIndex) {
    {
        host::FakeDosFiles files;
        files.add_file("KZR_INDX.IDX", "old");
        add_numbered(files, 'D', "DOC", 1, 2500, "");
        auto state = std::make_unique<IndexBuilderState>();
        RecordingObserver observer;
        int directory_error = 0;
        EXPECT_EQ(IndexOutcome::Refused,
                  write_directory_index(*state, files, observer, directory_error));
        EXPECT_EQ(std::vector<std::string>{"refused 2500"}, observer.events);
        EXPECT_EQ("old", files.find_file("KZR_INDX.IDX")->bytes);
    }
    {
        host::FakeDosFiles files;
        files.add_file("KZR_INDX.IDX", "old");
        files.add_file("SONG.RCP", "RCM-");
        files.fail_commit(ENOSPC);
        auto state = std::make_unique<IndexBuilderState>();
        RecordingObserver observer;
        int directory_error = 0;
        EXPECT_EQ(IndexOutcome::WriteFailed,
                  write_directory_index(*state, files, observer, directory_error));
        EXPECT_EQ(ENOSPC, files.last_error());
        EXPECT_EQ("old", files.find_file("KZR_INDX.IDX")->bytes);
    }
}

}  // namespace
}  // namespace index_builder
