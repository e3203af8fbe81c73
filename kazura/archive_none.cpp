// A build without the archive libraries: every archive gets the reason.
#include "kazura/archive.h"

namespace kazura {

bool archives_supported() { return false; }

ArchiveContents read_archive(std::string_view /*bytes*/, ArchiveFormat format,
                             ArchiveBudget& /*budget*/) {
    ArchiveContents contents;
    contents.format = format;
    contents.error = no_archives_reason;
    return contents;
}

}  // namespace kazura
