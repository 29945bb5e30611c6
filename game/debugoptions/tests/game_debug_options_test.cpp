/*
 * Drives the debug option rows the way the menu would, through their actions, toggles, choices and
 * numbers, against an in-memory services object instead of a running game. Before each test the
 * fixture empties the shared options container and adds the rows to it with a new fake. A test
 * then sets the fake's fields, works a row and checks either the changed field or the log of
 * calls. The container and the GameConfig switches outlive a test, so the teardown puts them back.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "game/app/base/ab_test_manager.h"
#include "game/debugoptions/game_debug_options.h"
#include "game/level/config/game_config.h"
#include "kinet/console.h"
#include "kinet/host_testing.h"

namespace Zorrin::DebugOptions {
namespace {

using Kinet::Options::OptionsContainer;
using Kinet::Options::Row;
using Kinet::Options::RowKind;

// Queries answer from the public fields, and setters write to them without logging. Commands with
// no field to change add a line to calls, so a test can check both that they ran and in what
// order. Nothing is clamped or checked for being in a level, so such limits seen in a test come
// from the rows.
class FakeServices final : public IGameDebugServices {
public:
    std::map<int, char> groups{{7, 'B'}, {8, 'A'}, {9, 'A'}, {10, 'B'}, {11, 'A'}};
    // The level number and steps differ from the -1 that rows show outside a level, so a row that
    // skipped the level check would be noticed.
    int coins = 120, passed = 0, tag = 0, language = 18, levelId = 12, steps = 20, floors = 3;
    bool ui = true, inLevel = false, clearOk = true;
    LevelMode mode = LevelMode::Classic;
    std::vector<std::string> calls;

    std::string Version() const override { return "1.2.3"; }
    // at() throws for an id missing from the map, so a row wired to an unknown experiment fails
    // its test instead of showing an invented group.
    std::string AbGroupName(int id) const override { return std::string(1, groups.at(id)); }
    // Cycles A, B, C and back to A. The cast is needed because adding 1 to a char gives an int.
    void NextAbGroup(int id) override { groups[id] = static_cast<char>(groups[id] == 'C' ? 'A' : groups[id] + 1); }
    void RefreshInterstitialCD() override { calls.push_back("cd"); }
    int Coins() const override { return coins; }
    void AddCoins(int amount) override { coins += amount; }
    int PassedClassicLevel() const override { return passed; }
    int AbilityTag() const override { return tag; }
    std::string NotificationTopic() const override { return "v2#fr#+1"; }
    bool UiShown() const override { return ui; }
    void SetUiShown(bool shown) override { ui = shown; }
    int Language() const override { return language; }
    void ChangeLanguage(int l) override { language = l; }
    std::vector<std::string> LanguageNames() const override { return {"Unknown", "French", "German"}; }
    bool InLevel() const override { return inLevel; }
    LevelMode Mode() const override { return mode; }
    int LevelId() const override { return levelId; }
    void ResetTilesAndCamera() override { calls.push_back("reset"); }
    void Replay() override { calls.push_back("replay"); }
    void GotoLevel(int id) override { calls.push_back("goto " + std::to_string(id)); }
    int LeftSteps() const override { return steps; }
    void SetLeftSteps(int s) override { steps = s; }
    void HighlightTiles() override { calls.push_back("highlight"); }
    // The third decimal tells rounding from cutting off: two decimals give -20.46 when rounded and
    // -20.45 when cut.
    float CameraZ() const override { return -20.456f; }
    void PassLevel() override { calls.push_back("pass"); }
    void GenerateCoinTile() override { calls.push_back("coin"); }
    int EndlessCompletedFloors() const override { return floors; }
    void SetEndlessFloors(int f) override { floors = f; }
    bool ClearAllData(std::string& error) override {
        calls.push_back("clear all");
        // The error is written on failure alone, while the call is logged either way.
        if (!clearOk) error = "UserData 仍在磁盘上";
        return clearOk;
    }
    bool ClearSettingData(std::string& error) override {
        calls.push_back("clear settings");
        if (!clearOk) error = "x";
        return clearOk;
    }
    void Quit() override { calls.push_back("quit"); }
    void Alert(const std::string& text) override { calls.push_back("alert " + text); }
    void RequestMessagingToken(std::function<void(bool, bool)> done) override { done(false, false); }
    void RequestInstallationsToken(std::function<void(bool)> done) override { done(false); }
};

class OptionsRowsTest : public Kinet::HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        // The container is shared by the whole process, so rows left by earlier code have to go
        // before AddRows, or they would show up in the category and order checks.
        c.Clear();
        fake = std::make_shared<FakeServices>();
        AddRows(c, fake);
    }
    void TearDown() override {
        // The rows go first, while the fake still exists. The two switches are then reset because
        // SwitchesAndLanguage changes them for the whole process.
        c.Clear();
        GameConfig::EnableInputDebug = false;
        GameConfig::EnableAd = true;
        HostFixture::TearDown();
    }
    // The id is streamed into the expectation so that a mistyped row name appears in the failure.
    // The reference points into the container and must not be kept past a Clear.
    const Row& R(const std::string& id) {
        const Row* r = c.Find(id);
        EXPECT_NE(r, nullptr) << id;
        return *r;
    }
    // Text and Num call the row's getter anew each time, so a value read after an action reflects
    // the fake's current state.
    std::string Text(const std::string& id) { return R(id).text(); }
    double Num(const std::string& id) { return R(id).getNumber(); }
    OptionsContainer& c = OptionsContainer::Current();
    std::shared_ptr<FakeServices> fake;
};

TEST_F(OptionsRowsTest, CategoriesAndSortOrder) {
    EXPECT_EQ(c.Categories(), (std::vector<std::string>{"AbTest", "游戏", "关卡", "存储"}));
    std::vector<std::string> ab;
    for (const Row* r : c.RowsOf("AbTest")) ab.push_back(r->id);
    // The version comes first, then a pair for each of the five experiments: the row that shows
    // the group, followed by the button that changes it.
    EXPECT_EQ(ab, (std::vector<std::string>{"GameVersion", "GameGetDefaultColorChange", "GameDefaultColorChangeABTest",
                                            "GameGetLimitMovesChange", "GameLimitMovesChangeABTest",
                                            "GameGetComboImprovement", "GameComboImprovementABTest", "GameGetInterAdsCD",
                                            "GameInterAdsCDABTest", "GameGetHint", "GameHintABTest"}));
    std::vector<std::string> game;
    for (const Row* r : c.RowsOf("游戏")) game.push_back(r->label);
    EXPECT_EQ(game, (std::vector<std::string>{"增加金币", "开启输入调节面板", "是否开启广告", "是否隐藏UI", "切换多语言",
                                              "能力标签", "通知订阅主题", "获取firebase token",
                                              "获取RemoteConfig Token"}));
    // Nine is four value rows (level, left steps, camera z, endless floor) plus the five buttons
    // pressed in LevelRowsOutsideALevelDoNothing.
    EXPECT_EQ(c.RowsOf("关卡").size(), 9u);
    EXPECT_EQ(c.RowsOf("存储").size(), 2u);
}

TEST_F(OptionsRowsTest, AbRowsCycleTheirExperiment) {
    EXPECT_EQ(Text("GameVersion"), "1.2.3");
    // The fake gives the bare letter "B"; the row adds the suffix. Two presses then go from B to C
    // and wrap round to A.
    EXPECT_EQ(Text("GameGetDefaultColorChange"), "B组");
    R("GameDefaultColorChangeABTest").action();
    EXPECT_EQ(Text("GameGetDefaultColorChange"), "C组");
    R("GameDefaultColorChangeABTest").action();
    EXPECT_EQ(Text("GameGetDefaultColorChange"), "A组");
    // Changing a group is not logged by the fake, so an empty list means that this button did not
    // touch the ad cooldown.
    EXPECT_TRUE(fake->calls.empty());
    // Only experiment 11 refreshes the interstitial cooldown.
    R("GameInterAdsCDABTest").action();
    EXPECT_EQ(Text("GameGetInterAdsCD"), "B组");
    EXPECT_EQ(fake->calls, (std::vector<std::string>{"cd"}));
}

TEST_F(OptionsRowsTest, CoinsSteppedAndTyped) {
    // The row shows the amount to add, not the balance, which is 120 at this point. Setting a
    // number adds it to the coins, and the display stays at 1000.
    EXPECT_EQ(Num("AddCoin"), 1000);
    EXPECT_EQ(R("AddCoin").step, 1000);
    // The + step sets 2000 from the shown 1000.
    ASSERT_TRUE(c.SetNumber("AddCoin", Num("AddCoin") + R("AddCoin").step));
    // 120 + 2000 = 2120; the typed 500 below then makes 2620.
    EXPECT_EQ(fake->coins, 2120);
    EXPECT_EQ(Num("AddCoin"), 1000);
    ASSERT_TRUE(c.SetNumber("AddCoin", 500));
    EXPECT_EQ(fake->coins, 2620);
}

TEST_F(OptionsRowsTest, SwitchesAndLanguage) {
    R("EnableInputDebug").setToggle(true);
    EXPECT_TRUE(GameConfig::EnableInputDebug);
    R("EnableAd").setToggle(false);
    EXPECT_FALSE(GameConfig::EnableAd);
    // The toggle's value means shown, so false hides the UI, and the getter reads the same state
    // back through UiShown.
    R("ShowUI").setToggle(false);
    EXPECT_FALSE(fake->ui);
    EXPECT_FALSE(R("ShowUI").getToggle());
    // Unknown switches to French.
    R("Language").setChoice(0);
    EXPECT_EQ(fake->language, 1);
    R("Language").setChoice(2);
    EXPECT_EQ(fake->language, 2);
    // The choice index is the language number itself, with no offset between the two.
    EXPECT_EQ(R("Language").getChoice(), 2);
}

TEST_F(OptionsRowsTest, AbilityTagFromLevelFourOn) {
    struct Case {
        // Level 4 is the first with a rating: 3 passed gives the "not yet" text whatever the tag.
        // Tags 0, 1 and 2 read as strong, medium and weak, and an unknown one such as 7 falls back
        // to strong.
        int passed, tag;
        const char* text;
    } cases[] = {{3, 0, "还没完成第四关"}, {4, 0, "强"}, {4, 1, "中"}, {9, 2, "弱"}, {9, 7, "强"}};
    for (const auto& k : cases) {
        fake->passed = k.passed;
        fake->tag = k.tag;
        EXPECT_EQ(Text("GameGetUserAbilityTag"), k.text) << k.passed << " " << k.tag;
    }
    EXPECT_EQ(Text("GameGetNotificationTopic"), "v2#fr#+1");
}

TEST_F(OptionsRowsTest, LevelRowsOutsideALevelDoNothing) {
    // The fake would answer 12, 20 and -20.456 here, so the -1, -1 and "0" show that the rows ask
    // InLevel before they read a value.
    EXPECT_EQ(Num("LevelChangeLevel"), -1);
    EXPECT_EQ(Num("LevelChangeLeftSteps"), -1);
    EXPECT_EQ(Text("LevelGetCurrentCameraZPosition"), "0");
    c.SetNumber("LevelChangeLevel", 30);
    c.SetNumber("LevelChangeLeftSteps", 5);
    c.SetNumber("LevelChangeEndlessLevelFloor", 50);
    for (const char* id : {"LevelResetTilesAndCamera", "LevelReplayLevel", "LevelFindNonBlockedTile",
                           "LevelPassCurrentLevel", "LevelGenerateCoinTile"})
        R(id).action();
    // The log covers the level jump and the five buttons. Steps and floors are plain fields in the
    // fake, so they need the two checks below.
    EXPECT_TRUE(fake->calls.empty());
    EXPECT_EQ(fake->steps, 20);
    EXPECT_EQ(fake->floors, 3);
}

TEST_F(OptionsRowsTest, LevelRowsInClassicAndEndless) {
    fake->inLevel = true;
    EXPECT_EQ(Num("LevelChangeLevel"), 12);
    EXPECT_EQ(Num("LevelChangeLeftSteps"), 20);
    EXPECT_EQ(Text("LevelGetCurrentCameraZPosition"), "-20.46");
    c.SetNumber("LevelChangeLeftSteps", 7);
    EXPECT_EQ(fake->steps, 7);
    // The fake logs the number it is given, so "goto 1" shows that the row itself raised the 0
    // before calling the service.
    c.SetNumber("LevelChangeLevel", 0);  // the range's floor: 1
    R("LevelPassCurrentLevel").action();
    R("LevelGenerateCoinTile").action();
    c.SetNumber("LevelChangeEndlessLevelFloor", 40);  // endless only
    // The steps and the floor leave no entry here: the first went into its field, and the second
    // was ignored in classic mode, so floors is still 3.
    EXPECT_EQ(fake->calls, (std::vector<std::string>{"goto 1", "pass", "coin"}));
    EXPECT_EQ(fake->floors, 3);

    // Emptied so that the later check for no calls speaks for endless mode alone.
    fake->calls.clear();
    fake->mode = LevelMode::Endless;
    // The fake still holds 7 steps, so the -1 comes from the row, which treats endless mode as
    // having no step limit to show or change.
    EXPECT_EQ(Num("LevelChangeLeftSteps"), -1);
    R("LevelPassCurrentLevel").action();
    R("LevelGenerateCoinTile").action();
    c.SetNumber("LevelChangeLevel", 30);
    EXPECT_TRUE(fake->calls.empty());
    // Floors: 0 to 100,000, never negative.
    struct Case {
        double set;
        int floors;
    } cases[] = {{40, 40}, {-5, 0}, {250000, 100000}};
    // Each expected value differs from the one before it (3, 40, 0, 100000), so a set that was
    // ignored could not pass.
    for (const auto& k : cases) {
        c.SetNumber("LevelChangeEndlessLevelFloor", k.set);
        EXPECT_EQ(fake->floors, k.floors) << k.set;
    }
}

TEST_F(OptionsRowsTest, ClearQuitsOnlyWhenTheDeletesLanded) {
    R("ClearAllSaveData").action();
    // The order matters: quitting must come after the clear has returned success.
    EXPECT_EQ(fake->calls, (std::vector<std::string>{"clear all", "quit"}));
    fake->calls.clear();
    fake->clearOk = false;
    R("ClearSettingData").action();
    // An assertion, since the lines below index the list. Exactly two entries also means that no
    // quit followed the failed clear.
    ASSERT_EQ(fake->calls.size(), 2u);
    EXPECT_EQ(fake->calls[0], "clear settings");
    // rfind from position 0 that returns 0 is a starts-with test, so the reason after the prefix
    // may vary.
    EXPECT_EQ(fake->calls[1].rfind("alert 清除数据失败：", 0), 0u);
}

TEST_F(OptionsRowsTest, TokenButtonsLogNoToken) {
    // Has to exist before the buttons are pressed. The fake calls back inside the request, so both
    // lines are written by the time the actions return.
    Kinet::ConsoleCapture capture;
    R("GetFirebaseToken").action();
    R("GetRemoteConfigToken").action();
    EXPECT_TRUE(capture.Contains("获取firebase token：未完成"));
    EXPECT_TRUE(capture.Contains("获取remoteconfig token 失败"));
}

TEST_F(OptionsRowsTest, RowsOutliveTheirPortSafely) {
    // Drops the fixture's reference while the rows stay in the container. The empty text below
    // shows that the rows do not own the services and check for them at each use.
    fake.reset();
    EXPECT_EQ(Text("GameVersion"), "");
    R("ClearAllSaveData").action();  // nothing to act on: nothing happens
    // Without services the number is 0, unlike the -1 shown when the services exist but no level
    // is running.
    EXPECT_EQ(Num("LevelChangeLevel"), 0);
}

}  // namespace
}  // namespace Zorrin::DebugOptions
