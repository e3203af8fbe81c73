// An in-memory DOS file system for unit tests: files with given bytes and
// date words in a given search order, injected failures, and a log of what
// the code under test opened, created and replaced. Its names are host
// names, seen through the same DOS view and path rules as the real layer's,
// so that the two find the same file for every name.
#ifndef KZR_HOST_FAKE_DOS_FILES_H
#define KZR_HOST_FAKE_DOS_FILES_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/dos/dos_paths.h"
#include "host/dos_files.h"
#include "host/file_system.h"

namespace host {

// 17 May 1996.
inline constexpr std::uint16_t fake_date_word = (16 << 9) | (5 << 5) | 17;

struct FakeFile {
    // The host name: "SONG1.RCP", or with a directory part "SUB\SONG.RCP"
    // ("/" also divides the parts). The directories on the way exist by it.
    std::string dos_name;
    std::string bytes;
    std::uint16_t date_word = fake_date_word;
    std::int32_t size = -1;  // the size the directory reports; -1: the size of `bytes`
    bool hidden = false;     // opens, but the directory search passes it over
    fs::Kind kind = fs::Kind::Regular;
    bool unreadable = false;  // listed and shown, but its open fails (EACCES)
};

class FakeDosFiles final : public DosFiles {
public:
    FakeDosFiles();
    ~FakeDosFiles() override;

    // Adds a file (after the others in search order), or replaces the bytes of
    // the file of that name. Names are compared as DOS compares them.
    FakeFile& add_file(std::string_view dos_name, std::string_view bytes,
                       std::uint16_t date_word = fake_date_word);
    // Adds a host entry after the others, even when another has the same DOS
    // name (song.rcp beside SONG.RCP): a file, a directory or a FIFO.
    FakeFile& add_host_entry(std::string_view host_name, std::string_view bytes,
                             fs::Kind kind = fs::Kind::Regular);
    // The file of that name, or nullptr.
    [[nodiscard]] const FakeFile* find_file(std::string_view dos_name) const;
    // The first entry of exactly that host name, or nullptr.
    [[nodiscard]] FakeFile* host_entry(std::string_view host_name);
    // Listing this host directory ("." or "SUB") fails with this errno value.
    void fail_listing(std::string_view host_directory, int error) {
        listing_errors_[std::string(host_directory)] = error;
        changed();
    }

    void set_current_directory(std::string_view text) { current_dir_ = text; }
    // current_directory() fails with this errno value (0: it works).
    void fail_current_directory(int error) { current_dir_error_ = error; }
    // Every create() fails with this errno value (0: creates work).
    void fail_create(int error) { create_error_ = error; }
    // The write with this number (1 for the first write to any created file)
    // fails with this errno value.
    void fail_write(int write_number, int error) {
        failing_write_ = write_number;
        write_error_ = error;
    }
    // The close of a created file fails with this errno value, as a rename may.
    void fail_commit(int error) { commit_error_ = error; }

    // What the code under test did, in order.
    std::vector<std::string> opened;    // names passed to open(), whether they opened or not
    std::vector<std::string> created;   // names passed to create()
    std::vector<std::string> replaced;  // files put in place by closing a created file
    int searches = 0;                   // find_first() calls
    int writes = 0;                     // write() calls on created files

    int find_first(const char* pattern, DirEntry& entry) override;
    int find_next(DirEntry& entry) override;
    bool exists(const char* dos_name) override;
    int open(const char* dos_name, OpenMode mode) override;
    int create(const char* dos_name) override;
    std::int32_t read(int handle, unsigned char* data, std::size_t size) override;
    std::int32_t write(int handle, const char* data, std::size_t size) override;
    int file_entry(int handle, DirEntry& entry) override;
    int close(int handle) override;
    int close_all() override;
    int current_directory(std::array<char, current_dir_size>& text) override;
    int last_error() const override { return last_error_; }

    // Open handles, for tests that check that everything was closed.
    [[nodiscard]] std::size_t open_count() const { return handles_.size(); }

private:
    struct Handle;
    class Directories;
    static std::int32_t raw_read(void* source, unsigned char* data, std::size_t size);
    int fail(int error);
    [[nodiscard]] std::size_t index_of(std::string_view dos_name) const;
    // The file a DOS name stands for, by the host's rules: 0 with its index,
    // or the errno value.
    [[nodiscard]] int locate(const char* dos_name, std::size_t& index);
    void changed();

    std::vector<FakeFile> files_;
    std::unique_ptr<Directories> directories_;
    std::unique_ptr<DosPaths> paths_;
    std::map<std::string, int> listing_errors_;
    DosDirectory* search_listing_ = nullptr;
    std::unordered_map<std::string, std::size_t> index_by_key_;  // fake_dos_key of each file
    std::map<int, std::unique_ptr<Handle>> handles_;
    int next_handle_ = 5;  // DOS gives the first free handle after the five standard ones
    std::size_t search_position_ = 0;
    std::string current_dir_ = "/songs";
    int current_dir_error_ = 0;
    int create_error_ = 0;
    int failing_write_ = 0;
    int write_error_ = 0;
    int commit_error_ = 0;
    int last_error_ = 0;
};

// The DOS form of a name for comparisons: blanks that pad a base name
// dropped, ASCII letters in upper case (never the second byte of a
// double-byte character), "/" as "\".
[[nodiscard]] std::string fake_dos_key(std::string_view dos_name);

// Everything an open handle still delivers, read read_size bytes at a time:
// for the tests of either layer.
[[nodiscard]] std::string read_all(DosFiles& files, int handle, std::size_t read_size);

}  // namespace host

#endif  // KZR_HOST_FAKE_DOS_FILES_H
