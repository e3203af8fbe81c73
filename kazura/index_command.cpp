// kazura index: KZR_IDX's index of every directory asked for, each worked
// on by one of the workers through a DOS view rooted at it, the summary
// streamed in the order the directories were found.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "host/dos/dos_names.h"
#include "host/dos/fixed_text.h"
#include "host/dos/host_dos_files.h"
#include "host/dos/text_mode.h"
#include "host/file_system.h"
#include "host/terminal/code_page.h"
#include "index_builder/directory_index.h"
#include "index_builder/song_kinds.h"
#include "kazura/archive.h"
#include "kazura/archive_songs.h"
#include "kazura/commands.h"
#include "kazura/directory_walk.h"
#include "kazura/index_listing.h"
#include "kazura/song.h"
#include "kazura/text.h"
#include "kazura/totals.h"

namespace kazura {
namespace {

using index_builder::IndexBuilderState;

// A handle no DOS view gives out: the index written into memory.
constexpr int kept_index_handle = 1000;
// Directories handed out ahead of the summary, per worker.
constexpr std::size_t window_per_worker = 4;
constexpr auto progress_interval = std::chrono::milliseconds(100);

// The DOS view of a directory, with the index KZR_IDX would create kept in
// memory instead, so that it can be compared with the one there first.
class KeptIndexFiles final : public host::DosFiles {
public:
    explicit KeptIndexFiles(host::HostDosFiles& files) : files_(files) {}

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

private:
    host::HostDosFiles& files_;
};

struct NamedReason {
    std::string name;  // host name
    std::string reason;
};

struct DirectoryResult {
    enum class Outcome : std::uint8_t {
        Written,
        Unchanged,
        WouldWrite,
        LeftAlone,  // a folder below a root with no songs and no index
        Refused,
        Failed
    };
    std::string path;
    Outcome outcome = Outcome::Failed;
    std::string failure;
    int records = 0;
    int songs = 0;
    std::string directory_error;  // the header's directory line is empty: why
    std::vector<std::string> left_out;
    std::vector<NamedReason> passed_over;
    std::vector<std::string> unrecognised;
    std::vector<NamedReason> not_opened;
    int archive_songs = -1;  // the songs inside its archives; -1: not counted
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
        const auto stored = static_cast<std::size_t>(state.name_order_count);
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

void find_passed_over(host::HostDosFiles& files, DirectoryResult& result) {
    for (const std::string& name : files.passed_over()) {
        host::fs::Status status;
        const std::string path = join_host_path(result.path, name);
        if (host::fs::stat_path(path.c_str(), status) != 0 ||
            status.kind != host::fs::Kind::Regular) {
            continue;
        }
        result.passed_over.push_back({name, why_dos_never_sees(files, name)});
    }
}

// The songs inside the archives the folder's DOS view shows: counted for
// the summary, never indexed (the index's LZH record is KZR_IDX's).
int count_archive_songs(host::HostDosFiles& files, const std::string& path) {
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
        songs +=
            for_each_archive_song(join_host_path(path, name), "", [](const ArchiveSong&) {}).songs;
    }
    return static_cast<int>(songs);
}

void index_directory(const std::string& path, bool root, const IndexOptions& options,
                     IndexBuilderState& state, std::atomic<std::size_t>& songs_done,
                     DirectoryResult& result) {
    result.path = path;
    host::HostDosFiles files(path);
    files.keep_passed_over();
    KeptIndexFiles kept(files);
    state = IndexBuilderState{};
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
    find_passed_over(files, result);
    result.records = state.record_number - 1;
    if (options.json) {
        result.archive_songs = count_archive_songs(files, path);
    }
    // Nobody asked for the placeholder index of a folder the walk came by:
    // the collection's root, a folder of pictures, an empty one.
    if (!root && !options.all && state.song_total == 0 && !files.exists(index_dos_name)) {
        result.outcome = DirectoryResult::Outcome::LeftAlone;
        return;
    }
    std::string bytes;
    host::append_text_mode(bytes, kept.text);
    std::string present;
    if (read_directory_index(files, present).empty() && present == bytes) {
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
    const int handle = files.create(index_dos_name);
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

std::string names_text(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text.append(text.empty() ? "" : ", ").append(shown_host_text(name));
    }
    return text;
}

std::string reasons_text(const std::vector<NamedReason>& names) {
    std::string text;
    for (const NamedReason& named : names) {
        text.append(text.empty() ? "" : ", ").append(shown_host_text(named.name));
        text.append(" (").append(named.reason).append(")");
    }
    return text;
}

std::string summary_line(const DirectoryResult& result) {
    using Outcome = DirectoryResult::Outcome;
    std::string line = shown_host_text(result.path) + ": ";
    const std::string records =
        result.records == 0
            ? "no songs, the placeholder records"
            : count_of(static_cast<std::size_t>(result.records), "record", "records");
    switch (result.outcome) {
        case Outcome::Written:
            line.append(records).append(" written");
            break;
        case Outcome::Unchanged:
            line.append("unchanged, ").append(records);
            break;
        case Outcome::WouldWrite:
            line.append("would write ").append(records);
            break;
        case Outcome::LeftAlone:
            line.append("no songs, left alone");
            break;
        case Outcome::Refused:
        case Outcome::Failed:
            line.append(result.failure);
            break;
    }
    if (!result.left_out.empty()) {
        line.append("; ")
            .append(count_of(result.left_out.size(), "song", "songs"))
            .append(" left out past the 800th: ")
            .append(names_text(result.left_out));
    }
    if (!result.passed_over.empty()) {
        line.append("; ")
            .append(count_of(result.passed_over.size(), "name", "names"))
            .append(" passed over: ")
            .append(reasons_text(result.passed_over));
    }
    if (!result.unrecognised.empty()) {
        line.append("; ")
            .append(std::to_string(result.unrecognised.size()))
            .append(" unrecognised: ")
            .append(names_text(result.unrecognised));
    }
    if (!result.not_opened.empty()) {
        line.append("; ")
            .append(std::to_string(result.not_opened.size()))
            .append(" could not be opened: ")
            .append(reasons_text(result.not_opened));
    }
    if (!result.directory_error.empty()) {
        line.append("; the index's directory line is empty, as the path cannot be read (")
            .append(result.directory_error)
            .append(")");
    }
    return line;
}

nlohmann::json names_json(const std::vector<std::string>& names) {
    nlohmann::json list = nlohmann::json::array();
    for (const std::string& name : names) {
        nlohmann::json entry = nlohmann::json::object();
        put_host_text(entry, "name", name);
        list.push_back(std::move(entry));
    }
    return list;
}

nlohmann::json reasons_json(const std::vector<NamedReason>& names) {
    nlohmann::json list = nlohmann::json::array();
    for (const NamedReason& named : names) {
        nlohmann::json entry = nlohmann::json::object();
        put_host_text(entry, "name", named.name);
        entry["reason"] = named.reason;
        list.push_back(std::move(entry));
    }
    return list;
}

nlohmann::json summary_json(const DirectoryResult& result) {
    using Outcome = DirectoryResult::Outcome;
    nlohmann::json object = nlohmann::json::object();
    put_host_text(object, "directory", result.path);
    const char* outcome = "failed";
    switch (result.outcome) {
        case Outcome::Written:
            outcome = "written";
            break;
        case Outcome::Unchanged:
            outcome = "unchanged";
            break;
        case Outcome::WouldWrite:
            outcome = "would_write";
            break;
        case Outcome::LeftAlone:
            outcome = "left_alone";
            break;
        case Outcome::Refused:
            outcome = "refused";
            break;
        case Outcome::Failed:
            break;
    }
    object["outcome"] = outcome;
    if (!result.failure.empty()) {
        object["error"] = result.failure;
    }
    object["records"] = result.records;
    object["songs"] = result.songs;
    object["left_out"] = names_json(result.left_out);
    object["passed_over"] = reasons_json(result.passed_over);
    object["unrecognised"] = names_json(result.unrecognised);
    object["not_opened"] = reasons_json(result.not_opened);
    if (result.archive_songs >= 0) {
        object["archive_songs"] = result.archive_songs;
    }
    if (!result.directory_error.empty()) {
        object["directory_error"] = result.directory_error;
    }
    return object;
}

// One directory or a root given that is none.
struct Job {
    std::size_t sequence = 0;
    std::string path;
    bool root = false;  // named on the command line
};

class Workers {
public:
    Workers(const IndexOptions& options, unsigned count) : options_(options) {
        for (unsigned i = 0; i < count; ++i) {
            try {
                threads_.emplace_back([this] { work(); });
            } catch (const std::system_error& failure) {
                // A host out of threads, or of memory for their stacks: those
                // started do the work.
                start_error_ = failure.code().message();
                break;
            }
        }
    }

    [[nodiscard]] std::size_t started() const { return threads_.size(); }
    [[nodiscard]] const std::string& start_error() const { return start_error_; }
    ~Workers() {
        {
            const std::lock_guard<std::mutex> held(lock_);
            closed_ = true;
        }
        wanted_.notify_all();
        for (std::thread& thread : threads_) {
            thread.join();
        }
    }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    void add(Job job) {
        {
            const std::lock_guard<std::mutex> held(lock_);
            jobs_.push_back(std::move(job));
        }
        wanted_.notify_one();
    }

    // The result of `sequence` once it is done, waiting at most `wait`.
    bool take(std::size_t sequence, std::chrono::milliseconds wait, DirectoryResult& result) {
        std::unique_lock<std::mutex> held(lock_);
        const bool ready =
            finished_.wait_for(held, wait, [&] { return done_.count(sequence) > 0; });
        if (!ready) {
            return false;
        }
        result = std::move(done_[sequence]);
        done_.erase(sequence);
        return true;
    }

    std::size_t songs_done() const { return songs_done_.load(); }

private:
    void work() {
        // One table per worker, out of the stack.
        auto state = std::make_unique<IndexBuilderState>();
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> held(lock_);
                wanted_.wait(held, [&] { return closed_ || !jobs_.empty(); });
                if (jobs_.empty()) {
                    return;
                }
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            DirectoryResult result;
            index_directory(job.path, job.root, options_, *state, songs_done_, result);
            {
                const std::lock_guard<std::mutex> held(lock_);
                done_[job.sequence] = std::move(result);
            }
            finished_.notify_all();
        }
    }

    const IndexOptions& options_;
    std::mutex lock_;
    std::condition_variable wanted_;
    std::condition_variable finished_;
    std::deque<Job> jobs_;
    std::map<std::size_t, DirectoryResult> done_;
    bool closed_ = false;
    std::atomic<std::size_t> songs_done_{0};
    std::vector<std::thread> threads_;
    std::string start_error_;
};

std::string progress_text(std::size_t done, std::size_t found, bool walk_over, std::size_t songs,
                          std::chrono::steady_clock::duration elapsed) {
    const auto tenths =
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / 100;
    std::array<char, 128> text{};
    std::snprintf(text.data(), text.size(),
                  "kazura index: %zu of %zu%s directories, %zu songs, %lld.%lld s", done, found,
                  walk_over ? "" : "+", songs, static_cast<long long>(tenths / 10),
                  static_cast<long long>(tenths % 10));
    return text.data();
}

// What the run's last line tells.
struct IndexTotals {
    Totals totals;
    std::size_t written = 0;
    std::size_t unchanged = 0;
    std::size_t would_write = 0;
    std::size_t left_alone = 0;
};

void add_to_totals(const DirectoryResult& result, IndexTotals& totals) {
    using Outcome = DirectoryResult::Outcome;
    ++totals.totals.folders;
    totals.totals.songs += static_cast<std::size_t>(result.songs);
    totals.totals.problems +=
        result.left_out.size() + result.unrecognised.size() + result.not_opened.size() +
        (result.outcome == Outcome::Failed || result.outcome == Outcome::Refused ? 1 : 0);
    switch (result.outcome) {
        case Outcome::Written:
            ++totals.written;
            break;
        case Outcome::Unchanged:
            ++totals.unchanged;
            break;
        case Outcome::WouldWrite:
            ++totals.would_write;
            break;
        case Outcome::LeftAlone:
            ++totals.left_alone;
            break;
        case Outcome::Refused:
        case Outcome::Failed:
            break;
    }
}

std::string totals_line(const IndexTotals& totals, bool dry_run) {
    Totals shown = totals.totals;
    if (dry_run) {
        shown.done.push_back(count_of(totals.would_write, "index", "indexes") +
                             " would be written");
    } else {
        shown.done.push_back(count_of(totals.written, "index", "indexes") + " written");
    }
    if (totals.unchanged > 0) {
        shown.done.push_back(std::to_string(totals.unchanged) + " unchanged");
    }
    if (totals.left_alone > 0) {
        shown.done.push_back(count_of(totals.left_alone, "folder", "folders") +
                             " without songs left alone");
    }
    return totals_text(shown);
}

}  // namespace

int run_index(const IndexOptions& options, Output& output) {
    int status = status_done;
    // Each directory once: a root below another one of -r, or named twice,
    // would be worked on twice, and at once.
    DirectoryWalk walk(options.recursive);
    IndexTotals totals;
    if (!add_roots(walk, options.directories, output)) {
        status = status_failed;
        totals.totals.problems = output.errors_told();
    }

    const unsigned worker_count = options.jobs == 0 ? 1 : options.jobs;
    const std::size_t window = worker_count * window_per_worker;
    const auto start = std::chrono::steady_clock::now();
    Workers workers(options, worker_count);
    if (workers.started() < worker_count) {
        output.error("", "only " + std::to_string(workers.started()) + " of " +
                             std::to_string(worker_count) +
                             " workers could start: " + workers.start_error());
        if (workers.started() == 0) {
            return status_failed;
        }
    }
    std::size_t found = 0;
    std::size_t reported = 0;
    bool walk_over = false;
    auto last_progress = start - progress_interval;
    for (;;) {
        while (!walk_over && found - reported < window) {
            Job job;
            if (!walk.next(job.path)) {
                walk_over = true;
                break;
            }
            job.sequence = found++;
            job.root = std::find(options.directories.begin(), options.directories.end(),
                                 job.path) != options.directories.end();
            workers.add(std::move(job));
        }
        if (walk_over && reported == found) {
            break;
        }
        DirectoryResult result;
        if (workers.take(reported, progress_interval, result)) {
            ++reported;
            add_to_totals(result, totals);
            const bool failed = result.outcome == DirectoryResult::Outcome::Failed ||
                                result.outcome == DirectoryResult::Outcome::Refused;
            if (failed) {
                output.error(result.path, result.failure);
                status = status_failed;
            }
            // A failure's line is its error, unless the summary has more to tell.
            const bool more = result.left_out.size() + result.passed_over.size() +
                                  result.unrecognised.size() + result.not_opened.size() >
                              0;
            const bool left_alone = result.outcome == DirectoryResult::Outcome::LeftAlone;
            if (left_alone && !more) {
                // Nothing to tell: the run's last line counts it.
            } else if (options.json) {
                output.json_line(summary_json(result));
            } else if (!failed || more) {
                output.line(summary_line(result));
            }
        }
        const auto now = std::chrono::steady_clock::now();
        if (options.progress && now - last_progress >= progress_interval) {
            last_progress = now;
            output.progress(
                progress_text(reported, found, walk_over, workers.songs_done(), now - start));
        }
    }
    if (options.progress) {
        output.progress("");
    }
    if (!options.quiet) {
        output.error("", totals_line(totals, options.dry_run));
    }
    return status;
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

std::vector<std::string> songs_left_out(const std::string& directory, bool lzh) {
    IndexOptions options;
    options.lzh = lzh;
    options.dry_run = true;
    auto state = std::make_unique<IndexBuilderState>();
    std::atomic<std::size_t> songs_done{0};
    DirectoryResult result;
    index_directory(directory, true, options, *state, songs_done, result);
    return result.left_out;
}

}  // namespace kazura
