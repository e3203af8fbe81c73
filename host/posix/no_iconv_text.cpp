// A build without iconv: a terminal in a character set other than UTF-8,
// EUC-JP or Shift-JIS gets ASCII only.
#include "host/terminal/iconv_text.h"

namespace host {

bool utf8_to_charset(std::string_view /*charset*/, std::string_view text, std::string& out) {
    if (!is_ascii(text)) {
        return false;
    }
    out.append(text);
    return true;
}

}  // namespace host
