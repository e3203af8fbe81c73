// KZR_IDX in a directory that others use too: another user who holds a lock
// on it, a second run while the first still writes, root among the files of
// other users. No reader of the directory can stop a run, no run removes a
// live run's temporary file or another user's, and the last rename wins.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/robustness/program_run.h"
#include "tests/support/screens.h"
#include "tests/support/song_directory.h"

namespace robustness {
namespace {

using namespace screens;
using test_support::midi_song;
using test_support::SongDirectory;

const std::string index_name = "KZR_INDX.IDX";
constexpr uid_t nobody = 65534;

Launch index_run_in(const SongDirectory& directory) {
    Launch launch;
    launch.program = KZR_IDX_PROGRAM;
    launch.arguments = {"/L"};
    launch.directory = directory.path();
    launch.keys = "y";
    return launch;
}

std::vector<std::string> temporaries(const SongDirectory& directory) {
    std::vector<std::string> found;
    for (const std::string& name : directory.names()) {
        if (name.rfind(".KZR_INDX.IDX.tmp", 0) == 0) {
            found.push_back(name);
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::string one_song_index(const SongDirectory& directory) {
    return index_header(directory.path()) + "0001:SONG    .MID:Piano" + std::string(35, ' ') +
           ":96/05/17:---:N0A\r\n" + trailer;
}

// A process of another user that holds an exclusive lock on the directory,
// as `flock -x SONGDIR sleep 600` would, until it is killed.
class OtherUsersLock {
public:
    explicit OtherUsersLock(const std::string& directory) {
        int ready[2] = {-1, -1};
        if (::pipe(ready) != 0) {
            ADD_FAILURE() << "pipe";
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            if (::geteuid() == 0 &&
                (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)) {
                ::_exit(1);
            }
            const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::write(ready[1], "L", 1) != 1) {
                ::_exit(1);
            }
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char byte = 0;
        locked_ = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~OtherUsersLock() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    OtherUsersLock(const OtherUsersLock&) = delete;
    OtherUsersLock& operator=(const OtherUsersLock&) = delete;

    [[nodiscard]] bool locked() const { return locked_; }

private:
    pid_t pid_ = -1;
    bool locked_ = false;
};

TEST(SharedDirectory, AnotherUsersLockOnTheDirectoryStopsNoRun) {
    SongDirectory directory;
    directory.add("SONG.MID", midi_song("Piano"));
    directory.add(index_name, old_index);
    // Readable by everyone, as a song directory often is.
    ASSERT_EQ(0, ::chmod(directory.path().c_str(), 0755));
    const OtherUsersLock lock(directory.path());
    ASSERT_TRUE(lock.locked());
    ProgramRun run(index_run_in(directory));
    const Ending ending = run.wait();
    EXPECT_TRUE(ending.exited);
    EXPECT_EQ(0, ending.status) << run.output;
    EXPECT_EQ(one_song_index(directory), directory.read(index_name));
    EXPECT_TRUE(temporaries(directory).empty());
}

TEST(SharedDirectory, ASecondRunLeavesTheFirstRunsTemporaryAndTheLastRenameWins) {
    SongDirectory directory;
    directory.add(index_name, old_index);
    // Enough songs that the first run's progress fills its small output
    // pipe, which is not read: it waits there, its temporary file open.
    std::vector<std::string> songs;
    for (int number = 1; number <= 400; ++number) {
        std::array<char, 16> name{};
        std::snprintf(name.data(), name.size(), "S%04d.MID", number);
        songs.emplace_back(name.data());
        directory.add(songs.back(), midi_song("Piano"));
    }
    Launch first_launch = index_run_in(directory);
    first_launch.output_pipe_size = 4096;
    ProgramRun first(first_launch);
    std::vector<std::string> held;
    const auto deadline = std::chrono::steady_clock::now() + hang_limit;
    while (held.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        held = temporaries(directory);
    }
    ASSERT_EQ(1u, held.size());

    ProgramRun second(index_run_in(directory));
    const Ending second_ending = second.wait();
    EXPECT_TRUE(second_ending.exited);
    EXPECT_EQ(0, second_ending.status) << second.output;
    const std::string second_index = directory.read(index_name);
    EXPECT_NE(old_index, second_index);
    EXPECT_EQ(held, temporaries(directory));

    const Ending first_ending = first.wait();
    EXPECT_TRUE(first_ending.exited);
    EXPECT_EQ(0, first_ending.status);
    EXPECT_TRUE(temporaries(directory).empty());
    // Both indexed the same songs; the first, renamed last, is the index.
    EXPECT_EQ(second_index, directory.read(index_name));
    for (const std::string& song : songs) {
        const std::string name_text = song.substr(0, 5) + "   " + song.substr(5);
        EXPECT_NE(std::string::npos, directory.read(index_name).find(":" + name_text + ":"))
            << song;
    }
}

TEST(SharedDirectory, RootAmongAnotherUsersFiles) {
    // In a directory everyone may write to (sticky, as /tmp): another
    // user's leftover temporary stays, and the index of another user that
    // root replaces keeps its owner, group and permissions.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "files of another user take root to make";
    }
    constexpr uid_t other_user = 65533;
    SongDirectory directory;
    ASSERT_EQ(0, ::chmod(directory.path().c_str(), 01777));
    directory.add("SONG.MID", midi_song("Piano"));
    directory.add(index_name, old_index);
    const std::string leftover = ".KZR_INDX.IDX.tmp.x7Gq2k";
    directory.add(leftover, "the other's");
    for (const std::string& name : {index_name, leftover}) {
        ASSERT_EQ(0, ::chown(directory.path_of(name).c_str(), other_user, other_user));
        ASSERT_EQ(0, ::chmod(directory.path_of(name).c_str(), 0644));
    }
    ProgramRun run(index_run_in(directory));
    const Ending ending = run.wait();
    EXPECT_TRUE(ending.exited);
    EXPECT_EQ(0, ending.status) << run.output;
    EXPECT_EQ(one_song_index(directory), directory.read(index_name));
    struct stat status {};
    ASSERT_EQ(0, ::stat(directory.path_of(index_name).c_str(), &status));
    EXPECT_EQ(other_user, status.st_uid);
    EXPECT_EQ(other_user, status.st_gid);
    EXPECT_EQ(0644u, status.st_mode & 07777u);
    EXPECT_EQ("the other's", directory.read(leftover));
    EXPECT_EQ(std::vector<std::string>{leftover}, temporaries(directory));
}

}  // namespace
}  // namespace robustness
