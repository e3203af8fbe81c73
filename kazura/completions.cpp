#include "kazura/completions.h"

#include <vector>

#include "kazura/cli.h"

namespace kazura {
namespace {

enum class Value : std::uint8_t { None, Text, File, Directory };

Value value_of(const OptionRow& option) {
    if (option.value_name == nullptr) {
        return Value::None;
    }
    const std::string_view name = option.value_name;
    return name == "DIR" ? Value::Directory : name == "FILE" ? Value::File : Value::Text;
}

// A command's operands are directories only when its usage line names
// nothing else ("[DIR...]"; find's query comes first).
bool directories_only(const CommandRow& command) {
    const std::string_view operands = command.operands;
    return operands.find("DIR") != std::string_view::npos &&
           operands.find("FILE") == std::string_view::npos &&
           operands.find("SONG") == std::string_view::npos &&
           operands.find("PATH") == std::string_view::npos;
}

bool has_query(const CommandRow& command) {
    return std::string_view(command.operands).starts_with("QUERY");
}

std::vector<const OptionRow*> options_of(const CommandRow& command) {
    std::vector<const OptionRow*> options;
    for (const OptionRow& option : command.options) {
        options.push_back(&option);
    }
    for (const OptionRow& option : common_options()) {
        options.push_back(&option);
    }
    return options;
}

// A text inside single quotes of a POSIX shell (and of zsh).
std::string single_quoted(std::string_view text) {
    std::string out = "'";
    for (const char c : text) {
        out.append(c == '\'' ? "'\\''" : std::string(1, c));
    }
    return out + "'";
}

std::string bash_script() {
    std::string commands;
    for (const CommandRow& command : command_table()) {
        commands.append(commands.empty() ? "" : " ").append(command.name);
    }
    std::string out =
        "# bash completion for kazura, written from its command table at build time.\n"
        "# It stands alone: no helper of the bash-completion package is needed.\n"
        "_kazura() {\n"
        "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
        "    if [[ $COMP_CWORD -eq 1 ]]; then\n"
        "        COMPREPLY=($(compgen -W '" +
        commands +
        " --help --version' -- \"$cur\"))\n"
        "        return\n"
        "    fi\n"
        "    local options operands=files\n"
        "    case ${COMP_WORDS[1]} in\n";
    std::string values;
    for (const CommandRow& command : command_table()) {
        std::string words;
        for (const OptionRow* option : options_of(command)) {
            if (option->short_name != 0) {
                words.append(words.empty() ? "" : " ").append("-").push_back(option->short_name);
            }
            words.append(words.empty() ? "" : " ").append("--").append(option->long_name);
            const Value value = value_of(*option);
            if (value == Value::None) {
                continue;
            }
            std::string patterns =
                std::string("'") + command.name + " --" + option->long_name + "'";
            if (option->short_name != 0) {
                patterns.append("|'")
                    .append(command.name)
                    .append(" -")
                    .push_back(option->short_name);
                patterns.push_back('\'');
            }
            values.append("        ").append(patterns).append(")\n");
            values.append(value == Value::Directory
                              ? "            mapfile -t COMPREPLY < <(compgen -d -- \"$cur\")\n"
                          : value == Value::File
                              ? "            mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n"
                              : "            COMPREPLY=()\n");
            values.append("            return ;;\n");
        }
        out.append("        ").append(command.name).append(")\n");
        out.append("            options='").append(words).append("'");
        if (directories_only(command)) {
            out.append(" operands=directories");
        }
        out.append(" ;;\n");
    }
    out.append(
        "        *) return ;;\n"
        "    esac\n"
        "    case \"${COMP_WORDS[1]} $prev\" in\n");
    out.append(values);
    out.append(
        "    esac\n"
        "    if [[ $cur == -* ]]; then\n"
        "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
        "    elif [[ $operands == directories ]]; then\n"
        "        mapfile -t COMPREPLY < <(compgen -d -- \"$cur\")\n"
        "    else\n"
        "        mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n"
        "    fi\n"
        "}\n"
        "complete -o filenames -F _kazura kazura\n");
    return out;
}

// zsh's descriptions end at "]" and take ":" as a separator.
std::string zsh_text(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '[' || c == ']' || c == ':' || c == '\\') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    return out;
}

std::string zsh_script() {
    std::string out =
        "#compdef kazura\n"
        "# zsh completion for kazura, written from its command table at build time.\n"
        "_kazura() {\n"
        "    local state line curcontext=$curcontext\n"
        "    _arguments -C '(- *)'{-h,--help}'[this help]' '(- *)--version[kazura'\\''s version]' \\\n"
        "        '1: :->command' '*:: :->argument'\n"
        "    case $state in\n"
        "    command)\n"
        "        local -a commands\n"
        "        commands=(\n";
    for (const CommandRow& command : command_table()) {
        out.append("            ")
            .append(single_quoted(std::string(command.name) + ":" + zsh_text(command.summary)))
            .append("\n");
    }
    out.append(
        "        )\n"
        "        _describe -t commands 'kazura command' commands ;;\n"
        "    argument)\n"
        "        case $words[1] in\n");
    for (const CommandRow& command : command_table()) {
        out.append("        ").append(command.name).append(")\n            _arguments");
        for (const OptionRow* option : options_of(command)) {
            std::string value;
            switch (value_of(*option)) {
                case Value::None:
                    break;
                case Value::Text:
                    value = std::string(":") + option->value_name + ": ";
                    break;
                case Value::File:
                    value = ":file:_files";
                    break;
                case Value::Directory:
                    value = ":directory:_files -/";
                    break;
            }
            const std::string help = "[" + zsh_text(option->help) + "]" + value;
            out.append(" \\\n                ");
            if (option->short_name != 0) {
                out.append(single_quoted(std::string("(-") + option->short_name + " --" +
                                         option->long_name + ")"))
                    .append("{-")
                    .push_back(option->short_name);
                out.append(",--").append(option->long_name).append("}").append(single_quoted(help));
            } else {
                out.append(single_quoted(std::string("--") + option->long_name + help));
            }
        }
        if (has_query(command)) {
            out.append(" \\\n                '1:query: '");
        }
        out.append(" \\\n                ")
            .append(directories_only(command) ? "'*:directory:_files -/'" : "'*:file:_files'")
            .append(" ;;\n");
    }
    out.append(
        "        esac ;;\n"
        "    esac\n"
        "}\n"
        "_kazura \"$@\"\n");
    return out;
}

// A text inside single quotes of fish.
std::string fish_quoted(std::string_view text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'' || c == '\\') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    return out + "'";
}

std::string fish_script() {
    std::string out =
        "# fish completion for kazura, written from its command table at build time.\n"
        "complete -c kazura -f\n"
        "complete -c kazura -n __fish_use_subcommand -l help -d 'this help'\n"
        "complete -c kazura -n __fish_use_subcommand -l version -d 'kazura'\\''s version'\n";
    for (const CommandRow& command : command_table()) {
        out.append("complete -c kazura -n __fish_use_subcommand -a ")
            .append(command.name)
            .append(" -d ")
            .append(fish_quoted(command.summary))
            .append("\n");
    }
    for (const CommandRow& command : command_table()) {
        const std::string condition =
            std::string("-n '__fish_seen_subcommand_from ") + command.name + "'";
        out.append("complete -c kazura ").append(condition);
        out.append(directories_only(command) ? " -a '(__fish_complete_directories)'\n" : " -F\n");
        for (const OptionRow* option : options_of(command)) {
            out.append("complete -c kazura ").append(condition);
            if (option->short_name != 0) {
                out.append(" -s ").push_back(option->short_name);
            }
            out.append(" -l ").append(option->long_name);
            switch (value_of(*option)) {
                case Value::None:
                    break;
                case Value::Text:
                    out.append(" -x");
                    break;
                case Value::File:
                    out.append(" -r -F");
                    break;
                case Value::Directory:
                    out.append(" -x -a '(__fish_complete_directories)'");
                    break;
            }
            out.append(" -d ").append(fish_quoted(option->help)).append("\n");
        }
    }
    return out;
}

}  // namespace

std::string completion_script(std::string_view shell) {
    if (shell == "bash") {
        return bash_script();
    }
    if (shell == "zsh") {
        return zsh_script();
    }
    if (shell == "fish") {
        return fish_script();
    }
    return {};
}

}  // namespace kazura
