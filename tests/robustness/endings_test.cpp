// How the programs end when they are not let finish: killed at any moment,
// interrupted by a signal on a terminal, or refused the disk. The old index
// is kept whole or replaced whole, never left half written, the terminal
// gets its mode back and the cursor is shown again.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/robustness/program_run.h"
#include "tests/support/screens.h"
#include "tests/support/song_directory.h"

namespace robustness {
namespace {

using namespace std::string_literals;
using namespace screens;
using std::chrono::microseconds;
using test_support::midi_song;
using test_support::recomposer_song;
using test_support::SongDirectory;

const std::string index_name = "KZR_INDX.IDX";
// Where the host writes the index before it puts it in place: a new file,
// named after this stem, in every run.
const std::string temporary_stem = ".KZR_INDX.IDX.tmp";

bool is_temporary(const std::string& name) { return name.rfind(temporary_stem, 0) == 0; }

bool has_temporary(const SongDirectory& directory) {
    const std::vector<std::string> names = directory.names();
    return std::any_of(names.begin(), names.end(), is_temporary);
}

// --- a large directory --------------------------------------------------------

// "R0042.RCP": a letter, four digits, the extension.
std::string numbered(char letter, int number, const char* extension) {
    std::array<char, 16> name{};
    std::snprintf(name.data(), name.size(), "%c%04d.%s", letter, number, extension);
    return name.data();
}

// 1500 files: songs of every kind the index takes, among them some that
// match no kind, companions beside many of them, and files that are passed
// over. More songs than the 800 records an index holds, so that the run
// also stops at its limit.
void fill_large_directory(const SongDirectory& directory) {
    for (int i = 0; i < 1500; ++i) {
        const int song = i - i % 15;  // the first song of this group of fifteen
        const std::string title = "Song " + std::to_string(i);
        switch (i % 15) {
            case 0:
                directory.add(numbered('R', i, "RCP"), recomposer_song(title));
                break;
            case 1:
                directory.add(numbered('R', i, "R36"), recomposer_song(title));
                break;
            case 2:
                directory.add(numbered('M', i, "MID"), midi_song(title));
                break;
            case 3:
                directory.add(numbered('M', i, "STD"), midi_song(title));
                break;
            case 4:
                directory.add(numbered('B', i, "SNG"), "BALLADE\r\n" + title + "\r\nnotes");
                break;
            case 5:
                directory.add(numbered('K', i, "MM2"), "Micro Musician\x01\0G\x0C"s + title);
                break;
            case 6:
                directory.add(numbered('A', i, "LZH"), "\x22\x5A-lh5-\x10\0\0\0"s);
                break;
            case 7:
                directory.add(numbered('X', i, "MID"), "RIFF\x20\0\0\0RMID"s);  // no kind
                break;
            case 8:
                directory.add(numbered('E', i, "SNG"), "");  // no kind
                break;
            case 9:
                directory.add(numbered('Z', i, "MM2"), "\0\xFF\x01\x04Zero"s);  // leading zero
                break;
            case 10:
                directory.add(numbered('R', song, "DOC"), "notes");
                break;
            case 11:
                directory.add(numbered('R', song + 1, "WRD"), "words");
                break;
            case 12:
                directory.add(numbered('M', song + 2, "MAG"), "picture");
                break;
            case 13:
                directory.add(numbered('M', song + 3, "TXT"), "text");
                break;
            default:
                directory.add(numbered('N', i, "ME"), "passed over");
                break;
        }
    }
    directory.add(index_name, old_index);
}

std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

Launch indexing(const SongDirectory& directory, Input input, Output output) {
    Launch launch;
    launch.program = KZR_IDX_PROGRAM;
    launch.arguments = {"/L"};
    launch.directory = directory.path();
    launch.input = input;
    launch.keys = "y";
    launch.output = output;
    return launch;
}

// --- where a stopped run stands -----------------------------------------------

enum class Moment : std::uint8_t {
    BeforeTheAnswer,  // the "y" not yet read
    BeforeTheIndex,   // the question answered, the index not yet created: the scan
    Indexing,         // the new index open and still empty
    Writing,          // the new index on its way to the disk
    Replaced,         // the new index in place
    Unknown,          // the host does not tell what a program has open
};

const char* moment_name(Moment moment) {
    switch (moment) {
        case Moment::BeforeTheAnswer:
            return "before the answer";
        case Moment::BeforeTheIndex:
            return "before the index";
        case Moment::Indexing:
            return "indexing";
        case Moment::Writing:
            return "writing";
        case Moment::Replaced:
            return "replaced";
        case Moment::Unknown:
            break;
    }
    return "unknown";
}

Moment moment_of(const ProgramRun& run, const SongDirectory& directory,
                 const std::string& complete_index) {
    if (run.unread_input() > 0) {
        return Moment::BeforeTheAnswer;
    }
    const auto open_files = run.open_files();
    if (!open_files.has_value()) {
        return Moment::Unknown;
    }
    const std::string stem = directory.path_of(temporary_stem);
    const auto temporary =
        std::find_if(open_files->begin(), open_files->end(),
                     [&stem](const std::string& path) { return path.rfind(stem, 0) == 0; });
    if (temporary != open_files->end()) {
        struct stat status {};
        ::stat(temporary->c_str(), &status);
        return status.st_size == 0 ? Moment::Indexing : Moment::Writing;
    }
    return directory.read(index_name) == complete_index ? Moment::Replaced : Moment::BeforeTheIndex;
}

// The index that a run stopped at `moment` and never resumed leaves behind.
const std::string& index_left_at(Moment moment, const std::string& complete_index) {
    return moment == Moment::Replaced ? complete_index : old_index;
}

// An uninterrupted run: its index, and how long it took from its start.
struct CompleteRun {
    std::string index;
    microseconds length{0};
};

CompleteRun run_to_completion(const SongDirectory& directory) {
    CompleteRun complete;
    for (int run_number = 0; run_number < 3; ++run_number) {
        directory.add(index_name, old_index);
        const auto start = std::chrono::steady_clock::now();
        ProgramRun run(indexing(directory, Input::Pipe, Output::Discard));
        const Ending ending = run.wait();
        complete.length = std::max(complete.length, std::chrono::duration_cast<microseconds>(
                                                        std::chrono::steady_clock::now() - start));
        EXPECT_TRUE(ending.exited && ending.status == 0) << run.error_output;
        complete.index = directory.read(index_name);
    }
    return complete;
}

TEST(KzrIdxKilled, LeavesTheOldIndexOrTheCompleteNewOne) {
    SongDirectory directory;
    fill_large_directory(directory);
    const std::vector<std::string> names = sorted(directory.names());
    const CompleteRun complete = run_to_completion(directory);
    // The index of an uninterrupted run: header, 800 records, trailer.
    ASSERT_EQ(0u, complete.index.find(index_header(directory.path())));
    ASSERT_NE(std::string::npos, complete.index.find("\r\n0800:"));
    ASSERT_EQ(std::string::npos, complete.index.find("\r\n0801:"));
    ASSERT_EQ(trailer, complete.index.substr(complete.index.size() - trailer.size()));

    // Each run is stopped at a moment drawn from the whole length of a run,
    // so that where it stands can be seen, and then killed: SIGKILL gives it
    // no chance to run on in between. The next run starts on what the kill
    // left, its temporary file included.
    std::mt19937 random(1996);
    std::uniform_int_distribution<long long> delay(0, complete.length.count());
    std::map<Moment, int> kills;
    const auto all_moments_seen = [&kills] {
        return kills.count(Moment::Unknown) != 0 ||
               (kills.count(Moment::BeforeTheIndex) != 0 && kills.count(Moment::Indexing) != 0 &&
                kills.count(Moment::Writing) != 0);
    };
    // The write comes at the end of a run and is the shortest of the
    // moments. Past the first 200 kills, the moments are drawn between the
    // latest at which a run was still indexing and the earliest at which one
    // had already replaced the index, where the write stands even while the
    // machine's load, and so a run's length, changes.
    long long still_indexing = complete.length.count() * 3 / 4;
    long long already_replaced = complete.length.count();
    int kill = 0;
    for (int attempt = 0; attempt < 1000 && (kill < 200 || !all_moments_seen()); ++attempt) {
        const bool closing_in = kill >= 200 || attempt >= 400;
        if (closing_in && still_indexing >= already_replaced) {
            // The load changed under the search: the window opens again.
            still_indexing = already_replaced * 3 / 4;
            already_replaced = already_replaced * 5 / 4 + 1;
        }
        const long long at = closing_in ? std::uniform_int_distribution<long long>(
                                              still_indexing, already_replaced)(random)
                                        : delay(random);
        directory.add(index_name, old_index);
        ProgramRun run(indexing(directory, Input::Pipe, Output::Discard));
        run.run_for(microseconds(at));
        Moment moment = Moment::Replaced;
        if (run.stop()) {
            moment = moment_of(run, directory, complete.index);
            ++kills[moment];
            if (closing_in && (moment == Moment::BeforeTheIndex || moment == Moment::Indexing)) {
                still_indexing = at;
            }
            ++kill;
            run.send_signal(SIGKILL);
            const Ending ending = run.wait();
            EXPECT_TRUE(!ending.exited && ending.status == SIGKILL) << "run " << attempt;
        } else {
            if (closing_in) {
                already_replaced = at;
            }
            const Ending ending = run.wait();
            EXPECT_TRUE(ending.exited && ending.status == 0) << "run " << attempt;
        }
        SCOPED_TRACE("run " + std::to_string(attempt) + ", " + moment_name(moment));
        const std::string index = directory.read(index_name);
        if (moment == Moment::Unknown) {
            EXPECT_TRUE(index == old_index || index == complete.index);
        } else {
            EXPECT_EQ(index_left_at(moment, complete.index), index);
        }
        // Nothing else changed; a temporary file may be left for the next run.
        std::vector<std::string> after = directory.names();
        after.erase(std::remove_if(after.begin(), after.end(), is_temporary), after.end());
        EXPECT_EQ(names, sorted(after));
    }

    // The next run takes over or removes what the kills left.
    directory.add(index_name, old_index);
    ProgramRun run(indexing(directory, Input::Pipe, Output::Discard));
    const Ending ending = run.wait();
    EXPECT_TRUE(ending.exited && ending.status == 0);
    EXPECT_EQ(complete.index, directory.read(index_name));
    EXPECT_FALSE(has_temporary(directory));

    // The kills have to have come during the scan, the indexing and the write.
    std::string counts;
    for (const auto& [moment, count] : kills) {
        counts += std::to_string(count) + " " + moment_name(moment) + "; ";
    }
    EXPECT_TRUE(all_moments_seen()) << counts;
}

// --- signals on a terminal ----------------------------------------------------

const int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The mode a terminal has before any program changes it: lines, with echo.
bool line_mode_with_echo(const termios& mode) {
    return (mode.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO);
}

TEST(SignalEndings, DuringAKeyWait) {
    // As the terminal shows them: rendered into UTF-8.
    const std::string press_a_key_text = "何かキーを押してください．";
    const std::string last_report_line = "FF 06 ｲﾍﾞﾝﾄ：";
    struct Case {
        const char* name;
        const char* program;
        std::vector<std::string> arguments;
        bool index_there;   // an index of an earlier run is in the directory
        std::string shown;  // on the screen when the wait begins
    };
    const Case cases[] = {
        {          "the LZH notice", KZR_IDX_PROGRAM,           {},  true, press_a_key_text},
        {"the missing-index notice", KZR_IDX_PROGRAM,       {"/L"}, false, press_a_key_text},
        {            "the question", KZR_IDX_PROGRAM,       {"/L"},  true,        "(y/[n])"},
        {              "the report",  PERUSA_PROGRAM, {"SONG.MID"}, false, last_report_line},
    };
    for (const Case& c : cases) {
        for (const int signal_number : ending_signals) {
            SCOPED_TRACE(std::string(c.name) + ", signal " + std::to_string(signal_number));
            SongDirectory directory;
            directory.add("SONG.MID", midi_song("Piano"));
            if (c.index_there) {
                directory.add(index_name, old_index);
            }
            ProgramRun run(on_terminal(c.program, c.arguments, directory.path()));
            ASSERT_TRUE(reach_key_wait(run, c.shown)) << run.terminal;
            const termios key_mode = run.terminal_mode();
            EXPECT_EQ(0u, key_mode.c_lflag & (ICANON | ECHO));
            if (signal_number == SIGINT || signal_number == SIGQUIT) {
                // As the user gives it: the terminal's interrupt or quit key.
                const cc_t key = key_mode.c_cc[signal_number == SIGINT ? VINTR : VQUIT];
                run.type(std::string(1, static_cast<char>(key)));
            } else {
                run.send_signal(signal_number);
            }
            const Ending ending = run.wait();
            EXPECT_TRUE(ending.exited);
            EXPECT_EQ(128 + signal_number, ending.status);
            EXPECT_TRUE(line_mode_with_echo(run.terminal_mode()));
            EXPECT_FALSE(cursor_hidden(run.terminal));
            EXPECT_EQ(c.index_there ? old_index : "(none)", directory.read(index_name));
            EXPECT_FALSE(has_temporary(directory));
        }
    }
}

TEST(SignalEndings, DuringTheWork) {
    SongDirectory directory;
    fill_large_directory(directory);
    const auto answer_yes = [](ProgramRun& run) {
        const bool asked = reach_key_wait(run, "(y/[n])");
        run.type("y");
        return asked;
    };

    // An uninterrupted run on the terminal: its index, and how long the
    // work after the answer takes.
    std::string complete_index;
    microseconds work_length{0};
    {
        ProgramRun run(on_terminal(KZR_IDX_PROGRAM, {"/L"}, directory.path()));
        ASSERT_TRUE(answer_yes(run));
        const auto start = std::chrono::steady_clock::now();
        const Ending ending = run.wait();
        work_length =
            std::chrono::duration_cast<microseconds>(std::chrono::steady_clock::now() - start);
        ASSERT_TRUE(ending.exited && ending.status == 0);
        complete_index = directory.read(index_name);
    }

    // Each run is stopped somewhere in its work, then given the signal and let
    // go on: the ending runs from exactly where it was stopped. The first run
    // of each signal is stopped while the new index is open, for certain.
    std::mt19937 random(2107);
    std::uniform_int_distribution<long long> delay(0, work_length.count());
    for (const int signal_number : ending_signals) {
        int interrupted = 0;
        for (int attempt = 0; attempt < 8; ++attempt) {
            SCOPED_TRACE("signal " + std::to_string(signal_number) + ", run " +
                         std::to_string(attempt));
            directory.add(index_name, old_index);
            ProgramRun run(on_terminal(KZR_IDX_PROGRAM, {"/L"}, directory.path()));
            ASSERT_TRUE(answer_yes(run));
            if (attempt == 0) {
                run.run_until([&directory] { return has_temporary(directory); }, hang_limit);
            } else {
                run.run_for(microseconds(delay(random)));
            }
            if (!run.stop()) {
                const Ending ending = run.wait();
                EXPECT_TRUE(ending.exited && ending.status == 0);
                EXPECT_EQ(complete_index, directory.read(index_name));
                continue;
            }
            const Moment moment = moment_of(run, directory, complete_index);
            SCOPED_TRACE(moment_name(moment));
            run.send_signal(signal_number);
            run.resume();
            const Ending ending = run.wait();
            if (moment == Moment::Replaced) {
                // The index is in place and the cursor shown: the program may
                // already have given the signal back to the system.
                EXPECT_TRUE((ending.exited && ending.status == 128 + signal_number) ||
                            (!ending.exited && ending.status == signal_number));
            } else {
                EXPECT_TRUE(ending.exited);
                EXPECT_EQ(128 + signal_number, ending.status);
                ++interrupted;
            }
            EXPECT_EQ(index_left_at(moment, complete_index), directory.read(index_name));
            EXPECT_FALSE(has_temporary(directory));
            EXPECT_TRUE(line_mode_with_echo(run.terminal_mode()));
            EXPECT_FALSE(cursor_hidden(run.terminal));
        }
        EXPECT_GT(interrupted, 0) << "signal " << signal_number;
    }
}

TEST(SignalEndings, OutputReaderGone) {
    // KZR_IDX | a pager that the user quits at the question: the rest of the
    // screen has nowhere to go, but the run still ends as every run ends.
    SongDirectory directory;
    fill_large_directory(directory);
    Launch launch = on_terminal(KZR_IDX_PROGRAM, {"/L"}, directory.path());
    launch.output = Output::Pipe;
    ProgramRun run(launch);
    ASSERT_TRUE(run.run_until(
        [&run] { return run.output.size() >= prompt.size() && ends_with(run.output, prompt); },
        hang_limit));
    run.close_output();
    run.type("y\n");
    run.wait();
    EXPECT_FALSE(cursor_hidden(run.terminal)) << "the cursor stays hidden";
    EXPECT_FALSE(has_temporary(directory));
    const std::string index = directory.read(index_name);
    EXPECT_TRUE(index == old_index || ends_with(index, trailer));
}

// --- a disk that refuses the index --------------------------------------------

// Files of at most 100 bytes, the signal of the limit ignored: every write
// past it fails as on a full disk.
void limit_file_size() {
    const rlimit limit{100, 100};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, SIG_IGN);
}

TEST(KzrIdxIndexRefused, WriteFails) {
    SongDirectory directory;
    directory.add("SONG.RCP", recomposer_song("Sakura"));
    directory.add(index_name, old_index);
    Launch launch = indexing(directory, Input::Pipe, Output::Pipe);
    launch.in_child = limit_file_size;
    ProgramRun run(launch);
    const Ending ending = run.wait();
    EXPECT_TRUE(ending.exited);
    EXPECT_EQ(255, ending.status);
    EXPECT_EQ(banner + prompt + work_start(directory.path()) + progress_frame + indexing_start +
                  full_progress_update() + indexing_end +
                  index_failure_notice(std::strerror(EFBIG)),
              run.output);
    EXPECT_EQ("", run.error_output);
    EXPECT_EQ(old_index, directory.read(index_name));
    EXPECT_FALSE(has_temporary(directory));
}

TEST(KzrIdxIndexRefused, RenameFails) {
    // A directory in the index's place: it is no index, and nothing can be
    // renamed over it.
    SongDirectory directory;
    directory.add("SONG.RCP", recomposer_song("Sakura"));
    directory.add_directory(index_name);
    directory.add(index_name + "/KEEP.TXT", "kept");
    Launch launch = indexing(directory, Input::Pipe, Output::Pipe);
    launch.keys = " ";  // for the missing-index notice; the question then asks nothing
    ProgramRun run(launch);
    const Ending ending = run.wait();
    EXPECT_TRUE(ending.exited);
    EXPECT_EQ(255, ending.status);
    EXPECT_EQ(banner + missing_notice + prompt + work_start(directory.path()) + progress_frame +
                  indexing_start + full_progress_update() + indexing_end +
                  index_failure_notice(std::strerror(EISDIR)),
              run.output);
    EXPECT_EQ("kept", directory.read(index_name + "/KEEP.TXT"));
    EXPECT_FALSE(has_temporary(directory));
}

}  // namespace
}  // namespace robustness
