#include "kazura/cli.h"

#include <gtest/gtest.h>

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

TEST(RunKazura, AnUnknownWordOrOptionIsNamed) {
    // clang-format off
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"frobnicate"}, "frobnicate"},
        {{"--bogus"}, "--bogus"},
        {{"index", "--bogus"}, "--bogus"},
        {{}, "a subcommand is required"},
    };
    // clang-format on
    for (const auto& [arguments, named] : cases) {
        SCOPED_TRACE(named);
        KeptOutput output;
        EXPECT_EQ(status_usage, run_kazura(arguments, Surroundings{}, output));
        EXPECT_NE(std::string::npos, output.errors.find(named)) << output.errors;
    }
}

// An output whose standard output is full.
class FullOutput final : public Output {
protected:
    bool put(Stream stream, std::string_view /*bytes*/) override {
        return stream != Stream::Output;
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
