#include "host/posix/posix_time.h"

#include "host/dos/dos_names.h"

namespace host {

std::uint16_t make_date_word(std::time_t modification_time) {
    std::tm local{};
    if (localtime_r(&modification_time, &local) == nullptr) {
        return make_date_word(1980, 1, 1);
    }
    return make_date_word(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

}  // namespace host
