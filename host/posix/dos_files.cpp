#include "host/dos_files.h"

#include <cstring>

namespace host {

const char* error_text(int error) { return std::strerror(error); }

}  // namespace host
