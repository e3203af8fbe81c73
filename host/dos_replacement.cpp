#include "host/dos_replacement.h"

#include <cstddef>

#include "host/dos_directory.h"
#include "host/text_mode.h"

namespace host {
namespace {

// Written out in pieces of at least this size, so that an index costs a
// handful of writes however many records it has.
constexpr std::size_t write_out_threshold = std::size_t{64} * 1024;

}  // namespace

int Replacement::begin(const std::string& directory, std::string target_path,
                       std::string_view temporary_name) {
    target_path_ = std::move(target_path);
    temporary_path_ = join_path(directory, temporary_name);
    // Reserved, not written: an index fills it without being copied into
    // fresh pages as it grows.
    pending_.reserve(2 * write_out_threshold);
    int error = 0;
    ending_slot_ = fs::watch_temporary(temporary_path_, error);
    if (ending_slot_ < 0) {
        return error;
    }
    error = fs::open_temporary(temporary_path_.c_str(), file_);
    if (error != 0) {
        fs::unwatch_temporary(ending_slot_);
        ending_slot_ = -1;
    }
    return error;
}

int Replacement::write(std::string_view text) {
    if (write_error_ != 0) {
        return write_error_;
    }
    append_text_mode(pending_, text);
    if (pending_.size() >= write_out_threshold) {
        write_error_ = fs::write_all(file_, pending_);
        pending_.clear();
    }
    return write_error_;
}

int Replacement::commit() {
    int error = write_error_;
    if (error == 0) {
        error = fs::write_all(file_, pending_);
    }
    if (error == 0) {
        error = fs::sync(file_);
    }
    // Renamed while still open, and so still locked: another run must not
    // take the temporary name over between the last write and the rename.
    if (error == 0) {
        error = fs::rename(temporary_path_.c_str(), target_path_.c_str());
    }
    if (error != 0) {
        fs::remove(temporary_path_.c_str());
    }
    // The data is on the disk, whatever the close says.
    fs::close(file_);
    file_ = fs::no_file;
    fs::unwatch_temporary(ending_slot_);
    ending_slot_ = -1;
    return error;
}

void Replacement::discard() {
    // The temporary file goes while its lock is still held, so that the name
    // removed is never that of another run's file.
    if (file_ != fs::no_file) {
        fs::remove(temporary_path_.c_str());
        fs::unwatch_temporary(ending_slot_);
        ending_slot_ = -1;
        fs::close(file_);
        file_ = fs::no_file;
    }
}

}  // namespace host
