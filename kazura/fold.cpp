#include "kazura/fold.h"

#include <algorithm>
#include <vector>

#include "host/terminal/iconv_text.h"

namespace kazura {
namespace {

// Hangul syllables compose from their letters by arithmetic, not by table.
constexpr char32_t hangul_base = 0xAC00;
constexpr char32_t hangul_count = 11172;
constexpr char32_t leading_base = 0x1100;
constexpr char32_t vowel_base = 0x1161;
constexpr char32_t trailing_base = 0x11A7;
constexpr char32_t vowel_count = 21;
constexpr char32_t trailing_count = 28;

// The one character `first` and `second` compose into, or 0.
char32_t composed(char32_t first, char32_t second) {
    if (first >= leading_base && first < leading_base + 19 && second >= vowel_base &&
        second < vowel_base + vowel_count) {
        return hangul_base +
               ((first - leading_base) * vowel_count + second - vowel_base) * trailing_count;
    }
    if (first >= hangul_base && first < hangul_base + hangul_count &&
        (first - hangul_base) % trailing_count == 0 && second > trailing_base &&
        second < trailing_base + trailing_count) {
        return first + second - trailing_base;
    }
    const auto found =
        std::lower_bound(compose_rows.begin(), compose_rows.end(), std::pair(first, second),
                         [](const ComposeRow& row, const std::pair<char32_t, char32_t>& key) {
                             return std::pair(row.first, row.second) < key;
                         });
    return found != compose_rows.end() && found->first == first && found->second == second
               ? found->composed
               : 0;
}

void append_folded(char32_t code, std::vector<char32_t>& out) {
    const auto found =
        std::lower_bound(fold_rows.begin(), fold_rows.end(), code,
                         [](const FoldRow& row, char32_t key) { return row.code < key; });
    if (found == fold_rows.end() || found->code != code) {
        out.push_back(code);
        return;
    }
    const std::string_view text = found->folded;
    std::size_t at = 0;
    while (at < text.size()) {
        out.push_back(static_cast<char32_t>(host::next_utf8(text, at)));
    }
}

}  // namespace

std::string fold_text(std::string_view utf8) {
    std::vector<char32_t> codes;
    codes.reserve(utf8.size());
    std::size_t at = 0;
    while (at < utf8.size()) {
        const long code = host::next_utf8(utf8, at);
        const std::size_t start = codes.size();
        append_folded(code < 0 ? U'\uFFFD' : static_cast<char32_t>(code), codes);
        // A mark after a letter, as NFKC joins them: ｶﾞ is ガ, then が.
        for (std::size_t i = std::max<std::size_t>(start, 1); i < codes.size(); ++i) {
            const char32_t joined = composed(codes[i - 1], codes[i]);
            if (joined != 0) {
                codes[i - 1] = joined;
                codes.erase(codes.begin() + static_cast<std::ptrdiff_t>(i));
                --i;
            }
        }
    }
    std::string out;
    out.reserve(utf8.size());
    for (const char32_t code : codes) {
        host::append_utf8(code, out);
    }
    return out;
}

}  // namespace kazura
