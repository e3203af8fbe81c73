// The create-then-replace protocol of a created file: the text goes into a
// new temporary file in the target's directory, which is flushed to the disk
// and only then renamed over the target, so that the file it replaces is
// replaced whole or not at all. Text mode, unless the target asks for the
// bytes as they are: LF is written as CR LF.
//
// The temporary file is always one this run has just made, under a name of
// its own: whatever lies at another name (a file an earlier run left, a link,
// a FIFO, another user's file) is never written through and never in the
// way. Each run locks its own temporary from its creation to the rename,
// and only its owner can open it (0600 until it is complete), so no reader
// of the directory can hold that lock. A run removes the temporaries of its
// user that it can lock: those of killed runs, never a live run's. Two runs
// at the same time each write a whole file, and the last rename wins.
#ifndef KZR_HOST_DOS_REPLACEMENT_H
#define KZR_HOST_DOS_REPLACEMENT_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/file_system.h"

namespace host {

class Replacement {
public:
    // What the replacement starts from.
    struct Target {
        // The directory and the file's path resolve from `base`, an open
        // directory (fs::here: the current one).
        fs::File base = fs::here;
        std::string directory;      // the host directory
        std::string path;           // the file replaced (or made)
        std::string_view dos_name;  // its DOS name, for the temporary's name
        const std::vector<std::string>* hidden_names = nullptr;  // the directory's, as listed
        bool replaces = false;                                   // a file is there now...
        std::uint32_t permissions = 0;  // ...with these permission bits, kept,
        std::int64_t owner = -1;        // and this owner and group where the
        std::int64_t group = -1;        // host allows, else it is not replaced
        bool text_mode = true;          // LF written as CR LF
        // Made only where nothing is, even a file that comes in the
        // meantime: commit() gives EEXIST and leaves that one as it is.
        bool keeps_existing = false;
    };

    // Makes the temporary file, locked, and removes the stale temporaries of
    // this target. 0, or the errno value (EPERM: the file there is another
    // user's, whose owner the new one could not keep).
    [[nodiscard]] int begin(const Target& target);
    // 0, or the errno value of this or an earlier failed write.
    [[nodiscard]] int write(std::string_view text);
    // Puts the file in place: 0, or the errno value of the failure, and then
    // the target stays as it was and the temporary file is gone.
    [[nodiscard]] int commit();
    // Gives the replacement up: the target stays as it was.
    void discard();

private:
    int make_temporary(const std::string& directory, std::string_view dos_name);
    void end();

    fs::File base_ = fs::here;
    fs::File file_ = fs::no_file;
    std::uint32_t permissions_ = 0;
    std::string pending_;
    int write_error_ = 0;
    bool text_mode_ = true;
    bool keeps_existing_ = false;
    std::string temporary_path_;
    std::string target_path_;
    int ending_slot_ = -1;
};

// Whether a host name is one this layer gives the temporary file of a
// created file of that DOS name (".KZR_INDX.IDX.tmp.x7Gq2k"), or gave it
// once (".KZR_INDX.IDX.tmp"). Where the host finds that form too long for a
// long name, the temporary takes the short form: the name's first bytes,
// no longer than the name itself.
[[nodiscard]] bool is_temporary_name(std::string_view host_name, std::string_view dos_name);

}  // namespace host

#endif  // KZR_HOST_DOS_REPLACEMENT_H
