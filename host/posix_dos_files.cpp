#include "host/posix_dos_files.h"
