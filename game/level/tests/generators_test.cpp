/*
 * Checks the full-box generators, the relative error helper and the edge pass that re-points
 * blocks of an endless floor. Generator tests seed Kinet::Random, build a level and examine its
 * blocks, solvability and log lines. Edge pass tests begin with the geometric edge test, apply the
 * pass to one face block with a known set of choices, and end with whole floors whose directions
 * must still be in the shell list of their cell.
 */
#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "game/level/level_generate.h"
#include "game/level/level_modify.h"
#include "kinet/console.h"
#include "kinet/random.h"

namespace ZorrinDemo::Algorithm {
namespace {

using D = BlockDirection;

TEST(FullBoxGeneratorTest, BlankLevels) {
    Kinet::ConsoleCapture capture;
    LevelData level = LevelGenerate::NewBlankLevel(2, 2, 2, 5);
    EXPECT_EQ(level.blockNum(), 8);
    for (const Vector3Int& b : level.GetBlocksAll()) EXPECT_EQ(level.Get(b), D::Up);
    EXPECT_EQ(capture.Count("生成 <color=yellow>2x2x2</color> 尺寸的关卡，耗时："), 1u);

    capture.Clear();
    // The same level from LevelGenerateNormal must come without a timing line; clearing the
    // capture first keeps the earlier line out of this count.
    LevelData quiet = LevelGenerateNormal::NewBlankLevel(2, 2, 2, 5);
    EXPECT_TRUE(quiet.IsSame(level));
    EXPECT_EQ(capture.Lines().size(), 0u);
}

TEST(FullBoxGeneratorTest, RandomAndSolvableLevels) {
    Kinet::Debug::SetEcho(false);
    Kinet::ConsoleCapture capture;
    for (std::uint64_t seed = 1; seed <= 30; ++seed) {
        Kinet::Random::InitState(seed);
        LevelData level = LevelGenerateNormal::NewSolveableLevel(4, 3, 5, 1);
        EXPECT_EQ(level.blockNum(), 60);
        ASSERT_TRUE(level.IsSolveable()) << seed;
        // A second repair of a solvable level takes every block off its queue untouched.
        LevelData again = level.Copy();
        // Repair must leave a solvable level alone, otherwise running it twice would alter
        // finished levels.
        LevelSolve::ModifyLevelToSolveable(again);
        EXPECT_TRUE(again.IsSame(level));
    }
    // One line per seed: the second repair must not randomise again. 60 is 4 * 3 * 5.
    EXPECT_EQ(capture.Count("随机化 <color=yellow>60</color> 个块的方向，耗时："), 30u);
    EXPECT_EQ(capture.CountOf(Kinet::LogType::Error), 0u);
    Kinet::Debug::SetEcho(true);
}

TEST(FullBoxGeneratorTest, SameSeedSameLevel) {
    Kinet::Debug::SetEcho(false);
    Kinet::Random::InitState(9);
    LevelData a = LevelGenerateNormal::NewRandomLevel(4, 4, 4, 1);
    Kinet::Random::InitState(9);
    // The two classes must consume random numbers alike, so one seed gives one level whichever of
    // them is called.
    LevelData b = LevelGenerate::NewRandomLevel(4, 4, 4, 1);
    EXPECT_TRUE(a.IsSame(b));
    Kinet::Debug::SetEcho(true);
}

TEST(FullBoxGeneratorTest, CalculateError) {
    // The error is relative to the second argument: (3 - 4) / 4 = -0.25 and (6 - 4) / 4 = 0.5. A
    // zero there must not divide by zero; the result is then the first argument, 3.
    EXPECT_FLOAT_EQ(LevelGenerate::CalculateError(3, 0), 3.0f);
    EXPECT_FLOAT_EQ(LevelGenerateNormal::CalculateError(3, 4), -0.25f);
    EXPECT_FLOAT_EQ(LevelGenerate::CalculateError(6, 4), 0.5f);
}

// An edge block lies on an outer face in at least two axes: (0, 0, 2) does for x and y, a corner
// for all three, (0, 2, 2) for x only. An empty list contains none.
TEST(EdgePassTest, EdgeTests) {
    const Vector3Int box{5, 5, 5};
    EXPECT_TRUE(LevelModifyEndless::IsEdgeBlock({0, 0, 2}, box));
    EXPECT_TRUE(LevelModifyEndless::IsEdgeBlock({4, 4, 4}, box));
    EXPECT_FALSE(LevelModifyEndless::IsEdgeBlock({0, 2, 2}, box));
    EXPECT_FALSE(LevelModifyEndless::IsEdgeBlock({2, 2, 2}, box));
    EXPECT_FALSE(LevelModifyEndless::ContainEdgeBlock(std::vector<Vector3Int>{}, box));
    EXPECT_TRUE(LevelModifyEndless::ContainEdgeBlock(std::vector<Vector3Int>{{0, 2, 2}, {4, 0, 1}}, box));
}

TEST(EdgePassTest, FaceBlockTakesADirectionThatReachesAnEdge) {
    // F lies on the face x = 0 and points out, so its link reaches no edge. Edge blocks above it
    // (0, 4, 2) and in front of it (0, 2, 4) make Up and Forward the directions that reach one.
    const Vector3Int F{0, 2, 2};
    struct Case {
        const char* name;
        std::vector<Vector3Int> edgeBlocks;
        std::vector<D> allowed;  // F's direction afterwards
        bool warns;
    };
    const Case cases[] = {
        {"no reaching direction", {}, {D::Left}, true},
        {"exactly one: no choice, kept", {{0, 4, 2}}, {D::Left}, true},
        {"two", {{0, 4, 2}, {0, 2, 4}}, {D::Up, D::Forward}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::set<D> seen;
        for (std::uint64_t seed = 1; seed <= 20; ++seed) {
            LevelData level(5, 5, 5, 1);
            level.Set(F, D::Left);
            // Left leaves the box at once from x = 0, so the edge blocks are free themselves and F
            // stays solvable when it points at one.
            for (const Vector3Int& e : c.edgeBlocks) level.Set(e, D::Left);
            Kinet::Random::InitState(seed);
            Kinet::ConsoleCapture capture;
            LevelModifyEndless::ChangeEndlessLevel(level);
            seen.insert(level.Get(F));
            // The count spans the whole pass, so edge blocks must not add a warning of their own.
            EXPECT_EQ(capture.Count("可用方向中均不包含边缘块，无法修改方向"), c.warns ? 1u : 0u);
            EXPECT_TRUE(level.IsSolveable());
        }
        // Equality of the sets asks for more than legal picks: with two choices, both Up and
        // Forward have to turn up within the 20 seeds, and F's old Left must not remain after any
        // of them.
        EXPECT_EQ(seen, std::set<D>(c.allowed.begin(), c.allowed.end()));
    }
}

TEST(EdgePassTest, EndlessFloorsWithTheEdgePass) {
    Kinet::Debug::SetEcho(false);
    Kinet::ConsoleCapture capture;
    for (std::uint64_t seed = 1; seed <= 30; ++seed) {
        Kinet::Random::InitState(seed);
        LevelData level = LevelGenerateEndless::NewEndlessLevelLayer(5, 5, 5, 1);
        EXPECT_EQ(level.blockNum(), 98);
        EXPECT_TRUE(level.IsSolveable()) << seed;
        for (const Vector3Int& b : level.GetBlocksAll()) {
            const auto shell = LevelGenerateEndless::GetEndlessShellDirection(b, level.dimension());
            // A re-pointed block has to stay within the directions its cell allows, or an arrow
            // could turn into the box.
            EXPECT_NE(std::find(shell.begin(), shell.end(), level.Get(b)), shell.end()) << CellText(b);
        }
    }
    EXPECT_EQ(capture.CountOf(Kinet::LogType::Error), 0u);
    Kinet::Debug::SetEcho(true);
}

}  // namespace
}  // namespace ZorrinDemo::Algorithm
