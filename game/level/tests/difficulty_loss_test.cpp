#include <cmath>

#include <gtest/gtest.h>

#include "game/level/level_difficulty.h"
#include "game/level/loss.h"
#include "kinet/console.h"

namespace ZorrinDemo::Algorithm {
namespace {

using D = BlockDirection;

// A row of n blocks along x; the first `right` point Right, the rest leave upwards (Y = 1):
// the Right ones have links n-1, n-2, ..., the others none.
LevelData Row(int n, int right) {
    LevelData level(n, 1, 1, 1);
    for (int x = 0; x < n; ++x) level.Set(x, 0, 0, x < right ? D::Right : D::Up);
    return level;
}

TEST(DifficultyTest, BlockDifficulty) {
    // A -> N -> out: A's link holds N, but N points the same way right in front of it.
    LevelData level(3, 1, 1, 1);
    level.Set(0, 0, 0, D::Right);
    level.Set(1, 0, 0, D::Right);
    EXPECT_EQ(LevelDifficulty::GetDifficulty(level, {0, 0, 0}, D::Right), 0);
    level.Set(1, 0, 0, D::None);
    level.Set(2, 0, 0, D::Up);
    LevelData fresh = level.Copy();
    EXPECT_EQ(LevelDifficulty::GetDifficulty(fresh, {0, 0, 0}, D::Right), 1);  // empty neighbour: the link
}

TEST(DifficultyTest, FactorsRankDistinctDifficulties) {
    // A at the start of a 3x1x1 row, B at its end leaving upwards: A's directions are all free (0)
    // except Right, which has B in its way (1). B's solvable directions are all free.
    LevelData level(3, 1, 1, 1);
    level.Set(0, 0, 0, D::Right);
    level.Set(2, 0, 0, D::Up);
    const auto all = LevelDifficulty::GetAllDifficulty(level, {0, 0, 0});
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all.Get(D::Right), 1);
    EXPECT_EQ(all.Get(D::Up), 0);
    EXPECT_FLOAT_EQ(LevelDifficulty::GetDifficultyFactor(level, {0, 0, 0}, D::Right), 1.0f);
    EXPECT_FLOAT_EQ(LevelDifficulty::GetDifficultyFactor(level, {0, 0, 0}, D::Back), 0.0f);
    EXPECT_FLOAT_EQ(LevelDifficulty::GetDifficultyFactor(level, {2, 0, 0}, D::Up), -1.0f);  // all equal
    // B cannot go Left (A's line comes back to it): no factor there.
    EXPECT_THROW(LevelDifficulty::GetDifficultyFactor(level, {2, 0, 0}, D::Left), std::out_of_range);
    const auto factors = LevelDifficulty::GetAllDifficultyFactor(level, {0, 0, 0});
    EXPECT_FLOAT_EQ(factors.Get(D::Right), 1.0f);

    EXPECT_FLOAT_EQ(LevelDifficulty::GetLevelDifficulty(level), 1.0f);
    EXPECT_FLOAT_EQ(LevelDifficulty::GetLevelDifficultyFactor(level), 1.0f);  // B has none and is left out
    EXPECT_EQ(LevelDifficulty::LogDifficulty(level), "难度系数 1.00 难度 1 ");
}

TEST(DifficultyTest, FactorIsThePositionAmongDistinctValues) {
    // C in the corner of a 3x3x1 grid: two blocks above it (difficulty 2 going Up), one to its
    // right (1 going Right), every other way free (0). The distinct values are 0, 1, 2.
    LevelData level(3, 3, 1, 1);
    level.Set(0, 0, 0, D::Up);
    level.Set(0, 1, 0, D::Forward);
    level.Set(0, 2, 0, D::Forward);
    level.Set(2, 0, 0, D::Forward);
    const auto factors = LevelDifficulty::GetAllDifficultyFactor(level, {0, 0, 0});
    ASSERT_EQ(factors.size(), 6u);
    EXPECT_FLOAT_EQ(factors.Get(D::Up), 1.0f);
    EXPECT_FLOAT_EQ(factors.Get(D::Right), 0.5f);
    EXPECT_FLOAT_EQ(factors.Get(D::Down), 0.0f);
    EXPECT_FLOAT_EQ(factors.Get(D::Back), 0.0f);
}

TEST(DifficultyTest, LevelFactorWithoutAnyFactorIsZero) {
    LevelData empty(2, 2, 2, 1);
    EXPECT_FLOAT_EQ(LevelDifficulty::GetLevelDifficultyFactor(empty), 0.0f);
    LevelData single(1, 1, 1, 1);
    single.Set(0, 0, 0, D::Up);  // every direction free: -1 everywhere
    EXPECT_FLOAT_EQ(LevelDifficulty::GetLevelDifficultyFactor(single), 0.0f);
    // A block that cannot leave in its own direction is left out instead of failing.
    LevelData pair(3, 1, 1, 1);
    pair.Set(0, 0, 0, D::Right);
    pair.Set(2, 0, 0, D::Left);
    EXPECT_FLOAT_EQ(LevelDifficulty::GetLevelDifficultyFactor(pair), 0.0f);
}

TEST(LossTest, RootMeanSquareError) {
    LevelData unused(1, 1, 1, 1);
    Loss::TotalAndMaxLinkError any(0.5f, unused);
    EXPECT_NEAR(any.GetRootMeanSquareError({2, 0}, {1, 1}), std::sqrt((0.25f + 1.0f) / 2.0f), 1e-6);
    EXPECT_NEAR(any.GetRootMeanSquareError({2, 0}, {1, 1}), 0.79, 0.005);
    EXPECT_FLOAT_EQ(any.GetRootMeanSquareError({}, {}), 0.0f);
    EXPECT_THROW(any.GetRootMeanSquareError({1, 2}, {1}), std::invalid_argument);
}

TEST(LossTest, FullDistributionComparesTheLongestLinks) {
    struct Case {
        const char* name;
        float controlRate;
        int blocks;
        int compared;  // how many longest links the loss looks at
    };
    const Case cases[] = {
        {"0.25 of 10 is 2.5, which goes to 2", 0.25f, 10, 2},
        {"0.5 of 30 is 15, clamped to 10", 0.5f, 30, 10},
        {"0 is clamped to 1", 0.0f, 10, 1},
        {"0.35 of 10 is 3.5, which goes to 4", 0.35f, 10, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LevelData level = Row(c.blocks, c.blocks);
        // Equal to the level in its `compared` longest links and different right after them.
        LevelData same = Row(c.blocks, c.compared);
        LevelData differs = Row(c.blocks, c.compared - 1);
        Loss::FullDistributionError sameLoss(c.controlRate, same);
        Loss::FullDistributionError differsLoss(c.controlRate, differs);
        EXPECT_FLOAT_EQ(sameLoss.Calculate(level), 0.0f);
        EXPECT_GT(differsLoss.Calculate(level), 0.0f);
    }
}

TEST(LossTest, FewerBlocksThanComparedGiveZero) {
    LevelData reference = Row(3, 3);
    LevelData level = Row(10, 10);
    Loss::FullDistributionError loss(1.0f, reference);  // compares 10, the reference has 3
    EXPECT_FLOAT_EQ(loss.Calculate(level), 0.0f);
    LevelData empty(2, 2, 2, 1);
    EXPECT_FLOAT_EQ(loss.Calculate(empty), 0.0f);
    Loss::PercentileLinkError percentile(OrderedMap<float, float>{});
    EXPECT_FLOAT_EQ(percentile.Calculate(level), 0.0f);
}

TEST(LossTest, PercentileLinkError) {
    LevelData level = Row(4, 4);  // link lengths 3, 2, 1, 0
    OrderedMap<float, float> target;
    target.Set(0.5f, 0.5f);  // percentile 2 against 0.5 x 4 = 2
    target.Set(1.0f, 0.75f); // percentile 3 against 3
    Loss::PercentileLinkError exact(target);
    EXPECT_FLOAT_EQ(exact.Calculate(level), 0.0f);
    target.Set(0.0f, 0.25f);  // percentile 0 against 1: relative error (0 - 1) / max(0, 1)
    Loss::PercentileLinkError off(target);
    EXPECT_NEAR(off.Calculate(level), std::sqrt(1.0f / 3.0f), 1e-6);
    LevelData empty(1, 1, 1, 1);
    EXPECT_FLOAT_EQ(off.Calculate(empty), 0.0f);
}

TEST(LossTest, TotalAndMaxLinkError) {
    LevelData reference = Row(5, 5);  // total 10, longest 4
    LevelData level = Row(5, 3);      // total 4 + 3 + 2 = 9, longest 4
    LevelData other = Row(5, 5);
    Loss::TotalAndMaxLinkError half(0.5f, reference);
    EXPECT_FLOAT_EQ(half.Calculate(other), 0.0f);
    EXPECT_FLOAT_EQ(half.Calculate(reference), 0.0f);
    EXPECT_FLOAT_EQ(half.Calculate(level), 0.5f * 0.1f);
    Loss::TotalAndMaxLinkError totalOnly(1.0f, reference);
    EXPECT_FLOAT_EQ(totalOnly.Calculate(level), 0.1f);
    LevelData shorter = Row(5, 1);  // total 4, longest 4: only the total differs
    Loss::TotalAndMaxLinkError maxOnly(0.0f, reference);
    EXPECT_FLOAT_EQ(maxOnly.Calculate(shorter), 0.0f);
    EXPECT_FLOAT_EQ(Loss::TotalAndMaxLinkError::CalculateError(3, 0), 3.0f);
}

}  // namespace
}  // namespace ZorrinDemo::Algorithm
