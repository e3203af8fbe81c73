#include "kazura/output_file.h"

#include <cerrno>
#include <vector>

#include "host/dos/dos_replacement.h"
#include "host/dos_files.h"
#include "host/file_system.h"
#include "kazura/song.h"

namespace kazura {
namespace {

void add_name(void* context, const host::fs::Listed& entry) {
    static_cast<std::vector<std::string>*>(context)->emplace_back(entry.name);
}

OutputOutcome failed(std::string reason) {
    OutputOutcome outcome;
    outcome.reason = std::move(reason);
    return outcome;
}

OutputOutcome failed(int error) { return failed(host::error_text(error)); }

OutputOutcome left_as_it_is() {
    OutputOutcome outcome = failed("exists; it is left as it is");
    outcome.exists = true;
    return outcome;
}

OutputOutcome written() {
    OutputOutcome outcome;
    outcome.written = true;
    return outcome;
}

// The bytes into a FIFO or a device, as they are.
OutputOutcome write_stream(const std::string& path, std::string_view bytes) {
    host::fs::File file = host::fs::no_file;
    int error = host::fs::open_stream_for_writing(path.c_str(), file);
    if (error == EINVAL) {
        return failed("changed while it was written: not a FIFO or a character device now");
    }
    if (error != 0) {
        return failed(error);
    }
    error = host::fs::write_all(file, bytes);
    const int close_error = host::fs::close(file);
    return error != 0 ? failed(error) : close_error != 0 ? failed(close_error) : written();
}

// The bytes in place of the regular file at `target.path` (or where none
// is), whole or not at all.
OutputOutcome replace_file(const host::fs::OutputTarget& found, std::string_view bytes,
                           Existing existing) {
    std::string name;
    host::Replacement::Target target;
    split_host_path(found.path, target.directory, name);
    target.path = found.path;
    target.dos_name = name;
    target.text_mode = false;
    target.keeps_existing = existing == Existing::Keep;
    if (found.kind == host::fs::OutputKind::Regular) {
        target.replaces = true;
        target.permissions = found.status.permissions;
        target.owner = found.status.owner;
        target.group = found.status.group;
    }
    std::vector<std::string> names;
    if (host::fs::read_directory(target.directory, add_name, &names) == 0) {
        target.hidden_names = &names;
    }
    host::Replacement replacement;
    int error = replacement.begin(target);
    if (error != 0) {
        return failed(error);
    }
    error = replacement.write(bytes);
    if (error != 0) {
        replacement.discard();
        return failed(error);
    }
    error = replacement.commit();
    if (error == EEXIST && existing == Existing::Keep) {
        return left_as_it_is();
    }
    return error != 0 ? failed(error) : written();
}

}  // namespace

OutputOutcome write_output_file(const std::string& path, std::string_view bytes, Existing existing,
                                Output& output) {
    if (path == standard_output_path) {
        return output.data(bytes) ? written() : failed(output.take_output_error());
    }
    if (path.empty()) {
        return failed("an empty path names no file");
    }
    host::fs::OutputTarget found;
    const int error = host::fs::find_output(path.c_str(), found);
    if (error != 0) {
        return failed(error);
    }
    switch (found.kind) {
        case host::fs::OutputKind::Stream:
            return write_stream(path, bytes);
        case host::fs::OutputKind::Regular:
            if (existing == Existing::Keep) {
                return left_as_it_is();
            }
            return replace_file(found, bytes, existing);
        case host::fs::OutputKind::Missing:
            return replace_file(found, bytes, existing);
        case host::fs::OutputKind::Directory:
            return failed(host::error_text(EISDIR));
        case host::fs::OutputKind::BlockDevice:
            return failed("a block device, which is not written");
        case host::fs::OutputKind::Socket:
            return failed("a socket, which is not written");
        case host::fs::OutputKind::DanglingLink:
            return failed("a symbolic link to nothing, which is not followed");
        case host::fs::OutputKind::Other:
            break;
    }
    return failed("neither a file nor a FIFO nor a character device");
}

}  // namespace kazura
