// The records' operations: ability tag, coins, passing and playing levels, guides,
// skins, settings and counters. Each change is saved: the tests read the files back.
#include <gtest/gtest.h>

#include <climits>

#include "game/app/tests/app_test_support.h"
#include "kinet/application.h"

namespace {

class Records : public AppTest::Fixture {
protected:
    void SetUp() override {
        AppTest::Fixture::SetUp();
        Started();
    }
    UserData& User() { return Store().UserData(); }
    // What the user record's file holds once the writer has run.
    UserData OnDisk() {
        ArchiveTest::Settle();
        return ReadRecord<UserData>().value();
    }
};

struct TagCase {
    const char* name;
    int passed;
    std::vector<float> playTimes;  // levels 1 to 4; fewer: the rest have no entry
    int blocked;
    int taps;
    int tag;
};

class AbilityTag : public Records, public ::testing::WithParamInterface<TagCase> {};

TEST_P(AbilityTag, FollowsTheFirstFourLevels) {
    const TagCase& c = GetParam();
    User().PassedClassicLevelID = c.passed;
    BiReportData& counters = Store().BiReportData();
    for (std::size_t i = 0; i < c.playTimes.size(); ++i) counters.SetLevelTotalPlayTimes(static_cast<int>(i) + 1, c.playTimes[i]);
    if (c.taps > 0) {
        counters.SetLevelTotalTapBlockedTimes(2, c.blocked);
        counters.SetLevelTotalTapTimes(2, c.taps);
    }
    counters.SetLevelTotalPlayTimes(5, 1000.0f);  // level 5 never counts
    EXPECT_EQ(Store().GetUserAbilityTag(), c.tag);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AbilityTag,
    ::testing::Values(TagCase{"ThreePassed", 3, {100, 100, 100, 100}, 20, 40, -1},
                      TagCase{"QuickAndClean", 4, {8, 9, 9, 10}, 1, 40, 0},
                      TagCase{"Slow", 4, {16, 16, 16, 16}, 1, 40, 2},
                      TagCase{"MeanTenFewBlocked", 4, {10, 10, 10, 10}, 1, 50, 1},
                      TagCase{"QuickButBlocked", 4, {9, 9, 9, 9}, 2, 40, 1},
                      TagCase{"NoTotals", 4, {}, 0, 0, 0},
                      // The float sum of 4 x 9.07 is just below 36.28, so the mean is below 9.07.
                      TagCase{"FloatSumAtTheThreshold", 4, {9.07f, 9.07f, 9.07f, 9.07f}, 0, 40, 0},
                      TagCase{"MissingLevelsCountZero", 4, {40, 0}, 0, 40, 1}),
    [](const auto& info) { return std::string(info.param.name); });

struct CoinCase {
    const char* name;
    int coins;
    int consumed;
    int num;
    int coinsAfter;
    int consumedAfter;
};

class AddCoins : public Records, public ::testing::WithParamInterface<CoinCase> {};

TEST_P(AddCoins, AddsWithAFloorAndSaturates) {
    const CoinCase& c = GetParam();
    User().CoinNumber = c.coins;
    User().ConsumedCoinNumber = c.consumed;
    EXPECT_EQ(User().AddCoinNumber(c.num, -1, false), c.coinsAfter);
    EXPECT_EQ(User().ConsumedCoinNumber, c.consumedAfter);
    const UserData disk = OnDisk();
    EXPECT_EQ(disk.CoinNumber, c.coinsAfter);
    EXPECT_EQ(disk.ConsumedCoinNumber, c.consumedAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AddCoins,
    ::testing::Values(CoinCase{"Spend500Of300", 300, 10, -500, 0, 510}, CoinCase{"Earn", 300, 0, 120, 420, 0},
                      CoinCase{"Zero", 5, 1, 0, 5, 1}, CoinCase{"OverflowUp", INT_MAX - 1, 0, 10, INT_MAX, 0},
                      CoinCase{"MinusIntMin", 7, 5, INT_MIN, 0, INT_MAX},
                      CoinCase{"ConsumedSaturates", 0, INT_MAX - 3, -100, 0, INT_MAX}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Records, CoinEventOnlyWhenAsked) {
    std::vector<std::pair<int, int>> seen;
    auto token = UserData::OnCoinChangeEvent.Subscribe([&](int now, int old) { seen.emplace_back(now, old); });
    User().CoinNumber = 300;
    User().AddCoinNumber(0, 1, false);
    User().AddCoinNumber(-500, 4, true);
    User().AddCoinNumber(40, -1, true);
    UserData::OnCoinChangeEvent.Unsubscribe(token);
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{0, 300}, {40, 0}}));
    EXPECT_EQ(OnDisk().CoinNumber, 40);
}

TEST_F(Records, PassingClassicLevels) {
    User().PassClassicLevel(5);
    EXPECT_EQ(User().PassedClassicLevelID, 5);
    EXPECT_EQ(User().NewClassicLevelID, 6);
    // The newest level is 6: the free tile skin is unlocked with the pass.
    EXPECT_TRUE(User().IsTileSkinUnlocked(GameConfig::GetFreeTileSkinID()));
    EXPECT_TRUE(User().HasNewClassicLevel());
    User().PassClassicLevel(100);
    EXPECT_EQ(User().NewClassicLevelID, 201);  // the next range
    const UserData before = OnDisk();

    User().PassClassicLevel(7);  // already passed: nothing, no save
    EXPECT_EQ(User().PassedClassicLevelID, 100);
    EXPECT_EQ(RecordCodec::RecordJson(OnDisk()), RecordCodec::RecordJson(before));

    User().PassClassicLevel(300);
    EXPECT_EQ(User().NewClassicLevelID, 301);  // all passed
    EXPECT_FALSE(User().HasNewClassicLevel());
    User().PlayClassicLevel(301);
    EXPECT_EQ(User().NewClassicLevelID, -1);
    EXPECT_EQ(OnDisk().NewClassicLevelID, -1);
}

TEST_F(Records, PassingClassicLevelsUnlocksTheStory) {
    User().PassClassicLevel(9);  // the newest classic level reaches 10, the first story level's
    EXPECT_EQ(User().NewestStoryLevelID, 101);
    EXPECT_EQ(User().NewStoryLevelID, 101);
    EXPECT_EQ(User().NewStoryChapterID, 1);
    int chapter = 0;
    EXPECT_TRUE(User().HasNewStoryChapter(chapter));
    EXPECT_EQ(chapter, 1);
    User().PlayNewStoryChapter();
    EXPECT_EQ(User().PlayedStoryChapterID, 1);
    EXPECT_FALSE(User().HasNewStoryChapter(chapter));
    EXPECT_EQ(OnDisk().PlayedStoryChapterID, 1);
}

TEST_F(Records, PlayingAndPassingStoryLevels) {
    User().PlayedStoryLevelID = 12;
    User().PlayStoryLevel(12);
    EXPECT_EQ(User().PlayedStoryLevelID, 12);

    User().PlayedStoryLevelID = 10;
    User().NewStoryLevelID = 15;
    User().PlayLevel(LevelMode::Story, 12);
    EXPECT_EQ(User().PlayedStoryLevelID, 12);
    EXPECT_EQ(User().NewStoryLevelID, 15);
    ArchiveTest::Settle();
    EXPECT_FALSE(Kinet::FileSystem::FileExists(File("UserData")));  // raised without a save

    User().PassClassicLevel(10);
    User().PassStoryLevel(101);
    EXPECT_EQ(User().PassedStoryLevelID, 101);
    EXPECT_EQ(User().NewPassedStoryLevelID, 101);
    EXPECT_TRUE(User().HasNewPassedStoryLevel());
    // Level 102 needs classic level 10 and story level 101.
    EXPECT_EQ(User().NewestStoryLevelID, 102);
    User().ClearNewPassedStoryLevel();
    EXPECT_FALSE(OnDisk().HasNewPassedStoryLevel());
    EXPECT_EQ(OnDisk().PlayedStoryLevelID, 12);  // the next save wrote the raised id
}

TEST_F(Records, GuidesSkinsAndItems) {
    User().FinishGuide(3);
    User().FinishGuide(3);
    EXPECT_EQ(User().GuideIDs, (std::vector<int>{3}));
    EXPECT_TRUE(User().IsGuideFinished(3));

    User().SetCurrentTileSkinID(5);  // not unlocked: ignored
    EXPECT_EQ(User().GetCurrentSkinID(0), 1);
    User().UnlockTileSkin(5);
    User().UnlockTileSkin(5);
    User().SetCurrentTileSkinID(5);
    User().UnlockBackgroundSkin(4);
    User().SetCurrentBackgroundSkin(4);
    EXPECT_EQ(User().GetUnlockedSkin(0), (std::vector<int>{1, 5}));
    EXPECT_EQ(User().GetUnlockedSkin(1), (std::vector<int>{1, 4}));
    EXPECT_TRUE(User().IsSkinUnlocked(4, 1));
    EXPECT_FALSE(User().IsSkinUnlocked(4, 0));
    EXPECT_EQ(User().GetCurrentSkinID(7), 4);

    User().UseFreeItem();
    User().SetUseRocketFreeItemLevelMode(LevelMode::Story);
    User().UseFreeHintItem();
    User().ClickEndlessButton();
    const UserData disk = OnDisk();
    EXPECT_EQ(disk.GuideIDs, (std::vector<int>{3}));
    EXPECT_EQ(disk.TileSkinIDs, (std::vector<int>{1, 5}));
    EXPECT_EQ(disk.CurrentTileSkinID, 5);
    EXPECT_EQ(disk.CurrentBackgroundSkinID, 4);
    EXPECT_TRUE(disk.HasUseFreeItem());
    EXPECT_EQ(disk.GetRocketFreeItemLevelMode(), LevelMode::Story);
    EXPECT_TRUE(disk.HasUseFreeHintItem());
    EXPECT_TRUE(disk.IsEndlessButtonClicked());
}

TEST_F(Records, SettingsAndCounters) {
    SettingData& settings = Store().SettingData();
    settings.EnableSound(false);
    settings.AgreePrivacy(true);
    settings.SetNotificationInfo("v1_0_0", "lang_en", "zone_8");
    EXPECT_EQ(settings.GetNotificationInfo(), std::make_tuple(std::string("v1_0_0"), std::string("lang_en"), std::string("zone_8")));

    BiReportData& counters = Store().BiReportData();
    EXPECT_TRUE(counters.IsAppUpdated());  // from the empty version
    counters.OpenAppAtFirstTime();
    counters.OpenAppWhenUpdated();
    EXPECT_FALSE(counters.IsAppUpdated());
    EXPECT_EQ(counters.GetLevelFailTimes(9), 0);
    EXPECT_TRUE(counters.LevelFailTimes.empty());  // a getter adds no entry
    counters.SetLevelTotalTapTimes(3, 10);
    counters.SetLevelTotalTapTimes(3, 12);  // the second winning play's totals
    counters.SetStartTimes(4);

    ArchiveTest::Settle();
    const SettingData savedSettings = ReadRecord<SettingData>().value();
    EXPECT_FALSE(savedSettings.SoundEnabled);
    EXPECT_TRUE(savedSettings.IsPrivacyAgreed());
    EXPECT_EQ(savedSettings.NotificationZone, "zone_8");
    const BiReportData savedCounters = ReadRecord<BiReportData>().value();
    EXPECT_FALSE(savedCounters.IsFirstOpen);
    EXPECT_EQ(savedCounters.LastVersion, Kinet::Application::version());
    EXPECT_EQ(savedCounters.GetLevelTotalTapTimes(3), 12);
    EXPECT_EQ(savedCounters.GetStartTimes(), 4);
    // Level ids are decimal texts in the file.
    const auto raw = nlohmann::json::from_cbor(Kinet::FileSystem::ReadAllBytes(File("BiReportData")));
    EXPECT_EQ(raw["BiReportData"]["LevelTotalTapTimes"], nlohmann::json({{"3", 12}}));
}

TEST_F(Records, SavesBeforeInitAreSkipped) {
    DataManager& fresh = Restart();
    Kinet::ConsoleCapture console;
    fresh.UserData().AddCoinNumber(10, -1, false);
    ArchiveTest::Settle();
    EXPECT_FALSE(Kinet::FileSystem::FileExists(File("UserData")));
    EXPECT_TRUE(console.Contains("DataManager: SaveUserData before Init is skipped"));
}

}  // namespace
