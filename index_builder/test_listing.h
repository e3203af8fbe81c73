// For tests: a directory search that returns many generated entries before
// those of another file system, without building thousands of fake files.
// The generated names alternate between a song and a companion:
// S00000.MID, S00001.DOC, S00002.MID, ...
#ifndef KZR_INDEX_BUILDER_TEST_LISTING_H
#define KZR_INDEX_BUILDER_TEST_LISTING_H

#include <cstdio>

#include "host/dos_files.h"

namespace index_builder {

class GeneratedListing final : public host::DosFiles {
public:
    GeneratedListing(host::DosFiles& files, int generated) : files_(files), generated_(generated) {}

    int find_first(const char* pattern, host::DirEntry& entry) override {
        position_ = 0;
        pattern_ = pattern;
        return find_next(entry);
    }
    int find_next(host::DirEntry& entry) override {
        if (position_ < generated_) {
            entry = host::DirEntry{};
            std::snprintf(entry.name.data(), entry.name.size(), "S%05d.%s", position_,
                          position_ % 2 == 0 ? "MID" : "DOC");
            ++position_;
            return 0;
        }
        if (position_ == generated_) {
            ++position_;
            return files_.find_first(pattern_, entry);
        }
        return files_.find_next(entry);
    }
    bool exists(const char* dos_name) override { return files_.exists(dos_name); }
    int open(const char* dos_name, host::OpenMode mode) override {
        return files_.open(dos_name, mode);
    }
    int create(const char* dos_name) override { return files_.create(dos_name); }
    std::int32_t read(int handle, unsigned char* data, std::size_t size) override {
        return files_.read(handle, data, size);
    }
    std::int32_t write(int handle, const char* data, std::size_t size) override {
        return files_.write(handle, data, size);
    }
    int file_entry(int handle, host::DirEntry& entry) override {
        return files_.file_entry(handle, entry);
    }
    int close(int handle) override { return files_.close(handle); }
    int close_all() override { return files_.close_all(); }
    int current_directory(std::array<char, host::current_dir_size>& text) override {
        return files_.current_directory(text);
    }
    int last_error() const override { return files_.last_error(); }

private:
    host::DosFiles& files_;
    int generated_;
    int position_ = 0;
    const char* pattern_ = "*.*";
};

}  // namespace index_builder

#endif  // KZR_INDEX_BUILDER_TEST_LISTING_H
