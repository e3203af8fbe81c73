// The shells' completions of kazura, written from the same command table
// that reads its arguments, so that they cannot tell of an option it does
// not know. Each script stands alone: no run of kazura, and for bash no
// helper of the bash-completion package.
#ifndef KZR_KAZURA_COMPLETIONS_H
#define KZR_KAZURA_COMPLETIONS_H

#include <string>
#include <string_view>

namespace kazura {

// The script for "bash", "zsh" or "fish"; empty for another shell.
[[nodiscard]] std::string completion_script(std::string_view shell);

}  // namespace kazura

#endif  // KZR_KAZURA_COMPLETIONS_H
