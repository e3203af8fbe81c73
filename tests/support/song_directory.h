// A real temporary directory of song files for one test, removed with
// everything in it at the end. Every file is dated at noon UTC, on 17 May
// 1996 unless the test names another day, so that no result depends on the
// clock.
#ifndef KZR_TESTS_SUPPORT_SONG_DIRECTORY_H
#define KZR_TESTS_SUPPORT_SONG_DIRECTORY_H

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

// A Recomposer song whose 64-byte title is `title`, blank-filled.
[[nodiscard]] std::string recomposer_song(const std::string& title);
// A Standard MIDI File whose one track holds a track name event with `title`.
[[nodiscard]] std::string midi_song(const std::string& title);

class SongDirectory {
public:
    SongDirectory();
    ~SongDirectory();
    SongDirectory(const SongDirectory&) = delete;
    SongDirectory& operator=(const SongDirectory&) = delete;

    // The directory as the host resolves it, which is what the programs report.
    [[nodiscard]] const std::string& path() const { return path_; }
    [[nodiscard]] std::string path_of(const std::string& name) const { return path_ + "/" + name; }

    // Names are relative to the directory and may hold a subdirectory part.
    void add(const std::string& name, const std::string& bytes, int year = 1996, int month = 5,
             int day = 17) const;
    void add_fifo(const std::string& name) const;
    void add_directory(const std::string& name) const;
    void add_symlink(const std::string& name, const std::string& target) const;
    // `head`, then a hole up to `size` bytes: no disk space is taken.
    void add_sparse(const std::string& name, const std::string& head, std::int64_t size) const;
    // Nested directories inside this one whose whole path is `length` bytes.
    [[nodiscard]] std::string add_path_of_length(std::size_t length) const;

    // The bytes of a file, or "(none)" when there is no such file.
    [[nodiscard]] std::string read(const std::string& name) const;
    [[nodiscard]] bool exists(const std::string& name) const;
    // The names in the order the directory returns them.
    [[nodiscard]] std::vector<std::string> names() const;

private:
    void date(const std::string& name, int year = 1996, int month = 5, int day = 17) const;

    std::string path_;
};

}  // namespace test_support

#endif  // KZR_TESTS_SUPPORT_SONG_DIRECTORY_H
