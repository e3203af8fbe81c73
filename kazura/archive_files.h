// The DOS view of one folder of an archive: its members, as a directory's
// files are seen (8.3 names in any case, the first of twins, in the
// archive's order), each with the archive's date and its unpacked size.
// Nothing can be created; only unpacked members open.
#ifndef KZR_KAZURA_ARCHIVE_FILES_H
#define KZR_KAZURA_ARCHIVE_FILES_H

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/dos_files.h"
#include "kazura/archive.h"

namespace kazura {

// The last part of a member's stored path as DOS text (code page 932), and
// whether it is a DOS name; `dos_name` gets it upper-cased when it is.
[[nodiscard]] bool member_dos_name(const ArchiveMember& member, std::string& dos_name);
// The stored path of a member's folder ("" for the archive's top).
[[nodiscard]] std::string_view member_folder(const ArchiveMember& member);
// The last part of a member's stored path.
[[nodiscard]] std::string_view member_last_part(const ArchiveMember& member);

class ArchiveFolderFiles final : public host::DosFiles {
public:
    // The members of `contents` whose folder is `folder` (stored bytes, ""
    // for the top). `current_directory` is what the viewer reads as the
    // folder's path (Shift-JIS). `contents` outlives the view.
    ArchiveFolderFiles(const ArchiveContents& contents, std::string_view folder,
                       std::string current_directory);
    ~ArchiveFolderFiles() override;
    ArchiveFolderFiles(const ArchiveFolderFiles&) = delete;
    ArchiveFolderFiles& operator=(const ArchiveFolderFiles&) = delete;

    int find_first(const char* pattern, host::DirEntry& entry) override;
    int find_next(host::DirEntry& entry) override;
    bool exists(const char* dos_name) override;
    int open(const char* dos_name, host::OpenMode mode) override;
    int create(const char* dos_name) override;
    std::int32_t read(int handle, unsigned char* data, std::size_t size) override;
    std::int32_t write(int handle, const char* data, std::size_t size) override;
    int file_entry(int handle, host::DirEntry& entry) override;
    int close(int handle) override;
    int close_all() override;
    int current_directory(std::array<char, host::current_dir_size>& text) override;
    int last_error() const override { return last_error_; }

    // The member a DOS name stands for, or nullptr.
    [[nodiscard]] const ArchiveMember* member(std::string_view dos_name) const;
    // The members of the folder that the search shows, in its order.
    [[nodiscard]] const std::vector<const ArchiveMember*>& shown() const { return shown_; }
    // The members of the folder that the search passes over although they
    // are files (no DOS name, a twin), each with why.
    struct PassedOver {
        const ArchiveMember* member;
        std::string reason;
    };
    [[nodiscard]] const std::vector<PassedOver>& passed_over() const { return passed_over_; }

private:
    struct Handle;
    int fail(int error);
    void fill(const ArchiveMember& member, host::DirEntry& entry) const;

    std::vector<const ArchiveMember*> shown_;
    std::vector<PassedOver> passed_over_;
    std::map<std::string, const ArchiveMember*, std::less<>> by_dos_name_;
    std::map<int, std::unique_ptr<Handle>> handles_;
    std::string current_directory_;
    std::size_t search_position_ = 0;
    bool search_all_ = false;
    int next_handle_ = 5;
    int last_error_ = 0;
};

}  // namespace kazura

#endif  // KZR_KAZURA_ARCHIVE_FILES_H
