// The create-then-replace protocol of a created file: the text goes into a
// temporary file in the target's directory, which is flushed to the disk and
// only then renamed over the target, so that the file it replaces is
// replaced whole or not at all. Text mode: LF is written as CR LF.
#ifndef KZR_HOST_DOS_REPLACEMENT_H
#define KZR_HOST_DOS_REPLACEMENT_H

#include <string>
#include <string_view>

#include "host/file_system.h"

namespace host {

class Replacement {
public:
    // Opens the temporary file for a replacement of `target_path`, with the
    // temporary file named `temporary_name` in `directory`. 0, or the errno
    // value of the failure.
    [[nodiscard]] int begin(const std::string& directory, std::string target_path,
                            std::string_view temporary_name);
    // 0, or the errno value of this or an earlier failed write.
    [[nodiscard]] int write(std::string_view text);
    // Puts the file in place: 0, or the errno value of the failure, and then
    // the target stays as it was and the temporary file is gone.
    [[nodiscard]] int commit();
    // Gives the replacement up: the target stays as it was.
    void discard();

private:
    fs::File file_ = fs::no_file;
    std::string pending_;
    int write_error_ = 0;
    std::string temporary_path_;
    std::string target_path_;
    int ending_slot_ = -1;
};

}  // namespace host

#endif  // KZR_HOST_DOS_REPLACEMENT_H
