// Both programs on a terminal as an interactive shell has it: stopped with
// Ctrl-Z and brought back with fg or bg, started in the background, and given
// keys typed ahead. Whatever happens, the terminal ends in the mode it had,
// with the cursor shown, and a key wait takes exactly one key.
#include <gtest/gtest.h>
#include <locale.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <string>
#include <thread>
#include <vector>

#include "host/posix/pseudo_terminal.h"
#include "tests/robustness/program_run.h"
#include "tests/support/screens.h"
#include "tests/support/song_directory.h"

namespace robustness {
namespace {

using namespace screens;
using test_support::midi_song;
using test_support::recomposer_song;
using test_support::SongDirectory;

const std::string index_name = "KZR_INDX.IDX";

// The mode a new terminal has before any program changes it.
termios fresh_terminal_mode() {
    int master = -1;
    int slave = -1;
    termios mode{};
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0 ||
        ::tcgetattr(slave, &mode) != 0) {
        ADD_FAILURE() << "openpty";
    }
    ::close(master);
    ::close(slave);
    return mode;
}

Launch under_shell(const char* program, std::vector<std::string> arguments,
                   const SongDirectory& directory, bool background = false) {
    Launch launch = on_terminal(program, std::move(arguments), directory.path());
    launch.job_control = true;
    launch.background = background;
    return launch;
}

// The texts on the screen when the waits begin, as the terminal shows them.
const std::string press_a_key_text = "何かキーを押してください．";
const std::string last_report_line = "FF 06 ｲﾍﾞﾝﾄ：";

struct KeyWait {
    const char* name;
    const char* program;
    std::vector<std::string> arguments;
    bool index_there;
    std::string shown;  // on the screen when the wait begins
    std::string rest;   // typed after fg: this wait's key and those of any later one
    int status;
};

const KeyWait key_waits[] = {
    {          "the LZH notice", KZR_IDX_PROGRAM,           {},  true, press_a_key_text, " n", 1},
    {"the missing-index notice", KZR_IDX_PROGRAM,       {"/L"}, false, press_a_key_text,  " ", 0},
    {            "the question", KZR_IDX_PROGRAM,       {"/L"},  true,        "(y/[n])",  "y", 0},
    {              "the report",  PERUSA_PROGRAM, {"SONG.MID"}, false, last_report_line,  "x", 0},
};

void add_songs(const SongDirectory& directory, bool index_there) {
    directory.add("SONG.MID", midi_song("Piano"));
    if (index_there) {
        directory.add(index_name, old_index);
    }
}

TEST(JobControl, StopAndForegroundAtEachKeyWait) {
    const termios found = fresh_terminal_mode();
    for (const KeyWait& c : key_waits) {
        SCOPED_TRACE(c.name);
        SongDirectory directory;
        add_songs(directory, c.index_there);
        ProgramRun run(under_shell(c.program, c.arguments, directory));
        ASSERT_TRUE(reach_key_wait(run, c.shown)) << run.terminal;
        EXPECT_TRUE(cursor_hidden(run.terminal));

        // Ctrl-Z: the shell gets the terminal as it was, with the cursor.
        run.type(std::string(1, static_cast<char>(run.terminal_mode().c_cc[VSUSP])));
        ASSERT_TRUE(run.wait_for_stop());
        EXPECT_TRUE(same_mode(found, run.terminal_mode()));
        EXPECT_FALSE(cursor_hidden(run.terminal)) << testing::PrintToString(run.terminal);

        // fg: the same wait goes on, for one key, with the cursor hidden again.
        const std::size_t before_fg = run.terminal.size();
        run.fg();
        ASSERT_TRUE(run.run_until(
            [&run, before_fg] {
                return run.waiting_for_key() && run.terminal.size() > before_fg &&
                       cursor_hidden(run.terminal);
            },
            hang_limit))
            << run.terminal;
        run.type(c.rest);
        const Ending ending = run.wait();
        EXPECT_TRUE(ending.exited);
        EXPECT_EQ(c.status, ending.status);
        EXPECT_TRUE(same_mode(found, run.terminal_mode()));
        EXPECT_FALSE(cursor_hidden(run.terminal));
        EXPECT_EQ(0u, run.unread_terminal_input());
    }
}

TEST(JobControl, InTheBackground) {
    // kzr_idx /L & at the question, or stopped there and sent on with bg: it
    // never touches the shell's terminal, stops when it wants a key, and
    // either comes to the foreground for it or is killed as a stopped job
    // is (SIGTERM, then SIGCONT).
    struct Case {
        const char* name;
        bool started_in_background;
        bool killed;
    };
    const Case cases[] = {
        {            "started with &, then fg",  true, false},
        {          "started with &, then kill",  true,  true},
        {"stopped, bg, stopped again, then fg", false, false},
    };
    const termios found = fresh_terminal_mode();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SongDirectory directory;
        add_songs(directory, true);
        ProgramRun run(under_shell(KZR_IDX_PROGRAM, {"/L"}, directory, c.started_in_background));
        if (!c.started_in_background) {
            ASSERT_TRUE(reach_key_wait(run, "(y/[n])"));
            run.type(std::string(1, static_cast<char>(run.terminal_mode().c_cc[VSUSP])));
            ASSERT_TRUE(run.wait_for_stop());
            run.bg();
        }
        // Wanting a key in the background stops it, the terminal as it was.
        ASSERT_TRUE(run.wait_for_stop()) << run.terminal;
        EXPECT_TRUE(same_mode(found, run.terminal_mode()));
        if (c.killed) {
            run.send_signal(SIGTERM);
            run.bg();
            const Ending ending = run.wait();
            EXPECT_TRUE(ending.exited);
            EXPECT_EQ(128 + SIGTERM, ending.status);
            EXPECT_EQ(old_index, directory.read(index_name));
        } else {
            run.fg();
            ASSERT_TRUE(run.run_until([&run] { return run.waiting_for_key(); }, hang_limit));
            run.type("y");
            const Ending ending = run.wait();
            EXPECT_TRUE(ending.exited);
            EXPECT_EQ(0, ending.status);
            EXPECT_NE(old_index, directory.read(index_name));
        }
        EXPECT_TRUE(same_mode(found, run.terminal_mode()));
        EXPECT_FALSE(cursor_hidden(run.terminal));
    }
}

TEST(KeyWaits, ASongCopiedInDuringAWaitIsIndexed) {
    // At every wait the user can change the directory: nothing the run
    // listed before a wait (the existence check) stands for it after.
    struct Wait {
        std::string shown;
        const char* key;
    };
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        bool index_there;
        std::vector<Wait> waits;
    };
    const Case cases[] = {
        {"the LZH notice and the question",     {},  true, {{press_a_key_text, " "}, {"(y/[n])", "y"}}},
        {       "the missing-index notice", {"/L"}, false,                   {{press_a_key_text, " "}}},
        {                   "the question", {"/L"},  true,                          {{"(y/[n])", "y"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SongDirectory directory;
        add_songs(directory, c.index_there);
        ProgramRun run(on_terminal(KZR_IDX_PROGRAM, c.arguments, directory.path()));
        std::vector<std::string> added;
        for (const Wait& wait : c.waits) {
            ASSERT_TRUE(reach_key_wait(run, wait.shown)) << run.terminal;
            added.push_back("ADDED" + std::to_string(added.size() + 1) + ".MID");
            directory.add(added.back(), midi_song("Added"));
            run.type(wait.key);
        }
        const Ending ending = run.wait();
        EXPECT_TRUE(ending.exited);
        EXPECT_EQ(0, ending.status);
        const std::string index = directory.read(index_name);
        EXPECT_NE(std::string::npos, index.find(":SONG    .MID:")) << index;
        for (const std::string& name : added) {
            EXPECT_NE(std::string::npos, index.find(":" + name.substr(0, 6) + "  .MID:")) << index;
        }
    }
}

TEST(KeysTypedAhead, CountOneByOne) {
    // Typed at the LZH notice before the question is asked: the notice takes
    // the first key, the question the "y". A key of several bytes is one key
    // when its bytes come together: a character of the terminal's character
    // set (UTF-8 for the C locale) or an arrow key; an Esc with nothing after
    // it is one key.
    struct Case {
        const char* name;
        const char* locale;
        std::vector<std::string> typed;  // each piece typed after a pause
    };
    // 0x8F starts a character of three bytes in EUC-JP, none in UTF-8; a lead
    // byte that the next byte does not continue is a key alone.
    const Case cases[] = {
        {                   "blank and y",            "C",            {" y"}},
        {               "arrow key and y",            "C",       {"\033[Ay"}},
        {             "a character and y",            "C",     {"\xC3\xA9y"}},
        {                   "Esc, then y",            "C",     {"\033", "y"}},
        {     "an EUC-JP character and y", "ja_JP.EUC-JP", {"\x8F\xB0\xA1y"}},
        {"a stray EUC-JP lead byte and y", "ja_JP.EUC-JP",         {"\xA4y"}},
        { "a stray UTF-8 lead byte and y",      "C.UTF-8",         {"\xE3y"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The test run makes the EUC-JP locale (LOCPATH).
        const locale_t known = newlocale(LC_CTYPE_MASK, c.locale, nullptr);
        ASSERT_NE(nullptr, known) << "no locale " << c.locale;
        freelocale(known);
        SongDirectory directory;
        add_songs(directory, true);
        Launch launch = under_shell(KZR_IDX_PROGRAM, {}, directory);
        launch.locale = c.locale;
        ProgramRun run(launch);
        // The banner, the notice, then the wait (the text is in the locale's set).
        ASSERT_TRUE(run.run_until([&run] { return run.waiting_for_key(); }, hang_limit));
        for (const std::string& piece : c.typed) {
            run.type(piece);
            // Once the program has taken the piece, well past the gap within
            // which the bytes of one key follow each other: a loaded machine
            // may let the program read late, and then both pieces at once.
            ASSERT_TRUE(
                run.run_until([&run] { return run.unread_terminal_input() == 0; }, hang_limit));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        const Ending ending = run.wait();
        EXPECT_TRUE(ending.exited);
        EXPECT_EQ(0, ending.status);
        EXPECT_NE(old_index, directory.read(index_name));
        EXPECT_EQ(0u, run.unread_terminal_input());
    }
}

}  // namespace
}  // namespace robustness
