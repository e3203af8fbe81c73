// The DOS view of one host directory: its entry names as DOS sees them, read
// once and kept until a key wait lets the directory change, so that a search
// and many lookups cost one listing in all.
//
// Reading a listing does as little per entry as it can, since it is often
// read only to look a few names up (a note file in another case): the name
// goes into one block of names, and an ASCII name is hashed under its DOS
// form on the way. Names that need a closer look (any byte above 0x7F, which
// may mean a code page conversion) wait until a lookup or a search reaches
// them; the 8.3 check waits for the search, since a lookup compares with a
// name that passed it. An entry's kind, size and date are taken from the
// listing where the host's listing gives them (Win32), and else asked of the
// host only when a search or a lookup reaches it.
#ifndef KZR_HOST_DOS_DIRECTORY_H
#define KZR_HOST_DOS_DIRECTORY_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/dos_files.h"
#include "host/file_system.h"

namespace host {

class DosDirectory {
public:
    static constexpr std::size_t none = static_cast<std::size_t>(-1);

    // How the kind, size and date of an entry are asked for, by its host path.
    using StatPath = int (*)(void* context, const char* path, fs::Status& status);

    // From the next begin() on, keeps the host names that the search passes
    // over although they may name files: those with no DOS name (too long,
    // not 8.3, no code page 932 form) and the twins of a name shown before,
    // in directory order. Their kind is not asked for. Off unless asked, so
    // that a listing costs nothing more.
    void keep_passed_over() { keep_passed_over_ = true; }
    [[nodiscard]] const std::vector<std::string>& passed_over() const { return passed_over_; }

    // Starts the listing of a host directory ("." for the current one).
    void begin(const std::string& directory, StatPath stat_path, void* stat_context);
    // One entry, in the host's order.
    void add_host_name(const fs::Listed& listed);
    // After the last name: the listing can be looked up and searched.
    void finish();

    enum class Want : std::uint8_t { File, Directory };
    // The entry a DOS name stands for, of the same twins that the search
    // picks from: for a file, the first regular file of that name in
    // directory order (a link counts as what it points to), else the first
    // entry of that name, which an open then refuses; for a directory part,
    // the first directory of that name. none when there is no such entry.
    [[nodiscard]] std::size_t find(std::string_view dos_name, Want want);

    // A search starts: no entry has been shown by it yet.
    void begin_search();
    // The next entry the search shows, from `position` on: a regular file with
    // a valid 8.3 name that the search has not shown under that name yet.
    // false at the end.
    [[nodiscard]] bool next_shown(std::size_t& position, DirEntry& entry);

    // A file made in the directory after it was read, unless an entry
    // already has its DOS name.
    void add(std::string_view host_name, std::string_view dos_name);

    // The listing is kept past a key wait: what it learned of each entry's
    // kind, size and date from a stat is asked again, since a file can
    // change (a link be pointed elsewhere, a file be rewritten) without a
    // change of its directory.
    void forget_kinds();

    [[nodiscard]] std::string path_of(std::size_t index) const;
    // The host's hidden names of the directory ("." and ".." aside), which
    // DOS never sees: among them the temporary files of created files.
    [[nodiscard]] const std::vector<std::string>& hidden_names() const { return hidden_names_; }
    // Whether the listing or a stat of this run saw a regular file under the
    // entry's name.
    [[nodiscard]] bool seen_regular(std::size_t index) const {
        return entries_[index].kind == FileKind::Regular;
    }
    // Whether the host marks the entry hidden: no search shows it.
    [[nodiscard]] bool hidden(std::size_t index) const {
        return (entries_[index].marks & hidden_mark) != 0;
    }
    // The entry's kind, size and date as the listing gave them, or a lookup
    // or an open of this run found them (note_status): false when none did.
    [[nodiscard]] bool listed_status(std::size_t index, fs::Status& status) const;
    // What the host said of an entry when it was looked up or opened: its
    // kind, and with keep_statuses() its size and date, kept so that it is
    // not asked again, until a key wait (forget_kinds).
    void note_status(std::size_t index, const fs::Status& status);
    // From the next begin() on, note_status keeps sizes and dates too: for a
    // walk whose files are looked up by whoever opens them, not by the
    // search. Off unless asked, as the bookkeeping costs a store per entry
    // that a program which searches once and opens by name never reads.
    void keep_statuses() { keep_statuses_ = true; }
    // From now on a search shows a regular file without its size and date
    // where no lookup has found them yet: a search for the names alone, by
    // whoever opens the files it wants and learns them there.
    void search_names_only() { names_only_ = true; }

private:
    enum class NameForm : std::uint8_t {
        Pending,    // UTF-8 with bytes above 0x7F, not converted yet
        HostBytes,  // the DOS name is the host name upper-cased
        Own,        // the DOS name is kept in dos_names_
        None,       // never seen by DOS
    };
    enum class FileKind : std::uint8_t { Unknown, Regular, Directory, Other };
    // Marks of an entry.
    static constexpr std::uint8_t twin_mark = 1;    // another entry has its hash: a name may repeat
    static constexpr std::uint8_t shown_mark = 2;   // the current search has shown it
    static constexpr std::uint8_t hidden_mark = 4;  // hidden by the host's attribute
    static constexpr std::uint8_t listed_mark = 8;  // listed_ holds its size and date
    static constexpr std::uint8_t known_mark = 16;  // ...from a lookup of this run
    static constexpr std::uint8_t typed_mark = 32;  // its kind is the listing's own
    static constexpr std::uint8_t ascii_mark = 64;  // a host name of ASCII bytes alone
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
    // The size and date of an entry of listed_mark, from the listing.
    struct ListedStatus {
        std::int32_t size = 0;
        std::uint16_t date_word = 0;
    };

    [[nodiscard]] std::string_view host_name(const Entry& entry) const {
        return {host_names_.get() + entry.host_offset, entry.host_length};
    }
    [[nodiscard]] std::string_view own_name(const Entry& entry) const {
        return dos_names_.data() + entry.dos_offset;
    }
    [[nodiscard]] bool has_dos_name(const Entry& entry, std::string_view dos_name) const;
    void append(std::string_view host_name, NameForm form, std::uint32_t hash);
    void grow_host_names(std::size_t more);
    void drop(std::string_view host_name);
    void pass_over(std::size_t index);
    void add_name(std::string_view host_name);
    void note_listed(const fs::Listed& listed);
    static void note_type(Entry& entry, fs::Listed::Type type);
    void settle(std::size_t index);
    void settle_all();
    void settle_candidates(std::string_view dos_name);
    int stat_entry(std::size_t index, fs::Status& status);
    FileKind kind_of(std::size_t index);
    void insert(std::size_t index);
    void place(std::size_t index);

    std::string directory_;
    bool current_ = false;  // directory_ is ".": host names are paths as they are
    StatPath stat_path_ = nullptr;
    void* stat_context_ = nullptr;
    // The host names, each zero-terminated, in one block of which the first
    // host_used_ bytes are written: a name goes in by one copy, with no
    // bookkeeping of a string's, as every name of a listing does.
    std::unique_ptr<char[]> host_names_;
    std::size_t host_used_ = 0;
    std::size_t host_capacity_ = 0;
    std::string dos_names_;
    std::vector<std::string> hidden_names_;
    std::vector<Entry> entries_;
    std::vector<ListedStatus> listed_;  // by entry, up to the last of listed_mark
    // Open addressing on the hash: entry index + 1, 0 for a free slot. A power
    // of two in size, at most three quarters full.
    std::vector<std::uint32_t> slots_;
    std::size_t slots_used_ = 0;
    std::size_t pending_ = 0;  // names of NameForm::Pending
    std::size_t sifted_lookups_ = 0;
    bool keep_passed_over_ = false;
    bool names_only_ = false;
    bool keep_statuses_ = false;
    std::vector<std::string> passed_over_;
};

// A host path: `name` in `directory`, "." left out.
[[nodiscard]] std::string join_path(const std::string& directory, std::string_view name);

}  // namespace host

#endif  // KZR_HOST_DOS_DIRECTORY_H
