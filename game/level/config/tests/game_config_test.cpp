/*
 * Exercises the static rules of GameConfig at their boundaries. Two of the tests also depend on
 * state that outlives them: the installed guide progress and hint group for the item gates, and
 * the move difficulty table in ConfigManager for the hint guide rule. Each of those tests puts its
 * state in place first and resets or restores it at the end, so the tests do not depend on their
 * order.
 */
#include "game/level/config/game_config.h"

#include <gtest/gtest.h>

#include <set>

#include "game/app/base/ab_test_manager.h"
#include "game/level/config/config_manager.h"

namespace {

struct FakeGuides : IGuideProgress {
    std::set<int> finished;
    bool hintDue = false;
    bool IsGuideFinished(int id) const override { return finished.count(id) != 0; }
    bool ShouldShowHintGuide(int, LevelMode) const override { return hintDue; }
};

TEST(GameConfig, EdgeCases) {
    EXPECT_FLOAT_EQ(GameConfig::GetCoinAwardShowTime(0), 45.0f);
    EXPECT_FLOAT_EQ(GameConfig::GetCoinAwardShowTime(-3), 45.0f);
    EXPECT_FLOAT_EQ(GameConfig::GetCoinAwardShowTime(1), 120.0f);
    const std::pair<int, bool> reward[] = {{0, false}, {2, true}, {3, false}, {-2, false}};
    for (auto [floor, expected] : reward) EXPECT_EQ(GameConfig::IsEndlessRewardFloor(floor), expected) << floor;
    // Positive even floors cycle through five slots, (floor / 2 - 1) % 5: floor 10 gives 4 and
    // floor 12 wraps to 0. Odd and negative floors give -1.
    const std::pair<int, int> index[] = {{10, 4}, {12, 0}, {19, -1}, {2, 0}, {8, 3}, {-4, -1}, {3, -1}};
    for (auto [floor, expected] : index) EXPECT_EQ(GameConfig::GetEndlessRewardFloorIndex(floor), expected) << floor;
    // Floors 10 and 20 both fall on slot 4 and pay 50, while 12 falls on slot 0 and pays 20.
    const std::pair<int, int> coins[] = {{0, 0}, {-10, 0}, {10, 50}, {20, 50}, {12, 20}};
    for (auto [floor, expected] : coins) EXPECT_EQ(GameConfig::GetDoubleAwardBaseCoinInEndless(floor), expected);
    EXPECT_FALSE(GameConfig::IsRotateEnabled(LevelMode::Classic, 3));
    EXPECT_TRUE(GameConfig::IsRotateEnabled(LevelMode::Classic, 4));
    EXPECT_TRUE(GameConfig::IsRotateEnabled(LevelMode::Story, 1));
    EXPECT_FALSE(GameConfig::IsScaleMoveEnabled(LevelMode::Classic, 2));
    EXPECT_TRUE(GameConfig::IsScaleMoveEnabled(LevelMode::Classic, 3));
    EXPECT_EQ(GameConfig::GetDoubleAwardBaseCoinWhenSuccess(LevelMode::Classic), 70);
    EXPECT_EQ(GameConfig::GetDoubleAwardBaseCoinWhenSuccess(LevelMode::Endless), 120);

    auto list = GameConfig::GetCoinCoefficientInLevel();
    list[0] = 99;
    EXPECT_EQ(GameConfig::GetCoinCoefficientInLevel(), (std::vector<int>{2, 6, 10, 8, 4}));
    EXPECT_EQ(GameConfig::GetCoinCoefficientWhenSuccess(), (std::vector<int>{1, 3, 5, 4, 2}));
}

TEST(GameConfig, ItemGatesAskTheTutorials) {
    AbTestManager::Instance().Deinit();
    FakeGuides guides;
    // Without a progress source item 8 counts as locked, while item 9 needs no tutorial and stays
    // visible.
    GameConfig::SetGuideProgress(nullptr);
    EXPECT_FALSE(GameConfig::IsItemShowInLevel(8));
    EXPECT_TRUE(GameConfig::IsItemShowInLevel(9));
    // The pointer is kept, not the contents, so later edits to guides show up in the next query.
    GameConfig::SetGuideProgress(&guides);
    EXPECT_FALSE(GameConfig::IsItemShowInLevel(8));
    guides.finished.insert(8);
    EXPECT_TRUE(GameConfig::IsItemShowInLevel(8));

    guides.hintDue = true;
    EXPECT_FALSE(GameConfig::IsHintItemShowInLevel(20, LevelMode::Classic));  // hint group A
    // In the new group a due hint opens the item even though guide 17 is unfinished; once the hint
    // is no longer due, finishing 17 opens it.
    AbTestManager::Instance().ChangeHintAbGroup();
    EXPECT_TRUE(GameConfig::IsHintItemShowInLevel(20, LevelMode::Classic));
    guides.hintDue = false;
    EXPECT_FALSE(GameConfig::IsHintItemShowInLevel(20, LevelMode::Classic));
    guides.finished.insert(17);
    EXPECT_TRUE(GameConfig::IsHintItemShowInLevel(20, LevelMode::Classic));
    // guides is a local, so the stored pointer has to be cleared before it goes out of scope.
    GameConfig::SetGuideProgress(nullptr);
    AbTestManager::Instance().Deinit();
}

TEST(GameConfig, NextHardLevelWalksFromListPositionN) {
    using Nuvix::Config::ClassicMoveDifficulty;
    std::vector<ClassicMoveDifficulty> table;
    for (int level = 1; level <= 20; ++level) table.push_back({level, 30, level == 8 || level == 14 ? 2 : 0, 45, 60});
    // n is a list index, and row n holds level n + 1. So n = 7 starts at level 8 and finds it, n =
    // 8 starts at level 9 and finds 14, and -3 searches from the first row.
    const std::pair<int, int> cases[] = {
        {0, 8}, {6, 8}, {7, 8},     // position 7 holds level 8 itself
        {8, 14}, {13, 14},          // the first hard level above n
        {14, 15}, {19, 20}, {25, 26},  // none follows: n + 1
        {-3, 8},
    };
    for (auto [n, want] : cases) EXPECT_EQ(GameConfig::GetNextHardLevelAfter(table, n), want) << n;
    table[7].DifficultyLabel = 0;
    table[13].DifficultyLabel = 0;
    table[5].DifficultyLabel = 2;  // hard rows only before position 7
    // The 8 here is the n + 1 fallback, not a find: level 8 is no longer hard, and level 6 lies
    // before the starting row.
    EXPECT_EQ(GameConfig::GetNextHardLevelAfter(table, 7), 8);
    EXPECT_EQ(GameConfig::GetNextHardLevelAfter({}, 7), 8);
}

TEST(GameConfig, HintGuideRuleFollowsTheFirstRocketAndTheNextHardLevel) {
    // Over the shipped table: the hint guide comes with the first hard level after 7 or 9.
    auto& config = Nuvix::Config::ConfigManager::Instance();
    const auto saved = config.ClassicMoveDifficultyTable;
    std::vector<Nuvix::Config::ClassicMoveDifficulty> table;
    // Rocket mode 1 searches from position 7 and reaches level 9; mode 0 searches from position 9,
    // which is level 10, and reaches 12.
    for (int level = 1; level <= 30; ++level) table.push_back({level, 30, level == 9 || level == 12 ? 2 : 0, 45, 60});
    config.ClassicMoveDifficultyTable = table;
    struct Case {
        int level;
        LevelMode mode;
        bool guide8;
        int rocketMode;
        bool want;
    };
    const Case cases[] = {
        {50, LevelMode::Classic, false, 0, false}, {101, LevelMode::Story, false, 1, false},
        {9, LevelMode::Classic, true, 1, true},    {8, LevelMode::Classic, true, 1, false},
        {101, LevelMode::Story, true, 1, false},   {102, LevelMode::Story, true, 1, true},
        {11, LevelMode::Classic, true, 0, false},  {12, LevelMode::Classic, true, 0, true},
        {101, LevelMode::Story, true, 0, true},    {5, LevelMode::Endless, true, 1, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GameConfig::IsHintGuideDue(c.level, c.mode, c.guide8, c.rocketMode), c.want)
            << c.level << " mode " << static_cast<int>(c.mode) << " rocket " << c.rocketMode;
    }
    // The loop uses EXPECT, which does not leave the test on a mismatch, so this restore is still
    // reached.
    config.ClassicMoveDifficultyTable = saved;
}

}  // namespace

