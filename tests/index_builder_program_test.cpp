// KZR_IDX run whole, as a user runs it: in a real temporary directory of
// song files, with its keys on a pipe and its standard output captured. The
// program runs in a session of its own, without a controlling terminal, so
// its cursor sequences are dropped and never reach the terminal of whoever
// runs the tests.
//
//   index_builder_program_test [gtest flags] [PROGRAM EMULATOR...]
//
// Given a program and an emulator (wine and its settings), the program is a
// Windows build run under it: the directory shows as wine names it, drive Z:
// with "\", and the entries come sorted by name rather than in the order the
// directory holds them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/screens.h"
#include "tests/support/song_directory.h"

namespace {

using namespace std::string_literals;
using namespace screens;
using test_support::SongDirectory;

// --- running the program ------------------------------------------------------

// The program under test, and what starts it: nothing for a program of this
// host.
const char* program = KZR_IDX_PROGRAM;
std::vector<std::string> emulator;

// The directory as the program under test spells it.
std::string shown(const std::string& directory) {
    if (emulator.empty()) {
        return directory;
    }
    std::string path = "Z:" + directory;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// The names in the order the program under test meets them: the directory's
// own order, or under the emulator sorted by name with the letters compared
// upper-cased, as NTFS and wine return them.
std::vector<std::string> host_order(const SongDirectory& directory) {
    std::vector<std::string> names = directory.names();
    if (!emulator.empty()) {
        const auto upper = [](char c) { return std::toupper(static_cast<unsigned char>(c)); };
        std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
            return std::lexicographical_compare(
                a.begin(), a.end(), b.begin(), b.end(),
                [&](char x, char y) { return upper(x) < upper(y); });
        });
    }
    return names;
}

struct Result {
    int status = -1;
    std::string output;
    std::string error_output;
};

std::string read_all(int fd) {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    return bytes;
}

// Runs KZR_IDX in `directory` with `keys` on standard input. Dates are local
// time in the index, so the program gets TZ=UTC.
Result run_program(const std::string& directory, const std::vector<std::string>& arguments,
                   const std::string& keys) {
    int input[2];
    int output[2];
    int error[2];
    if (::pipe(input) != 0 || ::pipe(output) != 0 || ::pipe(error) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return {};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        ::dup2(input[0], 0);
        ::dup2(output[1], 1);
        ::dup2(error[1], 2);
        for (const int fd : {input[0], input[1], output[0], output[1], error[0], error[1]}) {
            ::close(fd);
        }
        if (::chdir(directory.c_str()) != 0) {
            ::_exit(126);
        }
        ::setenv("TZ", "UTC", 1);
        std::vector<char*> argv;
        for (const std::string& word : emulator) {
            argv.push_back(const_cast<char*>(word.c_str()));
        }
        argv.push_back(const_cast<char*>(program));
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    ::close(error[1]);
    // A few bytes: the pipe takes them all before the program reads any.
    if (!keys.empty() && ::write(input[1], keys.data(), keys.size()) < 0) {
        ADD_FAILURE() << "write: " << std::strerror(errno);
    }
    ::close(input[1]);
    Result result;
    result.output = read_all(output[0]);
    result.error_output = read_all(error[0]);
    ::close(output[0]);
    ::close(error[0]);
    int wait_status = 0;
    ::waitpid(child, &wait_status, 0);
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    return result;
}

// --- the songs ----------------------------------------------------------------

std::string blanks(std::size_t count) { return std::string(count, ' '); }

// A Standard MIDI File: header chunk and one track holding `events`.
std::string smf(const std::string& events) {
    return "MThd\0\0\0\x06\0\x01\0\x01\0\x60"s + "MTrk\0\0\0"s +
           static_cast<char>(events.size() + 4) + events + "\0\xFF\x2F\0"s;
}

// A Recomposer header: identification, CR LF, two zero bytes, the 64-byte title.
std::string rcp(const std::string& title) {
    return "RCM-PC98V2.0(C)COME ON MUSIC\r\n\0\0"s + title + "memo of the song";
}

struct Song {
    const char* host_name;
    std::string bytes;
    int year, month, day;
    std::string record;  // after the record number; empty: no record
};

// clang-format off
const Song songs[] = {
    {"SAKURA.RCP", rcp("\x82\xB3\x82\xAD\x82\xE7\x81@Sakura" + blanks(50)), 1996, 5, 17,  // さくら　Sakura
     ":SAKURA  .RCP:\x82\xB3\x82\xAD\x82\xE7\x81@Sakura" + blanks(26) + ":96/05/17:MD-:N0A\r\n"},
    {"SAKURA.DOC", "notes", 1996, 5, 17, ""},
    {"SAKURA.TXT", "not counted beside the DOC", 1996, 5, 17, ""},
    {"SAKURA.MAG", "picture", 1996, 5, 17, ""},
    {"KOJO.R36", rcp("Kojo no Tsuki" + std::string(51, '\0')), 2000, 1, 2,  // zero bytes: blanks
     ":KOJO    .R36:Kojo no Tsuki" + blanks(27) + ":00/01/02:W--:N0A\r\n"},
    {"KOJO.WRD", "words", 2000, 1, 2, ""},
    {"moon.mid", smf("\0\xFF\x03\x0D" "Clair de Lune"s), 1996, 5, 17,  // a lower-case host name
     ":MOON    .MID:Clair de Lune" + blanks(27) + ":96/05/17:---:N0A\r\n"},
    {"OGAWA.STD", smf("\0\xFF\x01\x07`Ogawa`"s), 1996, 5, 17,  // back quotes become blanks
     ":OGAWA   .STD: Ogawa" + blanks(34) + ":96/05/17:T--:N0A\r\n"},
    {"OGAWA.TXT", "text", 1996, 5, 17, ""},
    {"KIRA.SNG", "BALLADE HEADER\r\nKira Kira Boshi\r\nnotes", 1999, 12, 31,  // the line after the first
     ":KIRA    .SNG:Kira Kira Boshi" + blanks(25) + ":99/12/31:---:N0A\r\n"},
    {"GREEN.MM2", "Micro Musician Ver.2\x01\0G\x0CGreensleeves"s + std::string(60, '\0'), 1996, 5, 17,
     ":GREEN   .MM2:Greensleeves" + blanks(28) + ":96/05/17:---:N0A\r\n"},
    {"ODE.LZH", "\x22\x00-lh0-\x10\0\0\0"s, 1996, 5, 17,
     ":ODE     .LZH:(*.*)>\x82k\x82y\x82g\x88\xB3\x8Fk\x83t\x83@\x83" "C\x83\x8B" + blanks(16) +  // (*.*)>ＬＺＨ圧縮ファイル
     ":96/05/17:L--:N0A\r\n"},
    {"BROKEN.MID", "RIFF\x20\0\0\0RMIDdata"s, 1996, 5, 17, ""},  // matches no kind
    {"README.TXT", "a companion without a song", 1996, 5, 17, ""},
    {"NOTES.ME", "passed over", 1996, 5, 17, ""},
    {"longname.midi", "MThd: not an 8.3 name", 1996, 5, 17, ""},
    {".hidden.rcp", "RCM-: hidden", 1996, 5, 17, ""},
};
// clang-format on

const Song* song_of(const std::string& host_name) {
    for (const Song& song : songs) {
        if (host_name == song.host_name) {
            return &song;
        }
    }
    return nullptr;
}

bool is_song_name(const std::string& host_name) {
    for (const char* extension : {".RCP", ".R36", ".MID", ".STD", ".SNG", ".MM2", ".LZH"}) {
        std::string upper = host_name;
        for (char& c : upper) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        if (upper.size() > 4 && upper.compare(upper.size() - 4, 4, extension) == 0 &&
            host_name[0] != '.' && upper.size() <= 12) {
            return true;
        }
    }
    return false;
}

// --- the runs -----------------------------------------------------------------

TEST(KzrIdx, IndexesEveryKindOfSong) {
    SongDirectory directory;
    for (const Song& song : songs) {
        directory.add(song.host_name, song.bytes, song.year, song.month, song.day);
    }
    std::filesystem::create_directory(directory.path() + "/OLD.RCP");  // a directory is no song
    const std::vector<std::string> order = host_order(directory);

    // No index yet: the notice takes one key and the question none.
    const Result result = run_program(directory.path(), {"/L"}, "x");
    EXPECT_EQ(0, result.status);
    EXPECT_EQ("", result.error_output);

    // Records and progress follow the order the host returns the files in.
    const int song_total = 8;
    std::string records;
    std::string updates;
    int record_number = 1;
    int unrecognised_count = 0;
    for (const std::string& name : order) {
        const Song* song = song_of(name);
        if (song == nullptr || !is_song_name(name)) {
            continue;
        }
        if (song->record.empty()) {
            ++unrecognised_count;
            continue;
        }
        char number[8];
        std::snprintf(number, sizeof number, "%04d", record_number++);
        records += number + song->record;
        updates += progress_update(record_number + unrecognised_count, song_total);
    }
    ASSERT_EQ(8, record_number);
    ASSERT_EQ(1, unrecognised_count);

    EXPECT_EQ(banner + missing_notice + prompt + work_start(shown(directory.path())) +
                  progress_frame + indexing_start + updates + indexing_end + completion,
              result.output);
    EXPECT_EQ(index_header(shown(directory.path())) + records + trailer,
              directory.read("KZR_INDX.IDX"));

    // Nothing but the index is left behind.
    std::vector<std::string> after = directory.names();
    EXPECT_EQ(order.size() + 1, after.size());
}

TEST(KzrIdx, RefusalLeavesTheIndexAsItWas) {
    SongDirectory directory;
    directory.add("SAKURA.RCP", rcp("Sakura"));
    directory.add("KZR_INDX.IDX", old_index);
    // One key for the LZH notice, then "n" for the question.
    const Result result = run_program(directory.path(), {}, " n");
    EXPECT_EQ(1, result.status);
    EXPECT_EQ(banner + lzh_notice + prompt + refusal, result.output);
    EXPECT_EQ(old_index, directory.read("KZR_INDX.IDX"));
}

TEST(KzrIdx, EndOfInputAnswersNo) {
    SongDirectory directory;
    directory.add("kzr_indx.idx", old_index);  // found whatever its case
    const Result result = run_program(directory.path(), {"-l"}, "");
    EXPECT_EQ(1, result.status);
    EXPECT_EQ(banner + prompt + refusal, result.output);
    EXPECT_EQ(old_index, directory.read("kzr_indx.idx"));
}

TEST(KzrIdx, OptionList) {
    SongDirectory directory;
    const Result result = run_program(directory.path(), {"/?"}, "");
    EXPECT_EQ(1, result.status);
    EXPECT_EQ(banner + option_list, result.output);
    EXPECT_TRUE(directory.names().empty());
}

TEST(KzrIdx, TooManyFilesLeaveTheIndexAsItWas) {
    SongDirectory directory;
    directory.add("KZR_INDX.IDX", old_index);
    for (int i = 0; i < 2500; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%04d.%s", i, i % 2 == 0 ? "MID" : "DOC");
        std::ofstream(directory.path() + "/" + name);
    }
    const Result result = run_program(directory.path(), {"/L"}, "y");
    EXPECT_EQ(255, result.status);
    EXPECT_EQ(banner + prompt + work_start(shown(directory.path())) + overflow_message,
              result.output);
    EXPECT_EQ(old_index, directory.read("KZR_INDX.IDX"));
    EXPECT_EQ(2501u, directory.names().size());
}

TEST(KzrIdx, EmptyDirectoryGetsThePlaceholders) {
    SongDirectory directory;
    directory.add("KZR_INDX.IDX", old_index);
    const Result result = run_program(directory.path(), {"/L"}, "Y");
    EXPECT_EQ(0, result.status);
    EXPECT_EQ(banner + prompt + work_start(shown(directory.path())) + progress_frame +
                  indexing_start + indexing_end + completion,
              result.output);
    EXPECT_EQ(index_header(shown(directory.path())) + placeholders + trailer,
              directory.read("KZR_INDX.IDX"));
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (argc > 1) {
        program = argv[1];
        emulator.assign(argv + 2, argv + argc);
    }
    return RUN_ALL_TESTS();
}
