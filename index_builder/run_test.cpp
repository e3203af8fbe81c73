#include "index_builder/run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/fake/fake_console.h"
#include "host/fake/fake_dos_files.h"
#include "index_builder/test_listing.h"
#include "tests/support/screens.h"

namespace index_builder {
namespace {

using namespace std::string_literals;

// The screen and index pieces of a run.
using screens::banner;
using screens::bar;
using screens::completion;
using screens::cursor_off;
using screens::cursor_on;
using screens::index_failure;
using screens::index_header;
using screens::indexing_end;
using screens::indexing_start;
using screens::joined;
using screens::lzh_notice;
using screens::missing_notice;
using screens::option_list;
using screens::overflow_message;
using screens::placeholders;
using screens::progress_frame;
using screens::prompt;
using screens::refusal;
using screens::trailer;
using screens::work_start;

const std::string old_index = "#KZRIDX\r\nan index of an earlier run\r\n\x1A";

struct Session {
    int run(std::vector<const char*> arguments) {
        return run_index_builder(*state, files, console, arguments);
    }
    int run_on(host::DosFiles& listing, std::vector<const char*> arguments) {
        return run_index_builder(*state, listing, console, arguments);
    }
    std::string index() const {
        const host::FakeFile* file = files.find_file("KZR_INDX.IDX");
        return file == nullptr ? "(none)" : file->bytes;
    }

    host::FakeDosFiles files;
    host::FakeConsole console;
    std::unique_ptr<IndexBuilderState> state = std::make_unique<IndexBuilderState>();
};

class RunIndexBuilderTest : public ::testing::Test, public Session {};

TEST_F(RunIndexBuilderTest, OptionListEnding) {
    files.add_file("KZR_INDX.IDX", old_index);
    EXPECT_EQ(status_not_created, run({"/?"}));
    EXPECT_EQ(banner + option_list, console.output);
    EXPECT_EQ(cursor_off + cursor_on, console.direct);
    EXPECT_EQ(cursor_off + banner + option_list + cursor_on, console.screen);
    EXPECT_EQ(0, console.keys_read);
    EXPECT_EQ(0, files.searches);
    EXPECT_TRUE(files.created.empty());
    EXPECT_EQ(old_index, index());
}

TEST_F(RunIndexBuilderTest, RefusalEnding) {
    files.add_file("KZR_INDX.IDX", old_index);
    files.add_file("SONG1.RCP", "RCM-");
    console.keys = {'n'};
    EXPECT_EQ(status_not_created, run({"/L"}));
    EXPECT_EQ(banner + prompt + refusal, console.output);
    EXPECT_EQ(cursor_off + banner + prompt + refusal + cursor_on, console.screen);
    EXPECT_EQ(0, files.searches);
    EXPECT_TRUE(files.created.empty());
    EXPECT_EQ(old_index, index());
    EXPECT_EQ(0u, files.open_count());
}

TEST_F(RunIndexBuilderTest, OverflowEnding) {
    files.add_file("KZR_INDX.IDX", old_index);
    GeneratedListing listing(files, 2500);
    console.keys = {'y'};
    EXPECT_EQ(status_failed, run_on(listing, {"-l"}));
    EXPECT_EQ(banner + prompt + work_start("/songs") + overflow_message, console.output);
    EXPECT_EQ(cursor_off + banner + prompt + work_start("/songs") + overflow_message + cursor_on,
              console.screen);
    EXPECT_TRUE(files.created.empty());  // the old index is never touched
    EXPECT_EQ(old_index, index());
}

TEST_F(RunIndexBuilderTest, CompletionEnding) {
    // clang-format off
    files.add_file("SONG1.RCP",
                   "RCM-PC98V2.0(C)COME ON MUSIC\r\n\0\0"s +  // identification
                   "Sakura: Spring" + std::string(26, ' '),    // title at offset 32
                   (16 << 9) | (5 << 5) | 17);
    files.add_file("SONG1.DOC", "notes");
    files.add_file("README.TXT", "not a companion of any song");
    files.add_file("BROKEN.MID", "RCM-");                    // matches nothing
    files.add_file("HELLO.MID",
                   "MThd\0\0\0\x06\0\0\0\x01\0\x60"           // header chunk
                   "MTrk\0\0\0\x0D"                           // track chunk
                   "\0\xFF\x03\x05Hello\0\xFF\x2F\0"s,        // track name, end of track
                   (20 << 9) | (1 << 5) | 2);
    files.add_file("ARC.LZH", "\x22\x5A-lh5-");              // no /L: passed over
    // clang-format on
    console.keys = {' ', 'q'};
    EXPECT_EQ(status_completed, run({}));

    // clang-format off
    const std::string updates =
        "\033[12;70H66.67\x81\x93\r\n" +              // (2 + 0) / 3 after the first record
        bar(33) +
        "\r\n"
        "\033[12;70H100.00\x81\x93\r\n" +             // (3 + 1) / 3, held at 100
        bar(50) +
        "\r\n";
    const std::string screen =
        banner + lzh_notice + missing_notice + prompt + work_start("/songs") + progress_frame +
        indexing_start + updates + indexing_end + completion;
    const std::string expected_index =
        index_header("/songs") +
        "0001:SONG1   .RCP:"                          // number, name text
        "Sakura: Spring                          "    // title
        ":96/05/17:D--:N0A\r\n"                       // date, flags (SONG1.DOC), mark
        "0002:HELLO   .MID:"
        "Hello                                   "
        ":00/01/02:---:N0A\r\n" +
        trailer;
    // clang-format on
    EXPECT_EQ(screen, console.output);
    EXPECT_EQ(cursor_off + cursor_on, console.direct);
    EXPECT_EQ(cursor_off + screen + cursor_on, console.screen);
    EXPECT_EQ("", console.error_output);
    EXPECT_EQ(2, console.keys_read);  // the LZH notice and the missing-index notice
    EXPECT_EQ(expected_index, index());
    EXPECT_EQ(std::vector<std::string>{"KZR_INDX.IDX"}, files.replaced);
    EXPECT_EQ(0u, files.open_count());
    EXPECT_EQ(1, state->unrecognised_count);
}

TEST_F(RunIndexBuilderTest, EmptyDirectoryGetsThePlaceholders) {
    files.add_file("README.1ST", "");
    files.add_file("KZR_INDX.IDX", old_index);
    console.keys = {'Y'};
    EXPECT_EQ(status_completed, run({"/L"}));
    EXPECT_EQ(banner + prompt + work_start("/songs") + progress_frame + indexing_start +
                  indexing_end + completion,
              console.output);
    EXPECT_EQ(index_header("/songs") + placeholders + trailer, index());
}

TEST_F(RunIndexBuilderTest, DirectoryThatCannotBeRead) {
    files.fail_current_directory(ENOENT);
    EXPECT_EQ(status_completed, run({"x"}));
    const std::string message = "_getcwd error: "s + std::strerror(ENOENT) + "\r\n";
    EXPECT_EQ(message + message, console.error_output);  // the run, then the header
    EXPECT_NE(std::string::npos, console.output.find(work_start("")));
    EXPECT_EQ(index_header("") + placeholders + trailer, index());
}

TEST(RunIndexBuilder, Options) {
    struct Case {
        std::vector<const char*> arguments;
        int status;
        int notices;  // LZH notices shown, one key each
        std::int16_t lzh_search;
    };
    const Case cases[] = {
        {            {"/?"}, status_not_created, 0, 0},
        {            {"-?"}, status_not_created, 0, 0},
        {            {"a?"}, status_not_created, 0, 0}, // any single argument with "?" second
        {             {"?"},   status_completed, 0, 0}, // no second character: a plain word
        {       {"/?", "x"},   status_completed, 1, 0}, // not alone: an option other than /L
        {       {"x", "/?"},   status_completed, 1, 0},
        {            {"/l"},   status_completed, 0, 1},
        {            {"-L"},   status_completed, 0, 1},
        {          {"/LZH"},   status_completed, 0, 1},
        {            {"/X"},   status_completed, 1, 0},
        {             {"/"},   status_completed, 1, 0},
        {             {"-"},   status_completed, 1, 0},
        {          {"song"},   status_completed, 0, 0},
        {              {""},   status_completed, 0, 0},
        {                {},   status_completed, 1, 0},
        {      {"/X", "/L"},   status_completed, 1, 1}, // the last decides
        {      {"/L", "/X"},   status_completed, 1, 0},
        {{"/L", "/X", "-y"},   status_completed, 2, 0},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const char* argument : c.arguments) {
            trace += std::string("[") + argument + "]";
        }
        SCOPED_TRACE(trace);
        Session run;
        run.files.add_file("KZR_INDX.IDX", old_index);
        // A key for each notice, then "y" for the question.
        for (int i = 0; i < c.notices; ++i) {
            run.console.keys.push_back('n');
        }
        run.console.keys.push_back('y');
        EXPECT_EQ(c.status, run.run(c.arguments));
        EXPECT_EQ(c.lzh_search, run.state->lzh_search);
        std::size_t notices = 0;
        for (std::size_t at = run.console.output.find(lzh_notice); at != std::string::npos;
             at = run.console.output.find(lzh_notice, at + 1)) {
            ++notices;
        }
        EXPECT_EQ(static_cast<std::size_t>(c.notices), notices);
        const bool listed = c.status == status_not_created;
        EXPECT_EQ(listed ? 0 : c.notices + 1, run.console.keys_read);
        EXPECT_EQ(listed, run.console.output.find(option_list) != std::string::npos);
        EXPECT_EQ(cursor_off + cursor_on, run.console.direct);
    }
}

TEST(RunIndexBuilder, Answers) {
    struct Case {
        const char* name;
        bool index_exists;
        std::vector<int> keys;
        int status;
        int keys_read;
    };
    const Case cases[] = {
        {                                                      "y",true,  {'y'},status_completed, 1                                                                                  },
        {                                                      "Y",  true,  {'Y'},   status_completed, 1},
        {                                                      "n",  true,  {'n'}, status_not_created, 1},
        {                                                      "N",  true,  {'N'}, status_not_created, 1},
        {                                                  "Enter",  true, {'\r'}, status_not_created, 1},
        {                                            "another key",  true,  {'x'}, status_not_created, 1},
        {                                           "end of input",  true,     {}, status_not_created, 1},
        {"no index: one key for the notice, none for the question",
         false,  {'n'},
         status_completed, 1                                                                            },
        {                              "no index and end of input", false,     {},   status_completed, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session run;
        if (c.index_exists) {
            run.files.add_file("KZR_INDX.IDX", old_index);
        }
        run.console.keys.assign(c.keys.begin(), c.keys.end());
        EXPECT_EQ(c.status, run.run({"/L"}));
        EXPECT_EQ(c.keys_read, run.console.keys_read);
        const std::string notice = c.index_exists ? "" : missing_notice;
        if (c.status == status_not_created) {
            EXPECT_EQ(joined({banner, notice, prompt, refusal}), run.console.output);
            EXPECT_EQ(old_index, run.index());
        } else {
            EXPECT_EQ(0u, run.console.output.find(
                              joined({banner, notice, prompt, work_start("/songs")})));
            EXPECT_EQ(joined({index_header("/songs"), placeholders, trailer}), run.index());
        }
    }
}

TEST(RunIndexBuilder, IndexThatCannotBeWrittenKeepsTheOldOne) {
    struct Case {
        const char* name;
        void (*fail)(host::FakeDosFiles&);
        int error;
        std::string before;  // the screen up to the notice
    };
    const std::string indexed = indexing_end;  // the recognition loop ran
    // The directory could not be read: the scan stops before its frame.
    const std::string not_scanned = work_start("/songs");
    // clang-format off
    const Case cases[] = {
        {       "create",          [](host::FakeDosFiles& f) { f.fail_create(EACCES); }, EACCES, progress_frame},
        {  "first write",        [](host::FakeDosFiles& f) { f.fail_write(1, ENOSPC); }, ENOSPC,        indexed},
        {     "a record",        [](host::FakeDosFiles& f) { f.fail_write(9, ENOSPC); }, ENOSPC,        indexed},
        {"the last byte",          [](host::FakeDosFiles& f) { f.fail_write(10, EIO); },    EIO,        indexed},
        {       "rename",           [](host::FakeDosFiles& f) { f.fail_commit(EXDEV); },  EXDEV,        indexed},
        {      "listing", [](host::FakeDosFiles& f) { f.fail_listing(".", EACCES); }, EACCES,    not_scanned},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session run;
        run.files.add_file("KZR_INDX.IDX", old_index);
        run.files.add_file("SONG1.RCP", "RCM-");
        c.fail(run.files);
        run.console.keys = {'y'};
        EXPECT_EQ(status_failed, run.run({"/L"}));
        EXPECT_EQ(old_index, run.index());
        EXPECT_TRUE(run.files.replaced.empty());
        EXPECT_EQ(0u, run.files.open_count());
        const std::string& output = run.console.output;
        const std::string ending = c.before + index_failure(c.error);
        ASSERT_GE(output.size(), ending.size());
        EXPECT_EQ(ending, output.substr(output.size() - ending.size()));
        EXPECT_EQ(std::string::npos, output.find(completion));
        EXPECT_EQ(cursor_off + cursor_on, run.console.direct);
        EXPECT_EQ(cursor_on,
                  run.console.screen.substr(run.console.screen.size() - cursor_on.size()));
    }
}

}  // namespace
}  // namespace index_builder
