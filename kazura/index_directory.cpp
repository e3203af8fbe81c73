#include "kazura/index_directory.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "host/dos/dos_names.h"
#include "host/dos/fixed_text.h"
#include "host/dos/host_dos_files.h"
#include "host/dos/text_mode.h"
#include "host/file_system.h"
#include "host/terminal/code_page.h"
#include "index_builder/directory_index.h"
#include "index_builder/recognition.h"
#include "index_builder/scan.h"
#include "index_builder/song_kinds.h"
#include "kazura/archive.h"
#include "kazura/archive_songs.h"
#include "kazura/index_listing.h"
#include "kazura/text.h"

namespace kazura {
namespace {

using index_builder::IndexBuilderState;

// A handle no DOS view gives out: the index written into memory.
constexpr int kept_index_handle = 1000;

// A folder's DOS view through which the index builder writes its index into
// memory: the index it creates is kept in `text`, and every other call goes
// to the view.
class MemoryIndexFiles : public host::DosFiles {
public:
    explicit MemoryIndexFiles(host::HostDosFiles& files) : files_(files) {}

    int find_first(const char* pattern, host::DirEntry& entry) override {
        return files_.find_first(pattern, entry);
    }
    int find_next(host::DirEntry& entry) override { return files_.find_next(entry); }
    bool exists(const char* dos_name) override { return files_.exists(dos_name); }
    int open(const char* dos_name, host::OpenMode mode) override {
        return files_.open(dos_name, mode);
    }
    int create(const char* /*dos_name*/) override {
        text.clear();
        return kept_index_handle;
    }
    std::int32_t read(int handle, unsigned char* data, std::size_t size) override {
        return files_.read(handle, data, size);
    }
    std::int32_t write(int handle, const char* data, std::size_t size) override {
        if (handle != kept_index_handle) {
            return files_.write(handle, data, size);
        }
        text.append(data, size);
        return static_cast<std::int32_t>(size);
    }
    int file_entry(int handle, host::DirEntry& entry) override {
        return files_.file_entry(handle, entry);
    }
    int close(int handle) override {
        return handle == kept_index_handle ? 0 : files_.close(handle);
    }
    int close_all() override { return files_.close_all(); }
    int current_directory(std::array<char, host::current_dir_size>& dir_text) override {
        return files_.current_directory(dir_text);
    }
    int last_error() const override { return files_.last_error(); }

    std::string text;  // as written, LF for each line end

protected:
    host::HostDosFiles& files_;
};

// The DOS view of a directory, with the index KZR_IDX would create kept in
// memory instead, so that it can be compared with the one there first.
//
// Its search gives the names alone (HostDosFiles::open_each_file_once): a
// song's date, which only its record shows, is taken from the song as it is
// opened, so that each song's name is looked up once, by its open, and not
// first for the date and then again for the open. A song that cannot be
// opened has no record, and needs none.
class KeptIndexFiles final : public MemoryIndexFiles {
public:
    KeptIndexFiles(host::HostDosFiles& files, IndexBuilderState& state)
        : MemoryIndexFiles(files), state_(state) {}

    int open(const char* dos_name, host::OpenMode mode) override {
        const int handle = files_.open(dos_name, mode);
        if (handle >= 0) {
            date_from_open(dos_name, handle);
        }
        return handle;
    }

private:
    void date_from_open(const char* dos_name, int handle) {
        if (entries_.empty()) {
            const auto stored = std::min(static_cast<std::size_t>(state_.entry_count),
                                         index_builder::dir_table_capacity);
            for (std::size_t i = 0; i < stored; ++i) {
                entries_.emplace(host::text_view(state_.dir_table[i].name_text), i);
            }
        }
        const auto found = entries_.find(dos_name);
        host::DirEntry entry;
        if (found != entries_.end() && files_.file_entry(handle, entry) == 0) {
            state_.dir_table[found->second].date_text =
                index_builder::make_date_text(entry.date_word);
        }
    }

    IndexBuilderState& state_;
    std::unordered_map<std::string_view, std::size_t> entries_;  // of the table, by DOS name
};

// The DOS view of a directory as the index builder's scan and song loop see
// it, for songs_left_out: each file the loop has read is told by its host
// name right after its close, while the view keeps it open for the next open
// of the same entry, so that whoever reads it then opens it no second time.
// The records, kept in memory, are never read.
class LoopFiles final : public MemoryIndexFiles {
public:
    LoopFiles(host::HostDosFiles& files, const ClosedSong& closed)
        : MemoryIndexFiles(files), closed_(closed) {}

    int open(const char* dos_name, host::OpenMode mode) override {
        const int handle = files_.open(dos_name, mode);
        if (handle >= 0) {
            opened_.push_back({handle, dos_name});
        }
        return handle;
    }
    int close(int handle) override {
        if (handle == kept_index_handle) {
            return 0;
        }
        const int closed = files_.close(handle);
        const auto found =
            std::find_if(opened_.begin(), opened_.end(),
                         [handle](const Opened& one) { return one.handle == handle; });
        if (found != opened_.end()) {
            const std::string dos_name = std::move(found->dos_name);
            opened_.erase(found);
            closed_(files_.host_name_of(dos_name.c_str()), dos_name.c_str());
        }
        return closed;
    }
    int close_all() override {
        opened_.clear();
        return files_.close_all();
    }

private:
    struct Opened {
        int handle;
        std::string dos_name;
    };

    const ClosedSong& closed_;
    std::vector<Opened> opened_;  // the loop's open files: one at a time
};

// Takes down, by host name, what the scan and the loop tell.
class SummaryObserver final : public index_builder::IndexObserver {
public:
    SummaryObserver(host::HostDosFiles& files, DirectoryResult& result,
                    std::atomic<std::size_t>& songs_done)
        : files_(files), result_(result), songs_done_(songs_done) {}

    void scanned(const IndexBuilderState& state) override { result_.songs = state.song_total; }
    void refused(const IndexBuilderState& /*state*/) override {}
    void recorded(const IndexBuilderState& /*state*/, std::size_t /*entry*/) override {
        ++songs_done_;
    }
    void unrecognised(const IndexBuilderState& state, std::size_t entry) override {
        result_.unrecognised.push_back(host_name(state, entry));
        ++songs_done_;
    }
    void not_opened(const IndexBuilderState& state, std::size_t entry) override {
        const int error = files_.last_error();
        result_.not_opened.push_back({host_name(state, entry), host::error_text(error)});
        ++songs_done_;
    }
    void stopped(const IndexBuilderState& state, std::size_t next_entry) override {
        const auto stored = static_cast<std::size_t>(state.stored_count);
        for (std::size_t entry = next_entry; entry < stored; ++entry) {
            const index_builder::NameText& name_text = state.dir_table[entry].name_text;
            if (index_builder::song_kind_of(name_text, state.lzh_search) != nullptr) {
                result_.left_out.push_back(host_name(state, entry));
            }
        }
    }

private:
    std::string host_name(const IndexBuilderState& state, std::size_t entry) {
        return files_.host_name_of(state.dir_table[entry].name_text.data());
    }

    host::HostDosFiles& files_;
    DirectoryResult& result_;
    std::atomic<std::size_t>& songs_done_;
};

// The names the DOS view passed over that are regular files, each with why:
// kind and size from the walk's listing where it has them, else their one
// lookup.
void find_passed_over(host::HostDosFiles& files, const WalkedDirectory& directory,
                      DirectoryResult& result) {
    const std::vector<std::string> names = files.passed_over();
    if (names.empty()) {
        return;
    }
    std::unordered_map<std::string_view, std::size_t> listed;
    for (std::size_t i = 0; i < directory.listing.size(); ++i) {
        listed.emplace(directory.listing.name(i), i);
    }
    for (const std::string& name : names) {
        host::fs::Status status;
        const auto found = listed.find(name);
        const host::fs::Status* known =
            found == listed.end() ? nullptr : directory.listing.status(found->second);
        if (known != nullptr) {
            status = *known;
        } else if (host::fs::stat_at(directory.file(), name.c_str(), status) != 0) {
            continue;
        }
        if (status.kind != host::fs::Kind::Regular) {
            continue;
        }
        result.passed_over.push_back({name, why_dos_never_sees(files, name)});
    }
}

// The songs inside the archives the folder's DOS view shows: counted for
// the summary, never indexed (the index's LZH record is KZR_IDX's). Each
// archive is opened from the folder's handle.
int count_archive_songs(host::HostDosFiles& files, const WalkedDirectory& directory) {
    std::vector<std::string> archives;
    host::DirEntry entry;
    ArchiveFormat format{};
    for (int found = files.find_first("*.*", entry); found == 0; found = files.find_next(entry)) {
        if (archive_format_of(host::text_view(entry.name), format)) {
            archives.push_back(files.host_name_of(entry.name.data()));
        }
    }
    std::size_t songs = 0;
    for (const std::string& name : archives) {
        songs += for_each_archive_song_at(directory.file(), directory.full_path,
                                          join_host_path(directory.path, name), name, "",
                                          [](const ArchiveSong&) {})
                     .songs;
    }
    return static_cast<int>(songs);
}

}  // namespace

void index_directory(const WalkedDirectory& directory, const IndexOptions& options,
                     IndexBuilderState& state, std::atomic<std::size_t>& songs_done,
                     DirectoryResult& result) {
    result.path = directory.path;
    if (!directory.failure.empty()) {
        result.failure = directory.failure;
        return;
    }
    host::HostDosFiles files(directory.file(), directory.full_path, &directory.listing);
    files.keep_passed_over();
    files.open_each_file_once();
    state = IndexBuilderState{};
    KeptIndexFiles kept(files, state);
    state.lzh_search = options.lzh ? 1 : 0;
    SummaryObserver observer(files, result, songs_done);
    int directory_error = 0;
    const index_builder::IndexOutcome outcome =
        index_builder::write_directory_index(state, kept, observer, directory_error);
    if (directory_error != 0) {
        result.directory_error = host::error_text(directory_error);
    }
    switch (outcome) {
        case index_builder::IndexOutcome::Refused:
            result.outcome = DirectoryResult::Outcome::Refused;
            result.failure =
                "2500 or more song and companion files: no index written, as KZR_IDX writes none";
            return;
        case index_builder::IndexOutcome::ListingFailed:
            result.failure =
                std::string("cannot be listed: ") + host::error_text(files.last_error());
            return;
        case index_builder::IndexOutcome::WriteFailed:
            result.failure =
                std::string("the index cannot be written: ") + host::error_text(files.last_error());
            return;
        case index_builder::IndexOutcome::Written:
            break;
    }
    find_passed_over(files, directory, result);
    result.records = state.record_number - 1;
    if (options.json) {
        result.archive_songs = count_archive_songs(files, directory);
    }
    // Nobody asked for the placeholder index of a folder the walk came by:
    // the collection's root, a folder of pictures, an empty one.
    if (!directory.root && !options.all && state.song_total == 0 && !files.exists(index_dos_name)) {
        result.outcome = DirectoryResult::Outcome::LeftAlone;
        return;
    }
    std::string bytes;
    host::append_text_mode(bytes, kept.text);
    // The index there, read open: its permissions and owner come from the
    // open file, so that its name is not looked up again for the replacement.
    std::string present;
    host::fs::Status present_status;
    bool has_status = false;
    bool same = false;
    const int present_handle = files.open(index_dos_name, host::OpenMode::Raw);
    if (present_handle >= 0) {
        has_status = files.status_of(present_handle, present_status) == 0;
        same = read_open_index(files, present_handle, present).empty() && present == bytes;
    }
    if (same) {
        result.outcome = DirectoryResult::Outcome::Unchanged;
        if (!options.dry_run && files.remove_stale_temporaries(index_dos_name) != 0) {
            result.outcome = DirectoryResult::Outcome::Failed;
            result.failure = std::string("the temporary files of an earlier run stay: ") +
                             host::error_text(files.last_error());
        }
        return;
    }
    if (options.dry_run) {
        result.outcome = DirectoryResult::Outcome::WouldWrite;
        return;
    }
    // Through the DOS view's own create: the same replacement as KZR_IDX's.
    const int handle = files.create(index_dos_name, has_status ? &present_status : nullptr);
    if (handle >= 0) {
        files.write(handle, kept.text.data(), kept.text.size());
    }
    if (handle < 0 || files.close(handle) != 0) {
        result.failure =
            std::string("the index cannot be written: ") + host::error_text(files.last_error());
        return;
    }
    result.outcome = DirectoryResult::Outcome::Written;
}

std::string why_dos_never_sees(host::HostDosFiles& files, const std::string& host_name) {
    std::string converted;
    std::string dos_name;
    if (!host::host_to_dos_text(host_name, converted)) {
        return "no Shift-JIS form";
    }
    if (!host::make_dos_name(host_name, dos_name)) {
        return "not an 8.3 name";
    }
    const std::string seen = files.host_name_of(dos_name.c_str());
    return seen.empty() || seen == host_name ? std::string() : "a twin of " + shown_host_text(seen);
}

std::vector<std::string> songs_left_out(host::HostDosFiles& files, bool lzh,
                                        const ClosedSong& closed) {
    auto state = std::make_unique<IndexBuilderState>();
    state->lzh_search = lzh ? 1 : 0;
    LoopFiles loop(files, closed);
    std::atomic<std::size_t> songs_done{0};
    DirectoryResult result;
    SummaryObserver observer(files, result, songs_done);
    if (index_builder::scan_directory(*state, loop, observer) !=
        index_builder::ScanOutcome::Scanned) {
        return {};
    }
    state->index_file = loop.create(index_builder::index_file_name);
    (void)index_builder::index_all_songs(*state, loop, observer);
    return result.left_out;
}

}  // namespace kazura
