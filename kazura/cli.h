// kazura's command line: the subcommands and their options, read with CLI11,
// handed to the command functions.
#ifndef KZR_KAZURA_CLI_H
#define KZR_KAZURA_CLI_H

#include <string>
#include <vector>

#include "kazura/output.h"

namespace kazura {

// What the process is told by its host, besides its arguments.
struct Surroundings {
    bool error_is_terminal = false;  // the progress line is for it
    unsigned cores = 1;
};

// One run: `arguments` leaves out the program's name. The exit status.
[[nodiscard]] int run_kazura(const std::vector<std::string>& arguments,
                             const Surroundings& surroundings, Output& output);

}  // namespace kazura

#endif  // KZR_KAZURA_CLI_H
