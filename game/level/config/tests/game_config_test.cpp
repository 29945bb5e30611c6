#include "game/level/config/game_config.h"

#include <gtest/gtest.h>

#include <set>

#include "game/app/base/ab_test_manager.h"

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
    const std::pair<int, int> index[] = {{10, 4}, {12, 0}, {19, -1}, {2, 0}, {8, 3}, {-4, -1}, {3, -1}};
    for (auto [floor, expected] : index) EXPECT_EQ(GameConfig::GetEndlessRewardFloorIndex(floor), expected) << floor;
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
    GameConfig::SetGuideProgress(nullptr);
    EXPECT_FALSE(GameConfig::IsItemShowInLevel(8));
    EXPECT_TRUE(GameConfig::IsItemShowInLevel(9));
    GameConfig::SetGuideProgress(&guides);
    EXPECT_FALSE(GameConfig::IsItemShowInLevel(8));
    guides.finished.insert(8);
    EXPECT_TRUE(GameConfig::IsItemShowInLevel(8));

    guides.hintDue = true;
    EXPECT_FALSE(GameConfig::IsHintItemShowInLevel(20, LevelMode::Classic));  // hint group A
    AbTestManager::Instance().ChangeHintAbGroup();
    EXPECT_TRUE(GameConfig::IsHintItemShowInLevel(20, LevelMode::Classic));
    guides.hintDue = false;
    EXPECT_FALSE(GameConfig::IsHintItemShowInLevel(20, LevelMode::Classic));
    guides.finished.insert(17);
    EXPECT_TRUE(GameConfig::IsHintItemShowInLevel(20, LevelMode::Classic));
    GameConfig::SetGuideProgress(nullptr);
    AbTestManager::Instance().Deinit();
}

}  // namespace
