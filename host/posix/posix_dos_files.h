// DOS file services on a POSIX file system: the host's DOS file services
// with the POSIX backend (posix_file_system.cpp) linked in.
#ifndef KZR_HOST_POSIX_DOS_FILES_H
#define KZR_HOST_POSIX_DOS_FILES_H

#include "host/dos/host_dos_files.h"

namespace host {

using PosixDosFiles = HostDosFiles;

}  // namespace host

#endif  // KZR_HOST_POSIX_DOS_FILES_H
