#include "index_builder/directory_index.h"

#include "index_builder/index_file.h"
#include "index_builder/recognition.h"
#include "index_builder/scan.h"

namespace index_builder {

IndexOutcome write_directory_index(IndexBuilderState& state, host::DosFiles& files,
                                   IndexObserver& observer, int& directory_error) {
    directory_error = files.current_directory(state.current_dir_text) == 0 ? 0 : files.last_error();
    const ScanOutcome scanned = scan_directory(state, files, observer);
    if (scanned == ScanOutcome::EndProgram) {
        return IndexOutcome::Refused;
    }
    if (scanned == ScanOutcome::ListingFailed) {
        return IndexOutcome::ListingFailed;
    }
    state.index_file = files.create(index_file_name);
    if (state.index_file < 0) {
        return IndexOutcome::WriteFailed;
    }
    write_header_lines(state, files);
    (void)index_all_songs(state, files, observer);
    if (state.record_number == 1) {
        write_placeholder_records(state, files);
    }
    write_index_trailer(state, files);
    const int closed = files.close(state.index_file);
    state.index_file = -1;
    return closed == 0 ? IndexOutcome::Written : IndexOutcome::WriteFailed;
}

}  // namespace index_builder
