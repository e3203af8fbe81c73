#include "kazura/cli.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace kazura {
namespace {

TEST(RunKazura, UsageErrorsGiveStatusTwoAndSayWhy) {
    // clang-format off
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"index", "-j", "0"},
        {"index", "--jobs", "many"},
        {"index", "--no-such-option"},
        {"index", "--recursive=yes"},
        {"index", "-j"},
        {"index", "-j", "0x10"},
        {"index", "-j", "129"},
        {"show"},
        {"list", "--json", "--tsv"},
    };
    // clang-format on
    for (const std::vector<std::string>& arguments : cases) {
        SCOPED_TRACE(arguments.empty() ? "(none)" : arguments[0]);
        KeptOutput output;
        EXPECT_EQ(status_usage, run_kazura(arguments, Surroundings{}, output));
        EXPECT_EQ("", output.output);
        EXPECT_EQ(0u, output.errors.rfind("kazura: ", 0)) << output.errors;
    }
}

TEST(RunKazura, HelpAndVersionOnStandardOutput) {
    // clang-format off
    const std::vector<std::vector<std::string>> cases = {
        {"--help"}, {"index", "--help"}, {"show", "-h"}, {"list", "--help"}, {"--version"}};
    // clang-format on
    for (const std::vector<std::string>& arguments : cases) {
        SCOPED_TRACE(arguments.back());
        KeptOutput output;
        EXPECT_EQ(status_done, run_kazura(arguments, Surroundings{}, output));
        EXPECT_NE("", output.output);
        EXPECT_EQ("", output.errors);
    }
    KeptOutput output;
    (void)run_kazura({"index", "--help"}, Surroundings{}, output);
    EXPECT_NE(std::string::npos, output.output.find("--dry-run"));
}

TEST(RunKazura, AUsageErrorIsOneLineInOurWords) {
    // clang-format off
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"frobnicate"}, "kazura: no command frobnicate; see kazura --help\n"},
        {{"--bogus"}, "kazura: no option --bogus; see kazura --help\n"},
        {{"index", "--bogus"}, "kazura: index: no option --bogus; see kazura index --help\n"},
        {{"index", "-rx"}, "kazura: index: no option -x; see kazura index --help\n"},
        {{"index", "-j", "abc"},
         "kazura: index: --jobs takes a whole number from 1 to 128, not \"abc\"; "
         "see kazura index --help\n"},
        {{"catalogue", "-o"},
         "kazura: catalogue: -o needs a value (FILE); see kazura catalogue --help\n"},
        {{"list", "--tsv", "--json"},
         "kazura: list: --json and --tsv cannot be given together; see kazura list --help\n"},
        {{"show"}, "kazura: show: no FILE|DIR given; see kazura show --help\n"},
        {{"find"}, "kazura: find: no QUERY given; see kazura find --help\n"},
        {{}, "kazura: a command is needed: index, show, find, list, catalogue or midi; see kazura --help\n"},
    };
    // clang-format on
    for (const auto& [arguments, message] : cases) {
        SCOPED_TRACE(message);
        KeptOutput output;
        EXPECT_EQ(status_usage, run_kazura(arguments, Surroundings{}, output));
        EXPECT_EQ(message, output.errors);
    }
}

TEST(RunKazura, EveryHelpLineFitsEightyColumns) {
    std::vector<std::vector<std::string>> cases = {{"--help"}};
    for (const CommandRow& command : command_table()) {
        cases.push_back({command.name, "--help"});
    }
    for (const std::vector<std::string>& arguments : cases) {
        SCOPED_TRACE(arguments[0]);
        KeptOutput output;
        EXPECT_EQ(status_done, run_kazura(arguments, Surroundings{}, output));
        std::size_t start = 0;
        while (start < output.output.size()) {
            const std::size_t end = output.output.find('\n', start);
            const std::string line = output.output.substr(start, end - start);
            EXPECT_LE(line.size(), 80u) << line;
            // ASCII: a byte a column.
            EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](char c) {
                return c >= ' ' && c <= '~';
            })) << line;
            start = end + 1;
        }
        if (arguments[0] != "--help") {
            const CommandRow* row = nullptr;
            for (const CommandRow& command : command_table()) {
                row = arguments[0] == command.name ? &command : row;
            }
            for (const OptionRow& option : row->options) {
                EXPECT_NE(std::string::npos,
                          output.output.find(std::string("--") + option.long_name))
                    << option.long_name;
            }
        }
    }
}

TEST(RunKazura, OptionsAreReadWhereverTheyStand) {
    // An index of a directory that does not exist: the options are read
    // before the run fails on it.
    KeptOutput output;
    EXPECT_EQ(status_failed,
              run_kazura({"index", "/nonexistent/x", "-rnj4", "--json"}, Surroundings{}, output));
    EXPECT_EQ(0u, output.errors.rfind("kazura: /nonexistent/x: ", 0)) << output.errors;
}

// An output whose standard output is full.
class FullOutput final : public Output {
protected:
    int put(Stream stream, std::string_view /*bytes*/) override {
        return stream == Stream::Output ? ENOSPC : 0;
    }
};

TEST(RunKazura, WhatDoesNotReachStandardOutputFailsTheRun) {
    // clang-format off
    const std::vector<std::vector<std::string>> cases = {
        {"--help"}, {"--version"}, {"list", "--help"}};
    // clang-format on
    for (const std::vector<std::string>& arguments : cases) {
        SCOPED_TRACE(arguments.back());
        FullOutput output;
        EXPECT_EQ(status_failed, run_kazura(arguments, Surroundings{}, output));
    }
}

}  // namespace
}  // namespace kazura
