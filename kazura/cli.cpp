#include "kazura/cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <sstream>

#include "kazura/commands.h"

namespace kazura {
namespace {

// At most one index is being replaced per worker, and the host keeps the
// temporary files of this many at once for the endings to remove.
constexpr unsigned most_jobs = 128;
// More workers than this gain nothing on a disk of song folders.
constexpr unsigned most_default_jobs = 64;

constexpr const char* description =
    "kazura: indexes and shows PC-98 song collections, as KZR_IDX and PERUSA do,\n"
    "for whole trees of song folders, for scripts and for people.";

}  // namespace

int run_kazura(const std::vector<std::string>& arguments, const Surroundings& surroundings,
               Output& output) {
    CLI::App app(description, "kazura");
    app.set_version_flag("--version", std::string("kazura ") + KZR_PACKAGE_VERSION);
    // At most one; none is refused below, so that an unknown word or
    // option is named rather than taken for a missing subcommand.
    app.require_subcommand(0, 1);
    app.fallthrough(false);

    IndexOptions index_options;
    index_options.jobs = std::clamp(surroundings.cores, 1U, most_default_jobs);
    CLI::App* index = app.add_subcommand(
        "index",
        "Writes in each DIR (default: the current directory) the KZR_INDX.IDX that KZR_IDX\n"
        "writes run inside it, and tells what it did, one line per directory.");
    index->add_flag("-r,--recursive", index_options.recursive,
                    "every directory below each DIR too (not through symbolic links, not into "
                    "names beginning with \".\")");
    index->add_flag("--lzh", index_options.lzh, "index LZH archives too, as KZR_IDX /L");
    index->add_flag("-n,--dry-run", index_options.dry_run,
                    "write nothing; tell which indexes would change");
    index
        ->add_option("-j,--jobs", index_options.jobs,
                     "directories worked on at once (default: the number of cores)")
        ->check(CLI::Range(1U, most_jobs));
    index->add_flag("--json", index_options.json, "the summary as JSON Lines");
    index->add_option("DIR", index_options.directories, "song directories");

    ShowOptions show_options;
    CLI::App* show = app.add_subcommand(
        "show", "Shows what PERUSA shows of each FILE, as text or as JSON Lines.");
    show->add_flag("--json", show_options.json, "one JSON object per file (JSON Lines)");
    show->add_option("FILE", show_options.files, "song files")->required();

    ListOptions list_options;
    bool list_json = false;
    bool list_tsv = false;
    CLI::App* list = app.add_subcommand(
        "list",
        "Shows an index: the KZR_INDX.IDX of each DIR (default: the current directory),\n"
        "or FILE.IDX itself.");
    CLI::Option* json_flag =
        list->add_flag("--json", list_json, "one JSON object per index (JSON Lines)");
    list->add_flag("--tsv", list_tsv, "one tab-separated line per record")->excludes(json_flag);
    list->add_option("PATH", list_options.paths, "directories or index files");

    CatalogueOptions catalogue_options;
    CLI::App* catalogue = app.add_subcommand(
        "catalogue",
        "Writes one HTML page that lists every song of each DIR (default: the current\n"
        "directory), to browse and search in a browser; it reads the songs and writes\n"
        "nothing else.");
    catalogue->add_flag("-r,--recursive", catalogue_options.recursive,
                        "every directory below each DIR too (not through symbolic links, not "
                        "into names beginning with \".\")");
    catalogue->add_flag("--lzh", catalogue_options.lzh, "list LZH archives too");
    catalogue->add_option("-o,--output", catalogue_options.output,
                          "the page's file (default: catalogue.html)");
    catalogue->add_option("DIR", catalogue_options.directories, "song directories");

    std::vector<const char*> words;
    words.push_back("kazura");
    for (const std::string& argument : arguments) {
        words.push_back(argument.c_str());
    }
    try {
        app.parse(static_cast<int>(words.size()), words.data());
    } catch (const CLI::ParseError& error) {
        std::ostringstream out;
        std::ostringstream err;
        const int code = app.exit(error, out, err);
        std::string text = out.str();
        if (!text.empty()) {
            text.pop_back();  // the line end that line() puts back
            output.line(text);
        }
        if (code == static_cast<int>(CLI::ExitCodes::Success)) {
            return output.intact() ? status_done : status_failed;
        }
        output.error("", error.what());
        output.error("", "see kazura --help, or kazura SUBCOMMAND --help");
        return status_usage;
    }

    int status = status_done;
    if (index->parsed()) {
        if (index_options.directories.empty()) {
            index_options.directories.emplace_back(".");
        }
        index_options.progress = surroundings.error_is_terminal;
        status = run_index(index_options, output);
    } else if (show->parsed()) {
        status = run_show(show_options, output);
    } else if (catalogue->parsed()) {
        if (catalogue_options.directories.empty()) {
            catalogue_options.directories.emplace_back(".");
        }
        status = run_catalogue(catalogue_options, output);
    } else if (list->parsed()) {
        list_options.format = list_json  ? ListOptions::Format::Json
                              : list_tsv ? ListOptions::Format::Tsv
                                         : ListOptions::Format::Text;
        if (list_options.paths.empty()) {
            list_options.paths.emplace_back(".");
        }
        status = run_list(list_options, output);
    } else {
        output.error("", "a subcommand is required: index, show, list or catalogue");
        output.error("", "see kazura --help");
        return status_usage;
    }
    // What did not reach its stream (a full disk) was not done.
    return output.intact() ? status : status_failed;
}

}  // namespace kazura
