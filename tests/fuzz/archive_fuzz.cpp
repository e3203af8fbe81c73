// Whatever bytes an archive holds, reading it stays within the bounds: no
// member unpacked past its bound, no more members and unpacked bytes than
// an archive may have, and no member of an unsafe name in any folder's DOS
// view, whose names are all valid 8.3 names.
//
// Input: the first byte chooses the format (even: LZH, odd: ZIP); the rest
// is the archive.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/dos/dos_names.h"
#include "host/dos/fixed_text.h"
#include "kazura/archive.h"
#include "kazura/archive_files.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const auto format =
        (data[0] & 1U) == 0 ? kazura::ArchiveFormat::Lzh : kazura::ArchiveFormat::Zip;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    kazura::ArchiveBudget budget;
    const kazura::ArchiveContents contents = kazura::read_archive(bytes, format, budget);
    FUZZ_CHECK(contents.members.size() <= kazura::member_count_bound);
    std::uint64_t unpacked = 0;
    for (const kazura::ArchiveMember& member : contents.members) {
        FUZZ_CHECK(member.bytes.size() <= kazura::member_byte_bound);
        FUZZ_CHECK(member.unpacked || member.bytes.empty());
        FUZZ_CHECK(!member.unpacked || member.error.empty());
        unpacked += member.bytes.size();
        // Every folder's view, the top's included.
        kazura::ArchiveFolderFiles files(contents, kazura::member_folder(member), "/fuzz");
        host::DirEntry entry;
        for (int found = files.find_first("*.*", entry); found == 0;
             found = files.find_next(entry)) {
            FUZZ_CHECK(fuzz::is_terminated(entry.name));
            FUZZ_CHECK(host::is_valid_dos_name(host::text_view(entry.name)));
        }
        for (const kazura::ArchiveMember* shown : files.shown()) {
            FUZZ_CHECK(kazura::unsafe_name_reason(shown->stored_path).empty());
        }
    }
    FUZZ_CHECK(unpacked <= kazura::archive_byte_bound);
    // Bytes unpacked and then dropped (a bad check sum) count too.
    FUZZ_CHECK(kazura::archive_byte_bound - budget.bytes_left >= unpacked);
    return 0;
}
