/*
 * Checks endless floors: hollow boxes that must be solvable and have no arrow pointing from a face
 * into the box. The tests move from the directions allowed per cell, through the plain and the
 * randomised shell, to finished floors, then run the repair step alone on hand-built grids. Random
 * picks come from the shared Kinet::Random state, so a test seeds it before work that must be
 * repeatable. Log text is part of the tested result: a ConsoleCapture has to be in scope before
 * the work starts, while SetEcho(false) and SetEcho(true) bracket the bulk runs.
 */
#include <gtest/gtest.h>

#include "game/level/level_generate.h"
#include "game/level/tests/literal_level.h"
#include "kinet/console.h"
#include "kinet/random.h"

namespace ZorrinDemo::Algorithm {
namespace {

using D = BlockDirection;
using Dirs = std::vector<D>;

// Comparing vectors also compares order, so a result must keep the sequence Up, Down, Left, Right,
// Forward, Back with the inward directions left out. x = 0 drops Right, y = 4 drops Down and z = 4
// drops Back; on edges and corners the drops add up. In the 1x1x1 box the cell lies at both ends
// of each axis, yet only the low-end drops apply, which gives the same list as corner (0, 0, 0).
TEST(EndlessShellTest, ShellDirections) {
    struct Case {
        const char* name;
        Vector3Int cell;
        Vector3Int size;
        Dirs expected;
    };
    const Case cases[] = {
        {"face x = 0", {0, 2, 2}, {5, 5, 5}, {D::Up, D::Down, D::Left, D::Forward, D::Back}},
        {"face y = 4", {2, 4, 2}, {5, 5, 5}, {D::Up, D::Left, D::Right, D::Forward, D::Back}},
        {"face z = 4", {2, 2, 4}, {5, 5, 5}, {D::Up, D::Down, D::Left, D::Right, D::Forward}},
        {"edge x = 4, z = 0", {4, 2, 0}, {5, 5, 5}, {D::Up, D::Down, D::Right, D::Back}},
        {"corner (0, 0, 0)", {0, 0, 0}, {5, 5, 5}, {D::Down, D::Left, D::Back}},
        {"corner (4, 4, 4)", {4, 4, 4}, {5, 5, 5}, {D::Up, D::Right, D::Forward}},
        {"1x1x1 box", {0, 0, 0}, {1, 1, 1}, {D::Down, D::Left, D::Back}},
        {"interior", {2, 2, 2}, {5, 5, 5}, {D::Up, D::Down, D::Left, D::Right, D::Forward, D::Back}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LevelGenerate::GetEndlessShellDirection(c.cell, c.size), c.expected) << c.name;
}

TEST(EndlessShellTest, HollowLevel) {
    LevelData level = LevelGenerate::NewHollowLevel(5, 5, 5, 1);
    // 5x5x5 is 125 cells, less the 3x3x3 interior of 27.
    EXPECT_EQ(level.blockNum(), 98);
    EXPECT_EQ(level.Get(2, 2, 2), D::None);
    EXPECT_EQ(level.Get(0, 3, 1), D::Up);
    EXPECT_EQ(LevelGenerate::NewHollowLevel(1, 1, 1, 1).blockNum(), 1);
    EXPECT_EQ(LevelGenerate::NewHollowLevel(2, 3, 4, 1).blockNum(), 24);  // no interior at all
}

// Blocks whose arrow points into the box from a face they lie on.
int InwardArrows(LevelData& level) {
    const Vector3Int s = level.dimension();
    int inward = 0;
    for (const Vector3Int& b : level.GetBlocksAll()) {
        const Vector3Int v = DirectionVector(level.Get(b));
        // An arrow that leaves the box at once is not inward. This matters for boxes one cell
        // thick: in a 1x1x1 box a Down block also lies on the top face, and the test below would
        // count it without this skip.
        if (!level.IsInbound(b + v)) continue;
        if ((b.x == 0 && v.x > 0) || (b.x == s.x - 1 && v.x < 0) || (b.y == 0 && v.y > 0) ||
            (b.y == s.y - 1 && v.y < 0) || (b.z == 0 && v.z > 0) || (b.z == s.z - 1 && v.z < 0))
            ++inward;
    }
    return inward;
}

TEST(EndlessFloorTest, SolvableFloorsWithoutInwardArrows) {
    Kinet::Debug::SetEcho(false);
    Kinet::ConsoleCapture capture;
    for (int floor = 0; floor < 1000; ++floor) {
        // Seeds run from 1 to 100, and each serves ten floors in a row, so nine of those ten start
        // from a random state left by the floor before.
        if (floor % 10 == 0) Kinet::Random::InitState(static_cast<std::uint64_t>(floor / 10 + 1));
        LevelData level = LevelGenerate::NewEndlessLevelLayer(5, 5, 5, 1);
        ASSERT_EQ(level.blockNum(), 98);
        ASSERT_TRUE(level.IsSolveable()) << "floor " << floor;
        ASSERT_EQ(InwardArrows(level), 0) << "floor " << floor;
        for (const Vector3Int& b : level.GetBlocksAll())
            ASSERT_TRUE(level.GetSolveStatus(b));
    }
    // One information line for the first iteration and the completion line, nothing else.
    EXPECT_EQ(capture.Count("调整不可解块。已执行了 <color=yellow>1</color> 次迭代，待解队列剩余 0 个："), 1000u);
    EXPECT_EQ(capture.Count("调整不可解块完成。耗时："), 1000u);
    EXPECT_EQ(capture.CountOf(Kinet::LogType::Warning), 0u);
    EXPECT_EQ(capture.CountOf(Kinet::LogType::Error), 0u);
    // Two lines for each of the 1000 floors; a floor that needed a second iteration would add
    // another and fail here.
    EXPECT_EQ(capture.Lines().size(), 2000u);
    Kinet::Debug::SetEcho(true);
}

TEST(EndlessFloorTest, OtherBoxSizes) {
    Kinet::Debug::SetEcho(false);
    Kinet::ConsoleCapture capture;
    Kinet::Random::InitState(3);
    // Includes boxes without an interior: with a side of 1 or 2, no cell lies strictly between the
    // two faces of that axis. In 2x2x2 each cell is a corner.
    const Vector3Int sizes[] = {{1, 1, 1}, {2, 2, 2}, {3, 4, 5}, {7, 2, 3}, {6, 6, 6}};
    for (const Vector3Int& s : sizes) {
        for (int i = 0; i < 20; ++i) {
            LevelData level = LevelGenerate::NewEndlessLevelLayer(s.x, s.y, s.z, 1);
            EXPECT_TRUE(level.IsSolveable()) << CellText(s);
            EXPECT_EQ(InwardArrows(level), 0) << CellText(s);
        }
    }
    LevelData single = LevelGenerate::NewEndlessLevelLayer(1, 1, 1, 1);
    const D d = single.Get(0, 0, 0);
    // The low-end drops decide for a single cell, so only the three directions of corner (0, 0, 0)
    // can come out, although all six would leave the box.
    EXPECT_TRUE(d == D::Down || d == D::Left || d == D::Back);
    EXPECT_EQ(capture.CountOf(Kinet::LogType::Error), 0u);
    Kinet::Debug::SetEcho(true);
}

TEST(EndlessFloorTest, CornerTakesOnlyOutwardDirections) {
    Kinet::Random::InitState(5);
    for (int i = 0; i < 200; ++i) {
        LevelData level = LevelGenerate::NewHollowLevel(5, 5, 5, 1);
        // Only the random step runs here, so the directions seen are its own picks, before a
        // repair could change them.
        LevelGenerate::RandomizeEndlessShell(level);
        const D d = level.Get(0, 0, 0);
        ASSERT_TRUE(d == D::Down || d == D::Left || d == D::Back) << DirectionName(d);
    }
}

TEST(EndlessFloorTest, SameFloorsAsTheLiteralAnalysis) {
    Kinet::Debug::SetEcho(false);
    Kinet::ConsoleCapture capture;
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        Kinet::Random::InitState(seed);
        LevelData fast = LevelGenerate::NewEndlessLevelLayer(5, 5, 5, 1);
        // Seeding again puts both generators at the start of the same random sequence. Equal
        // floors then need the same picks in the same order, since one draw more or less would
        // shift those after it.
        Kinet::Random::InitState(seed);
        Literal::LiteralLevel literal = Literal::LiteralEndlessFloor(5, 5, 5);
        for (int x = 0; x < 5; ++x)
            for (int y = 0; y < 5; ++y)
                for (int z = 0; z < 5; ++z) ASSERT_EQ(fast.Get(x, y, z), literal.Get({x, y, z})) << seed;
    }
    Kinet::Debug::SetEcho(true);
}

TEST(EndlessRepairTest, RecordsEachChange) {
    // A facing pair: the first block takes one of its outward directions, which frees the second.
    LevelData level(3, 1, 1, 1);
    // With the middle cell empty, each block has the other on its line to the edge, so neither can
    // go first.
    level.Set(0, 0, 0, D::Right);
    level.Set(2, 0, 0, D::Left);
    Kinet::Random::InitState(1);
    Kinet::ConsoleCapture capture;
    LevelSolve::ModifyEndlessLevelToSolveable(level);
    EXPECT_TRUE(level.IsSolveable());
    EXPECT_EQ(level.Get(2, 0, 0), D::Left);
    EXPECT_EQ(capture.CountOf(Kinet::LogType::Error), 0u);
    EXPECT_EQ(capture.CountOf(Kinet::LogType::Warning), 0u);
    // The record names the cell, its old direction and the change. The box is one cell high and
    // deep, so Down, Left and Back each leave it from (0, 0, 0) at once, hence a dependency count
    // of 0 for each.
    EXPECT_TRUE(capture.Contains("\n 迭代 1:\n  (0, 0, 0) 由 Right 改 "));
    EXPECT_TRUE(capture.Contains("。各方向依赖数：Down0，Left0，Back0，"));
}

TEST(EndlessRepairTest, BlockWithoutSolvableDirectionWaitsForTheNextIteration) {
    // A 3x3x3 grid in which one block is visited while every candidate line still leads back to it;
    // the blocks re-pointed after it free it for the second iteration.
    const std::pair<Vector3Int, D> blocks[] = {
        {{0, 0, 0}, D::Down}, {{0, 0, 1}, D::Left}, {{0, 0, 2}, D::Up},
        {{0, 1, 1}, D::Forward}, {{0, 1, 2}, D::Right}, {{0, 2, 1}, D::Up},
        {{1, 0, 0}, D::Down}, {{1, 0, 1}, D::Forward}, {{1, 0, 2}, D::Right},
        {{1, 1, 0}, D::Forward}, {{1, 1, 1}, D::Up}, {{1, 1, 2}, D::Left},
        {{1, 2, 0}, D::Forward}, {{1, 2, 1}, D::Back}, {{2, 0, 1}, D::Forward},
        {{2, 0, 2}, D::Left}, {{2, 1, 0}, D::Forward}, {{2, 1, 1}, D::Left},
        {{2, 1, 2}, D::Right}, {{2, 2, 0}, D::Left}, {{2, 2, 1}, D::Down},
    };
    LevelData level(3, 3, 3, 1);
    for (const auto& [cell, d] : blocks) level.Set(cell, d);
    // The new directions are random picks, so the iteration and warning counts below hold for this
    // seed together with this grid.
    Kinet::Random::InitState(1);
    Kinet::ConsoleCapture capture;
    LevelSolve::ModifyEndlessLevelToSolveable(level);
    EXPECT_EQ(capture.Count(" 不存在可解的方向"), 1u);
    // The stuck block stays queued, so the first iteration ends with 1 waiting and the second with
    // 0. The first iteration's line is plain information; from the second it is a warning, which
    // is why a repair done in one pass logs none.
    EXPECT_TRUE(capture.Contains("调整不可解块。已执行了 <color=yellow>1</color> 次迭代，待解队列剩余 1 个："));
    EXPECT_TRUE(capture.Contains("调整不可解块。已执行了 <color=yellow>2</color> 次迭代，待解队列剩余 0 个："));
    EXPECT_TRUE(capture.Contains("\n 迭代 1:") && capture.Contains("\n 迭代 2:"));
    EXPECT_EQ(capture.CountOf(Kinet::LogType::Warning), 2u);  // the missing direction, iteration 2
    EXPECT_EQ(capture.CountOf(Kinet::LogType::Error), 0u);
    EXPECT_TRUE(level.IsSolveable());
}

}  // namespace
}  // namespace ZorrinDemo::Algorithm
