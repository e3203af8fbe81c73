#include "host/dos/dos_directory.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>

#include "host/dos/dos_names.h"
#include "host/terminal/code_page.h"
#include "host/terminal/iconv_text.h"
#include "host/terminal/shift_jis.h"

namespace host {
namespace {

constexpr std::int32_t largest_size = 0x7FFFFFFF;

void fill_entry(const fs::Status& status, DirEntry& entry) {
    entry.size = status.size > largest_size ? largest_size : static_cast<std::int32_t>(status.size);
    entry.date_word = status.date_word;
}

constexpr std::size_t longest_dos_name = dos_name_size - 1;
// A longer host name has no DOS name in any form: UTF-8 takes at most four
// bytes for a character that becomes one or two.
constexpr std::size_t longest_named_host_name = 4 * longest_dos_name;
constexpr std::size_t sifted_lookup_limit = 16;

std::uint64_t load_word(const char* bytes) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

std::uint64_t load_half_word(const char* bytes) {
    std::uint32_t half = 0;
    std::memcpy(&half, bytes, sizeof half);
    return half;
}

// The bytes of a name of up to 16 bytes as two words, zeros after its end, in
// the host's byte order: the hash below never leaves the run. Every name of a
// large directory passes through here, several times: on a little-endian
// host the words are put together from loads of fixed size (two of them
// overlapping where the length falls between), with no copy of a length
// known only at run time.
struct NameWords {
    std::uint64_t low = 0;
    std::uint64_t high = 0;

    explicit NameWords(std::string_view name) {
        const std::size_t size = std::min(name.size(), std::size_t{16});
        const char* bytes = name.data();
        if constexpr (std::endian::native != std::endian::little) {
            std::array<unsigned char, 16> padded{};
            std::memcpy(padded.data(), bytes, size);
            std::memcpy(&low, padded.data(), sizeof low);
            std::memcpy(&high, padded.data() + sizeof low, sizeof high);
        } else if (size >= 8) {
            low = load_word(bytes);
            if (size == 16) {
                high = load_word(bytes + 8);
            } else if (size > 8) {
                high = load_word(bytes + size - 8) >> (8 * (16 - size));
            }
        } else if (size >= 4) {
            low = load_half_word(bytes) | load_half_word(bytes + size - 4) << (8 * (size - 4));
        } else {
            for (std::size_t i = 0; i < size; ++i) {
                low |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
            }
        }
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

}  // namespace

std::string join_path(const std::string& directory, std::string_view name) {
    if (directory == ".") {
        return std::string(name);
    }
    std::string path = directory;
    path.push_back('/');
    path.append(name);
    return path;
}

void DosDirectory::begin(const std::string& directory, StatPath stat_path, void* stat_context) {
    directory_ = directory;
    current_ = directory == ".";
    passed_over_.clear();
    stat_path_ = stat_path;
    stat_context_ = stat_context;
    // Room for a full song directory up front: memory that is reserved but
    // not written costs nothing, while growing copies into fresh pages, and
    // each page costs a fault.
    entries_.reserve(4096);
    if (host_capacity_ == 0) {
        host_capacity_ = std::size_t{64} * 1024;
        // new char[] leaves it unwritten, where make_unique would clear it.
        host_names_ = std::unique_ptr<char[]>(new char[host_capacity_]);
    }
}

void DosDirectory::add_host_name(const fs::Listed& listed) {
    const std::string_view name = listed.name;
    // Nearly every name of a song directory: ASCII, no longer than an 8.3
    // name, not hidden, its kind the listing's or unknown. Taken in one go,
    // as a search or a lookup may never reach it.
    if (!name.empty() && name.size() <= longest_dos_name && name[0] != '.' &&
        listed.status == nullptr && !listed.hidden) {
        const NameWords words(name);
        if (all_ascii(words)) {
            // The name goes into the block as its two words, which hold its
            // terminating zero too (it is 12 bytes at most): two stores of
            // fixed size instead of a copy of a length known only at run
            // time. The zeros past the terminator are the next name's room.
            constexpr std::size_t stored = sizeof words.low + sizeof words.high;
            if (host_used_ + stored > host_capacity_) {
                grow_host_names(stored);
            }
            char* const at = host_names_.get() + host_used_;
            std::memcpy(at, &words.low, sizeof words.low);
            std::memcpy(at + sizeof words.low, &words.high, sizeof words.high);
            Entry entry;
            entry.host_offset = static_cast<std::uint32_t>(host_used_);
            entry.host_length = static_cast<std::uint8_t>(name.size());
            entry.form = NameForm::HostBytes;
            entry.hash = hash_name(words, name.size());
            entry.marks = ascii_mark;
            note_type(entry, listed.type);
            host_used_ += name.size() + 1;
            entries_.push_back(entry);
            return;
        }
    }
    const std::size_t count = entries_.size();
    add_name(name);
    if (entries_.size() > count &&
        (listed.status != nullptr || listed.hidden || listed.type != fs::Listed::Type::Unknown)) {
        note_listed(listed);
    }
}

// The kind a POSIX listing tells for free, which spares the lookup of a
// folder or a FIFO that no search shows. A link counts as what it points
// to, which only its lookup tells.
void DosDirectory::note_type(Entry& entry, fs::Listed::Type type) {
    switch (type) {
        case fs::Listed::Type::Regular:
            entry.kind = FileKind::Regular;
            break;
        case fs::Listed::Type::Directory:
            entry.kind = FileKind::Directory;
            break;
        case fs::Listed::Type::Other:
            entry.kind = FileKind::Other;
            break;
        case fs::Listed::Type::Unknown:
        case fs::Listed::Type::Link:
            return;
    }
    entry.marks |= typed_mark;
}

// What the listing says of the entry just added.
void DosDirectory::note_listed(const fs::Listed& listed) {
    const std::size_t index = entries_.size() - 1;
    Entry& entry = entries_[index];
    if (listed.hidden) {
        entry.marks |= hidden_mark;
    }
    const fs::Status* status = listed.status;
    if (status == nullptr) {
        note_type(entry, listed.type);
        return;
    }
    entry.kind = status->kind == fs::Kind::Regular     ? FileKind::Regular
                 : status->kind == fs::Kind::Directory ? FileKind::Directory
                                                       : FileKind::Other;
    entry.marks |= listed_mark;
    if (listed_.empty()) {
        listed_.reserve(entries_.capacity());
    }
    listed_.resize(index + 1);
    listed_[index].size =
        status->size > largest_size ? largest_size : static_cast<std::int32_t>(status->size);
    listed_[index].date_word = status->date_word;
}

bool DosDirectory::listed_status(std::size_t index, fs::Status& status) const {
    const Entry& entry = entries_[index];
    if ((entry.marks & (listed_mark | known_mark)) == 0) {
        return false;
    }
    status = fs::Status{};
    status.kind = entry.kind == FileKind::Regular     ? fs::Kind::Regular
                  : entry.kind == FileKind::Directory ? fs::Kind::Directory
                                                      : fs::Kind::Other;
    status.size = listed_[index].size;
    status.date_word = listed_[index].date_word;
    return true;
}

void DosDirectory::note_status(std::size_t index, const fs::Status& status) {
    Entry& entry = entries_[index];
    if ((entry.marks & listed_mark) != 0) {
        return;
    }
    entry.kind = status.kind == fs::Kind::Regular     ? FileKind::Regular
                 : status.kind == fs::Kind::Directory ? FileKind::Directory
                                                      : FileKind::Other;
    // Only a regular file's size and date are ever shown.
    if (!keep_statuses_ || entry.kind != FileKind::Regular) {
        return;
    }
    if (listed_.size() <= index) {
        // Room for every entry at once: a walk notes nearly all of them.
        listed_.resize(entries_.size());
    }
    listed_[index].size =
        status.size > largest_size ? largest_size : static_cast<std::int32_t>(status.size);
    listed_[index].date_word = status.date_word;
    entry.marks |= known_mark;
}

void DosDirectory::add_name(std::string_view host_name) {
    // The host's hidden files, and "." and "..".
    if (host_name.empty() || host_name[0] == '.') {
        if (host_name != "." && host_name != "..") {
            hidden_names_.emplace_back(host_name);
        }
        return;
    }
    if (host_name.size() > longest_named_host_name) {
        drop(host_name);
        return;
    }
    if (host_name.size() <= 16) {
        const NameWords words(host_name);
        if (all_ascii(words)) {
            if (host_name.size() <= longest_dos_name) {
                append(host_name, NameForm::HostBytes, hash_name(words, host_name.size()));
                entries_.back().marks |= ascii_mark;
            } else {
                drop(host_name);
            }
            return;
        }
    } else if (is_ascii(host_name)) {
        drop(host_name);  // too long to be an 8.3 name
        return;
    }
    // UTF-8 waits for its conversion; any other name (Shift-JIS copied
    // from a DOS disk) is its bytes.
    if (is_valid_utf8(host_name)) {
        append(host_name, NameForm::Pending, 0);
    } else if (host_name.size() <= longest_dos_name) {
        append(host_name, NameForm::HostBytes, hash_name(host_name));
    } else {
        drop(host_name);
    }
}

// A name DOS never sees. Kept in its place among the entries only when the
// passed-over names are wanted.
void DosDirectory::drop(std::string_view host_name) {
    if (!keep_passed_over_) {
        return;
    }
    if (host_name.size() <= std::numeric_limits<std::uint8_t>::max()) {
        append(host_name, NameForm::None, 0);
    } else {
        passed_over_.emplace_back(host_name);
    }
}

void DosDirectory::pass_over(std::size_t index) {
    if (keep_passed_over_) {
        passed_over_.emplace_back(host_name(entries_[index]));
    }
}

void DosDirectory::finish() {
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
}

void DosDirectory::append(std::string_view host_name, NameForm form, std::uint32_t hash) {
    Entry entry;
    entry.host_offset = static_cast<std::uint32_t>(host_used_);
    entry.host_length = static_cast<std::uint8_t>(host_name.size());
    entry.form = form;
    entry.hash = hash;
    if (host_used_ + host_name.size() + 1 > host_capacity_) {
        grow_host_names(host_name.size() + 1);
    }
    std::memcpy(host_names_.get() + host_used_, host_name.data(), host_name.size());
    host_used_ += host_name.size();
    host_names_[host_used_++] = '\0';
    entries_.push_back(entry);
    if (form == NameForm::Pending) {
        ++pending_;
    }
}

void DosDirectory::grow_host_names(std::size_t more) {
    const std::size_t capacity = std::max(2 * host_capacity_, host_used_ + more);
    auto grown = std::unique_ptr<char[]>(new char[capacity]);
    if (host_used_ > 0) {
        std::memcpy(grown.get(), host_names_.get(), host_used_);
    }
    host_names_ = std::move(grown);
    host_capacity_ = capacity;
}

// Converts a UTF-8 name that waits for it.
void DosDirectory::settle(std::size_t index) {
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

void DosDirectory::settle_all() {
    for (std::size_t i = 0; pending_ > 0 && i < entries_.size(); ++i) {
        settle(i);
    }
}

// A few lookups convert only the names that can give the wanted one; after
// that, converting every name once costs less than sifting them each time.
void DosDirectory::settle_candidates(std::string_view dos_name) {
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

void DosDirectory::insert(std::size_t index) {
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

void DosDirectory::place(std::size_t index) {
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

bool DosDirectory::has_dos_name(const Entry& entry, std::string_view dos_name) const {
    switch (entry.form) {
        case NameForm::HostBytes:
            if ((entry.marks & ascii_mark) != 0) {
                // At most 12 bytes, all ASCII: compared a word at a time.
                if (entry.host_length != dos_name.size()) {
                    return false;
                }
                const NameWords host(host_name(entry));
                const NameWords wanted(dos_name);
                return upper_case_word(host.low) == wanted.low &&
                       upper_case_word(host.high) == wanted.high;
            }
            return same_host_bytes(host_name(entry), dos_name);
        case NameForm::Own:
            return own_name(entry) == dos_name;
        case NameForm::Pending:
        case NameForm::None:
            return false;
    }
    return false;
}

std::string DosDirectory::path_of(std::size_t index) const {
    return join_path(directory_, host_name(entries_[index]));
}

// In the current directory a host name is its own path, and needs no copy.
int DosDirectory::stat_entry(std::size_t index, fs::Status& status) {
    if (current_) {
        return stat_path_(stat_context_, host_names_.get() + entries_[index].host_offset, status);
    }
    return stat_path_(stat_context_, path_of(index).c_str(), status);
}

DosDirectory::FileKind DosDirectory::kind_of(std::size_t index) {
    Entry& entry = entries_[index];
    if (entry.kind == FileKind::Unknown) {
        fs::Status status;
        if (stat_entry(index, status) != 0) {
            entry.kind = FileKind::Other;
        } else {
            note_status(index, status);
        }
    }
    return entry.kind;
}

std::size_t DosDirectory::find(std::string_view dos_name, Want want) {
    settle_candidates(dos_name);
    const std::uint32_t hash = hash_name(dos_name);
    const std::size_t mask = slots_.size() - 1;
    std::size_t first = none;
    std::size_t matches = 0;
    for (std::size_t slot = hash & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
        const std::size_t index = slots_[slot] - 1;
        const Entry& entry = entries_[index];
        if (entry.hash == hash && has_dos_name(entry, dos_name)) {
            // No other entry has its hash, so none has its name: the rest
            // of the run need not be walked.
            if (want == Want::File && (entry.marks & twin_mark) == 0) {
                return index;
            }
            first = index < first ? index : first;
            ++matches;
        }
    }
    // A lone file needs no stat: its open shows what it is.
    if (matches == 0 || (want == Want::File && matches == 1)) {
        return first;
    }
    // Two host names for one DOS name (song.mid and SONG.MID): the first of
    // the kind wanted wins, whatever comes before it, so that an open finds
    // the file the search shows.
    const FileKind wanted = want == Want::File ? FileKind::Regular : FileKind::Directory;
    std::size_t first_wanted = none;
    for (std::size_t slot = hash & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
        const std::size_t index = slots_[slot] - 1;
        const Entry& entry = entries_[index];
        if (index < first_wanted && entry.hash == hash && has_dos_name(entry, dos_name) &&
            kind_of(index) == wanted) {
            first_wanted = index;
        }
    }
    return first_wanted != none || want == Want::Directory ? first_wanted : first;
}

void DosDirectory::forget_kinds() {
    for (Entry& entry : entries_) {
        if ((entry.marks & (listed_mark | typed_mark)) == 0) {
            entry.kind = FileKind::Unknown;
        }
        entry.marks &= static_cast<std::uint8_t>(~known_mark);
    }
}

void DosDirectory::begin_search() {
    for (Entry& entry : entries_) {
        entry.marks &= static_cast<std::uint8_t>(~shown_mark);
    }
}

bool DosDirectory::next_shown(std::size_t& position, DirEntry& entry) {
    while (position < entries_.size()) {
        const std::size_t index = position++;
        if ((entries_[index].marks & hidden_mark) != 0) {
            continue;
        }
        if (entries_[index].form == NameForm::Pending) {
            settle(index);
        }
        Entry& listed = entries_[index];
        std::array<char, dos_name_size> name{};
        std::size_t length = 0;
        if (listed.form == NameForm::HostBytes) {
            length = listed.host_length;
            if ((listed.marks & ascii_mark) != 0) {
                // A word at a time: the zeros after the name end it.
                const NameWords words(host_name(listed));
                const std::uint64_t low = upper_case_word(words.low);
                const std::uint64_t high = upper_case_word(words.high);
                std::memcpy(name.data(), &low, sizeof low);
                std::memcpy(name.data() + sizeof low, &high, name.size() - sizeof low);
            } else {
                fold_host_bytes(host_name(listed), name.data());
            }
            if (!is_valid_dos_name({name.data(), length})) {
                pass_over(index);
                continue;
            }
        } else if (listed.form == NameForm::Own) {
            const std::string_view own = own_name(listed);
            length = own.size();
            std::memcpy(name.data(), own.data(), length);
        } else {
            pass_over(index);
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
            pass_over(index);
            continue;
        }
        fs::Status status;
        if (!listed_status(index, status)) {
            const bool typed = (listed.marks & typed_mark) != 0;
            if (typed && listed.kind != FileKind::Regular) {
                continue;
            }
            if (names_only_ && listed.kind == FileKind::Regular) {
                status = fs::Status{};
            } else if (stat_entry(index, status) != 0) {
                entries_[index].kind = FileKind::Other;
            } else {
                note_status(index, status);
            }
        }
        if (listed.kind != FileKind::Regular) {
            continue;
        }
        listed.marks |= shown_mark;
        entry.name = name;
        fill_entry(status, entry);
        return true;
    }
    return false;
}

void DosDirectory::add(std::string_view host_name, std::string_view dos_name) {
    if (find(dos_name, Want::File) != none) {
        return;
    }
    append(host_name, NameForm::Own, hash_name(dos_name));
    Entry& entry = entries_.back();
    entry.dos_offset = static_cast<std::uint32_t>(dos_names_.size());
    dos_names_.append(dos_name).push_back('\0');
    insert(entries_.size() - 1);
}

}  // namespace host
