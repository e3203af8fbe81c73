#include "host/win32/win32_arguments.h"

#include <cstddef>

namespace host {
namespace {

bool is_blank(wchar_t c) { return c == L' ' || c == L'\t'; }

}  // namespace

std::vector<std::wstring> command_line_arguments(std::wstring_view line) {
    std::size_t at = 0;
    // The program's name: no escapes in it.
    if (at < line.size() && line[at] == L'"') {
        const std::size_t end = line.find(L'"', 1);
        at = end == std::wstring_view::npos ? line.size() : end + 1;
    }
    while (at < line.size() && !is_blank(line[at])) {
        ++at;
    }
    std::vector<std::wstring> words;
    for (;;) {
        while (at < line.size() && is_blank(line[at])) {
            ++at;
        }
        if (at == line.size()) {
            return words;
        }
        std::wstring word;
        bool quoted = false;
        while (at < line.size() && (quoted || !is_blank(line[at]))) {
            const wchar_t c = line[at];
            if (c == L'\\') {
                std::size_t backslashes = 0;
                while (at < line.size() && line[at] == L'\\') {
                    ++backslashes;
                    ++at;
                }
                if (at < line.size() && line[at] == L'"') {
                    word.append(backslashes / 2, L'\\');
                    if (backslashes % 2 == 1) {
                        word.push_back(L'"');
                        ++at;
                    }
                } else {
                    word.append(backslashes, L'\\');
                }
            } else if (c == L'"') {
                if (quoted && at + 1 < line.size() && line[at + 1] == L'"') {
                    word.push_back(L'"');
                    ++at;
                }
                quoted = !quoted;
                ++at;
            } else {
                word.push_back(c);
                ++at;
            }
        }
        words.push_back(std::move(word));
    }
}

}  // namespace host
