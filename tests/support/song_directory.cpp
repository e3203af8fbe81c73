#include "tests/support/song_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace test_support {

using namespace std::string_literals;

std::string recomposer_song(const std::string& title) {
    return "RCM-PC98V2.0(C)COME ON MUSIC\r\n\0\0"s + title + std::string(64 - title.size(), ' ');
}

std::string midi_song(const std::string& title) {
    // Header chunk, then one track: the name event and the end of the track.
    return "MThd\0\0\0\x06\0\x01\0\x01\0\x60MTrk\0\0\0"s + static_cast<char>(title.size() + 8) +
           "\0\xFF\x03"s + static_cast<char>(title.size()) + title + "\0\xFF\x2F\0"s;
}

SongDirectory::SongDirectory() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kzr_robustness.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    }
    path_ = std::filesystem::canonical(pattern).string();
}

SongDirectory::~SongDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void SongDirectory::date(const std::string& name, int year, int month, int day) const {
    std::tm time{};
    time.tm_year = year - 1900;
    time.tm_mon = month - 1;
    time.tm_mday = day;
    time.tm_hour = 12;
    const timespec stamp{::timegm(&time), 0};
    const timespec stamps[2] = {stamp, stamp};
    EXPECT_EQ(0, ::utimensat(AT_FDCWD, path_of(name).c_str(), stamps, AT_SYMLINK_NOFOLLOW))
        << name << ": " << std::strerror(errno);
}

void SongDirectory::add(const std::string& name, const std::string& bytes, int year, int month,
                        int day) const {
    std::ofstream(path_of(name), std::ios::binary | std::ios::trunc) << bytes;
    date(name, year, month, day);
}

void SongDirectory::add_fifo(const std::string& name) const {
    EXPECT_EQ(0, ::mkfifo(path_of(name).c_str(), 0644)) << name << ": " << std::strerror(errno);
}

void SongDirectory::add_directory(const std::string& name) const {
    EXPECT_EQ(0, ::mkdir(path_of(name).c_str(), 0755)) << name << ": " << std::strerror(errno);
}

void SongDirectory::add_symlink(const std::string& name, const std::string& target) const {
    EXPECT_EQ(0, ::symlink(target.c_str(), path_of(name).c_str()))
        << name << ": " << std::strerror(errno);
}

void SongDirectory::add_sparse(const std::string& name, const std::string& head,
                               std::int64_t size) const {
    add(name, head);
    EXPECT_EQ(0, ::truncate(path_of(name).c_str(), static_cast<off_t>(size)))
        << name << ": " << std::strerror(errno);
    date(name);
}

std::string SongDirectory::add_path_of_length(std::size_t length) const {
    std::string path = path_;
    // Each part at most NAME_MAX bytes, and never shorter than one.
    while (path.size() < length) {
        const std::size_t left = length - path.size() - 1;
        std::size_t part = left < NAME_MAX ? left : NAME_MAX;
        if (left > NAME_MAX && left - part < 2) {
            part = left - 2;
        }
        path += "/" + std::string(part, 'd');
        EXPECT_EQ(0, ::mkdir(path.c_str(), 0755)) << path.size() << ": " << std::strerror(errno);
    }
    EXPECT_EQ(length, path.size());
    return path;
}

std::string SongDirectory::read(const std::string& name) const {
    std::ifstream file(path_of(name), std::ios::binary);
    if (!file) {
        return "(none)";
    }
    return std::string(std::istreambuf_iterator<char>(file), {});
}

bool SongDirectory::exists(const std::string& name) const {
    struct stat status {};
    return ::lstat(path_of(name).c_str(), &status) == 0;
}

std::vector<std::string> SongDirectory::names() const {
    std::vector<std::string> found;
    DIR* directory = ::opendir(path_.c_str());
    if (directory == nullptr) {
        return found;
    }
    while (const dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            found.push_back(name);
        }
    }
    ::closedir(directory);
    return found;
}

}  // namespace test_support
