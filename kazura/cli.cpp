#include "kazura/cli.h"

#include <algorithm>
#include <cassert>

#include "kazura/commands.h"
#include "kazura/text.h"

namespace kazura {
namespace {

// At most one index is being replaced per worker, and the host keeps the
// temporary files of this many at once for the endings to remove.
constexpr unsigned most_jobs = 128;
// More workers than this gain nothing on a disk of song folders.
constexpr unsigned most_default_jobs = 64;

constexpr std::size_t help_width = 80;
// The help of an option starts here, unless its name is longer.
constexpr std::size_t option_column = 24;

constexpr const char* description =
    "Indexes and shows PC-98 song collections, as KZR_IDX and PERUSA do, for whole trees of "
    "song folders, for scripts and for people.";

constexpr const char* walk_help =
    "every directory below each DIR too (not through symbolic links, not into names beginning "
    "with \".\")";

constexpr const char* quiet_help = "no totals line at the end";

int index_command(const Arguments& arguments, const Surroundings& surroundings, Output& output) {
    IndexOptions options;
    options.recursive = arguments.flag("recursive");
    options.all = arguments.flag("all");
    options.quiet = arguments.flag("quiet");
    options.lzh = arguments.flag("lzh");
    options.dry_run = arguments.flag("dry-run");
    options.json = arguments.flag("json");
    options.jobs = arguments.count("jobs", std::clamp(surroundings.cores, 1U, most_default_jobs));
    options.directories = arguments.operands;
    if (options.directories.empty()) {
        options.directories.emplace_back(".");
    }
    options.progress = surroundings.error_is_terminal;
    return run_index(options, output);
}

int show_command(const Arguments& arguments, const Surroundings& /*surroundings*/, Output& output) {
    ShowOptions options;
    options.format = arguments.flag("json")  ? ShowOptions::Format::Json
                     : arguments.flag("tsv") ? ShowOptions::Format::Tsv
                     : arguments.flag("csv") ? ShowOptions::Format::Csv
                                             : ShowOptions::Format::Text;
    options.recursive = arguments.flag("recursive");
    options.files = arguments.operands;
    return run_show(options, output);
}

int find_command(const Arguments& arguments, const Surroundings& /*surroundings*/, Output& output) {
    FindOptions options;
    options.query = arguments.operands.front();
    options.recursive = !arguments.flag("no-recursive");
    options.json = arguments.flag("json");
    options.quiet = arguments.flag("quiet");
    options.directories.assign(arguments.operands.begin() + 1, arguments.operands.end());
    if (options.directories.empty()) {
        options.directories.emplace_back(".");
    }
    return run_find(options, output);
}

int list_command(const Arguments& arguments, const Surroundings& /*surroundings*/, Output& output) {
    ListOptions options;
    options.format = arguments.flag("json")  ? ListOptions::Format::Json
                     : arguments.flag("tsv") ? ListOptions::Format::Tsv
                                             : ListOptions::Format::Text;
    options.recursive = arguments.flag("recursive");
    options.paths = arguments.operands;
    if (options.paths.empty()) {
        options.paths.emplace_back(".");
    }
    return run_list(options, output);
}

int catalogue_command(const Arguments& arguments, const Surroundings& surroundings,
                      Output& output) {
    CatalogueOptions options;
    options.recursive = arguments.flag("recursive");
    options.quiet = arguments.flag("quiet");
    options.progress = surroundings.error_is_terminal;
    options.archives = arguments.flag("lzh") || arguments.flag("archives");
    options.jobs = std::clamp(surroundings.cores, 1U, most_default_jobs);
    options.output = arguments.value("output", options.output);
    options.directories = arguments.operands;
    if (options.directories.empty()) {
        options.directories.emplace_back(".");
    }
    return run_catalogue(options, output);
}

int midi_command(const Arguments& arguments, const Surroundings& /*surroundings*/, Output& output) {
    MidiOptions options;
    options.recursive = arguments.flag("recursive");
    options.archives = arguments.flag("archives");
    options.force = arguments.flag("force");
    options.json = arguments.flag("json");
    options.setup = !arguments.flag("no-setup");
    options.quiet = arguments.flag("quiet");
    options.loops = arguments.count("loops", options.loops);
    options.output_file = arguments.value("output", "");
    options.output_directory = arguments.value("directory", "");
    options.songs = arguments.operands;
    return run_midi(options, output);
}

// clang-format off
const std::vector<CommandRow> commands = {
    {"index", "[DIR...]", false,
     "writes KZR_IDX's index in song directories",
     "Writes in each DIR (default: the current directory) the KZR_INDX.IDX that KZR_IDX writes "
     "run inside it, and tells what it did, one line per directory.",
     {{'r', "recursive", nullptr, 0, 0,
       "every directory below each DIR too that holds a song or an index already (not "
       "through symbolic links, not into names beginning with \".\")"},
      {0, "all", nullptr, 0, 0, "with -r: an index in every directory below, songs or not"},
      {0, "lzh", nullptr, 0, 0, "index LZH archives too, as KZR_IDX /L"},
      {'n', "dry-run", nullptr, 0, 0, "write nothing; tell which indexes would change"},
      {'j', "jobs", "N", most_jobs, 0,
       "directories worked on at once, 1 to 128 (default: the number of cores)"},
      {0, "json", nullptr, 0, 0, "the summary as JSON Lines"},
      {'q', "quiet", nullptr, 0, 0, quiet_help}},
     index_command},
    {"show", "FILE|DIR...", true,
     "shows what PERUSA shows of songs",
     "Shows what PERUSA shows of each FILE and of every song in each DIR (its folders "
     "by name, a folder's songs in the order DOS lists them), as text, JSON Lines or a "
     "table.",
     {{'r', "recursive", nullptr, 0, 0, "the songs of every directory below each DIR too"},
      {0, "json", nullptr, 0, 1, "one JSON object per file (JSON Lines)"},
      {0, "tsv", nullptr, 0, 1, "a tab-separated row per file, after a row of the JSON keys"},
      {0, "csv", nullptr, 0, 1,
       "the same rows as CSV for a spreadsheet (RFC 4180, UTF-8 with a byte-order mark, "
       "CR LF)"}},
     show_command},
    {"find", "QUERY [DIR...]", true,
     "finds songs by their texts, names and folders",
     "Finds every song below each DIR (default: the current directory) whose title, "
     "in-data title, MIDI texts, memo, note title, file name or folder holds QUERY, "
     "full-width and half-width forms, hiragana and katakana and upper and lower case "
     "alike, as the catalogue page searches: a line per song (its path, its title and "
     "where the match is), or JSON Lines. Ends 0 when a song was found, 1 when none was.",
     {{'r', "recursive", nullptr, 0, 2, "every directory below each DIR too (the default)"},
      {0, "no-recursive", nullptr, 0, 2, "only the songs of each DIR itself"},
      {0, "json", nullptr, 0, 0, "one JSON object per song found, as show --json"},
      {'q', "quiet", nullptr, 0, 0, quiet_help}},
     find_command},
    {"list", "[PATH...]", false,
     "shows the records of indexes",
     "Shows an index: the KZR_INDX.IDX of each directory PATH (default: the current "
     "directory), or an index file PATH itself.",
     {{'r', "recursive", nullptr, 0, 0,
       "the index of every directory below each directory PATH too that holds one"},
      {0, "json", nullptr, 0, 1, "one JSON object per index (JSON Lines)"},
      {0, "tsv", nullptr, 0, 1, "one tab-separated line per record"}},
     list_command},
    {"catalogue", "[DIR...]", false,
     "writes an HTML page of every song",
     "Writes one HTML page that lists every song of each DIR (default: the current "
     "directory), to browse and search in a browser; it reads the songs and writes nothing "
     "else.",
     {{'r', "recursive", nullptr, 0, 0, walk_help},
      {0, "archives", nullptr, 0, 0, "the songs inside LZH and ZIP archives too"},
      {0, "lzh", nullptr, 0, 0, "the same as --archives"},
      {'o', "output", "FILE", 0, 0, "the page's file (default: catalogue.html)"},
      {'q', "quiet", nullptr, 0, 0, quiet_help}},
     catalogue_command},
    {"midi", "SONG|DIR...", true,
     "converts Recomposer songs to MIDI files",
     "Converts each Recomposer song (RCP, R36, G18, G36), or every one in each DIR, to a "
     "Standard MIDI File: -o FILE for one song (- for standard output), -d DIR for many, each "
     "as DIR/NAME.mid. An archive (LZH, ZIP) is a folder: the songs of one named, and with "
     "--archives of each in a DIR, go below DIR/ARCHIVE.LZH/. Nothing is written among the "
     "songs, and no file is replaced without --force.",
     {{'o', "output", "FILE", 0, 1, "the MIDI file of the one SONG; - writes to standard output"},
      {'d', "directory", "DIR", 0, 1, "the directory of the MIDI files, made where missing"},
      {'r', "recursive", nullptr, 0, 0, "every directory below each DIR too, mirrored below -d's"},
      {0, "archives", nullptr, 0, 0, "the songs inside LZH and ZIP archives too"},
      {0, "force", nullptr, 0, 0, "replace MIDI files that are there already"},
      {0, "loops", "N", 255, 0, "times an endless loop is played, 1 to 255 (default: 2)"},
      {0, "no-setup", nullptr, 0, 0, "leave out the set-up files' (CM6, GSD) exclusives"},
      {0, "json", nullptr, 0, 0, "one JSON object per song (JSON Lines)"},
      {'q', "quiet", nullptr, 0, 0, quiet_help}},
     midi_command},
};

const OptionRow common[] = {
    {'h', "help", nullptr, 0, 0, "this help"},
};
const OptionRow version_option = {0, "version", nullptr, 0, 0, "kazura's version"};
// clang-format on

// `text` after `start` in lines of at most help_width columns (ASCII: a
// byte a column), each line after the first starting with `indent` blanks.
std::string wrapped(std::string start, std::string_view text, std::size_t indent) {
    std::string out;
    std::string line = std::move(start);
    std::size_t line_start = line.size();
    while (!text.empty()) {
        const std::size_t end = std::min(text.find(' '), text.size());
        const std::string_view word = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (line.size() > line_start && line.size() + 1 + word.size() > help_width) {
            out.append(line).push_back('\n');
            line.assign(indent, ' ');
            line_start = indent;
        }
        if (line.size() > line_start) {
            line.push_back(' ');
        }
        line.append(word);
    }
    out.append(line).push_back('\n');
    return out;
}

std::string option_name(const OptionRow& option) {
    std::string name = "  ";
    if (option.short_name != 0) {
        name.append("-").push_back(option.short_name);
        name.append(", ");
    } else {
        name.append("    ");
    }
    name.append("--").append(option.long_name);
    if (option.value_name != nullptr) {
        name.append(" ").append(option.value_name);
    }
    return name;
}

void append_option_help(std::string& out, const OptionRow& option) {
    std::string name = option_name(option);
    if (name.size() + 2 > option_column) {
        out.append(name).push_back('\n');
        name.clear();
    }
    name.resize(option_column, ' ');
    out.append(wrapped(name, option.help, option_column));
}

const CommandRow* find_command(std::string_view name) {
    for (const CommandRow& command : commands) {
        if (name == command.name) {
            return &command;
        }
    }
    return nullptr;
}

// The names of the commands, "index, show, list or catalogue".
std::string command_names() {
    std::string names;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (i > 0) {
            names.append(i + 1 == commands.size() ? " or " : ", ");
        }
        names.append(commands[i].name);
    }
    return names;
}

}  // namespace

// What a command line asks for, read against one command's options: an
// empty text, or the usage error's reason.
class ArgumentReader {
public:
    explicit ArgumentReader(const CommandRow& command) : command_(command) {}

    bool help = false;

    std::string read(const std::vector<std::string>& words, std::size_t first,
                     Arguments& arguments) {
        bool options_over = false;
        for (std::size_t i = first; i < words.size() && !help; ++i) {
            const std::string& word = words[i];
            if (options_over || word.size() < 2 || word[0] != '-') {
                arguments.operands.push_back(word);
                continue;
            }
            if (word == "--") {
                options_over = true;
                continue;
            }
            std::string reason =
                word[1] == '-' ? read_long(words, i, arguments) : read_short(words, i, arguments);
            if (!reason.empty()) {
                return reason;
            }
        }
        if (help) {
            return {};
        }
        if (command_.operand_needed && arguments.operands.empty()) {
            return std::string("no ") + operand_word() + " given";
        }
        return excluded(arguments);
    }

private:
    // The word of the usage line the operands are known by: "FILE".
    std::string operand_word() const {
        std::string word = command_.operands;
        word = word.substr(0, word.find(' '));
        std::erase_if(word, [](char c) { return c == '[' || c == ']' || c == '.'; });
        return word;
    }

    const OptionRow* find_long(std::string_view name) const {
        for (const OptionRow& option : command_.options) {
            if (name == option.long_name) {
                return &option;
            }
        }
        for (const OptionRow& option : common_options()) {
            if (name == option.long_name) {
                return &option;
            }
        }
        return nullptr;
    }

    const OptionRow* find_short(char name) const {
        for (const OptionRow& option : command_.options) {
            if (option.short_name == name) {
                return &option;
            }
        }
        for (const OptionRow& option : common_options()) {
            if (option.short_name == name) {
                return &option;
            }
        }
        return nullptr;
    }

    std::string read_long(const std::vector<std::string>& words, std::size_t& i,
                          Arguments& arguments) {
        const std::string& word = words[i];
        const std::size_t equals = word.find('=');
        const std::string name = word.substr(2, equals == std::string::npos ? equals : equals - 2);
        const OptionRow* option = find_long(name);
        if (option == nullptr) {
            return "no option --" + shown_host_text(name);
        }
        if (equals != std::string::npos) {
            if (option->value_name == nullptr) {
                return "--" + name + " takes no value";
            }
            return take(*option, word.substr(equals + 1), arguments);
        }
        if (option->value_name == nullptr) {
            return take(*option, {}, arguments);
        }
        if (i + 1 == words.size()) {
            return "--" + name + " needs a value (" + option->value_name + ")";
        }
        return take(*option, words[++i], arguments);
    }

    // "-rn", "-j4", "-j 4".
    std::string read_short(const std::vector<std::string>& words, std::size_t& i,
                           Arguments& arguments) {
        const std::string& word = words[i];
        for (std::size_t at = 1; at < word.size(); ++at) {
            const OptionRow* option = find_short(word[at]);
            if (option == nullptr) {
                return "no option -" + shown_host_text(word.substr(at, 1));
            }
            if (option->value_name == nullptr) {
                std::string reason = take(*option, {}, arguments);
                if (!reason.empty() || help) {
                    return reason;
                }
                continue;
            }
            if (at + 1 < word.size()) {
                return take(*option, word.substr(at + 1), arguments);
            }
            if (i + 1 == words.size()) {
                return std::string("-") + word[at] + " needs a value (" + option->value_name + ")";
            }
            return take(*option, words[++i], arguments);
        }
        return {};
    }

    std::string take(const OptionRow& option, const std::string& value, Arguments& arguments) {
        if (std::string_view(option.long_name) == "help") {
            help = true;
            return {};
        }
        if (option.most != 0) {
            // Decimal digits only: no sign, no base prefix, no blanks.
            const bool digits = !value.empty() && value.size() <= 9 &&
                                std::all_of(value.begin(), value.end(),
                                            [](char c) { return c >= '0' && c <= '9'; });
            const unsigned long count = digits ? std::stoul(value) : 0;
            if (count < 1 || count > option.most) {
                return std::string("--") + option.long_name + " takes a whole number from 1 to " +
                       std::to_string(option.most) + ", not \"" + shown_host_text(value) + "\"";
            }
        }
        arguments.given_[option.long_name] = value;
        return {};
    }

    // Two options of one group.
    std::string excluded(const Arguments& arguments) const {
        const OptionRow* first = nullptr;
        for (const OptionRow& option : command_.options) {
            if (option.group == 0 || !arguments.given_.contains(option.long_name)) {
                continue;
            }
            if (first != nullptr && first->group == option.group) {
                return std::string("--") + first->long_name + " and --" + option.long_name +
                       " cannot be given together";
            }
            if (first == nullptr || first->group != option.group) {
                first = &option;
            }
        }
        return {};
    }

    const CommandRow& command_;
};

bool Arguments::flag(std::string_view long_name) const {
    return given_.find(long_name) != given_.end();
}

std::string Arguments::value(std::string_view long_name, const std::string& otherwise) const {
    const auto found = given_.find(long_name);
    return found == given_.end() ? otherwise : found->second;
}

unsigned Arguments::count(std::string_view long_name, unsigned otherwise) const {
    const auto found = given_.find(long_name);
    return found == given_.end() ? otherwise : static_cast<unsigned>(std::stoul(found->second));
}

std::span<const CommandRow> command_table() { return commands; }

std::span<const OptionRow> common_options() { return common; }

std::string help_text(const CommandRow* command) {
    std::string out;
    if (command == nullptr) {
        out.append("Usage: kazura COMMAND [OPTIONS] [ARGUMENTS...]\n");
        out.append(wrapped({}, description, 0));
        out.append("\nCommands:\n");
        std::size_t widest = 0;
        for (const CommandRow& row : commands) {
            widest = std::max(widest, std::string_view(row.name).size());
        }
        for (const CommandRow& row : commands) {
            std::string name = std::string("  ") + row.name;
            name.resize(widest + 4, ' ');
            out.append(wrapped(name, row.summary, widest + 4));
        }
        out.append("\nOptions:\n");
        for (const OptionRow& option : common) {
            append_option_help(out, option);
        }
        append_option_help(out, version_option);
        out.append("\n");
        out.append(wrapped(
            {}, "kazura COMMAND --help tells of a command's options; man kazura tells all.", 0));
        return out;
    }
    out.append("Usage: kazura ").append(command->name);
    out.append(" [OPTIONS] ").append(command->operands).append("\n");
    out.append(wrapped({}, command->description, 0));
    out.append("\nOptions:\n");
    for (const OptionRow& option : command->options) {
        append_option_help(out, option);
    }
    for (const OptionRow& option : common) {
        append_option_help(out, option);
    }
    return out;
}

int run_kazura(const std::vector<std::string>& arguments, const Surroundings& surroundings,
               Output& output) {
    const auto put_text = [&output](const std::string& text) {
        std::string_view rest = text;
        while (!rest.empty()) {
            const std::size_t end = rest.find('\n');
            output.line(rest.substr(0, end));
            rest.remove_prefix(std::min(end + 1, rest.size()));
        }
        output.report_output_error();
        return output.intact() ? status_done : status_failed;
    };
    if (arguments.empty()) {
        output.error("", "a command is needed: " + command_names() + "; see kazura --help");
        return status_usage;
    }
    const std::string& first = arguments[0];
    if (first == "--help" || first == "-h") {
        return put_text(help_text(nullptr));
    }
    if (first == "--version") {
        return put_text(std::string("kazura ") + KZR_PACKAGE_VERSION + "\n");
    }
    const CommandRow* command = find_command(first);
    if (command == nullptr) {
        const std::string what = first[0] == '-' ? "no option " : "no command ";
        output.error("", what + shown_host_text(first) + "; see kazura --help");
        return status_usage;
    }
    Arguments read;
    ArgumentReader reader(*command);
    const std::string reason = reader.read(arguments, 1, read);
    if (reader.help) {
        return put_text(help_text(command));
    }
    if (!reason.empty()) {
        output.error(command->name, reason + "; see kazura " + command->name + " --help");
        return status_usage;
    }
    const int status = command->run(read, surroundings, output);
    // What did not reach its stream (a full disk) was not done.
    output.report_output_error();
    return output.intact() ? status : status_failed;
}

}  // namespace kazura
