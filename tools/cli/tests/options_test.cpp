/*
 * Runs small command lines through Parse on an app with four numeric options and two subcommands,
 * and checks the returned status and a part of stderr. Each row of the table becomes one named
 * test with a new app, so values and parse state do not carry over between cases.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/cli/options.h"

namespace {

using Zorrin::Cli::RealRange;

struct OptionCase {
    std::string name;
    std::vector<std::string> args;
    int status;           // what Parse answers; -1: go on
    std::string message;  // a part of stderr ("" for none)
};

class OptionTable : public testing::TestWithParam<OptionCase> {};

TEST_P(OptionTable, RefusesOutOfRangeValuesNamingTheRange) {
    const OptionCase& c = GetParam();
    CLI::App app{"test"};
    std::uint64_t seed = 0;
    int count = 1;
    double dt = 0;
    // A float target: AddReal checks the range as a double and narrows the value afterwards.
    float rate = 1;
    Zorrin::Cli::AddInteger<std::uint64_t>(&app, "--seed", seed, 0, UINT64_MAX, "seed");
    Zorrin::Cli::AddInteger(&app, "--count", count, 1, 100, "count");
    Zorrin::Cli::AddReal(&app, "--dt", dt, RealRange{0, 60, true}, "step");
    Zorrin::Cli::AddReal(&app, "--rate", rate, RealRange{0, 1}, "rate");
    app.add_subcommand("run", "runs");
    app.add_subcommand("show", "shows");
    std::vector<std::string> args = {"tool"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    // The pointers refer into args, which must be complete by now: growing the vector could move
    // its strings and leave argv dangling.
    for (auto& a : args) argv.push_back(a.data());
    testing::internal::CaptureStderr();
    const auto status = Zorrin::Cli::Parse(app, static_cast<int>(argv.size()), argv.data(), "tool");
    // Ends the capture before the expectations run, as they print err when they fail.
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status.value_or(-1), c.status) << err;
    if (!c.message.empty()) {
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
}

// Stops before the quoted input, so rows with different bad values can share it.
const std::string kSeedRange = "--seed: must be a whole number from 0 to 18446744073709551615";

// The seed rows probe the edge: 18446744073709551615 is the uint64 maximum and passes, while one
// more overflows in from_chars. "0x10" fails because decimal reading stops at x. Parse returns
// nothing on success, which value_or turns into -1.
INSTANTIATE_TEST_SUITE_P(
    Table, OptionTable,
    testing::Values(OptionCase{"SeedAtMaximum", {"--seed", "18446744073709551615"}, -1, ""},
                    OptionCase{"SeedMinusOne", {"--seed", "-1"}, 2, kSeedRange + ", not \"-1\""},
                    OptionCase{"SeedTwoToThe64", {"--seed", "18446744073709551616"}, 2, kSeedRange},
                    OptionCase{"SeedWithLetters", {"--seed", "12x"}, 2, kSeedRange},
                    OptionCase{"SeedHex", {"--seed", "0x10"}, 2, kSeedRange},
                    OptionCase{"CountZero", {"--count", "0"}, 2, "--count: must be a whole number from 1 to 100"},
                    OptionCase{"CountPlusSign", {"--count", "+5"}, -1, ""},
                    OptionCase{"DtNan", {"--dt", "nan"}, 2, "--dt: must be a number greater than 0 and at most 60, not \"nan\""},
                    OptionCase{"DtInf", {"--dt", "inf"}, 2, "at most 60"},
                    OptionCase{"DtZero", {"--dt", "0"}, 2, "greater than 0"},
                    OptionCase{"DtSmall", {"--dt", "0.001"}, -1, ""},
                    OptionCase{"RateMinusOne", {"--rate", "-1"}, 2, "--rate: must be a number from 0 to 1, not \"-1\""},
                    OptionCase{"RateOne", {"--rate", "1"}, -1, ""},
                    OptionCase{"Help", {"--help"}, 0, ""},
                    OptionCase{"UnknownCommand", {"rnu"}, 2, "unknown command rnu\nCommands: run, show"},
                    OptionCase{"UnknownOption", {"--nope"}, 2, "tool: The following argument was not expected: --nope"}),
    [](const testing::TestParamInfo<OptionCase>& info) { return info.param.name; });

}  // namespace
