/*
 * Runs the generate, tune and make commands as a user would and checks exit codes, result lines
 * and the files written. Boards made by one command are fed to another, so the file format and the
 * agreement between commands are tested along with each command. The fixture supplies the paths,
 * the runner and the file reading.
 */
#include <filesystem>

#include "game/level/board_file.h"
#include "tools/leveltool/tests/tool_runner.h"

namespace LevelToolTest {
namespace {

using ZorrinDemo::Algorithm::BoardFile;

// The empty fixtures add nothing to the base; they only give each command its own group of test
// names.
class GenerateCommandTest : public ToolTest {};
class TuneCommandTest : public ToolTest {};
class MakeCommandTest : public ToolTest {};

TEST_F(GenerateCommandTest, KindsAndMeasure) {
    // Every kind comes out solvable: the random one is repaired once, the solvable one twice, and
    // the blank one clears column by column from the top.
    for (const std::string kind : {"blank", "random", "solvable"}) {
        SCOPED_TRACE(kind);
        const std::string file = Path(kind + ".json");
        const Result r =
            Run("generate --size 4,3,5 --seed 8 --kind " + kind + " --id 12 --palette '#ff0000,#0000FF' --out '" + file + "'");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto board = BoardFile::Read(file);
        EXPECT_EQ(board.LevelID, 12);
        // A full box: 4 * 3 * 5 = 60 cells, each holding a tile.
        EXPECT_EQ(board.TileEntityCount(), 60);
        // Red has r = 1 and blue has b = 1, so a tile left white would pass as well, but a colour
        // with neither channel full would fail.
        for (const auto& tile : board.Datas) EXPECT_TRUE(tile.Color.r == 1.0f || tile.Color.b == 1.0f);

        const Result measured = Run("measure '" + file + "'");
        ASSERT_EQ(measured.exitCode, 0) << measured.err;
        const auto line = measured.Json();
        // The measure run reads the file back, so equality also shows that nothing measured is
        // lost in writing and reading.
        EXPECT_EQ(line, r.Json());  // generate reports the same figures
        EXPECT_EQ(line["blocks"], 60);
        EXPECT_EQ(line["solvable"], true);
        for (const char* key : {"total_link", "max_link", "difficulty", "difficulty_factor"})
            EXPECT_TRUE(line.contains(key)) << key;
    }
    const auto blank = Run("measure '" + Path("blank.json") + "'").Json();
    // Blank columns are three blocks high here, so the lowest block has two others in its way.
    EXPECT_EQ(blank["max_link"], 2);

    // An unknown kind and a malformed colour both count as bad input, and the missing file
    // afterwards shows that both are refused before anything is written.
    EXPECT_EQ(Run("generate --size 3,3,3 --seed 1 --kind odd --out '" + Path("x.json") + "'").exitCode, 2);
    EXPECT_EQ(Run("generate --size 3,3,3 --seed 1 --palette red --out '" + Path("x.json") + "'").exitCode, 2);
    EXPECT_FALSE(std::filesystem::exists(Path("x.json")));
}

TEST_F(TuneCommandTest, LossGoesDownAndTheBoardStaysSolvable) {
    // Two seeds give a start and a reference that differ. No kind is named, so both boards use the
    // default, solvable.
    ASSERT_EQ(Run("generate --size 4,4,4 --seed 3 --out '" + Path("start.json") + "'").exitCode, 0);
    ASSERT_EQ(Run("generate --size 4,4,4 --seed 4 --out '" + Path("reference.json") + "'").exitCode, 0);
    for (const char* loss : {"full", "percentile", "total-max"}) {
        SCOPED_TRACE(loss);
        const std::string out = Path(std::string("tuned-") + loss + ".json");
        const Result r = Run(std::string("tune '") + Path("start.json") + "' --loss " + loss + " --target '" +
                             Path("reference.json") + "' --steps 10 --out '" + out + "'");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto line = r.Json();
        // Equality is allowed because a search that finds no gain at once takes zero steps. When a
        // step was taken the loss must be strictly lower, as the command accepts nothing else.
        EXPECT_LE(line["loss_after"].get<double>(), line["loss_before"].get<double>());
        EXPECT_LE(line["steps"].get<int>(), 10);
        if (line["steps"].get<int>() > 0) {
            EXPECT_LT(line["loss_after"].get<double>(), line["loss_before"].get<double>());
        }
        EXPECT_EQ(line["solvable"], true);
        // Checks the file on disk, since the line above only repeats what tune said of its level
        // in memory.
        EXPECT_EQ(Run("analyze '" + out + "'").Json()["solvable"], true);
        // The tuned board keeps its cells and colours; only arrows change.
        const auto before = BoardFile::Read(Path("start.json"));
        const auto after = BoardFile::Read(out);
        // An assertion, not an expectation: the loop below indexes both lists with one counter and
        // would run past the shorter one.
        ASSERT_EQ(before.Datas.size(), after.Datas.size());
        for (std::size_t i = 0; i < before.Datas.size(); ++i) {
            EXPECT_EQ(before.Datas[i].Position, after.Datas[i].Position);
            EXPECT_EQ(before.Datas[i].Color, after.Datas[i].Color);
        }
    }
    // Tuning a board against itself has nothing to improve.
    const Result self = Run("tune '" + Path("start.json") + "' --loss total-max --target '" + Path("start.json") +
                            "' --steps 5 --out '" + Path("self.json") + "'");
    ASSERT_EQ(self.exitCode, 0) << self.err;
    EXPECT_EQ(self.Json()["steps"], 0);
    EXPECT_EQ(self.Json()["loss_before"], 0.0);
    // The loss name is looked at only after both boards are read, so valid files are used here to
    // make the name the sole cause of exit code 2.
    EXPECT_EQ(Run("tune '" + Path("start.json") + "' --loss other --target '" + Path("start.json") +
                  "' --steps 5 --out '" + Path("x.json") + "'")
                  .exitCode,
              2);
}

// Makes the same set twice to show that the seed alone decides the content, then checks the
// boards, the table and the numbering of a second set.
TEST_F(MakeCommandTest, SolvableReproducibleSetWithMoveTable) {
    const std::string a = Path("a"), b = Path("b");
    const Result first = Run("make --count 20 --seed 1 --out '" + a + "'");
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(first.Json()["boards"], 20);
    EXPECT_NE(first.err.find("made 20 of 20 boards"), std::string::npos);  // not a terminal: a plain line
    ASSERT_EQ(Run("make --count 20 --seed 1 --out '" + b + "'").exitCode, 0);

    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(a)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names.size(), 22u);  // 20 boards, the move table and the manifest
    // The comparison covers make.json too, which works because the manifest holds no output path
    // and no time.
    for (const std::string& name : names) EXPECT_EQ(ReadAll(a + "/" + name), ReadAll(b + "/" + name)) << name;

    int previousBlocks = 0;
    // The first id defaults to 1, so the 20 files are 1.json to 20.json.
    for (int id = 1; id <= 20; ++id) {
        const std::string file = a + "/" + std::to_string(id) + ".json";
        const Result analyzed = Run("analyze '" + file + "'");
        ASSERT_EQ(analyzed.exitCode, 0) << file;
        EXPECT_EQ(analyzed.Json()["solvable"], true) << file;
        EXPECT_EQ(analyzed.Json()["unsolvable_blocks"], 0) << file;
        const int blocks = analyzed.Json()["blocks"];
        // Neighbouring boards may have equal block counts; only a drop is an error.
        EXPECT_GE(blocks, previousBlocks);  // rising size
        previousBlocks = blocks;
    }
    const std::string table = ReadAll(a + "/ClassicMoveDifficulty.csv");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The prefix runs up to the first row, which must be for level 1.
    EXPECT_EQ(table.rfind("LevelID,LimitMoves,DifficultyLabel,LimitMoves1,LimitMoves2\nint,int,int,int,int\n1,", 0), 0u);
    // Two header lines and 20 rows, each ended by a newline, make 22.
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 22);
    EXPECT_EQ(Run("make --count 0 --seed 1 --out '" + Path("c") + "'").exitCode, 2);

    // Three boards from id 6 are 6, 7 and 8, so checking the first and the last file is enough to
    // fix the range.
    const Result other = Run("make --count 3 --seed 2 --first-id 6 --out '" + Path("d") + "'");
    ASSERT_EQ(other.exitCode, 0) << other.err;
    EXPECT_TRUE(std::filesystem::exists(Path("d") + "/6.json"));
    EXPECT_TRUE(std::filesystem::exists(Path("d") + "/8.json"));
    // Both files are for level 6, but they come from sets with another seed and another count.
    EXPECT_NE(ReadAll(Path("d") + "/6.json"), ReadAll(a + "/6.json"));
}

}  // namespace
}  // namespace LevelToolTest
