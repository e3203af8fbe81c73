#include "host/dos/dos_replacement.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <random>

#include "host/dos/dos_directory.h"
#include "host/dos/text_mode.h"

namespace host {
namespace {

// Written out in pieces of at least this size, so that an index costs a
// handful of writes however many records it has.
constexpr std::size_t write_out_threshold = std::size_t{64} * 1024;

constexpr std::string_view name_characters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t unique_part_size = 6;
// 62^6 names: a clash at all is as good as never, a hundred in a row only on
// purpose.
constexpr int name_attempts = 100;

// ".", ".tmp" and "." before the unique part.
constexpr std::size_t stem_extra_size = 6;
// Only a name longer than this ever takes the short form, so that a short
// name's temporary is never mistaken for another's.
constexpr std::size_t short_form_least_size = 64;

// A temporary's name need only be unlikely to clash: the exclusive create
// decides. So the source is seeded once a run and never fails afterwards, as
// a fresh random device would where the run is short of descriptors, and is
// shared by every thread without a lock.
std::uint64_t next_unique_bits() {
    static const std::uint64_t seed = [] {
        auto first =
            static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
        try {
            std::random_device device;
            first ^= (std::uint64_t{device()} << 32) ^ device();
        } catch (const std::exception&) {
            // The clock alone: names stay unique within the run by the count.
        }
        return first;
    }();
    static std::atomic<std::uint64_t> count{0};
    // splitmix64: every count gives a different, well-mixed word.
    std::uint64_t bits = seed + (count.fetch_add(1, std::memory_order_relaxed) + 1) *
                                    std::uint64_t{0x9E3779B97F4A7C15};
    bits = (bits ^ (bits >> 30)) * std::uint64_t{0xBF58476D1CE4E5B9};
    bits = (bits ^ (bits >> 27)) * std::uint64_t{0x94D049BB133111EB};
    return bits ^ (bits >> 31);
}

// A hidden name, so that neither DOS nor a listing of songs shows it.
std::string temporary_stem(std::string_view dos_name) {
    std::string stem = ".";
    stem.append(dos_name);
    stem.append(".tmp");
    return stem;
}

// The stem of a temporary whose whole name is no longer than the name's:
// its first bytes, not cut inside a UTF-8 character.
std::string short_temporary_stem(std::string_view name) {
    std::size_t kept = name.size() - stem_extra_size - unique_part_size;
    while (kept > 0 && (static_cast<unsigned char>(name[kept]) & 0xC0U) == 0x80U) {
        --kept;
    }
    return temporary_stem(name.substr(0, kept));
}

bool has_stem(std::string_view host_name, const std::string& stem, bool bare_allowed) {
    if (host_name.substr(0, stem.size()) != stem) {
        return false;
    }
    const std::string_view rest = host_name.substr(stem.size());
    if (rest.empty()) {
        return bare_allowed;
    }
    return rest.size() == unique_part_size + 1 && rest[0] == '.' &&
           rest.find_first_not_of(name_characters, 1) == std::string_view::npos;
}

}  // namespace

bool is_temporary_name(std::string_view host_name, std::string_view dos_name) {
    return has_stem(host_name, temporary_stem(dos_name), true) ||
           (dos_name.size() > short_form_least_size &&
            has_stem(host_name, short_temporary_stem(dos_name), false));
}

int Replacement::begin(const Target& target) {
    base_ = target.base;
    target_path_ = target.path;
    permissions_ = target.replaces ? target.permissions : fs::new_file_permissions();
    text_mode_ = target.text_mode;
    keeps_existing_ = target.keeps_existing;
    int error = make_temporary(target.directory, target.dos_name);
    if (error != 0) {
        return error;
    }
    // Left by runs that were killed. The lock tells them from a live run's
    // temporary, which stays, as this run's own does; so do another user's,
    // and whatever is no regular file.
    if (target.hidden_names != nullptr) {
        for (const std::string& name : *target.hidden_names) {
            if (is_temporary_name(name, target.dos_name)) {
                (void)fs::remove_leftover_at(base_, join_path(target.directory, name).c_str(),
                                             file_);
            }
        }
    }
    // Only now, so that the clean-up above judged leftovers by this run's
    // own user. Another user's index keeps its owner, or is not replaced.
    if (target.replaces) {
        error = fs::take_owner(file_, target.owner, target.group);
    }
    if (error != 0) {
        discard();
        return error;
    }
    // Reserved, not written: an index fills it without being copied into
    // fresh pages as it grows.
    pending_.reserve(2 * write_out_threshold);
    return 0;
}

int Replacement::make_temporary(const std::string& directory, std::string_view dos_name) {
    std::string stem = temporary_stem(dos_name);
    for (int attempt = 0; attempt < name_attempts; ++attempt) {
        std::string name = stem + ".";
        std::uint64_t bits = next_unique_bits();
        for (std::size_t i = 0; i < unique_part_size; ++i) {
            name.push_back(name_characters[bits % name_characters.size()]);
            bits /= name_characters.size();
        }
        temporary_path_ = join_path(directory, name);
        // Watched before it exists, so that no signal can leave it behind.
        int error = 0;
        ending_slot_ = fs::watch_temporary_at(base_, temporary_path_, error);
        if (ending_slot_ < 0) {
            temporary_path_.clear();
            return error;
        }
        error = fs::create_locked_at(base_, temporary_path_.c_str(), file_);
        if (error == 0) {
            return 0;
        }
        fs::unwatch_temporary(ending_slot_);
        ending_slot_ = -1;
        temporary_path_.clear();
        // A name that fits where the long form does not.
        if (error == ENAMETOOLONG && dos_name.size() > short_form_least_size &&
            stem.size() > dos_name.size()) {
            stem = short_temporary_stem(dos_name);
            continue;
        }
        if (error != EEXIST) {
            return error;
        }
    }
    return EEXIST;
}

int Replacement::write(std::string_view text) {
    if (write_error_ != 0) {
        return write_error_;
    }
    if (text_mode_) {
        append_text_mode(pending_, text);
    } else {
        pending_.append(text);
    }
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
    // Complete: the permissions of the file it replaces, or of a new file.
    if (error == 0) {
        error = fs::set_permissions(file_, permissions_);
    }
    if (error == 0) {
        error = fs::sync(file_);
    }
    if (error == 0) {
        error = keeps_existing_
                    ? fs::rename_new(temporary_path_.c_str(), target_path_.c_str())
                    : fs::rename_at(base_, temporary_path_.c_str(), target_path_.c_str());
    }
    if (error == 0) {
        // In place: nothing left to remove.
        temporary_path_.clear();
    }
    end();
    return error;
}

void Replacement::discard() { end(); }

// The temporary file goes while this run still holds its lock, so that no
// other run ever takes it for a leftover of its own.
void Replacement::end() {
    if (!temporary_path_.empty()) {
        fs::remove_at(base_, temporary_path_.c_str());
        temporary_path_.clear();
    }
    if (file_ != fs::no_file) {
        // The data is on the disk when it matters, whatever the close says.
        fs::close(file_);
        file_ = fs::no_file;
    }
    if (ending_slot_ >= 0) {
        fs::unwatch_temporary(ending_slot_);
        ending_slot_ = -1;
    }
}

}  // namespace host
