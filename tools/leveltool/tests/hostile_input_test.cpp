// Hostile input for leveltool: each row runs the built tool in a fresh folder and checks the exit
// status and a part of the message.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/leveltool/tests/tool_runner.h"

namespace LevelToolTest {
namespace {

// A row of the table below, filled by position, so the field order matters. name becomes part of
// the test's name, where gtest takes only letters, digits and underscores and wants each one once.
struct HostileCase {
    std::string name;
    std::string board;  // written to board.json first when not empty
    std::string args;   // DIR stands for the scratch folder
    int code;
    std::string message;  // a part of stderr
};

class LevelToolHostile : public ToolTest, public ::testing::WithParamInterface<HostileCase> {};

// The tool has to name what is wrong on stderr, print nothing on stdout and leave with the row's
// status.
TEST_P(LevelToolHostile, RefusesClearly) {
    const HostileCase& c = GetParam();
    // Rows with an empty board need no file: their arguments are refused, or point outside the
    // scratch folder as /dev/zero does.
    if (!c.board.empty()) WriteText("board.json", c.board);
    std::string args = c.args;
    // Each turn searches from the start again, so the loop ends because the scratch path itself
    // holds no "DIR". DIR/board.json becomes '/tmp/x'/board.json, which the shell joins into one
    // word.
    for (std::size_t at = args.find("DIR"); at != std::string::npos; at = args.find("DIR"))
        args.replace(at, 3, "'" + dir_.string() + "'");
    const Result r = Run(args);
    EXPECT_EQ(r.exitCode, c.code) << r.err;
    // A substring match leaves the rest of the wording free. The streamed stderr shows the real
    // message when the check fails.
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // A refused run must not print part of a result that a script could read as a full one.
    EXPECT_EQ(r.out, "");
}

// The upper end is 2^64 - 1, the largest unsigned 64-bit value; the SeedTwoToThe64 row passes
// exactly one more.
const std::string kSeedRange = "must be a whole number from 0 to 18446744073709551615";

// Many rows sit just past a limit. Ids from 2147483647 with a count of 2 end at 2147483647 + 2 - 1
// = 2147483648, one above the largest 32-bit int. 1e300 is a valid double, but far above a float's
// maximum of about 3.4e38. The lambda at the end names each test after its row instead of its
// index.
INSTANTIATE_TEST_SUITE_P(
    Table, LevelToolHostile,
    ::testing::Values(
        HostileCase{"AnalyzeDevZero", "", "analyze /dev/zero", 2, "larger than the limit of 16777216 bytes"},
        HostileCase{"AnalyzeDeepBoard", "{\"Datas\":" + std::string(5000, '[') + std::string(5000, ']') + "}",
                    "analyze DIR/board.json", 2, "nests deeper than 256 levels"},
        HostileCase{"AnalyzeBoardPastTheCap",
                    R"({"xDimension": 100, "yDimension": 100, "zDimension": 100, "Datas": []})",
                    "analyze DIR/board.json", 2, "\"xDimension\" is 100, must be 1 to 20"},
        HostileCase{"AnalyzeRotationInfinity",
                    R"({"InitYRotation": 1e300, "xDimension": 1, "yDimension": 1, "zDimension": 1, "Datas": []})",
                    "analyze DIR/board.json", 2, "\"InitYRotation\" is 1e+300, too large for a float"},
        HostileCase{"AnalyzeUnsignedCoordinate",
                    R"({"xDimension": 1, "yDimension": 1, "zDimension": 1, "Datas": [
                        {"Position": {"x": 18446744073709551615, "y": 0, "z": 0}, "Direction": 1}]})",
                    "analyze DIR/board.json", 2, "Position.\"x\" is 18446744073709551615"},
        HostileCase{"SeedMinusOne", "", "endless --seed -1", 2, "--seed: " + kSeedRange + ", not \"-1\""},
        HostileCase{"SeedTwoToThe64", "", "generate --size 2,2,2 --seed 18446744073709551616 --out DIR/b.json", 2,
                    "--seed: " + kSeedRange},
        HostileCase{"ControlRateNan", "", "tune DIR/a --loss full --target DIR/b --steps 1 --out DIR/c --control-rate nan", 2,
                    "--control-rate: must be a number greater than 0 and at most 1, not \"nan\""},
        HostileCase{"ControlRateMinusOne", "", "tune DIR/a --loss full --target DIR/b --steps 1 --out DIR/c --control-rate -1",
                    2, "--control-rate: must be a number greater than 0 and at most 1"},
        HostileCase{"ControlRateZero", "", "tune DIR/a --loss full --target DIR/b --steps 1 --out DIR/c --control-rate 0", 2,
                    "--control-rate"},
        HostileCase{"ControlRateInf", "", "tune DIR/a --loss full --target DIR/b --steps 1 --out DIR/c --control-rate inf", 2,
                    "--control-rate"},
        HostileCase{"MakeIdsPastTheLargest", "", "make --first-id 2147483647 --count 2 --seed 1 --out DIR/set", 2,
                    "gives level ids up to 2147483648, past the largest level id 2147483647"},
        HostileCase{"MakeCountZero", "", "make --count 0 --seed 1 --out DIR/set", 2,
                    "--count: must be a whole number from 1 to 100000"},
        HostileCase{"SizeZero", "", "endless --seed 1 --size 0,5,5", 2, "each of X,Y,Z must be a whole number from 1 to 20"},
        HostileCase{"UnknownCommand", "", "analyse x", 2, "unknown command analyse\nCommands: endless, analyze"},
        HostileCase{"NoCommand", "", "", 2, "a command is needed"}),
    [](const auto& info) { return info.param.name; });

using LevelToolFailures = ToolTest;

// A make that fails leaves no output folder and no staging folder behind.
TEST_F(LevelToolFailures, FailedMakeLeavesNoFiles) {
    // Lists the scratch folder by name. Directory iteration has no set order, so the names are
    // sorted before they are compared with a literal list.
    const auto entries = [this] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    // Refused for its id range, as in the table row, though the output folder itself could be
    // made.
    EXPECT_EQ(Run("make --first-id 2147483647 --count 2 --seed 1 --out '" + Path("set") + "'").exitCode, 2);
    // Here the parent of the output folder does not exist, which also has to count as a bad
    // command line.
    EXPECT_EQ(Run("make --count 2 --seed 1 --out '" + Path("no/such/set") + "'").exitCode, 2);
    // The two text files are where Run redirects the tool's output, so they are there after every
    // run.
    EXPECT_EQ(entries(), (std::vector<std::string>{"stderr.txt", "stdout.txt"}));
    // The write itself fails (a folder stands where make.json goes): exit 1, the staging folder gone.
    std::filesystem::create_directories(Path("set/make.json"));
    EXPECT_EQ(Run("make --count 2 --seed 1 --out '" + Path("set") + "'").exitCode, 1);
    // The set folder listed here is the one the test made, not output of the tool.
    EXPECT_EQ(entries(), (std::vector<std::string>{"set", "stderr.txt", "stdout.txt"}));
    // With the obstacle gone the same command has to succeed, which shows that the failed run left
    // nothing that blocks a retry.
    std::filesystem::remove_all(Path("set"));
    EXPECT_EQ(Run("make --count 2 --seed 1 --out '" + Path("set") + "'").exitCode, 0);
    // A staging folder left over after success would show up as an extra name.
    EXPECT_EQ(entries(), (std::vector<std::string>{"set", "stderr.txt", "stdout.txt"}));
}

}  // namespace
}  // namespace LevelToolTest
