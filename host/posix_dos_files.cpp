#include "host/posix_dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/dos_names.h"
#include "host/fixed_text.h"
#include "host/iconv_text.h"
#include "host/posix_endings.h"
#include "host/posix_time.h"
#include "host/shift_jis.h"
#include "host/text_mode.h"

namespace host {
namespace {

constexpr std::int32_t largest_size = 0x7FFFFFFF;
// Created files are written out in pieces of at least this size, so that an
// index costs a handful of writes however many records it has.
constexpr std::size_t write_out_threshold = std::size_t{64} * 1024;
constexpr std::size_t first_text_read = 512;
constexpr int read_flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
// No O_TRUNC: the file is emptied only once this run holds its lock.
constexpr int create_flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

std::string join_path(const std::string& directory, std::string_view name) {
    if (directory == ".") {
        return std::string(name);
    }
    std::string path = directory;
    path.push_back('/');
    path.append(name);
    return path;
}

bool is_regular(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

void fill_entry(const struct stat& status, DirEntry& entry) {
    entry.size =
        status.st_size > largest_size ? largest_size : static_cast<std::int32_t>(status.st_size);
    entry.date_word = make_date_word(status.st_mtime);
}

constexpr std::size_t longest_dos_name = dos_name_size - 1;
// A longer host name has no DOS name in any form: UTF-8 takes at most four
// bytes for a character that becomes one or two.
constexpr std::size_t longest_named_host_name = 4 * longest_dos_name;
constexpr std::size_t sifted_lookup_limit = 16;

// The bytes of a name of up to 16 bytes as two words, zeros after its end, in
// the host's byte order: the hash below never leaves the run.
struct NameWords {
    std::uint64_t low = 0;
    std::uint64_t high = 0;

    explicit NameWords(std::string_view name) {
        std::array<unsigned char, 16> bytes{};
        std::memcpy(bytes.data(), name.data(), std::min(name.size(), bytes.size()));
        std::memcpy(&low, bytes.data(), sizeof low);
        std::memcpy(&high, bytes.data() + sizeof low, sizeof high);
    }
};

constexpr std::uint64_t every_byte = 0x0101010101010101u;

bool all_ascii(const NameWords& words) {
    return ((words.low | words.high) & (0x80 * every_byte)) == 0;
}

std::uint64_t upper_case_word(std::uint64_t word) {
    const std::uint64_t low_bits = word & (0x7F * every_byte);
    const std::uint64_t from_a = low_bits + (0x80 - 'a') * every_byte;
    const std::uint64_t past_z = low_bits + (0x80 - 'z' - 1) * every_byte;
    const std::uint64_t lower = from_a & ~past_z & ~word & (0x80 * every_byte);
    return word - (lower >> 2);
}

// A hash of a name of up to 16 bytes that takes ASCII letters in either case
// alike. A host name taken as its bytes thus hashes as its DOS name does (the
// two differ only in the case of such letters), so a listing hashes its names
// without bringing them to their DOS form first. A word at a time: every name
// of a large directory passes through here.
std::uint32_t hash_name(const NameWords& words, std::size_t length) {
    std::uint64_t hash = upper_case_word(words.low) * 0x9E3779B97F4A7C15u;
    hash ^= (upper_case_word(words.high) + length) * 0xC2B2AE3D27D4EB4Fu;
    hash ^= hash >> 31;
    hash *= 0x94D049BB133111EBu;
    hash ^= hash >> 29;
    return static_cast<std::uint32_t>(hash);
}

std::uint32_t hash_name(std::string_view name) { return hash_name(NameWords(name), name.size()); }

unsigned char upper_case(unsigned char byte) {
    return byte >= 'a' && byte <= 'z' ? static_cast<unsigned char>(byte - 'a' + 'A') : byte;
}

// The DOS name of a host name that is taken as its bytes (ASCII, or not
// UTF-8): upper-cased as upper_case_dos_name() does, written to `out`.
void fold_host_bytes(std::string_view host_name, char* out) {
    for (std::size_t i = 0; i < host_name.size(); ++i) {
        const auto byte = static_cast<unsigned char>(host_name[i]);
        if (is_lead_byte(byte) && i + 1 < host_name.size()) {
            out[i] = host_name[i];
            ++i;
            out[i] = host_name[i];
        } else {
            out[i] = static_cast<char>(upper_case(byte));
        }
    }
}

bool same_host_bytes(std::string_view host_name, std::string_view dos_name) {
    if (host_name.size() != dos_name.size()) {
        return false;
    }
    std::array<char, longest_dos_name> folded{};
    if (host_name.size() > folded.size()) {
        return false;
    }
    fold_host_bytes(host_name, folded.data());
    return std::memcmp(folded.data(), dos_name.data(), dos_name.size()) == 0;
}

// The least number of code page 932 bytes a UTF-8 text can give: one per
// character.
std::size_t character_count(std::string_view text) {
    std::size_t count = 0;
    for (const char byte : text) {
        if ((static_cast<unsigned char>(byte) & 0xC0u) != 0x80u) {
            ++count;
        }
    }
    return count;
}

// Whether the code page 932 form of a UTF-8 host name can be this DOS name,
// before the name is converted. Code page 932 keeps ASCII characters as they
// are (the DOS name has them upper-cased) and takes at most two bytes for a
// character that UTF-8 writes in two or more, so the ASCII characters before
// the first other character and after the last one stay at either end, and
// the DOS name is never longer than the host name.
bool may_convert_to(std::string_view host_name, std::string_view dos_name) {
    if (dos_name.size() > host_name.size()) {
        return false;
    }
    std::size_t front = 0;
    while (front < host_name.size() && static_cast<unsigned char>(host_name[front]) < 0x80) {
        ++front;
    }
    std::size_t back = 0;
    while (back < host_name.size() - front &&
           static_cast<unsigned char>(host_name[host_name.size() - 1 - back]) < 0x80) {
        ++back;
    }
    if (front + back > dos_name.size()) {
        return false;
    }
    for (std::size_t i = 0; i < front; ++i) {
        if (static_cast<char>(upper_case(static_cast<unsigned char>(host_name[i]))) !=
            dos_name[i]) {
            return false;
        }
    }
    for (std::size_t i = 1; i <= back; ++i) {
        const auto byte = static_cast<unsigned char>(host_name[host_name.size() - i]);
        if (static_cast<char>(upper_case(byte)) != dos_name[dos_name.size() - i]) {
            return false;
        }
    }
    return true;
}

// The DOS view of one host directory, read once and kept for the run, so that
// opening many files by their DOS names costs one listing in all.
//
// A listing is often read only to look a few names up (a note file in another
// case), so reading it does as little per entry as it can: the name goes into
// one block of names, and an ASCII name is hashed under its DOS form on the
// way. Names that need a closer look (any byte above 0x7F, which may mean
// iconv) wait until a lookup or a search reaches them; the 8.3 check waits
// for the search, since a lookup compares with a name that passed it.
class Listing {
public:
    static constexpr std::size_t none = static_cast<std::size_t>(-1);

    // Reads the directory: false, with errno set, when it cannot be opened.
    bool read(const std::string& directory);

    // The entry a DOS name opens: the first regular file of that name in
    // directory order, else the first entry of that name (a directory); none
    // when no entry has it.
    std::size_t find(std::string_view dos_name);

    // A search starts: no entry has been shown by it yet.
    void begin_search();
    // The next entry the search shows, from `position` on: a regular file with
    // a valid 8.3 name that the search has not shown under that name yet.
    // false at the end.
    bool next_shown(std::size_t& position, DirEntry& entry);

    // A file made in the directory after it was read, unless an entry
    // already has its DOS name.
    void add(std::string_view host_name, std::string_view dos_name);

    [[nodiscard]] std::string path_of(std::size_t index) const;
    // Whether a stat of this run saw a regular file under the entry's name.
    [[nodiscard]] bool seen_regular(std::size_t index) const {
        return entries_[index].kind == FileKind::Regular;
    }

private:
    enum class NameForm : std::uint8_t {
        Pending,    // UTF-8 with bytes above 0x7F, not converted yet
        HostBytes,  // the DOS name is the host name upper-cased
        Own,        // the DOS name is kept in dos_names_
        None,       // never seen by DOS
    };
    enum class FileKind : std::uint8_t { Unknown, Regular, Other };
    // Marks of an entry.
    static constexpr std::uint8_t twin_mark = 1;   // another entry has its hash: a name may repeat
    static constexpr std::uint8_t shown_mark = 2;  // the current search has shown it
    struct Entry {
        std::uint32_t host_offset = 0;  // in host_names_, zero-terminated
        std::uint32_t dos_offset = 0;   // in dos_names_, zero-terminated, for NameForm::Own
        std::uint32_t hash = 0;         // of the DOS name, once the form is known
        std::uint8_t host_length = 0;
        NameForm form = NameForm::Pending;
        FileKind kind = FileKind::Unknown;
        std::uint8_t marks = 0;
    };
    // Small, so that a directory of thousands of names takes few pages.
    static_assert(sizeof(Entry) == 16);

    [[nodiscard]] std::string_view host_name(const Entry& entry) const {
        return {host_names_.data() + entry.host_offset, entry.host_length};
    }
    [[nodiscard]] std::string_view own_name(const Entry& entry) const {
        return dos_names_.data() + entry.dos_offset;
    }
    [[nodiscard]] bool has_dos_name(const Entry& entry, std::string_view dos_name) const;
    void append(std::string_view host_name, NameForm form, std::uint32_t hash);
    void settle(std::size_t index);
    void settle_all();
    void settle_candidates(std::string_view dos_name);
    bool is_regular(std::size_t index);
    void insert(std::size_t index);
    void place(std::size_t index);

    std::string directory_;
    bool current_ = false;  // directory_ is ".": host names are paths as they are
    std::string host_names_;
    std::string dos_names_;
    std::vector<Entry> entries_;
    // Open addressing on the hash: entry index + 1, 0 for a free slot. A power
    // of two in size, at most three quarters full.
    std::vector<std::uint32_t> slots_;
    std::size_t slots_used_ = 0;
    std::size_t pending_ = 0;  // names of NameForm::Pending
    std::size_t sifted_lookups_ = 0;
};

bool Listing::read(const std::string& directory) {
    DIR* stream = opendir(directory.c_str());
    if (stream == nullptr) {
        return false;
    }
    directory_ = directory;
    current_ = directory == ".";
    // Room for a full song directory up front: memory that is reserved but
    // not written costs nothing, while growing copies into fresh pages, and
    // each page costs a fault.
    entries_.reserve(4096);
    host_names_.reserve(std::size_t{64} * 1024);
    while (const dirent* record = readdir(stream)) {
        const char* name = record->d_name;
        // The host's hidden files, and "." and "..".
        if (name[0] == '.' || name[0] == '\0') {
            continue;
        }
        const std::string_view host_name = name;
        if (host_name.size() > longest_named_host_name) {
            continue;
        }
        if (host_name.size() <= 16) {
            const NameWords words(host_name);
            if (all_ascii(words)) {
                if (host_name.size() <= longest_dos_name) {
                    append(host_name, NameForm::HostBytes, hash_name(words, host_name.size()));
                }
                continue;
            }
        } else if (is_ascii(host_name)) {
            continue;  // too long to be an 8.3 name
        }
        // UTF-8 waits for its conversion; any other name (Shift-JIS copied
        // from a DOS disk) is its bytes.
        if (is_valid_utf8(host_name)) {
            append(host_name, NameForm::Pending, 0);
        } else if (host_name.size() <= longest_dos_name) {
            append(host_name, NameForm::HostBytes, hash_name(host_name));
        }
    }
    closedir(stream);
    std::size_t slot_count = 64;
    while (4 * entries_.size() > 3 * slot_count) {
        slot_count *= 2;
    }
    slots_.assign(slot_count, 0);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].form == NameForm::HostBytes) {
            place(i);
        }
    }
    return true;
}

void Listing::append(std::string_view host_name, NameForm form, std::uint32_t hash) {
    Entry entry;
    entry.host_offset = static_cast<std::uint32_t>(host_names_.size());
    entry.host_length = static_cast<std::uint8_t>(host_name.size());
    entry.form = form;
    entry.hash = hash;
    host_names_.append(host_name).push_back('\0');
    entries_.push_back(entry);
    if (form == NameForm::Pending) {
        ++pending_;
    }
}

// Converts a UTF-8 name that waits for it.
void Listing::settle(std::size_t index) {
    Entry& entry = entries_[index];
    if (entry.form != NameForm::Pending) {
        return;
    }
    --pending_;
    const std::string_view name = host_name(entry);
    std::string dos_name;
    // A name of more characters than an 8.3 name has bytes is not worth a
    // conversion.
    if (character_count(name) > longest_dos_name || !make_dos_name(name, dos_name)) {
        entry.form = NameForm::None;
        return;
    }
    entry.form = NameForm::Own;
    entry.dos_offset = static_cast<std::uint32_t>(dos_names_.size());
    entry.hash = hash_name(dos_name);
    dos_names_.append(dos_name).push_back('\0');
    insert(index);
}

void Listing::settle_all() {
    for (std::size_t i = 0; pending_ > 0 && i < entries_.size(); ++i) {
        settle(i);
    }
}

// A few lookups convert only the names that can give the wanted one; after
// that, converting every name once costs less than sifting them each time.
void Listing::settle_candidates(std::string_view dos_name) {
    if (pending_ == 0) {
        return;
    }
    if (++sifted_lookups_ > sifted_lookup_limit) {
        settle_all();
        return;
    }
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].form == NameForm::Pending &&
            may_convert_to(host_name(entries_[i]), dos_name)) {
            settle(i);
        }
    }
}

void Listing::insert(std::size_t index) {
    if (4 * (slots_used_ + 1) > 3 * slots_.size()) {
        std::vector<std::uint32_t> old(2 * slots_.size(), 0);
        old.swap(slots_);
        slots_used_ = 0;
        for (const std::uint32_t slot : old) {
            if (slot != 0) {
                place(slot - 1);
            }
        }
    }
    place(index);
}

void Listing::place(std::size_t index) {
    const std::size_t mask = slots_.size() - 1;
    Entry& entry = entries_[index];
    std::size_t slot = entry.hash & mask;
    // Every entry of the same hash lies on the way to the free slot.
    while (slots_[slot] != 0) {
        Entry& other = entries_[slots_[slot] - 1];
        if (other.hash == entry.hash) {
            other.marks |= twin_mark;
            entry.marks |= twin_mark;
        }
        slot = (slot + 1) & mask;
    }
    slots_[slot] = static_cast<std::uint32_t>(index + 1);
    ++slots_used_;
}

bool Listing::has_dos_name(const Entry& entry, std::string_view dos_name) const {
    switch (entry.form) {
        case NameForm::HostBytes:
            return same_host_bytes(host_name(entry), dos_name);
        case NameForm::Own:
            return own_name(entry) == dos_name;
        case NameForm::Pending:
        case NameForm::None:
            return false;
    }
    return false;
}

std::string Listing::path_of(std::size_t index) const {
    return join_path(directory_, host_name(entries_[index]));
}

// stat, not lstat: a link counts as what it points to.
bool Listing::is_regular(std::size_t index) {
    Entry& entry = entries_[index];
    if (entry.kind == FileKind::Unknown) {
        struct stat status {};
        const bool regular =
            ::stat(path_of(index).c_str(), &status) == 0 && S_ISREG(status.st_mode);
        entry.kind = regular ? FileKind::Regular : FileKind::Other;
    }
    return entry.kind == FileKind::Regular;
}

std::size_t Listing::find(std::string_view dos_name) {
    settle_candidates(dos_name);
    const std::uint32_t hash = hash_name(dos_name);
    const std::size_t mask = slots_.size() - 1;
    std::size_t first = none;
    std::size_t matches = 0;
    for (std::size_t slot = hash & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
        const std::size_t index = slots_[slot] - 1;
        const Entry& entry = entries_[index];
        if (entry.hash == hash && has_dos_name(entry, dos_name)) {
            first = index < first ? index : first;
            ++matches;
        }
    }
    if (matches < 2) {
        return first;
    }
    // Two host names for one DOS name (song.mid and SONG.MID): the file the
    // search shows wins.
    std::size_t first_regular = none;
    for (std::size_t slot = hash & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
        const std::size_t index = slots_[slot] - 1;
        const Entry& entry = entries_[index];
        if (index < first_regular && entry.hash == hash && has_dos_name(entry, dos_name) &&
            is_regular(index)) {
            first_regular = index;
        }
    }
    return first_regular != none ? first_regular : first;
}

void Listing::begin_search() {
    for (Entry& entry : entries_) {
        entry.marks &= static_cast<std::uint8_t>(~shown_mark);
    }
}

bool Listing::next_shown(std::size_t& position, DirEntry& entry) {
    while (position < entries_.size()) {
        const std::size_t index = position++;
        settle(index);
        Entry& listed = entries_[index];
        std::array<char, dos_name_size> name{};
        std::size_t length = 0;
        if (listed.form == NameForm::HostBytes) {
            length = listed.host_length;
            fold_host_bytes(host_name(listed), name.data());
            if (!is_valid_dos_name({name.data(), length})) {
                continue;
            }
        } else if (listed.form == NameForm::Own) {
            const std::string_view own = own_name(listed);
            length = own.size();
            std::memcpy(name.data(), own.data(), length);
        } else {
            continue;
        }
        const std::string_view dos_name(name.data(), length);
        const std::size_t mask = slots_.size() - 1;
        bool shown = false;
        for (std::size_t slot = listed.hash & mask;
             (listed.marks & twin_mark) != 0 && !shown && slots_[slot] != 0;
             slot = (slot + 1) & mask) {
            const Entry& other = entries_[slots_[slot] - 1];
            shown = (other.marks & shown_mark) != 0 && other.hash == listed.hash &&
                    has_dos_name(other, dos_name);
        }
        if (shown) {
            continue;
        }
        struct stat status {};
        const bool regular = (current_ ? ::stat(host_names_.data() + listed.host_offset, &status)
                                       : ::stat(path_of(index).c_str(), &status)) == 0 &&
                             S_ISREG(status.st_mode);
        listed.kind = regular ? FileKind::Regular : FileKind::Other;
        if (!regular) {
            continue;
        }
        listed.marks |= shown_mark;
        entry.name = name;
        fill_entry(status, entry);
        return true;
    }
    return false;
}

void Listing::add(std::string_view host_name, std::string_view dos_name) {
    if (find(dos_name) != none) {
        return;
    }
    append(host_name, NameForm::Own, hash_name(dos_name));
    Entry& entry = entries_.back();
    entry.dos_offset = static_cast<std::uint32_t>(dos_names_.size());
    dos_names_.append(dos_name).push_back('\0');
    insert(entries_.size() - 1);
}

}  // namespace

struct PosixDosFiles::Impl {
    struct Handle {
        int fd = -1;
        std::optional<TextModeReader> text;
        std::size_t text_read_size = 0;  // the raw read the text reader is given next
        int read_error = 0;
        // A created file: written under a temporary name, renamed on close.
        bool created = false;
        std::string pending;
        int write_error = 0;
        std::string directory;
        std::string temporary_path;
        std::string target_host_name;
        std::string target_dos_name;
        int ending_slot = -1;
    };

    // Where a DOS path leads: the host directory and the last part.
    struct Resolved {
        std::string directory;
        std::string dos_name;   // the last part as a DOS name: no padding, upper case
        std::string host_name;  // the last part as given, without padding
    };

    // The host path of a name that exists, and whether a stat of this run has
    // already seen a regular file there.
    struct Located {
        std::string path;
        bool seen_regular = false;
    };

    std::unordered_map<std::string, Listing> listings;
    std::vector<std::unique_ptr<Handle>> handles;  // the open ones: a few at a time
    std::unique_ptr<Handle> spare_handle;          // a closed read handle, for the next open
    Listing* search_listing = nullptr;
    std::size_t search_position = 0;
    int last_error = 0;

    int fail(int error) {
        last_error = error;
        return -1;
    }

    static std::int32_t raw_read(void* source, unsigned char* data, std::size_t size);
    static std::int32_t text_source_read(void* source, unsigned char* data, std::size_t size);

    Listing* listing_of(const std::string& directory);
    Handle* handle_of(int fd);
    bool find_host_name(const std::string& directory, const std::string& dos_name,
                        Located& located);
    bool resolve(const char* dos_path, Resolved& resolved);
    bool locate(const Resolved& resolved, Located& located, bool try_given_name = true);
    bool commit(Handle& handle);
    void discard(Handle& handle);
};

Listing* PosixDosFiles::Impl::listing_of(const std::string& directory) {
    const auto found = listings.find(directory);
    if (found != listings.end()) {
        return &found->second;
    }
    Listing listing;
    if (!listing.read(directory)) {
        return nullptr;
    }
    return &listings.emplace(directory, std::move(listing)).first->second;
}

PosixDosFiles::Impl::Handle* PosixDosFiles::Impl::handle_of(int fd) {
    for (const std::unique_ptr<Handle>& handle : handles) {
        if (handle->fd == fd) {
            return handle.get();
        }
    }
    return nullptr;
}

bool PosixDosFiles::Impl::find_host_name(const std::string& directory, const std::string& dos_name,
                                         Located& located) {
    Listing* listing = listing_of(directory);
    if (listing == nullptr) {
        last_error = errno;
        return false;
    }
    const std::size_t index = listing->find(dos_name);
    if (index == Listing::none) {
        last_error = ENOENT;
        return false;
    }
    located.path = listing->path_of(index);
    located.seen_regular = listing->seen_regular(index);
    return true;
}

bool PosixDosFiles::Impl::resolve(const char* dos_path, Resolved& resolved) {
    const std::string_view path = dos_path;
    // A name without a directory part, as nearly every one is, needs no list.
    const std::array<std::string_view, 1> whole = {path};
    std::vector<std::string_view> split;
    std::span<const std::string_view> parts = whole;
    if (path.find_first_of("\\/") != std::string_view::npos) {
        split = split_dos_path(path);
        parts = split;
    }
    resolved.directory = ".";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::string host_name = strip_dos_padding(parts[i]);
        std::string dos_name = host_name;
        upper_case_dos_name(dos_name);
        const bool last = i + 1 == parts.size();
        if (dos_name == "." || dos_name == "..") {
            if (last) {
                resolved.dos_name = dos_name;
                resolved.host_name = host_name;
                return true;
            }
            resolved.directory = join_path(resolved.directory, dos_name);
            continue;
        }
        // A drive ("A:"), an empty part or a name DOS refuses names no host file.
        if (!is_valid_dos_name(dos_name)) {
            last_error = ENOENT;
            return false;
        }
        if (last) {
            resolved.dos_name = std::move(dos_name);
            resolved.host_name = std::move(host_name);
            return true;
        }
        Located found;
        if (listings.count(resolved.directory) == 0) {
            // Before the directory is listed, the name as given is worth one stat.
            std::string own_dos_name;
            struct stat status {};
            if (make_dos_name(host_name, own_dos_name) && own_dos_name == dos_name &&
                ::stat(join_path(resolved.directory, host_name).c_str(), &status) == 0) {
                found.path = join_path(resolved.directory, host_name);
            }
        }
        if (found.path.empty() && !find_host_name(resolved.directory, dos_name, found)) {
            return false;
        }
        resolved.directory = std::move(found.path);
    }
    return false;
}

// The host path of a resolved name that exists: from the listing when the
// directory has been listed, else the name as given when it names the file,
// else from a listing made now.
bool PosixDosFiles::Impl::locate(const Resolved& resolved, Located& located, bool try_given_name) {
    located.seen_regular = false;
    if (resolved.dos_name == "." || resolved.dos_name == "..") {
        located.path = join_path(resolved.directory, resolved.dos_name);
        return true;
    }
    if (try_given_name && listings.count(resolved.directory) == 0) {
        std::string own_dos_name;
        struct stat status {};
        located.path = join_path(resolved.directory, resolved.host_name);
        if (make_dos_name(resolved.host_name, own_dos_name) && own_dos_name == resolved.dos_name &&
            ::stat(located.path.c_str(), &status) == 0) {
            return true;
        }
    }
    return find_host_name(resolved.directory, resolved.dos_name, located);
}

std::int32_t PosixDosFiles::Impl::raw_read(void* source, unsigned char* data, std::size_t size) {
    auto& handle = *static_cast<Handle*>(source);
    if (size > static_cast<std::size_t>(largest_size)) {
        size = static_cast<std::size_t>(largest_size);
    }
    for (;;) {
        const ssize_t count = ::read(handle.fd, data, size);
        if (count >= 0) {
            return static_cast<std::int32_t>(count);
        }
        if (errno != EINTR) {
            handle.read_error = errno;
            return -1;
        }
    }
}

// A text-mode open is nearly always a look at the head of a file, a title in
// its first few hundred bytes, so the first raw read takes a sector and the
// ones after it double from there up to what the reader asks for.
std::int32_t PosixDosFiles::Impl::text_source_read(void* source, unsigned char* data,
                                                   std::size_t size) {
    auto& handle = *static_cast<Handle*>(source);
    if (size > handle.text_read_size) {
        size = handle.text_read_size;
        handle.text_read_size *= 2;
    }
    return raw_read(source, data, size);
}

bool PosixDosFiles::Impl::commit(Handle& handle) {
    int error = handle.write_error;
    if (error == 0 && !write_all(handle.fd, handle.pending)) {
        error = errno;
    }
    if (error == 0 && ::fsync(handle.fd) != 0) {
        error = errno;
    }
    // Renamed while still open, and so still locked: another run must not
    // take the temporary name over between the last write and the rename.
    const std::string target = join_path(handle.directory, handle.target_host_name);
    if (error == 0 && ::rename(handle.temporary_path.c_str(), target.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(handle.temporary_path.c_str());
    }
    // fsync has been: the data is on the disk, whatever close says.
    ::close(handle.fd);
    handle.fd = -1;
    if (error != 0) {
        remove_ending_temporary(handle.ending_slot);
        last_error = error;
        return false;
    }
    remove_ending_temporary(handle.ending_slot);
    // The listing, if there is one, now has to show the new file as well.
    const auto found = listings.find(handle.directory);
    if (found != listings.end()) {
        found->second.add(handle.target_host_name, handle.target_dos_name);
    }
    return true;
}

void PosixDosFiles::Impl::discard(Handle& handle) {
    // A temporary file goes while its lock is still held, so that the name
    // removed is never that of another run's file.
    if (handle.created) {
        ::unlink(handle.temporary_path.c_str());
        remove_ending_temporary(handle.ending_slot);
    }
    if (handle.fd >= 0) {
        ::close(handle.fd);
        handle.fd = -1;
    }
}

PosixDosFiles::PosixDosFiles() : impl_(std::make_unique<Impl>()) { keep_standard_streams_open(); }

PosixDosFiles::~PosixDosFiles() {
    // A created file that was never closed was never finished: the file it
    // was to replace stays.
    for (const std::unique_ptr<Impl::Handle>& handle : impl_->handles) {
        impl_->discard(*handle);
    }
}

int PosixDosFiles::find_first(const char* pattern, DirEntry& entry) {
    Impl& impl = *impl_;
    impl.search_listing = nullptr;
    impl.search_position = 0;
    if (std::strcmp(pattern, "*.*") == 0) {
        impl.search_listing = impl.listing_of(".");
        if (impl.search_listing == nullptr) {
            return impl.fail(errno);
        }
        impl.search_listing->begin_search();
        return find_next(entry);
    }
    Impl::Resolved resolved;
    Impl::Located located;
    if (!impl.resolve(pattern, resolved) || !impl.locate(resolved, located)) {
        return -1;
    }
    struct stat status {};
    if (::stat(located.path.c_str(), &status) != 0) {
        return impl.fail(errno);
    }
    if (!S_ISREG(status.st_mode)) {
        return impl.fail(ENOENT);
    }
    entry = DirEntry{};
    copy_text(entry.name, resolved.dos_name);
    fill_entry(status, entry);
    return 0;
}

int PosixDosFiles::find_next(DirEntry& entry) {
    Impl& impl = *impl_;
    if (impl.search_listing == nullptr) {
        return impl.fail(ENOENT);
    }
    if (impl.search_listing->next_shown(impl.search_position, entry)) {
        return 0;
    }
    impl.search_listing = nullptr;
    return impl.fail(ENOENT);
}

bool PosixDosFiles::exists(const char* dos_name) {
    Impl::Resolved resolved;
    Impl::Located located;
    return impl_->resolve(dos_name, resolved) && impl_->locate(resolved, located) &&
           is_regular(located.path);
}

int PosixDosFiles::open(const char* dos_name, OpenMode mode) {
    Impl& impl = *impl_;
    Impl::Resolved resolved;
    Impl::Located located;
    if (!impl.resolve(dos_name, resolved)) {
        return -1;
    }
    int fd = -1;
    if (resolved.dos_name != "." && resolved.dos_name != ".." &&
        impl.listings.count(resolved.directory) == 0) {
        // The name as given opens the file in the common case; the directory is
        // listed only when it does not.
        std::string own_dos_name;
        if (make_dos_name(resolved.host_name, own_dos_name) && own_dos_name == resolved.dos_name) {
            located.path = join_path(resolved.directory, resolved.host_name);
            fd = ::open(located.path.c_str(), read_flags);
            if (fd < 0 && errno != ENOENT) {
                return impl.fail(errno);
            }
        }
    }
    if (fd < 0) {
        if (!impl.locate(resolved, located, false)) {
            return -1;
        }
        fd = ::open(located.path.c_str(), read_flags);
        if (fd < 0) {
            return impl.fail(errno);
        }
    }
    // A file the search has just seen is taken as the regular file it was; the
    // open cannot block even if it is something else by now.
    struct stat status {};
    if (!located.seen_regular && (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))) {
        const int error = S_ISDIR(status.st_mode) ? EISDIR : EACCES;
        ::close(fd);
        return impl.fail(error);
    }
    std::unique_ptr<Impl::Handle> handle = std::move(impl.spare_handle);
    if (!handle) {
        handle = std::make_unique<Impl::Handle>();
    }
    handle->fd = fd;
    handle->read_error = 0;
    if (mode == OpenMode::Text) {
        handle->text.emplace(Impl::text_source_read, handle.get());
        handle->text_read_size = first_text_read;
    } else {
        handle->text.reset();
    }
    impl.handles.push_back(std::move(handle));
    return fd;
}

namespace {

// The temporary file of a created file, locked for this run and empty. A
// file left there by a run that was killed is taken over. One that another
// run in the same directory is writing right now is not: that run holds its
// lock, and this create fails (EBUSY) rather than write into the other's
// file, or into the index it has just put in place under that name.
int open_temporary(const std::string& path) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = ::open(path.c_str(), create_flags, 0666);
        if (fd < 0) {
            return -1;
        }
        struct stat status {};
        if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
            // Not a file this layer made: leave it where it is.
            ::close(fd);
            errno = EACCES;
            return -1;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno == EWOULDBLOCK ? EBUSY : errno;
            ::close(fd);
            errno = error;
            return -1;
        }
        // The lock came free because its run renamed the file into place:
        // the name is no longer this file's, so open it again.
        struct stat named {};
        if (::stat(path.c_str(), &named) != 0 || named.st_dev != status.st_dev ||
            named.st_ino != status.st_ino) {
            ::close(fd);
            continue;
        }
        if (::ftruncate(fd, 0) != 0) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return -1;
        }
        return fd;
    }
    errno = EBUSY;
    return -1;
}

}  // namespace

int PosixDosFiles::create(const char* dos_name) {
    Impl& impl = *impl_;
    Impl::Resolved resolved;
    if (!impl.resolve(dos_name, resolved)) {
        return -1;
    }
    if (resolved.dos_name == "." || resolved.dos_name == "..") {
        return impl.fail(EISDIR);
    }
    auto handle = std::make_unique<Impl::Handle>();
    handle->created = true;
    // Reserved, not written: an index fills it without being copied into
    // fresh pages as it grows.
    handle->pending.reserve(2 * write_out_threshold);
    handle->directory = resolved.directory;
    handle->target_dos_name = resolved.dos_name;
    // An existing file of that DOS name is the one replaced (kzr_indx.idx for
    // KZR_INDX.IDX); else the file takes the name as given.
    Impl::Located existing;
    if (impl.locate(resolved, existing)) {
        const std::size_t slash = existing.path.rfind('/');
        handle->target_host_name =
            slash == std::string::npos ? existing.path : existing.path.substr(slash + 1);
    } else {
        handle->target_host_name = resolved.host_name;
    }
    // A fixed hidden name: never listed, and the next run reuses what an
    // interrupted one left behind.
    handle->temporary_path = join_path(resolved.directory, "." + resolved.dos_name + ".tmp");
    handle->ending_slot = add_ending_temporary(handle->temporary_path);
    if (handle->ending_slot < 0) {
        return impl.fail(errno);
    }
    const int fd = open_temporary(handle->temporary_path);
    if (fd < 0) {
        const int error = errno;
        remove_ending_temporary(handle->ending_slot);
        return impl.fail(error);
    }
    handle->fd = fd;
    impl.handles.push_back(std::move(handle));
    return fd;
}

std::int32_t PosixDosFiles::read(int handle_number, unsigned char* data, std::size_t size) {
    Impl& impl = *impl_;
    Impl::Handle* handle = impl.handle_of(handle_number);
    if (handle == nullptr || handle->created) {
        return impl.fail(EBADF);
    }
    const std::int32_t count =
        handle->text ? handle->text->read(data, size) : Impl::raw_read(handle, data, size);
    if (count < 0) {
        return impl.fail(handle->read_error);
    }
    return count;
}

std::int32_t PosixDosFiles::write(int handle_number, const char* data, std::size_t size) {
    Impl& impl = *impl_;
    Impl::Handle* handle = impl.handle_of(handle_number);
    if (handle == nullptr || !handle->created) {
        return impl.fail(EBADF);
    }
    if (handle->write_error != 0) {
        return impl.fail(handle->write_error);
    }
    if (size > static_cast<std::size_t>(largest_size)) {
        return impl.fail(EFBIG);
    }
    append_text_mode(handle->pending, std::string_view(data, size));
    if (handle->pending.size() >= write_out_threshold) {
        if (!write_all(handle->fd, handle->pending)) {
            handle->write_error = errno;
            return impl.fail(handle->write_error);
        }
        handle->pending.clear();
    }
    return static_cast<std::int32_t>(size);
}

int PosixDosFiles::file_entry(int handle_number, DirEntry& entry) {
    Impl& impl = *impl_;
    const Impl::Handle* handle = impl.handle_of(handle_number);
    if (handle == nullptr || handle->created) {
        return impl.fail(EBADF);
    }
    struct stat status {};
    if (::fstat(handle->fd, &status) != 0) {
        return impl.fail(errno);
    }
    entry = DirEntry{};
    fill_entry(status, entry);
    return 0;
}

int PosixDosFiles::close(int handle_number) {
    Impl& impl = *impl_;
    const auto found =
        std::find_if(impl.handles.begin(), impl.handles.end(),
                     [handle_number](const auto& handle) { return handle->fd == handle_number; });
    if (found == impl.handles.end()) {
        return impl.fail(EBADF);
    }
    std::unique_ptr<Impl::Handle> handle = std::move(*found);
    impl.handles.erase(found);
    if (handle->created) {
        return impl.commit(*handle) ? 0 : -1;
    }
    const int closed = ::close(handle->fd);
    const int error = errno;
    handle->fd = -1;
    impl.spare_handle = std::move(handle);
    if (closed != 0) {
        return impl.fail(error);
    }
    return 0;
}

int PosixDosFiles::close_all() {
    int result = 0;
    while (!impl_->handles.empty()) {
        const auto lowest = std::min_element(
            impl_->handles.begin(), impl_->handles.end(),
            [](const auto& left, const auto& right) { return left->fd < right->fd; });
        if (close((*lowest)->fd) != 0) {
            result = -1;
        }
    }
    return result;
}

int PosixDosFiles::current_directory(std::array<char, current_dir_size>& text) {
    Impl& impl = *impl_;
    std::array<char, PATH_MAX> host_path{};
    if (::getcwd(host_path.data(), host_path.size()) == nullptr) {
        return impl.fail(errno);
    }
    const std::string_view host_text = host_path.data();
    std::string dos_text;
    if (is_ascii(host_text) || !is_valid_utf8(host_text)) {
        dos_text = host_text;
    } else if (!utf8_to_cp932(host_text, dos_text, "?")) {
        return impl.fail(EILSEQ);
    }
    if (dos_text.size() >= text.size()) {
        return impl.fail(ERANGE);
    }
    copy_text(text, dos_text);
    return 0;
}

int PosixDosFiles::last_error() const { return impl_->last_error; }

}  // namespace host
