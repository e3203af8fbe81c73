// The directories a command works on: its roots and, recursively, every
// directory below them, each once, and a pool of workers that works on them
// while the walk goes on.
//
// The walk holds each directory open from the moment it is entered, and
// enters every directory below a root from its parent's open handle, never
// through a symbolic link (nor a Win32 reparse point): a directory swapped
// for a link after its parent was listed is reported, not followed, and
// whatever works on a directory does every lookup, open and replacement in it
// through the handle, so that no path is looked up twice and none leads out
// of the tree. Paths have no length limit. Each directory is listed once, and
// the listing goes with it to whoever works on it.
#ifndef KZR_KAZURA_DIRECTORY_WALK_H
#define KZR_KAZURA_DIRECTORY_WALK_H

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "host/directory_listing.h"
#include "host/file_system.h"
#include "kazura/output.h"

namespace kazura {

// `name` in `directory`, with one "/" between them.
[[nodiscard]] std::string join_host_path(const std::string& directory, std::string_view name);

// An open directory, closed when the last holder lets it go.
class DirectoryHandle {
public:
    explicit DirectoryHandle(host::fs::File file) : file_(file) {}
    ~DirectoryHandle() { host::fs::close(file_); }
    DirectoryHandle(const DirectoryHandle&) = delete;
    DirectoryHandle& operator=(const DirectoryHandle&) = delete;
    [[nodiscard]] host::fs::File file() const { return file_; }

private:
    host::fs::File file_;
};

// One directory of a walk.
struct WalkedDirectory {
    std::string path;       // as shown: the root as given, then the names below it
    std::string full_path;  // as the current directory reads with it current
    bool root = false;      // named by the user: a root, or a directory add_named() gave
    // Open while anyone holds it; null when the directory could not be
    // entered or listed.
    std::shared_ptr<const DirectoryHandle> handle;
    // Every entry but "." and "..", as read once at the directory's open.
    host::DirectoryListing listing;
    // Why it could not be entered or listed ("cannot be entered: ..."),
    // empty when it was. Nothing below it is walked then.
    std::string failure;

    [[nodiscard]] host::fs::File file() const {
        return handle ? handle->file() : host::fs::no_file;
    }
};

// The directories of the roots, each before the ones below it, those of a
// directory in the order of their names. Names beginning with "." are not
// entered. A root is opened by its path as given, links followed, unless it
// comes open; it stays open until the walk has left it.
class DirectoryWalk {
public:
    explicit DirectoryWalk(bool recursive) : recursive_(recursive) {}

    [[nodiscard]] bool recursive() const { return recursive_; }
    // A root, with its full path (fs::full_path), and open when `handle`
    // is given, so that its path is not looked up again.
    void add_root(const std::string& path, const std::string& full_path,
                  std::shared_ptr<const DirectoryHandle> handle = nullptr) {
        roots_.push_back({path, full_path, std::move(handle)});
    }
    // A directory named by the user that the walk reaches from a root.
    void add_named(const std::string& full_path) { named_.push_back(full_path); }
    // The next directory, false after the last. One that cannot be entered
    // or listed comes with its failure.
    [[nodiscard]] bool next(WalkedDirectory& directory);

private:
    struct Root {
        std::string path;
        std::string full_path;
        std::shared_ptr<const DirectoryHandle> handle;  // null: opened by its path at its turn
    };
    struct Level {
        std::string name;                               // in its parent; empty for a root
        std::size_t path_size = 0;                      // of path_ and full_path_ at this level
        std::size_t full_size = 0;                      //
        std::shared_ptr<const DirectoryHandle> handle;  // null once let go
        host::fs::FileId id;
        std::vector<std::string> children;
        std::size_t next = 0;
    };

    bool open_root(WalkedDirectory& directory);
    bool open_child(WalkedDirectory& directory);
    void enter(WalkedDirectory& directory, const host::fs::FileId& id,
               std::string_view name_in_parent);
    int handle_of(std::size_t level, host::fs::File& file);
    void spare_handles();

    bool recursive_;
    std::vector<Root> roots_;
    std::vector<std::string> named_;
    std::size_t next_root_ = 0;
    std::vector<Level> levels_;
    // The paths of the deepest level; each level's are a prefix of them.
    std::string path_;
    std::string full_path_;
};

// Roots held open from their naming until their turn: past them a root is
// let go once opened, and opened again by its path at its turn, so that a
// long list of roots leaves the walk and its workers their descriptors.
inline constexpr std::size_t open_root_limit = 16;

// A path the user named, opened by that path once, which tells whether it
// is a directory at all; the walk goes on from that handle.
struct NamedRoot {
    std::string path;        // as given
    std::string full_path;   // (fs::full_path), when `error` is 0
    bool directory = false;  // a directory, open or not
    int error = 0;           // why it cannot be a root (ENOTDIR: no directory), or 0
    std::shared_ptr<const DirectoryHandle> handle;  // null: opened by its path at its turn
};

// `path` opened as a directory, and held open when `hold`. Only a path that
// cannot be opened so for another reason than being missing or no directory
// (a directory without read permission) is looked up again, to tell which.
[[nodiscard]] NamedRoot open_named_root(const std::string& path, bool hold);
// The directories among `paths` from `next` on, up to the first path that
// is none, where `next` is left: each opened once, the first
// open_root_limit of them held open.
[[nodiscard]] std::vector<NamedRoot> open_named_roots(const std::vector<std::string>& paths,
                                                      std::size_t& next);

// Adds each of `roots` to the walk once: a root below another one of a
// recursive walk, or named twice, would be worked on twice. A root that is no
// directory or has no full path is reported on `output`: false then.
// `full_paths`, when given, gets the full path of each root found, in the
// order given ("" for the others).
[[nodiscard]] bool add_roots(DirectoryWalk& walk, std::vector<NamedRoot> roots, Output& output,
                             std::vector<std::string>* full_paths = nullptr);
// The same for paths, each opened here by its path, once.
[[nodiscard]] bool add_roots(DirectoryWalk& walk, const std::vector<std::string>& directories,
                             Output& output, std::vector<std::string>* full_paths = nullptr);

// How far a pool's run has come, for a progress line.
struct WalkProgress {
    std::size_t found = 0;      // directories the walk has given so far
    std::size_t delivered = 0;  // results handed back so far
    bool walk_over = false;     // found is the whole count
};

// Runs `work` on each directory of a walk, on up to `worker_count` threads
// that start as soon as the walk has found the first directory, and hands
// each result to `deliver` on the calling thread, in walk order. The walk
// runs a few directories per worker ahead of the results delivered, no more,
// so that memory does not grow with the tree. `tick` is called on the
// calling thread between results, at least every `tick_interval`. Fewer
// threads than asked for, if the system starts no more; with none at all
// (or a count of 0) the calling thread does the work. `work` gets the number of its worker,
// below worker_count, for state of its own.
template <typename Result>
class WalkPool {
public:
    using Work = std::function<Result(WalkedDirectory& directory, unsigned worker)>;
    using Deliver = std::function<void(WalkedDirectory& directory, Result& result)>;
    using Tick = std::function<void(const WalkProgress& progress)>;

    WalkPool(unsigned worker_count, Work work) : work_(std::move(work)) {
        for (unsigned i = 0; i < worker_count; ++i) {
            try {
                threads_.emplace_back([this, i] { serve(i); });
            } catch (const std::system_error& error) {
                start_failure_ = error.code().message();
                break;
            }
        }
        window_ = (threads_.empty() ? 1 : threads_.size()) * window_per_worker;
    }
    ~WalkPool() {
        {
            const std::lock_guard<std::mutex> held(lock_);
            closed_ = true;
        }
        wanted_.notify_all();
        for (std::thread& thread : threads_) {
            thread.join();
        }
    }
    WalkPool(const WalkPool&) = delete;
    WalkPool& operator=(const WalkPool&) = delete;

    // The workers running, and why no more started (empty when all did).
    [[nodiscard]] std::size_t started() const { return threads_.size(); }
    [[nodiscard]] const std::string& start_failure() const { return start_failure_; }

    void run(DirectoryWalk& walk, const Deliver& deliver, const Tick& tick,
             std::chrono::milliseconds tick_interval) {
        WalkProgress progress;
        auto last_tick = std::chrono::steady_clock::now() - tick_interval;
        for (;;) {
            while (!progress.walk_over && progress.found - progress.delivered < window_) {
                Job job;
                if (!walk.next(job.directory)) {
                    progress.walk_over = true;
                    break;
                }
                job.sequence = progress.found++;
                add(std::move(job));
            }
            if (progress.walk_over && progress.delivered == progress.found) {
                break;
            }
            if (threads_.empty()) {
                work_alone();
            }
            Job done;
            if (take(progress.delivered, tick_interval, done)) {
                ++progress.delivered;
                deliver(done.directory, done.result);
            }
            const auto now = std::chrono::steady_clock::now();
            if (tick && now - last_tick >= tick_interval) {
                last_tick = now;
                tick(progress);
            }
        }
    }

private:
    static constexpr std::size_t window_per_worker = 4;

    struct Job {
        std::size_t sequence = 0;
        WalkedDirectory directory;
        Result result{};
    };

    void add(Job job) {
        {
            const std::lock_guard<std::mutex> held(lock_);
            jobs_.push_back(std::move(job));
        }
        wanted_.notify_one();
    }

    bool take(std::size_t sequence, std::chrono::milliseconds wait, Job& job) {
        std::unique_lock<std::mutex> held(lock_);
        if (!finished_.wait_for(held, wait, [&] { return done_.count(sequence) > 0; })) {
            return false;
        }
        job = std::move(done_[sequence]);
        done_.erase(sequence);
        return true;
    }

    void finish(Job job) {
        // The directory's handle goes now, not when its result is delivered:
        // the walk may be far ahead.
        job.directory.handle.reset();
        job.directory.listing.clear();
        {
            const std::lock_guard<std::mutex> held(lock_);
            const std::size_t sequence = job.sequence;
            done_.emplace(sequence, std::move(job));
        }
        finished_.notify_all();
    }

    void serve(unsigned worker) {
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
            job.result = work_(job.directory, worker);
            finish(std::move(job));
        }
    }

    void work_alone() {
        while (!jobs_.empty()) {
            Job job = std::move(jobs_.front());
            jobs_.pop_front();
            job.result = work_(job.directory, 0);
            finish(std::move(job));
        }
    }

    Work work_;
    std::mutex lock_;
    std::condition_variable wanted_;
    std::condition_variable finished_;
    std::deque<Job> jobs_;
    std::map<std::size_t, Job> done_;
    bool closed_ = false;
    std::size_t window_ = window_per_worker;
    std::string start_failure_;
    std::vector<std::thread> threads_;
};

}  // namespace kazura

#endif  // KZR_KAZURA_DIRECTORY_WALK_H
