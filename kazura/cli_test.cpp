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

}  // namespace
}  // namespace kazura
