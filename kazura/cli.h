// kazura's command line: one table of the commands, each with its options
// and the function that runs it. The same table reads the arguments, writes
// every --help and gives the shells' completions, so that none of them can
// tell of an option another does not know.
//
// A command is a row of the table in cli.cpp; its run function reads the
// options by their long names:
//
//     {'r', "recursive", nullptr, 0, 0, "every directory below each DIR too"},
//     options.recursive = arguments.flag("recursive");
#ifndef KZR_KAZURA_CLI_H
#define KZR_KAZURA_CLI_H

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kazura/output.h"

namespace kazura {

// What the process is told by its host, besides its arguments.
struct Surroundings {
    bool error_is_terminal = false;  // the progress line is for it
    unsigned cores = 1;
};

struct OptionRow {
    char short_name;         // 'r' for -r; 0 for none
    const char* long_name;   // "recursive" for --recursive
    const char* value_name;  // "N", "FILE", "DIR"; nullptr for a flag
    // A value that is a count: a whole decimal number from 1 to this; 0
    // for a text.
    unsigned most;
    // Options of one group other than 0 exclude one another (--json, --tsv).
    int group;
    const char* help;
};

// The options and operands of one command line, by long name.
class Arguments {
public:
    [[nodiscard]] bool flag(std::string_view long_name) const;
    // The value last given, or `otherwise`.
    [[nodiscard]] std::string value(std::string_view long_name, const std::string& otherwise) const;
    // A count's value (checked while reading), or `otherwise`.
    [[nodiscard]] unsigned count(std::string_view long_name, unsigned otherwise) const;
    std::vector<std::string> operands;

private:
    friend class ArgumentReader;
    std::map<std::string, std::string, std::less<>> given_;
};

struct CommandRow;
using RunCommand = int (*)(const Arguments& arguments, const Surroundings& surroundings,
                           Output& output);

struct CommandRow {
    const char* name;
    const char* operands;  // "[DIR...]", "FILE...", as the usage line shows them
    bool operand_needed;   // at least one operand
    const char* summary;   // the line of kazura --help's list
    const char* description;
    std::vector<OptionRow> options;
    RunCommand run;
};

// Every command, in the order kazura --help lists them.
[[nodiscard]] std::span<const CommandRow> command_table();

// The options every command takes besides its own (--help).
[[nodiscard]] std::span<const OptionRow> common_options();

// The help of one command, or of kazura itself for nullptr: lines within
// 80 columns, each ending in a line end.
[[nodiscard]] std::string help_text(const CommandRow* command);

// One run: `arguments` leaves out the program's name. The exit status.
[[nodiscard]] int run_kazura(const std::vector<std::string>& arguments,
                             const Surroundings& surroundings, Output& output);

}  // namespace kazura

#endif  // KZR_KAZURA_CLI_H
