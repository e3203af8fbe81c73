// Host text to DOS text: code page 932 where the host speaks UTF-8.
#ifndef KZR_HOST_CODE_PAGE_H
#define KZR_HOST_CODE_PAGE_H

#include <string>
#include <string_view>

namespace host {

// A text that is valid UTF-8 and holds non-ASCII characters is converted to
// Shift-JIS (code page 932), composed first where a Mac wrote it decomposed;
// any other text is taken as its bytes. false when a character has no
// Shift-JIS form (`dos_text` is then unspecified).
[[nodiscard]] bool host_to_dos_text(std::string_view host_text, std::string& dos_text);

}  // namespace host

#endif  // KZR_HOST_CODE_PAGE_H
