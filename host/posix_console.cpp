#include "host/posix_console.h"
