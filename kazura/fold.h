// Text folded as the catalogue page folds it for its search, so that kazura
// find finds what the page finds: full-width and half-width forms alike,
// katakana as hiragana, any case. The folding of each character is a table
// made from the page's own function (tools/make_fold_table.py), and what
// NFKC composes (a kana and its voicing mark) is composed again after it.
#ifndef KZR_KAZURA_FOLD_H
#define KZR_KAZURA_FOLD_H

#include <span>
#include <string>
#include <string_view>

namespace kazura {

struct FoldRow {
    char32_t code;
    const char* folded;  // UTF-8
};

struct ComposeRow {
    char32_t first;
    char32_t second;
    char32_t composed;
};

// Sorted by code; by first, then second.
extern const std::span<const FoldRow> fold_rows;
extern const std::span<const ComposeRow> compose_rows;

// UTF-8 text folded; a byte that is no UTF-8 becomes U+FFFD, as in the page.
[[nodiscard]] std::string fold_text(std::string_view utf8);

}  // namespace kazura

#endif  // KZR_KAZURA_FOLD_H
