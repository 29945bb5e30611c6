// Level numbers from the level-range table and the player record.
#include <gtest/gtest.h>

#include "game/app/tests/app_test_support.h"

namespace {

using AppTest::Range;

class Queries : public AppTest::Fixture {
protected:
    void SetUp() override {
        AppTest::Fixture::SetUp();
        Started();
    }
};

struct IdCase {
    int level;
    int next;
    bool valid;
    int validated;
};

TEST_F(Queries, ClassicRanges) {
    for (const IdCase& c : {IdCase{100, 201, true, 100}, IdCase{150, 201, false, 201}, IdCase{300, 301, true, 300},
                            IdCase{400, 301, false, 300}, IdCase{0, 1, false, 1}, IdCase{-1, 1, false, -1},
                            IdCase{57, 58, true, 57}}) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(LevelQueries::GetNextClassicLevelID(c.level), c.next);
        EXPECT_EQ(LevelQueries::IsValidateLevelID(LevelMode::Classic, c.level), c.valid);
        EXPECT_EQ(LevelQueries::ValidateLevelID(LevelMode::Classic, c.level), c.validated);
    }
    EXPECT_EQ(LevelQueries::GetMinLevelID(LevelMode::Classic), 1);
    EXPECT_EQ(LevelQueries::GetMaxLevelID(LevelMode::Classic), 300);
    std::vector<int> starts, ends;
    LevelQueries::GetLevelIDRanges(LevelMode::Endless, starts, ends);
    EXPECT_EQ(starts, (std::vector<int>{1}));
    EXPECT_EQ(ends, (std::vector<int>{1}));
    EXPECT_EQ(LevelQueries::GetNextLevelID(LevelMode::Endless, 40), 1);
    EXPECT_EQ(LevelQueries::GetMinLevelID(LevelMode::Endless), 1);
    EXPECT_EQ(LevelQueries::GetMaxLevelID(static_cast<LevelMode>(7)), 1);
    LevelQueries::GetLevelIDRanges(static_cast<LevelMode>(7), starts, ends);
    EXPECT_TRUE(starts.empty());
}

TEST_F(Queries, ARowEndsAtItsLevelCount) {
    AppTest::SetTables({Range(1, 101, 199, 10), Range(0, 20, 30, 100), Range(0, 1, 10, 10)}, {});
    std::vector<int> starts, ends;
    LevelQueries::GetLevelIDRanges(LevelMode::Story, starts, ends);
    EXPECT_EQ(ends, (std::vector<int>{110}));
    LevelQueries::GetLevelIDRanges(LevelMode::Classic, starts, ends);
    EXPECT_EQ(starts, (std::vector<int>{1, 20}));  // sorted
    EXPECT_EQ(ends, (std::vector<int>{10, 30}));
}

TEST_F(Queries, StoryLevelsAndChapters) {
    for (auto [level, prev] : std::vector<std::pair<int, int>>{{201, 110}, {205, 204}, {101, 0}, {50, 0}, {300, 210}}) {
        EXPECT_EQ(LevelQueries::GetPrevStoryLevelID(level), prev) << level;
    }
    EXPECT_EQ(LevelQueries::GetStoryChapterIDByLevelID(105), 1);
    EXPECT_EQ(LevelQueries::GetStoryChapterIDByLevelID(1), 0);
    int start = 0, end = 0;
    LevelQueries::GetStoryChapterRangesByChapterID(2, start, end);
    EXPECT_EQ(std::make_pair(start, end), std::make_pair(201, 210));
    LevelQueries::GetStoryChapterRangesByLevelID(105, start, end);
    EXPECT_EQ(std::make_pair(start, end), std::make_pair(101, 110));
    LevelQueries::GetStoryChapterRangesByLevelID(150, start, end);
    EXPECT_EQ(std::make_pair(start, end), std::make_pair(-1, -1));
    ASSERT_TRUE(LevelQueries::GetStoryChapterConfigByChapterID(2).has_value());
    EXPECT_EQ(LevelQueries::GetStoryChapterConfigByChapterID(2)->StartLevelID, 201);
    EXPECT_FALSE(LevelQueries::GetStoryChapterConfigByChapterID(3).has_value());
    EXPECT_EQ(LevelQueries::GetStoryChapterConfigByLevelID(110)->StartLevelID, 101);
    EXPECT_FALSE(LevelQueries::GetStoryChapterConfigByLevelID(111).has_value());
}

TEST_F(Queries, NewestLevelsAndUnlocking) {
    UserData& user = Store().UserData();
    EXPECT_EQ(LevelQueries::GetNewestClassicLevelID(), 1);  // a new player
    EXPECT_EQ(LevelQueries::GetNewestStoryLevelID(), 101);
    EXPECT_EQ(LevelQueries::GetNewestLevelID(LevelMode::Endless), 1);
    int unlocked = 0;
    EXPECT_FALSE(LevelQueries::IsStoryModeUnlocked(unlocked));
    EXPECT_EQ(unlocked, 10);
    EXPECT_FALSE(LevelQueries::IsEndlessModeUnlocked(unlocked));
    EXPECT_EQ(unlocked, GameConfig::EndlessUnlockedLevelID);

    user.PassedClassicLevelID = 9;  // the newest classic level reaches 10
    EXPECT_TRUE(LevelQueries::IsStoryModeUnlocked(unlocked));
    EXPECT_TRUE(LevelQueries::IsEndlessModeUnlocked(unlocked));
    EXPECT_FALSE(LevelQueries::IsStoryLevelUnlocked(102, unlocked));  // story level 101 not passed
    EXPECT_FALSE(LevelQueries::IsStoryLevelUnlocked(103, unlocked));  // no row
    EXPECT_EQ(unlocked, -1);
    user.PassedStoryLevelID = 101;
    EXPECT_TRUE(LevelQueries::IsStoryLevelUnlocked(102, unlocked));
    EXPECT_EQ(LevelQueries::GetNewestUnlockedStoryChapterID(), 1);
    EXPECT_TRUE(LevelQueries::IsStoryChapterUnlocked(1));
    EXPECT_FALSE(LevelQueries::IsStoryChapterUnlocked(2));

    user.PassedClassicLevelID = 300;  // all passed
    EXPECT_EQ(LevelQueries::GetNewestClassicLevelID(), 301);
    EXPECT_TRUE(LevelQueries::IsEndlessModeUnlocked(unlocked));
}

TEST_F(Queries, NothingIsCachedBeforeTheTablesLoad) {
    AppTest::SetTables({}, {});
    EXPECT_EQ(LevelQueries::GetMinLevelID(LevelMode::Classic), -1);
    EXPECT_EQ(LevelQueries::GetNextClassicLevelID(5), -1);
    EXPECT_EQ(LevelQueries::GetPrevStoryLevelID(105), -1);
    int unlocked = 0;
    EXPECT_FALSE(LevelQueries::IsStoryModeUnlocked(unlocked));
    // The tables arrive later (no reset of the queries): the ranges follow.
    Nuvix::Config::ConfigManager::Instance().LevelRangeTable = {Range(0, 1, 20, 20)};
    EXPECT_EQ(LevelQueries::GetMaxLevelID(LevelMode::Classic), 20);
    EXPECT_EQ(LevelQueries::GetNextClassicLevelID(5), 6);
}

}  // namespace
