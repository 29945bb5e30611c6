/*
 * Runs the endless and analyze commands and compares their result lines, messages and exit codes
 * with fixed expectations. The endless tests cover bulk figures, repeatability and argument
 * errors; the analyze tests feed small hand-written boards whose links can be followed by eye,
 * then broken ones. Successful runs must print their result on standard output, and refused ones
 * must leave it empty.
 */
#include "game/level/board_file.h"
#include "tools/leveltool/tests/tool_runner.h"

namespace LevelToolTest {
namespace {

using ZorrinDemo::Algorithm::BoardFile;

class EndlessCommandTest : public ToolTest {};
class AnalyzeCommandTest : public ToolTest {};

// The default floor is a 5x5x5 shell: 125 cells less the 3x3x3 interior of 27 leaves 98 blocks.
TEST_F(EndlessCommandTest, ManyFloorsAreSolvableWithoutInwardArrows) {
    const Result r = Run("endless --seed 7 --count 500");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Both sides are compared as parsed JSON, so the order of the keys does not matter here.
    EXPECT_EQ(r.Json(), nlohmann::json::parse(
                            R"({"floors":500,"blocks_per_floor":98,"solvable":500,"inward_arrows":0})"));
    // The first newline must also be the last character, which rules out a second line and a
    // missing line end.
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);  // one line
    EXPECT_EQ(r.err, "");                           // no warnings or errors
}

// Two runs with seed 3 must give identical files and seed 4 a different one. The sides 4, 6 and 3
// are all different, so swapped axes would change the expected interior.
TEST_F(EndlessCommandTest, SameSeedSameFloor) {
    ASSERT_EQ(Run("endless --seed 3 --size 4,6,3 --out '" + Path("a.json") + "'").exitCode, 0);
    ASSERT_EQ(Run("endless --seed 3 --size 4,6,3 --out '" + Path("b.json") + "'").exitCode, 0);
    ASSERT_EQ(Run("endless --seed 4 --size 4,6,3 --out '" + Path("c.json") + "'").exitCode, 0);
    EXPECT_EQ(ReadAll(Path("a.json")), ReadAll(Path("b.json")));
    EXPECT_NE(ReadAll(Path("a.json")), ReadAll(Path("c.json")));
    const auto board = BoardFile::Read(Path("a.json"));
    EXPECT_EQ(board.LevelID, 1);
    // This counts every cell of the 4 * 6 * 3 grid, empty ones included; the next check counts
    // only filled cells and expects 72 - 8 = 64.
    EXPECT_EQ(board.TileCount(), 72);
    EXPECT_EQ(board.TileEntityCount(), 72 - 2 * 4 * 1);  // the 2x4x1 interior stays empty

    const Result analyzed = Run("analyze '" + Path("a.json") + "'");
    ASSERT_EQ(analyzed.exitCode, 0) << analyzed.err;
    EXPECT_EQ(analyzed.Json()["solvable"], true);
    EXPECT_EQ(analyzed.Json()["unsolvable_blocks"], 0);
}

TEST_F(EndlessCommandTest, RefusesBadArguments) {
    // In turn: too few sides, a zero side, a side that is no number, no floors, no seed, several
    // floors for one file, a side above the limit, and an unknown command. Some are refused by the
    // parser and some by the command, yet all must look alike from outside.
    const char* cases[] = {
        "endless --seed 1 --size 5,5",     "endless --seed 1 --size 0,5,5", "endless --seed 1 --size 5,x,5",
        "endless --seed 1 --count 0",      "endless --count 3",             "endless --seed 1 --count 2 --out f.json",
        "endless --seed 1 --size 300,1,1", "frobnicate",
    };
    for (const char* args : cases) {
        const Result r = Run(args);
        EXPECT_EQ(r.exitCode, 2) << args;
        EXPECT_NE(r.err, "") << args;
        // Nothing on standard output, so a script reading results cannot take a refused run for an
        // answer.
        EXPECT_EQ(r.out, "") << args;
    }
}

TEST_F(AnalyzeCommandTest, ReportsLinksAndSolvability) {
    struct Case {
        const char* name;
        const char* board;
        const char* expected;
    };
    // Direction 4 points to higher x and 3 to lower x. In the chain the blocks have 2, 1 and 0
    // others ahead, so the total is 3 and the largest 2. A stuck block counts as many links as the
    // board has blocks: two stuck blocks give 2 + 2 = 4, three give 3 * 3 = 9. The third board
    // shows that a block outside the facing pair is stuck when its way leads into it. A board
    // without tiles counts as solvable.
    const Case cases[] = {
        {"facing pair",
         R"({"xDimension": 3, "yDimension": 1, "zDimension": 1, "Datas": [
             {"Position": {"x": 0, "y": 0, "z": 0}, "Direction": 4},
             {"Position": {"x": 2, "y": 0, "z": 0}, "Direction": 3}]})",
         R"({"blocks":2,"solvable":false,"unsolvable_blocks":2,"total_link":4,"max_link":2})"},
        {"chain of three",
         R"({"xDimension": 3, "yDimension": 1, "zDimension": 1, "Datas": [
             {"Position": {"x": 0, "y": 0, "z": 0}, "Direction": 4},
             {"Position": {"x": 1, "y": 0, "z": 0}, "Direction": 4},
             {"Position": {"x": 2, "y": 0, "z": 0}, "Direction": 4}]})",
         R"({"blocks":3,"solvable":true,"unsolvable_blocks":0,"total_link":3,"max_link":2})"},
        {"blocked by a pair",
         R"({"xDimension": 4, "yDimension": 1, "zDimension": 1, "Datas": [
             {"Position": {"x": 0, "y": 0, "z": 0}, "Direction": 4},
             {"Position": {"x": 1, "y": 0, "z": 0}, "Direction": 4},
             {"Position": {"x": 3, "y": 0, "z": 0}, "Direction": 3}]})",
         R"({"blocks":3,"solvable":false,"unsolvable_blocks":3,"total_link":9,"max_link":3})"},
        {"no tiles", R"({"xDimension": 2, "yDimension": 2, "zDimension": 2, "Datas": []})",
         R"({"blocks":0,"solvable":true,"unsolvable_blocks":0,"total_link":0,"max_link":0})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText("board.json", c.board);
        const Result r = Run("analyze '" + Path("board.json") + "'");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // Compares the raw text, so the key order and the closing newline are fixed as well.
        EXPECT_EQ(r.out, std::string(c.expected) + "\n");
    }
}

// Covers a cell outside the grid, a cell used twice, an unknown direction, a zero dimension and
// text that is not JSON.
TEST_F(AnalyzeCommandTest, InvalidBoardsExitWithTwoNamingTheEntry) {
    struct Case {
        const char* board;
        const char* message;
    };
    // The messages give the index of the entry at fault: in the second board the first tile is
    // fine and the repeat is reported as Datas[1].
    const Case cases[] = {
        {R"({"xDimension": 2, "yDimension": 2, "zDimension": 2, "Datas": [
             {"Position": {"x": 0, "y": 3, "z": 0}, "Direction": 1}]})",
         "Datas[0]: cell (0, 3, 0) is outside"},
        {R"({"xDimension": 2, "yDimension": 2, "zDimension": 2, "Datas": [
             {"Position": {"x": 0, "y": 0, "z": 0}, "Direction": 1},
             {"Position": {"x": 0, "y": 0, "z": 0}, "Direction": 2}]})",
         "Datas[1]: cell (0, 0, 0) already holds a tile"},
        {R"({"xDimension": 2, "yDimension": 2, "zDimension": 2, "Datas": [
             {"Position": {"x": 0, "y": 0, "z": 0}, "Direction": 9}]})",
         "Datas[0]: direction 9"},
        {R"({"xDimension": 2, "yDimension": 0, "zDimension": 2, "Datas": []})", "\"yDimension\" is 0"},
        {"not json", "not valid JSON"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        WriteText("bad.json", c.board);
        const Result r = Run("analyze '" + Path("bad.json") + "'");
        EXPECT_EQ(r.exitCode, 2);
        // Only a part of the message is looked for, so the wording around it may change without
        // breaking the test.
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // The file name must appear too, so that a user with many boards can tell which one is
        // broken.
        EXPECT_NE(r.err.find("bad.json"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // An unreadable file counts as bad input, exit code 2, and not as a general failure, which
    // would be 1.
    const Result missing = Run("analyze '" + Path("missing.json") + "'");
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("cannot be read"), std::string::npos);
}

}  // namespace
}  // namespace LevelToolTest
