// The DOS file services on a host file system, over the host calls of
// file_system.h: the same DOS view, path rules, text mode and replacement
// protocol on every host; only the backend linked in differs.
#ifndef KZR_HOST_HOST_DOS_FILES_H
#define KZR_HOST_HOST_DOS_FILES_H

#include <memory>

#include "host/dos_files.h"

namespace host {

class HostDosFiles final : public DosFiles {
public:
    HostDosFiles();
    ~HostDosFiles() override;
    HostDosFiles(const HostDosFiles&) = delete;
    HostDosFiles& operator=(const HostDosFiles&) = delete;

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
    int last_error() const override;

    // The directories may have changed (a key wait let the user at them):
    // each is listed again when next needed. A search in progress ends.
    void forget_listings();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace host

#endif  // KZR_HOST_HOST_DOS_FILES_H
