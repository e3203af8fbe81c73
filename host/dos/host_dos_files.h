// The DOS file services on a host file system, over the host calls of
// file_system.h: the same DOS view, path rules, text mode and replacement
// protocol on every host; only the backend linked in differs.
#ifndef KZR_HOST_HOST_DOS_FILES_H
#define KZR_HOST_HOST_DOS_FILES_H

#include <memory>
#include <string>
#include <vector>

#include "host/dos_files.h"
#include "host/file_system.h"

namespace host {

class DirectoryListing;

class HostDosFiles final : public DosFiles {
public:
    // The current directory's services.
    HostDosFiles();
    // Services rooted at the host directory `root`: its DOS view is the
    // search's "*.*", names resolve from it, and the current directory is
    // its full path, as a program started inside it would read it. Several
    // of them, each in its own thread, work on several directories at once;
    // the current directory of the process is never changed.
    explicit HostDosFiles(std::string root);
    // Services rooted at an open host directory, which stays the caller's
    // and open while these live: every name resolves from it, wherever it
    // is by now, and no path to it is looked up again. The current directory
    // is `full_path`, the path it was opened by. Its first listing is
    // `listing` when given (which then outlives these), as read at its open.
    HostDosFiles(fs::File directory, std::string full_path,
                 const DirectoryListing* listing = nullptr);
    ~HostDosFiles() override;
    HostDosFiles(const HostDosFiles&) = delete;
    HostDosFiles& operator=(const HostDosFiles&) = delete;

    int find_first(const char* pattern, DirEntry& entry) override;
    int find_next(DirEntry& entry) override;
    bool exists(const char* dos_name) override;
    int open(const char* dos_name, OpenMode mode) override;
    int create(const char* dos_name) override;
    // A create that replaces a file whose status the caller has just taken
    // from it open (status_of), so that it is not looked up again.
    int create(const char* dos_name, const fs::Status* replaced);
    std::int32_t read(int handle, unsigned char* data, std::size_t size) override;
    std::int32_t write(int handle, const char* data, std::size_t size) override;
    int file_entry(int handle, DirEntry& entry) override;
    int close(int handle) override;
    int close_all() override;
    int current_directory(std::array<char, current_dir_size>& text) override;
    int last_error() const override;

    // Kind, size, date, permissions and owner of a file open for reading.
    [[nodiscard]] int status_of(int handle, fs::Status& status);
    // The directories may have changed (a key wait let the user at them):
    // each is listed again when next needed, unless its times prove it
    // unchanged (DosPaths::doubt_listings). A search in progress ends.
    void doubt_listings();
    // From the next listing on, a search shows the names alone, without the
    // lookup of each file's size and date (whoever opens a file learns them
    // there), and a file closed and opened again at once (a song's kind,
    // then its texts) is read again from the same open file: each song then
    // costs one open and no lookup.
    void open_each_file_once();
    // From the next listing on, the root's search keeps the host names it
    // passes over (see DosDirectory::keep_passed_over); passed_over() gives
    // those of the latest search.
    void keep_passed_over();
    [[nodiscard]] std::vector<std::string> passed_over();
    // Removes what killed runs left of a created file of this DOS name in the
    // root (their temporary files), as a create does first, without
    // replacing the file: 0, or the errno value.
    [[nodiscard]] int remove_stale_temporaries(const char* dos_name);
    // The host name of the regular file a DOS name in the root opens, or an
    // empty text when there is none.
    [[nodiscard]] std::string host_name_of(const char* dos_name);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace host

#endif  // KZR_HOST_HOST_DOS_FILES_H
