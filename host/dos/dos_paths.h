// DOS path resolution: a DOS name, with or without a directory part, found
// part by part in the DOS views of the host directories on its way, and only
// there: the spelling typed never picks between two host names of one DOS
// name, so an open, an existence check and a search always agree. Each
// directory is listed at most once between two key waits, and once in all
// where its times prove it unchanged across them.
#ifndef KZR_HOST_DOS_PATHS_H
#define KZR_HOST_DOS_PATHS_H

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "host/dos/dos_directory.h"
#include "host/file_system.h"

namespace host {

// Where the listings and the kinds of entries come from: the host's file
// system, or the in-memory one of the tests.
class HostDirectories {
public:
    virtual ~HostDirectories() = default;
    [[nodiscard]] virtual int read_directory(const std::string& path, fs::EntrySink sink,
                                             void* context) = 0;
    [[nodiscard]] virtual int stat_path(const char* path, fs::Status& status) = 0;
    [[nodiscard]] virtual fs::DirectoryTimes directory_times(const std::string& path) = 0;
};

// Whether a listing read when its directory had the times `listed` still
// stands for the directory that now has the times `now`: the same directory
// with the same times, and those were already older than the listing by more
// than the file system's granularity, so that no change can have landed in
// the tick the listing was read in.
[[nodiscard]] bool listing_stands(const fs::DirectoryTimes& listed, const fs::DirectoryTimes& now);

class DosPaths {
public:
    // Paths are resolved from `root`, a host directory: "." for the current
    // one, or any other, so that several directories can be worked on at
    // once without a change of the current directory.
    explicit DosPaths(HostDirectories& directories, std::string root = ".")
        : directories_(directories), root_(std::move(root)) {}
    // It keeps a pointer into its own listings.
    DosPaths(const DosPaths&) = delete;
    DosPaths& operator=(const DosPaths&) = delete;

    [[nodiscard]] const std::string& root() const { return root_; }

    // Where a DOS path leads: the host directory and the last part.
    struct Resolved {
        std::string directory;
        std::string dos_name;   // the last part as a DOS name: no padding, upper case
        std::string host_name;  // the last part as given, without padding: a new file's name
    };

    // The host path of an entry, and whether the listing or a stat of this
    // run has already seen a regular file there.
    struct Located {
        std::string path;
        bool seen_regular = false;
        bool hidden = false;  // marked hidden by the host: no search shows it
        bool listed = false;  // the listing or a lookup gave its kind, size and date...
        fs::Status status;    // ...these
        // The entry in its listing, which keeps what an open learns of it;
        // null for "." and "..".
        DosDirectory* listing = nullptr;
        std::size_t index = DosDirectory::none;
    };

    // The host directory of a DOS path and its last part: 0, or the errno
    // value (ENOENT for a name DOS refuses or a directory part that names
    // no directory; the host's error for a directory that cannot be listed).
    [[nodiscard]] int resolve(const char* dos_path, Resolved& resolved);
    // The entry a resolved file name opens: 0, or the errno value (ENOENT
    // when its directory holds no entry of that DOS name). The entry may be
    // of another kind when no regular file has the name.
    [[nodiscard]] int locate(const Resolved& resolved, Located& located);

    // The DOS view of a host directory, read now unless it was before;
    // nullptr with the errno value in `error` when it cannot be read.
    [[nodiscard]] DosDirectory* listing_of(const std::string& directory, int& error);
    // A file this run made: a listing read before has to show it too.
    void add_created(const std::string& directory, std::string_view host_name,
                     std::string_view dos_name);
    // Listings read from now on keep the names their search passes over
    // (DosDirectory::keep_passed_over).
    void keep_passed_over() { keep_passed_over_ = true; }
    // Listings read from now on search for names alone
    // (DosDirectory::search_names_only).
    void search_names_only() { names_only_ = true; }
    // Listings read from now on keep what lookups and opens learn of their
    // entries (DosDirectory::keep_statuses).
    void keep_statuses() { keep_statuses_ = true; }
    [[nodiscard]] bool keeps_statuses() const { return keep_statuses_; }
    // Every listing is read again when next needed.
    void forget_listings();
    // The directories may have changed (a key wait let the user at them):
    // each listing is read again when next needed, unless its directory's
    // times prove that it did not change (listing_stands).
    void doubt_listings();

private:
    static int stat_listed(void* context, const char* path, fs::Status& status);

    struct Listing {
        DosDirectory directory;
        fs::DirectoryTimes times;  // the directory's, read just before the listing
        bool doubted = false;      // a key wait came after it
    };

    DosDirectory* remember(const std::string& directory, Listing& listing);

    HostDirectories& directories_;
    std::string root_;
    bool keep_passed_over_ = false;
    bool names_only_ = false;
    bool keep_statuses_ = false;
    std::unordered_map<std::string, Listing> listings_;
    Listing* latest_ = nullptr;  // the one listing_of() gave last, of latest_directory_
    std::string latest_directory_;
};

}  // namespace host

#endif  // KZR_HOST_DOS_PATHS_H
