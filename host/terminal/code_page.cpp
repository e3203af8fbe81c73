#include "host/terminal/code_page.h"

#include "host/terminal/iconv_text.h"

namespace host {

bool host_to_dos_text(std::string_view host_text, std::string& dos_text) {
    dos_text.clear();
    // ASCII and text that is not UTF-8 (Shift-JIS names copied from a DOS
    // disk, say) are already in the form DOS reads.
    if (is_ascii(host_text) || !is_valid_utf8(host_text)) {
        dos_text.assign(host_text);
        return true;
    }
    return utf8_to_cp932(host_text, dos_text);
}

}  // namespace host
