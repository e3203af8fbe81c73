// Both programs on what no DOS disk or command line holds: entries named
// like songs that are no regular files, empty and huge song files, host
// names without a DOS form, current directories at the length limit,
// arguments at the length limit or with a drive or parent part, and a
// standard input that is closed, a file or a terminal. Each gets its own
// result, never a hang, a crash or a lost file.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/robustness/program_run.h"
#include "tests/support/screens.h"
#include "tests/support/song_directory.h"

namespace robustness {
namespace {

using namespace std::string_literals;
using namespace screens;
using test_support::midi_song;
using test_support::recomposer_song;
using test_support::SongDirectory;

const std::string index_name = "KZR_INDX.IDX";
constexpr std::int64_t five_gibibytes = std::int64_t{5} << 30;
// Far more than the head of a song, far less than a whole huge one.
constexpr std::uint64_t head_reads_at_most = 1 << 20;

enum class EntryKind : std::uint8_t { File, Fifo, Directory, BrokenLink, Huge };

struct Entry {
    EntryKind kind;
    std::string host_name;
    std::string bytes;  // of a file, or the head of a huge one
};

void make(const SongDirectory& directory, const Entry& entry) {
    switch (entry.kind) {
        case EntryKind::File:
            directory.add(entry.host_name, entry.bytes);
            break;
        case EntryKind::Fifo:
            directory.add_fifo(entry.host_name);
            break;
        case EntryKind::Directory:
            directory.add_directory(entry.host_name);
            break;
        case EntryKind::BrokenLink:
            directory.add_symlink(entry.host_name, "nowhere");
            break;
        case EntryKind::Huge:
            directory.add_sparse(entry.host_name, entry.bytes, five_gibibytes);
            break;
    }
}

void make(const SongDirectory& directory, const std::vector<Entry>& entries) {
    for (const Entry& entry : entries) {
        make(directory, entry);
    }
}

// Every entry still there as it was made: nothing lost, nothing written to.
void expect_kept(const SongDirectory& directory, const Entry& entry) {
    struct stat status {};
    ASSERT_EQ(0, ::lstat(directory.path_of(entry.host_name).c_str(), &status)) << entry.host_name;
    switch (entry.kind) {
        case EntryKind::File:
            EXPECT_EQ(entry.bytes, directory.read(entry.host_name));
            break;
        case EntryKind::Fifo:
            EXPECT_TRUE(S_ISFIFO(status.st_mode));
            break;
        case EntryKind::Directory:
            EXPECT_TRUE(S_ISDIR(status.st_mode));
            break;
        case EntryKind::BrokenLink:
            EXPECT_TRUE(S_ISLNK(status.st_mode));
            break;
        case EntryKind::Huge:
            EXPECT_EQ(five_gibibytes, status.st_size);
            break;
    }
}

// Every entry kept, and no more read of them than a song's head, where the
// run could count what it read.
void expect_kept(const SongDirectory& directory, const std::vector<Entry>& entries,
                 const ProgramRun& run) {
    for (const Entry& entry : entries) {
        expect_kept(directory, entry);
    }
    if (run.bytes_read().has_value()) {
        EXPECT_LT(*run.bytes_read(), head_reads_at_most);
    }
}

Launch program_in(const char* program, const std::string& directory,
                  std::vector<std::string> arguments, Input input, std::string keys) {
    Launch launch;
    launch.program = program;
    launch.arguments = std::move(arguments);
    launch.directory = directory;
    launch.input = input;
    launch.keys = std::move(keys);
    return launch;
}

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A line as a terminal in its usual mode echoes it: ESC as ^[, the line's end
// as CR LF.
std::string echoed(std::string_view line) {
    std::string echo;
    for (const char c : line) {
        if (c == '\033') {
            echo += "^[";
        } else if (c == '\n') {
            echo += "\r\n";
        } else {
            echo.push_back(c);
        }
    }
    return echo;
}

// The one record of an index: number 0001, a file dated 17 May 1996 with no
// companions.
std::string first_record(const std::string& name_text, const std::string& title) {
    return "0001:" + name_text + ":" + title + std::string(40 - title.size(), ' ') +
           ":96/05/17:---:N0A\r\n";
}

// The screen of a KZR_IDX /L run that replaces an old index, answered "y":
// one progress update when the index gets a record, none without.
std::string indexing_screen(const std::string& directory, bool updated) {
    return banner + prompt + work_start(directory) + progress_frame + indexing_start +
           (updated ? full_progress_update() : "") + indexing_end + completion;
}

// The whole standard output of a PERUSA run: the cursor hidden, the banner,
// what follows it, the cursor shown.
std::string viewer_screen(const std::string& after_banner) {
    return joined({cursor_off, viewer_banner, after_banner, cursor_on});
}

// --- KZR_IDX ------------------------------------------------------------------

TEST(KzrIdxBadInput, EntriesOfTheDirectory) {
    // clang-format off
    const std::string good_record = first_record("GOOD    .RCP", "Good");
    const Entry good = {EntryKind::File, "GOOD.RCP", recomposer_song("Good")};
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        std::string records;  // the data section of the new index
    };
    const Case cases[] = {
        // Only regular files are entries: the others are passed over, and
        // neither counted nor opened ("open error" would show).
        {"a FIFO named like a song", {good, {EntryKind::Fifo, "SONG.RCP", ""}}, good_record},
        {"a directory named like a song", {good, {EntryKind::Directory, "OLD.MID", ""}}, good_record},
        {"a broken symbolic link named like a song", {good, {EntryKind::BrokenLink, "BROKEN.STD", ""}}, good_record},
        // Fewer than four bytes match no kind, not even a MIDI file's leading zero.
        {"an empty RCP file", {{EntryKind::File, "EMPTY.RCP", ""}}, placeholders},
        {"an empty MID file", {{EntryKind::File, "EMPTY.MID", ""}}, placeholders},
        {"a song of 5 GiB", {{EntryKind::Huge, "BIG.RCP", recomposer_song("Big")}},
         first_record("BIG     .RCP", "Big")},
        // A host name is seen under its Shift-JIS form when it is UTF-8, else
        // as its bytes, and only when that form is a valid 8.3 name.
        {"a name that is not UTF-8 but Shift-JIS", {{EntryKind::File, "\x82\xA0.MID", midi_song("Name")}},
         first_record("\x82\xA0      .MID", "Name")},  // あ
        {"a name whose Shift-JIS form ends in a backslash byte", {{EntryKind::File, "\xE3\x82\xBD.MID", midi_song("Name")}},  // ソ
         first_record("\x83\x5C      .MID", "Name")},
        {"a name without a Shift-JIS form", {good, {EntryKind::File, "\xF0\x9F\x8E\xB5.MID", midi_song("Note")}}, good_record},  // a musical note
        {"a name neither UTF-8 nor 8.3", {good, {EntryKind::File, "SONG\x82.MID", midi_song("Half")}}, good_record},
        {"a base name of nine bytes", {good, {EntryKind::File, "LONGNAME1.MID", midi_song("Long")}}, good_record},
        {"an extension of four bytes", {good, {EntryKind::File, "long.midi", midi_song("Long")}}, good_record},
        {"a blank in the name", {good, {EntryKind::File, "a b.mid", midi_song("Blank")}}, good_record},
        {"a byte DOS refuses", {good, {EntryKind::File, "a+b.mid", midi_song("Plus")}}, good_record},
        {"two dots", {good, {EntryKind::File, "a.b.mid", midi_song("Dots")}}, good_record},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SongDirectory directory;
        make(directory, c.entries);
        directory.add(index_name, old_index);
        ProgramRun run(program_in(KZR_IDX_PROGRAM, directory.path(), {"/L"}, Input::Pipe, "y"));
        const Ending ending = run.wait();
        EXPECT_TRUE(ending.exited);
        EXPECT_EQ(0, ending.status);
        const bool updated = c.records != placeholders;
        EXPECT_EQ(indexing_screen(directory.path(), updated), run.output);
        EXPECT_EQ("", run.error_output);
        EXPECT_EQ(index_header(directory.path()) + c.records + trailer, directory.read(index_name));
        expect_kept(directory, c.entries, run);
    }
}

TEST(KzrIdxBadInput, StandardInput) {
    struct Case {
        const char* name;
        Input input;
        std::vector<std::string> keys;  // one for each key wait
        std::vector<std::string> arguments;
        bool index_there;
        int status;
        std::string screen;  // up to the work or the refusal
    };
    // clang-format off
    const Case cases[] = {
        // No key at all: the question is answered no; the notices go on.
        {"closed", Input::Closed, {}, {"/L"}, true, 1, banner + prompt + refusal},
        {"closed, no index", Input::Closed, {}, {"/L"}, false, 0, banner + missing_notice + prompt},
        {"a file with the answer", Input::File, {"y"}, {"/L"}, true, 0, banner + prompt},
        {"an empty file", Input::File, {}, {"/L"}, true, 1, banner + prompt + refusal},
        {"a file, the notice first", Input::File, {" ", "y"}, {}, true, 0, banner + lzh_notice + prompt},
        // Standard input a terminal, standard output not (kzr_idx /L > log.txt):
        // the terminal keeps its own mode, so keys come as a line, echoed, and
        // count one by one. An arrow key is one key: the notice takes all of
        // it, the question the "y"; the line's end is left for the shell.
        {"a terminal", Input::Terminal, {"y\n"}, {"/L"}, true, 0, banner + prompt},
        {"a terminal, an arrow key at the notice", Input::Terminal, {"\033[Ay\n"}, {}, true, 0, banner + lzh_notice + prompt},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SongDirectory directory;
        directory.add("GOOD.RCP", recomposer_song("Good"));
        if (c.index_there) {
            directory.add(index_name, old_index);
        }
        const bool typed = c.input == Input::Terminal;
        std::string all_keys;
        for (const std::string& key : c.keys) {
            all_keys += key;
        }
        ProgramRun run(program_in(KZR_IDX_PROGRAM, directory.path(), c.arguments, c.input,
                                  typed ? "" : all_keys));
        // Each line at its own wait: once the text before the wait is out.
        const termios found = typed ? run.terminal_mode() : termios{};
        std::size_t shown = 0;
        for (const std::string& key : typed ? c.keys : std::vector<std::string>{}) {
            ASSERT_TRUE(run.run_until(
                [&run, shown] {
                    return run.output.size() > shown &&
                           (ends_with(run.output, press_a_key) || ends_with(run.output, prompt));
                },
                hang_limit));
            EXPECT_TRUE(same_mode(found, run.terminal_mode()));
            shown = run.output.size();
            run.type(key);
        }
        const Ending ending = run.wait();
        EXPECT_TRUE(ending.exited);
        EXPECT_EQ(c.status, ending.status);
        const std::string expected_screen =
            c.status == 1
                ? c.screen
                : joined({c.screen, work_start(directory.path()), progress_frame, indexing_start,
                          full_progress_update(), indexing_end, completion});
        EXPECT_EQ(expected_screen, run.output);
        EXPECT_EQ(c.status == 1 ? old_index
                                : index_header(directory.path()) +
                                      first_record("GOOD    .RCP", "Good") + trailer,
                  directory.read(index_name));
        if (typed) {
            // The terminal echoed the line as it always does, and its mode
            // is the one it had.
            EXPECT_EQ(terminal_cursor_off + echoed(c.keys.back()) + terminal_cursor_on,
                      run.terminal);
            EXPECT_EQ(1u, run.unread_terminal_input());
            EXPECT_TRUE(same_mode(found, run.terminal_mode()));
        }
    }
}

TEST(KzrIdxBadInput, ClosedOutputStreams) {
    // Writes to a closed stream go nowhere; the index is the one of any run.
    struct Case {
        const char* name;
        Output output;
        std::size_t path_length;  // 0: the song directory itself
    };
    const Case cases[] = {
        {                         "standard output closed",      Output::Closed,   0},
        {"standard error closed, the directory unreadable", Output::ErrorClosed, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SongDirectory directory;
        const std::string path =
            c.path_length == 0 ? directory.path() : directory.add_path_of_length(c.path_length);
        const std::string relative =
            path == directory.path() ? "" : path.substr(directory.path().size() + 1) + "/";
        directory.add(relative + "GOOD.RCP", recomposer_song("Good"));
        directory.add(relative + index_name, old_index);
        Launch launch = program_in(KZR_IDX_PROGRAM, path, {"/L"}, Input::Pipe, "y");
        launch.output = c.output;
        ProgramRun run(launch);
        const Ending ending = run.wait();
        EXPECT_TRUE(ending.exited);
        EXPECT_EQ(0, ending.status);
        const std::string shown = path.size() < 256 ? path : "";
        EXPECT_EQ(index_header(shown) + first_record("GOOD    .RCP", "Good") + trailer,
                  directory.read(relative + index_name));
    }
}

// --- PERUSA -------------------------------------------------------------------

TEST(PerusaBadInput, SongFiles) {
    const std::string song = midi_song("Piano");
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        std::string subdirectory;  // where the program runs, below the song directory
        std::string argument;
        int status;
        const char* shown_name;    // the report's file name; nullptr: no report
        const char* size_text;     // the report's size; nullptr: the song's own
        std::string other_output;  // after the banner when there is no report
    };
    // clang-format off
    const std::vector<Entry> in_subdirectory = {{EntryKind::Directory, "SUBDIR", ""}, {EntryKind::File, "SUBDIR/SONG.MID", song}};
    const Case cases[] = {
        // Only regular files open, and the attempt never blocks.
        {"a FIFO", {{EntryKind::Fifo, "SONG.MID", ""}}, "", "SONG.MID", 255, nullptr, nullptr, open_failure},
        {"a directory", {{EntryKind::Directory, "SONG.MID", ""}}, "", "SONG.MID", 255, nullptr, nullptr, open_failure},
        {"a broken symbolic link", {{EntryKind::BrokenLink, "SONG.MID", ""}}, "", "SONG.MID", 255, nullptr, nullptr, open_failure},
        // Opens, but shorter than any signature: no kind, no message.
        {"an empty song", {{EntryKind::File, "SONG.MID", ""}}, "", "SONG.MID", 255, nullptr, nullptr, ""},
        // The size the directory gives is at most 0x7FFFFFFF.
        {"a song of 5 GiB", {{EntryKind::Huge, "SONG.MID", song}}, "", "SONG.MID", 0, "SONG.MID", "2147483647", ""},
        // 15 bytes fit the file name; a 16th is refused, not cut off.
        {"15 bytes", in_subdirectory, "", "SUBDIR\\SONG.MID", 0, "SUBDIR\\SONG.MID", nullptr, ""},
        {"16 bytes", in_subdirectory, "", "SUBDIR\\SONG.MIDI", 255, nullptr, nullptr, open_failure},  // cut, it would name the song
        // Blanks of a quoted argument are no part of the name, nor of its 15 bytes.
        {"blanks inside", {{EntryKind::File, "SONG.MID", song}}, "", "SO NG.MID", 0, "SONG.MID", nullptr, ""},
        {"15 bytes and blanks", in_subdirectory, "", "  SUBDIR\\SONG.MID ", 0, "SUBDIR\\SONG.MID", nullptr, ""},
        // A drive names no host directory.
        {"a drive part", {{EntryKind::File, "SONG.MID", song}}, "", "A:SONG.MID", 255, nullptr, nullptr, open_failure},
        // ".." stands for itself; the path is still the current directory. The
        // note files looked for are .HED, .DOC and .TXT, names no DOS
        // directory holds: the hidden host file .DOC is never read.
        {"a parent part", {{EntryKind::File, "SONG.MID", song}, {EntryKind::Directory, "SUB", ""},
                           {EntryKind::File, "SUB/.DOC", "\x8B\xC8\x96\xBC\x81\x46Hidden\r\n"}},  // 曲名：Hidden
         "SUB", "..\\SONG.MID", 0, "..\\SONG.MID", nullptr, ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SongDirectory directory;
        make(directory, c.entries);
        const std::string run_in =
            c.subdirectory.empty() ? directory.path() : directory.path_of(c.subdirectory);
        ProgramRun run(program_in(PERUSA_PROGRAM, run_in, {c.argument}, Input::Pipe, "x"));
        const Ending ending = run.wait();
        EXPECT_TRUE(ending.exited);
        EXPECT_EQ(c.status, ending.status);
        const std::string size_text =
            c.size_text != nullptr ? c.size_text : std::to_string(song.size());
        const std::string after_banner =
            c.shown_name != nullptr ? midi_report("Piano", c.shown_name, run_in, size_text, "Piano")
                                    : c.other_output;
        EXPECT_EQ(viewer_screen(after_banner), run.output);
        EXPECT_EQ("", run.error_output);
        expect_kept(directory, c.entries, run);
    }
}

// Two host names of one DOS name: both programs see the first regular one
// the directory lists, whichever spelling PERUSA is given. The other differs
// in title, size and date, so a report made of both files would show.
TEST(BothPrograms, TwinNamesAreOneFile) {
    SongDirectory directory;
    directory.add("song.mid", midi_song("lower"), 1996, 5, 17);
    directory.add("SONG.MID", midi_song("UPPER CASE"), 1999, 12, 31);
    const std::vector<std::string> order = directory.names();
    const bool lower_first = std::find(order.begin(), order.end(), "song.mid") <
                             std::find(order.begin(), order.end(), "SONG.MID");
    const std::string title = lower_first ? "lower" : "UPPER CASE";
    const std::string size = std::to_string(midi_song(title).size());

    directory.add(index_name, old_index);
    ProgramRun index_run(program_in(KZR_IDX_PROGRAM, directory.path(), {"/L"}, Input::Pipe, "y"));
    EXPECT_EQ(0, index_run.wait().status);
    const std::string record = "0001:SONG    .MID:" + title + std::string(40 - title.size(), ' ') +
                               (lower_first ? ":96/05/17" : ":99/12/31") + ":---:N0A\r\n";
    EXPECT_EQ(index_header(directory.path()) + record + trailer, directory.read(index_name));

    for (const char* spelling : {"SONG.MID", "song.mid", "Song.Mid"}) {
        SCOPED_TRACE(spelling);
        ProgramRun run(program_in(PERUSA_PROGRAM, directory.path(), {spelling}, Input::Pipe, "x"));
        EXPECT_EQ(0, run.wait().status);
        EXPECT_EQ(viewer_screen(midi_report(title, "SONG.MID", directory.path(), size, title,
                                            lower_first ? "1996/05/17" : "1999/12/31")),
                  run.output);
    }
}

TEST(PerusaBadInput, StandardInput) {
    struct Case {
        const char* name;
        Input input;
        const char* keys;
    };
    // The end of input at the final wait counts as the key. Keys on a
    // terminal while the report goes into a pipe (a pager) or a file: nobody
    // sees a screen to hold, so the run ends without a key, and the terminal
    // is left to whoever shows the report.
    const Case cases[] = {
        {       "closed",   Input::Closed,  ""},
        {       "a file",     Input::File, "x"},
        {"an empty file",     Input::File,  ""},
        {   "a terminal", Input::Terminal,  ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SongDirectory directory;
        const std::string song = midi_song("Piano");
        directory.add("SONG.MID", song);
        const bool typed = c.input == Input::Terminal;
        ProgramRun run(program_in(PERUSA_PROGRAM, directory.path(), {"SONG.MID"}, c.input, c.keys));
        const termios found = typed ? run.terminal_mode() : termios{};
        const Ending ending = run.wait();
        EXPECT_TRUE(ending.exited);
        EXPECT_EQ(0, ending.status);
        EXPECT_EQ(viewer_screen(midi_report("Piano", "SONG.MID", directory.path(),
                                            std::to_string(song.size()), "Piano")),
                  run.output);
        if (typed) {
            EXPECT_EQ("", run.terminal);
            EXPECT_TRUE(same_mode(found, run.terminal_mode()));
        }
    }
}

// The offset of the first ESC on a terminal that does not begin a sequence
// the renderer passes on, or npos.
std::size_t first_refused_escape(const std::string& terminal) {
    for (std::size_t at = terminal.find('\033'); at != std::string::npos;
         at = terminal.find('\033', at + 1)) {
        const std::string_view rest = std::string_view(terminal).substr(at + 1);
        if (rest.substr(0, 5) == "[?25l" || rest.substr(0, 5) == "[?25h" ||
            rest.substr(0, 2) == "[s" || rest.substr(0, 2) == "[u") {
            continue;
        }
        const std::size_t final_at = rest.find_first_not_of("0123456789;", 1);
        if (rest.substr(0, 1) != "[" || final_at == std::string_view::npos) {
            return at;
        }
        const std::string_view parameters = rest.substr(1, final_at - 1);
        const char final_byte = rest[final_at];
        const bool erase = final_byte == 'J' || final_byte == 'K';
        if (std::string_view("mHfABCD").find(final_byte) == std::string_view::npos &&
            !(erase && (parameters.empty() || parameters == "0" || parameters == "1" ||
                        parameters == "2"))) {
            return at;
        }
    }
    return std::string::npos;
}

TEST(PerusaBadInput, EscapeSequencesOfTheSongShowAsText) {
    // A window title, an unterminated DCS, mouse reports, a question to the
    // terminal and the scrollback erased, wherever a song, its note file or
    // its directory can put them on the screen (MIDI texts end at the first
    // control byte).
    const std::string hostile = "\033]0;PWNED\a\033P\033[?1000h\033[6n\033[3J";
    struct Case {
        const char* name;
        std::string song_name;
        std::string song;
        std::string note;  // SONG.DOC, when not empty
        std::string subdirectory;
    };
    const Case cases[] = {
        {         "title", "SONG.RCP",                recomposer_song(hostile),"",            ""                                                                               },
        {          "memo", "SONG.RCP", recomposer_song("Memo") + hostile + "|", "",            ""},
        {    "note title", "SONG.RCP",                 recomposer_song("Song"),
         "\x8B\xC8\x96\xBC\x81\x46" + hostile + "\r\n",            ""                            }, // 曲名：
        {"directory name", "SONG.MID",                      midi_song("Piano"), "", "d" + hostile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SongDirectory directory;
        std::string where = directory.path();
        std::string prefix;
        if (!c.subdirectory.empty()) {
            directory.add_directory(c.subdirectory);
            where = directory.path_of(c.subdirectory);
            prefix = c.subdirectory + "/";
        }
        directory.add(prefix + c.song_name, c.song);
        if (!c.note.empty()) {
            directory.add(prefix + "SONG.DOC", c.note);
        }
        Launch launch = program_in(PERUSA_PROGRAM, where, {c.song_name}, Input::Terminal, "");
        launch.output = Output::Terminal;
        ProgramRun run(launch);
        ASSERT_TRUE(run.run_until([&run] { return run.waiting_for_key(); }, hang_limit));
        run.type("x");
        const Ending ending = run.wait();
        EXPECT_TRUE(ending.exited);
        EXPECT_EQ(0, ending.status);
        EXPECT_EQ(std::string::npos, first_refused_escape(run.terminal)) << run.terminal;
        EXPECT_NE(std::string::npos, run.terminal.find("?]0;PWNED")) << run.terminal;
        EXPECT_NE(std::string::npos, run.terminal.find("?P?[?1000h?[6n?[3J")) << run.terminal;
        EXPECT_TRUE(ends_with(run.terminal, "\r\n"));
    }
}

// --- both ---------------------------------------------------------------------

// Standard output on a device that refuses every write.
void output_to_full_device() {
    const int full_fd = ::open("/dev/full", O_WRONLY);
    if (full_fd >= 0) {
        ::dup2(full_fd, 1);
        ::close(full_fd);
    }
}

TEST(BadInput, OutputThatCannotBeWritten) {
    // PERUSA's report is lost: a failure. KZR_IDX's screen is lost, but its
    // product is the index, which it still writes.
    if (::access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "no /dev/full";
    }
    SongDirectory directory;
    directory.add("GOOD.RCP", recomposer_song("Good"));
    directory.add(index_name, old_index);
    struct Case {
        const char* program;
        std::vector<std::string> arguments;
        int status;
    };
    const Case cases[] = {
        { PERUSA_PROGRAM, {"GOOD.RCP"}, 255},
        { PERUSA_PROGRAM, {"NONE.RCP"}, 255},
        {KZR_IDX_PROGRAM,       {"/L"},   0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        Launch launch = program_in(c.program, directory.path(), c.arguments, Input::Pipe, "y");
        launch.output = Output::Discard;
        launch.in_child = output_to_full_device;
        ProgramRun run(launch);
        const Ending ending = run.wait();
        EXPECT_TRUE(ending.exited);
        EXPECT_EQ(c.status, ending.status);
    }
    EXPECT_EQ(index_header(directory.path()) + first_record("GOOD    .RCP", "Good") + trailer,
              directory.read(index_name));
}

TEST(BadInput, CurrentDirectoryAtTheLimit) {
    // The text of the directory has 256 bytes with its terminator: a path of
    // 255 bytes fits, one of 256 is the host's range error, and the run goes
    // on with the text as it was, empty.
    struct Case {
        std::size_t length;
        bool fits;
    };
    const Case cases[] = {
        {255,  true},
        {256, false}
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        SongDirectory directory;
        const std::string path = directory.add_path_of_length(c.length);
        const std::string shown = c.fits ? path : "";
        const std::string error_line = "_getcwd error: "s + std::strerror(ERANGE) + "\r\n";
        const std::string song = midi_song("Piano");
        const std::string below = path.substr(directory.path().size() + 1) + "/";
        directory.add(below + "SONG.MID", song);
        directory.add(below + index_name, old_index);

        ProgramRun index_run(program_in(KZR_IDX_PROGRAM, path, {"/L"}, Input::Pipe, "y"));
        const Ending index_ending = index_run.wait();
        EXPECT_TRUE(index_ending.exited);
        EXPECT_EQ(0, index_ending.status);
        EXPECT_EQ(indexing_screen(shown, true), index_run.output);
        // The run reads the directory, and the header reads it again.
        EXPECT_EQ(c.fits ? "" : error_line + error_line, index_run.error_output);
        EXPECT_EQ(index_header(shown) + first_record("SONG    .MID", "Piano") + trailer,
                  directory.read(below + index_name));

        ProgramRun view_run(program_in(PERUSA_PROGRAM, path, {"SONG.MID"}, Input::Pipe, "x"));
        const Ending view_ending = view_run.wait();
        EXPECT_TRUE(view_ending.exited);
        EXPECT_EQ(0, view_ending.status);
        EXPECT_EQ(viewer_screen(midi_report("Piano", "SONG.MID", shown, std::to_string(song.size()),
                                            "Piano")),
                  view_run.output);
        EXPECT_EQ(c.fits ? "" : error_line, view_run.error_output);
    }
}

TEST(BadInput, ControlBytesInTheCurrentDirectory) {
    // No DOS path holds them: in the index's header a 0x1A would end the text
    // for a text-mode reader and a line feed would split the line, so both
    // programs show each as "?", as a character without a Shift-JIS form.
    struct Case {
        const char* name;
        std::string host_part;
        std::string shown_part;
    };
    const Case cases[] = {
        {"end of text mark", "cw\032eof", "cw?eof"},
        {       "line feed",      "l\nf",    "l?f"},
        {      "DEL and BS",  "x\177\by",   "x??y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SongDirectory directory;
        const std::string song = midi_song("Piano");
        directory.add_directory(c.host_part);
        directory.add(c.host_part + "/SONG.MID", song);
        directory.add(c.host_part + "/" + index_name, old_index);
        const std::string run_in = directory.path_of(c.host_part);
        const std::string shown = directory.path_of(c.shown_part);

        ProgramRun index_run(program_in(KZR_IDX_PROGRAM, run_in, {"/L"}, Input::Pipe, "y"));
        EXPECT_EQ(0, index_run.wait().status);
        EXPECT_EQ(indexing_screen(shown, true), index_run.output);
        EXPECT_EQ(index_header(shown) + first_record("SONG    .MID", "Piano") + trailer,
                  directory.read(c.host_part + "/" + index_name));

        ProgramRun view_run(program_in(PERUSA_PROGRAM, run_in, {"SONG.MID"}, Input::Pipe, "x"));
        EXPECT_EQ(0, view_run.wait().status);
        EXPECT_EQ(viewer_screen(midi_report("Piano", "SONG.MID", shown, std::to_string(song.size()),
                                            "Piano")),
                  view_run.output);
    }
}

// Permissions do not bind root, which CI runs as.
void drop_root() {
    constexpr uid_t nobody = 65534;
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)) {
        ::_exit(120);
    }
}

// A copy of a program in `directory`, where that user reaches it also when
// the build lies in a home closed to others (a checkout in /root).
std::string reachable_copy(const SongDirectory& directory, const char* program) {
    const std::string copy = directory.path_of(std::filesystem::path(program).filename().string());
    std::filesystem::copy_file(program, copy);
    return copy;
}

TEST(BadInput, DirectoryThatCannotBeListed) {
    // Write and search permission, no read: the directory opens for neither
    // program, and that is a failure, never an empty directory.
    SongDirectory directory;
    directory.add_directory("LOCKED");
    directory.add("LOCKED/SONG.MID", midi_song("Piano"));
    directory.add("LOCKED/" + index_name, old_index);
    const std::string locked = directory.path_of("LOCKED");
    std::string kzr_idx = KZR_IDX_PROGRAM;
    std::string perusa = PERUSA_PROGRAM;
    if (::geteuid() == 0) {
        kzr_idx = reachable_copy(directory, KZR_IDX_PROGRAM);
        perusa = reachable_copy(directory, PERUSA_PROGRAM);
        ASSERT_EQ(0, ::chmod(directory.path().c_str(), 0755));
        for (const std::string& path : {locked, locked + "/SONG.MID", locked + "/" + index_name}) {
            ASSERT_EQ(0, ::chown(path.c_str(), 65534, 65534));
        }
    }
    ASSERT_EQ(0, ::chmod(locked.c_str(), 0333));

    Launch index_launch = program_in(kzr_idx.c_str(), locked, {"/L"}, Input::Pipe, "y");
    index_launch.in_child = drop_root;
    ProgramRun index_run(index_launch);
    const Ending index_ending = index_run.wait();
    EXPECT_TRUE(index_ending.exited);
    EXPECT_EQ(255, index_ending.status);
    // The index counts as there, so the user is asked first.
    EXPECT_EQ(banner + prompt + work_start(locked) + index_failure(EACCES), index_run.output);

    Launch view_launch = program_in(perusa.c_str(), locked, {"SONG.MID"}, Input::Pipe, "x");
    view_launch.in_child = drop_root;
    ProgramRun view_run(view_launch);
    const Ending view_ending = view_run.wait();
    EXPECT_TRUE(view_ending.exited);
    EXPECT_EQ(255, view_ending.status);
    EXPECT_EQ(viewer_screen(open_failure), view_run.output);

    ASSERT_EQ(0, ::chmod(locked.c_str(), 0755));
    EXPECT_EQ(old_index, directory.read("LOCKED/" + index_name));
}

TEST(BothPrograms, LoneHelpOrVersion) {
    // Plain ASCII on standard output and status 0, into a pipe and on a
    // terminal alike: no screen sequence, the terminal's mode untouched, and
    // no run (no index is made).
    const std::string package = " (kazura " KZR_PACKAGE_VERSION ")\n";
    struct Case {
        const char* program;
        const char* argument;
        std::string start;  // the whole --version line, or how --help begins
        const char* told;   // what --help must tell
    };
    const Case cases[] = {
        {KZR_IDX_PROGRAM, "--version", "KZR_IDX 0.02a" + package,                  ""},
        { PERUSA_PROGRAM, "--version",   "PERUSA 1.00" + package,                  ""},
        {KZR_IDX_PROGRAM,    "--help",   "Usage: KZR_IDX [/L]\n", "at most 800 songs"},
        { PERUSA_PROGRAM,    "--help",    "Usage: PERUSA FILE\n",      "any key ends"},
    };
    for (const Case& c : cases) {
        for (const bool terminal : {false, true}) {
            SCOPED_TRACE(std::string(c.program) + " " + c.argument +
                         (terminal ? ", terminal" : ""));
            SongDirectory directory;
            Launch launch = program_in(c.program, directory.path(), {c.argument},
                                       terminal ? Input::Terminal : Input::Pipe, "");
            launch.output = terminal ? Output::Terminal : Output::Pipe;
            ProgramRun run(launch);
            const termios found = terminal ? run.terminal_mode() : termios{};
            const Ending ending = run.wait();
            EXPECT_TRUE(ending.exited);
            EXPECT_EQ(0, ending.status);
            std::string text = run.output;
            if (terminal) {
                // The terminal turns each LF into CR LF.
                text.clear();
                for (std::size_t i = 0; i < run.terminal.size(); ++i) {
                    if (run.terminal.compare(i, 2, "\r\n") != 0) {
                        text.push_back(run.terminal[i]);
                    }
                }
                EXPECT_TRUE(same_mode(found, run.terminal_mode()));
            }
            if (std::string_view(c.argument) == "--version") {
                EXPECT_EQ(c.start, text);
            } else {
                EXPECT_EQ(0u, text.find(c.start)) << text;
                EXPECT_NE(std::string::npos, text.find(c.told)) << text;
                EXPECT_TRUE(ends_with(text, "\n"));
            }
            EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char byte) {
                return byte == '\n' || (byte >= ' ' && byte < 0x7F);
            })) << text;
            EXPECT_EQ("", run.error_output);
            EXPECT_EQ(std::vector<std::string>{}, directory.names());
        }
    }
}

TEST(BothPrograms, HelpWithAnotherArgumentIsAnArgumentOfTheRun) {
    // Only a lone --help is the usage: beside another argument KZR_IDX takes
    // it as an option other than /L (the LZH notice), and PERUSA refuses the
    // two arguments.
    SongDirectory directory;
    directory.add(index_name, old_index);
    ProgramRun index_run(
        program_in(KZR_IDX_PROGRAM, directory.path(), {"--help", "x"}, Input::Pipe, " n"));
    EXPECT_EQ(1, index_run.wait().status);
    EXPECT_EQ(banner + lzh_notice + prompt + refusal, index_run.output);
    ProgramRun viewer_run(
        program_in(PERUSA_PROGRAM, directory.path(), {"--help", "x"}, Input::Pipe, ""));
    EXPECT_EQ(255, viewer_run.wait().status);
    EXPECT_EQ(cursor_off + "Can't search file! or Over count option!\a" + cursor_on,
              viewer_run.output);
}

}  // namespace
}  // namespace robustness
