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

}  // namespace

struct OutputFile::Impl {
    enum class Into : std::uint8_t { Nothing, StandardOutput, Stream, File };

    explicit Impl(Output& out) : output(out) {}

    Output& output;
    Into into = Into::Nothing;
    Existing existing = Existing::Replace;
    host::fs::File stream = host::fs::no_file;
    host::Replacement replacement;
    int error = 0;
    std::string reason;  // of a failure that is no errno value

    // A FIFO or a device, written into as it is.
    OutputOutcome open_stream(const std::string& path) {
        const int open_error = host::fs::open_stream_for_writing(path.c_str(), stream);
        if (open_error == EINVAL) {
            return failed("changed while it was written: not a FIFO or a character device now");
        }
        if (open_error != 0) {
            return failed(open_error);
        }
        into = Into::Stream;
        return {};
    }

    // In place of the regular file at `found.path` (or where none is), whole
    // or not at all, once closed.
    OutputOutcome open_replacement(const host::fs::OutputTarget& found) {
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
        const int begin_error = replacement.begin(target);
        if (begin_error != 0) {
            return failed(begin_error);
        }
        into = Into::File;
        return {};
    }
};

OutputFile::OutputFile(Output& output) : impl_(std::make_unique<Impl>(output)) {}

OutputFile::~OutputFile() {
    if (impl_->into == Impl::Into::File) {
        impl_->replacement.discard();
    } else if (impl_->into == Impl::Into::Stream) {
        host::fs::close(impl_->stream);
    }
}

OutputOutcome OutputFile::open(const std::string& path, Existing existing) {
    Impl& impl = *impl_;
    impl.existing = existing;
    if (path == standard_output_path) {
        impl.into = Impl::Into::StandardOutput;
        return {};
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
            return impl.open_stream(path);
        case host::fs::OutputKind::Regular:
            if (existing == Existing::Keep) {
                return left_as_it_is();
            }
            return impl.open_replacement(found);
        case host::fs::OutputKind::Missing:
            return impl.open_replacement(found);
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

int OutputFile::write(std::string_view bytes) {
    Impl& impl = *impl_;
    if (impl.error != 0 || !impl.reason.empty()) {
        return impl.error;
    }
    switch (impl.into) {
        case Impl::Into::StandardOutput:
            if (!impl.output.data(bytes)) {
                impl.reason = impl.output.take_output_error();
            }
            break;
        case Impl::Into::Stream:
            impl.error = host::fs::write_all(impl.stream, bytes);
            break;
        case Impl::Into::File:
            impl.error = impl.replacement.write(bytes);
            break;
        case Impl::Into::Nothing:
            impl.error = EBADF;
            break;
    }
    return impl.error;
}

OutputOutcome OutputFile::close() {
    Impl& impl = *impl_;
    const Impl::Into into = impl.into;
    impl.into = Impl::Into::Nothing;
    int error = impl.error;
    switch (into) {
        case Impl::Into::StandardOutput:
            break;
        case Impl::Into::Stream: {
            const int close_error = host::fs::close(impl.stream);
            error = error != 0 ? error : close_error;
            break;
        }
        case Impl::Into::File:
            if (error != 0 || !impl.reason.empty()) {
                impl.replacement.discard();
                break;
            }
            error = impl.replacement.commit();
            if (error == EEXIST && impl.existing == Existing::Keep) {
                return left_as_it_is();
            }
            break;
        case Impl::Into::Nothing:
            error = error != 0 ? error : EBADF;
            break;
    }
    if (!impl.reason.empty()) {
        return failed(impl.reason);
    }
    return error != 0 ? failed(error) : written();
}

OutputOutcome write_output_file(const std::string& path, std::string_view bytes, Existing existing,
                                Output& output) {
    OutputFile file(output);
    OutputOutcome opened = file.open(path, existing);
    if (!opened.reason.empty()) {
        return opened;
    }
    static_cast<void>(file.write(bytes));
    return file.close();
}

}  // namespace kazura
