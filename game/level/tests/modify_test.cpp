#include <gtest/gtest.h>

#include "game/level/level_generate.h"
#include "game/level/level_modify.h"
#include "kinet/console.h"
#include "kinet/random.h"

namespace ZorrinDemo::Algorithm {
namespace {

using D = BlockDirection;

void ExpectList(const std::vector<float>& got, const std::vector<float>& expected) {
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-5) << i;
}

TEST(ProbabilityTest, GetProbability) {
    struct Case {
        float factor;
        int amount;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {0.75f, 3, {0.0f, 1.0f / 3, 2.0f / 3}},
        {0.25f, 3, {2.0f / 3, 1.0f / 3, 0.0f}},
        {0.5f, 4, {0.25f, 0.25f, 0.25f, 0.25f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor);
        const auto p = LevelModify::GetProbability(c.factor, c.amount);
        ASSERT_TRUE(p.has_value());
        ExpectList(*p, c.expected);
    }
    // Factor 1: the angle stops at 89 degrees and nearly all weight sits on the last option.
    const auto hardest = LevelModify::GetProbability(1.0f, 3);
    ASSERT_TRUE(hardest.has_value());
    EXPECT_GT(hardest->back(), 0.65f);
    EXPECT_NEAR((*hardest)[0], 0.0f, 1e-6);

    Kinet::ConsoleCapture capture;
    EXPECT_FALSE(LevelModify::GetProbability(0.5f, 1).has_value());
    EXPECT_EQ(capture.Count("选项至少要有 2 个"), 1u);
}

TEST(ProbabilityTest, CumulativeAndDraw) {
    const auto cumulative = LevelModify::GetAccumulativeProbability({0.2f, 0.3f, 0.5f});
    ExpectList(cumulative, {0.2f, 0.5f, 1.0f});
    EXPECT_EQ(LevelModify::GetProbResult(cumulative, 0.1f), 0);
    EXPECT_EQ(LevelModify::GetProbResult(cumulative, 0.2f), 1);
    EXPECT_EQ(LevelModify::GetProbResult(cumulative, 1.0f), 2);
    EXPECT_EQ(LevelModify::GetProbResult({}, 0.5f), -1);
    Kinet::Random::InitState(1);
    for (int i = 0; i < 50; ++i) {
        const int at = LevelModify::GetProbResult(cumulative);
        EXPECT_GE(at, 0);
        EXPECT_LE(at, 2);
    }
}

// A at the start of a 3x1x1 row, B at the end: A's Right has B in its way, every other
// direction of A is free.
LevelData PairRow(D a, D b) {
    LevelData level(3, 1, 1, 1);
    level.Set(0, 0, 0, a);
    level.Set(2, 0, 0, b);
    return level;
}

TEST(ChangeDifficultyTest, EasiestAndHardest) {
    struct Case {
        const char* name;
        float a;
        D a0, b0;  // before
        D a1, b1;  // after
    };
    const Case cases[] = {
        // B is visited first (shorter link) and has no distinct difficulties; A takes its easiest: Up.
        {"a = 0", 0.0f, D::Right, D::Up, D::Up, D::Up},
        // Equal links keep block order: A comes first and takes its hardest, Right; then B's Left
        // would come back to it, so B has nothing distinct.
        {"a = 1", 1.0f, D::Up, D::Up, D::Right, D::Up},
        // A already holds its hardest direction.
        {"a = 1, already hardest", 1.0f, D::Right, D::Up, D::Right, D::Up},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LevelData level = PairRow(c.a0, c.b0);
        LevelModify::ChangeDifficulty(level, c.a, 2.0f);
        EXPECT_EQ(level.Get(0, 0, 0), c.a1);
        EXPECT_EQ(level.Get(2, 0, 0), c.b1);
        EXPECT_TRUE(level.IsSolveable());
    }
}

TEST(ChangeDifficultyTest, KeepsGeneratedLevelsSolvable) {
    Kinet::Debug::SetEcho(false);
    for (std::uint64_t seed = 1; seed <= 10; ++seed) {
        Kinet::Random::InitState(seed);
        LevelData level = LevelGenerateNormal::NewSolveableLevel(4, 4, 4, 1);
        LevelModify::ChangeDifficulty(level, 0.1f * static_cast<float>(seed - 1), 3.0f);
        EXPECT_TRUE(level.IsSolveable()) << seed;
        LevelModify::RemoveSameDirection(level, 1.0f);
        EXPECT_TRUE(level.IsSolveable()) << seed;
    }
    Kinet::Debug::SetEcho(true);
}

TEST(RemoveSameDirectionTest, ProbabilityDecides) {
    // A column of four blocks all pointing Up in a 3x4x3 box: each of the lower three has a
    // neighbour in front pointing the same way.
    auto column = [] {
        LevelData level(3, 4, 3, 1);
        for (int y = 0; y < 4; ++y) level.Set(1, y, 1, D::Up);
        return level;
    };
    Kinet::Random::InitState(2);
    LevelData never = column();
    Kinet::ConsoleCapture capture;
    LevelModify::RemoveSameDirection(never, 0.0f);
    EXPECT_TRUE(never.IsSame(column()));
    EXPECT_EQ(capture.Count("移除相同方向，耗时："), 1u);

    LevelData always = column();
    LevelModify::RemoveSameDirection(always, 1.5f);
    int stillSame = 0;
    for (int y = 0; y < 3; ++y)
        if (always.Get(1, y, 1) == D::Up && always.Get(1, y + 1, 1) == D::Up) ++stillSame;
    EXPECT_EQ(stillSame, 0);
    EXPECT_NE(always.Get(1, 0, 1), D::Up);
    EXPECT_TRUE(always.IsSolveable());
}

// A loss that every real change makes worse.
class AnyChangeIsWorse : public Loss::LossCalculator {
public:
    explicit AnyChangeIsWorse(const LevelData& original) : original_(original.Copy()) {}
    float Calculate(LevelData& level) override { return level.IsSame(original_) ? 1.0f : 2.0f; }

private:
    LevelData original_;
};

TEST(LocalSearchTest, NoBetterOptionGivesAnUnchangedCopy) {
    Kinet::Debug::SetEcho(false);
    Kinet::Random::InitState(4);
    LevelData level = LevelGenerateNormal::NewSolveableLevel(3, 3, 3, 1);
    Kinet::Debug::SetEcho(true);
    const LevelData before = level.Copy();
    AnyChangeIsWorse loss(level);
    const LevelIteration search;
    const auto result = search.ModifyLevel(level, loss);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->IsSame(level));
    EXPECT_TRUE(level.IsSame(before));  // the input is left alone
}

TEST(LocalSearchTest, NothingToTry) {
    const LevelIteration search;
    LevelData empty(2, 2, 2, 1);
    AnyChangeIsWorse loss(empty);
    EXPECT_FALSE(search.ModifyLevel(empty, loss).has_value());
    EXPECT_TRUE(search.GetAllOptions(empty).empty());
    // A block walled in on all six sides by blocks pointing back at it offers no option.
    LevelData walled(3, 3, 3, 1);
    walled.Set(1, 1, 1, D::Up);
    walled.Set(1, 2, 1, D::Down);
    walled.Set(1, 0, 1, D::Up);
    walled.Set(0, 1, 1, D::Right);
    walled.Set(2, 1, 1, D::Left);
    walled.Set(1, 1, 0, D::Forward);
    walled.Set(1, 1, 2, D::Back);
    for (const auto& option : search.GetAllOptions(walled)) EXPECT_NE(option.block, Vector3Int(1, 1, 1));
}

TEST(LocalSearchTest, OptionsAndAStepTowardsAReference) {
    LevelData level = PairRow(D::Right, D::Up);
    const LevelIteration search;
    const auto options = search.GetAllOptions(level);
    ASSERT_EQ(options.size(), 11u);  // A: all six; B: all but Left
    EXPECT_EQ(options[0].block, Vector3Int(0, 0, 0));
    EXPECT_EQ(options[0].newDirection, D::Up);

    // The reference has A free (Up): the only better levels have total and longest link 0.
    LevelData reference = PairRow(D::Up, D::Up);
    Loss::TotalAndMaxLinkError loss(0.5f, reference);
    Kinet::Random::InitState(3);
    const auto better = search.ModifyLevel(level, loss);
    ASSERT_TRUE(better.has_value());
    LevelData result = better->Copy();
    EXPECT_LT(loss.Calculate(result), loss.Calculate(level));
    EXPECT_TRUE(result.IsSolveable());
}

}  // namespace
}  // namespace ZorrinDemo::Algorithm
