// The success, failure, reward, settings, endless and rating windows from their real layouts on
// the virtual clock over a fresh player record, with scripted ad results and the level's calls
// recorded.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/app/ad_manager.h"
#include "game/app/ad_mediation.h"
#include "game/app/audio_manager.h"
#include "game/app/effect_manager.h"
#include "game/app/tests/app_test_support.h"
#include "game/app/vibration_manager.h"
#include "game/level/config/config_manager.h"
#include "game/play/guide_manager.h"
#include "game/ui/core/level_windows.h"
#include "game/ui/core/ui_manager.h"
#include "game/ui/windows/endless_windows.h"
#include "game/ui/windows/level_effects.h"
#include "game/ui/windows/level_hud.h"
#include "game/ui/windows/result_windows.h"
#include "game/ui/windows/skin_store.h"
#include "game/ui/windows/boot_scene.h"
#include "kinet/assets.h"
#include "kinet/console.h"
#include "kinet/host.h"
#include "kinet/time.h"

namespace {

using Nuvix::Config::ConfigManager;
using Outcome = SimulatedMediation::Outcome;

// Replaces the level behind the windows with lambdas that write each request into calls_ as a
// short text such as "goto 8". A test opens a window, taps it through its public methods, runs the
// clock and compares calls_, so both a missing and a doubled way out show up.
class ResultWindowsTest : public AppTest::Fixture {
protected:
    void BeforeBoot() override { Kinet::Assets::SetRoot(ZORRIN_ASSETS_SOURCE_DIR); }
    void SetUp() override {
        AppTest::Fixture::SetUp();
        Started();
        // Only the texts that the tests read back are filled in; {0} is the place where a window
        // puts its number.
        auto& strings = ConfigManager::Instance().StringDescriptionDict;
        strings[7] = {7, "endless_locked", "Endless mode unlocks at level {0}"};
        strings[13] = {13, "extra_moves_tip", "Get {0} extra moves!"};
        strings[14] = {14, "extra_moves", "+{0} moves"};
        strings[15] = {15, "base_award", "Reward: {0}"};
        // The window types are registered before the UI root is built and before a window is
        // opened from its layout.
        RegisterLevelHudTypes();
        RegisterLevelEffectTypes();
        RegisterResultWindowTypes();
        BootScene::EnsureUiRoot();
        ASSERT_NE(UIManager::Instance(), nullptr);
        ResultLevel& level = ResultLevel::Current();
        // Current() is one shared object. Starting from a blank one makes sure that no callback of
        // an earlier test survives next to those set below.
        level = ResultLevel{};
        level.levelId = [this] { return levelId_; };
        level.mode = [this] { return mode_; };
        level.endlessCompletedFloor = [this] { return floor_; };
        level.gotoLevel = [this](int id, LevelMode) { calls_.push_back("goto " + std::to_string(id)); };
        level.gotoClassicLevel = [this](int id) { calls_.push_back("classic " + std::to_string(id)); };
        level.replay = [this](int id, LevelMode, EntryMode entry) {
            // The entry mode is recorded as its number, so the tests can tell a replay from the
            // failure window (2) from one out of the settings (1).
            calls_.push_back("replay " + std::to_string(id) + " " + std::to_string(static_cast<int>(entry)));
        };
        level.revive = [this] { calls_.push_back("revive"); };
        level.saveLevelState = [this] { calls_.push_back("save"); };
        level.goHome = [this] { calls_.push_back("home"); };
        level.goStory = [this](int chapter) { calls_.push_back("story " + std::to_string(chapter)); };
        AdManager::Instance().Init();
        // Gives the ad manager two seconds of virtual time after Init before a test asks it for an
        // ad.
        RunSeconds(2.0);
        // The default for tests that set no outcome of their own: the ad runs and earns its
        // reward.
        SimulatedMediation::SetNextOutcome(Outcome::Rewarded);
    }
    void TearDown() override {
        // The callbacks hold `this`, so they have to go before the fixture object does.
        ResultLevel::Current() = ResultLevel{};
        SimulatedMediation::SetNextOutcome(Outcome::Shown);
        AdManager::Instance().Deinit();
        GuideManager::Instance().Deinit();
        // The configuration tables are singletons; rows left here would change what the windows
        // show in the next test.
        ConfigManager::Instance().StringDescriptionDict.clear();
        ConfigManager::Instance().StoryLevelDetailTable.clear();
        AppTest::Fixture::TearDown();
        Kinet::Assets::SetRoot("");
    }
    // Rounds to the nearest whole frame at 60 a second: 0.15 s is 9 frames and 0.05 s is 3.
    static void RunSeconds(double seconds) { Kinet::Host::RunFrames(static_cast<int>(seconds * 60.0 + 0.5)); }
    UserData& User() { return Store().UserData(); }
    template <typename T>
    T* Open() {
        T* window = UIManager::Instance()->OpenWindow<T>();
        EXPECT_NE(window, nullptr);
        if (window) window->Show();
        return window;
    }
    template <typename T>
    bool IsOpen() const {
        // Looks the window up without opening it, so asking has no effect on the state under test.
        return UIManager::Instance()->GetWindow<T>() != nullptr;
    }
    // A fresh interstitial cool-down lets the next interstitial show.
    static void ClearCoolDown() {
        // The cool-down is not waited out: the ad manager is taken down and started again, and
        // then gets the same two seconds as in SetUp.
        AdManager::Instance().Deinit();
        AdManager::Instance().Init();
        RunSeconds(2.0);
    }
    // An interstitial shown just now: the next ones fail at once inside the cool-down.
    static void StartCoolDown() {
        // Leaves Shown as the outcome, so a test that needs another one has to set it after this
        // call.
        SimulatedMediation::SetNextOutcome(Outcome::Shown);
        auto none = [](InterstitialResult) {};
        AdManager::Instance().ShowInterstitialAd(AdPlacement::Win, none, none, "", "");
        RunSeconds(5.0);
    }
    UILevelSuccess* Success(int id, LevelMode mode = LevelMode::Classic) {
        // Set before the window opens, because the level callbacks read these fields and must
        // agree with what SetLevelInfo passes in below.
        levelId_ = id;
        mode_ = mode;
        auto* window = Open<UILevelSuccess>();
        if (window) window->SetLevelInfo(id, mode);
        return window;
    }
    // An unset reference counts as not shown, so checks for hidden parts never dereference null.
    static bool Shown(const Kinet::Ref<Kinet::GameObject>& o) { return o.Get() && o.Get()->ActiveSelf(); }
    template <typename B>
    static bool Usable(const Kinet::Ref<B>& b) {
        return b.Get() && b.Get()->interactable();
    }
    // The placeholder turns a missing text into a readable mismatch instead of a crash.
    static std::string TextOf(const Kinet::Ref<Kinet::Text>& t) { return t.Get() ? t.Get()->text() : "<none>"; }
    void CloseAll() {
        UIManager::Instance()->CloseNormalWindows();
        // Lets the closing take effect before the next case of a table opens the same window
        // again. The calls are cleared last, so anything recorded during these frames is dropped
        // as well.
        Kinet::Host::RunFrames(2);
        calls_.clear();
    }

    int levelId_ = 7;
    LevelMode mode_ = LevelMode::Classic;
    int floor_ = 0;
    // In the order in which they were made; the settings tests rely on this to see "save" ahead of
    // "home".
    std::vector<std::string> calls_;
};

// ---- swing ----

TEST(DoubleAwardSwingTest, SlotsByTimeAtSixtyAndFourFramesASecond) {
    struct Case {
        float dt;
        float at;
        int slot;
    };
    // From the middle slot down to -90 in 0.6 s, up to 90 in 1.2 s, then down again.
    const Case cases[] = {
        {1.0f / 60, 0.05f, 2}, {1.0f / 60, 0.3f, 3},  {1.0f / 60, 0.5f, 4},  {1.0f / 60, 0.7f, 4},
        {1.0f / 60, 0.95f, 3}, {1.0f / 60, 1.2f, 2},  {1.0f / 60, 1.45f, 1}, {1.0f / 60, 1.7f, 0},
        {1.0f / 60, 1.9f, 0},  {1.0f / 60, 2.1f, 1},  {0.25f, 0.25f, 3},     {0.25f, 0.5f, 4},
        {0.25f, 0.75f, 4},     {0.25f, 1.0f, 3},      {0.25f, 1.25f, 2},     {0.25f, 1.5f, 1},
        {0.25f, 1.75f, 0},     {0.25f, 2.0f, 0},      {0.25f, 2.25f, 1},     {0.25f, 2.75f, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.dt) + " at " + std::to_string(c.at));
        // Six bounds make five slots, with slot 0 from 90 to 60 and slot 4 from -60 to -90. The
        // pointer moves 150 degrees a second, so after 0.3 s it stands at -45, between -20 and
        // -60, which is slot 3.
        DoubleAwardSwing swing({90, 60, 20, -20, -60, -90}, 150.0f);
        swing.Begin(0.0f, 2);
        int slot = 2;
        // Rounding guards the step count against float error: 0.3 / (1 / 60) has to be 18 steps,
        // not 17. Only the slot after the last step is compared.
        for (int i = 0; i < static_cast<int>(std::lround(c.at / c.dt)); ++i) slot = swing.Step(c.dt);
        EXPECT_EQ(slot, c.slot);
    }
}

TEST(DoubleAwardSwingTest, ALongFrameCrossesEveryBoundaryItPasses) {
    DoubleAwardSwing swing({90, 60, 20, -20, -60, -90}, 150.0f);
    swing.Begin(0.0f, 2);
    // 0.5 s: from 0 to -75, past -20 and -60: the pointer is over the fifth slot.
    EXPECT_EQ(swing.Step(0.5f), 4);
    // 150 degrees a second for half a second, starting at 0.
    EXPECT_FLOAT_EQ(swing.Angle(), -75.0f);
    // Past -90 it turns at -90 exactly.
    EXPECT_EQ(swing.Step(0.5f), 4);
    // The free path would end at -150. What lies beyond the end of the swing is dropped and not
    // reflected, so the next step starts upwards from exactly -90.
    EXPECT_FLOAT_EQ(swing.Angle(), -90.0f);
    // 1.2 s up: 180 degrees, past every boundary.
    EXPECT_EQ(swing.Step(1.2f), 0);
}

// ---- success ----

TEST_F(ResultWindowsTest, SuccessPanelsAndAwardsByLevel) {
    // Each row fixes which of the two claims is on screen, what it pays and where the player goes
    // afterwards. The panel's award is the base times the middle multiplier: 70 x 5 = 350 for the
    // classic rows. Level 3 has just the plain button with the bare 70, levels 4 and 5 have the
    // panel with a free claim, and from level 6 on the claim needs an ad and "no thanks" is
    // offered beside it.
    struct Case {
        LevelMode mode;
        int id;
        bool plain, panel, ad, noThanks;
        int award;  // claimed at once: the plain button, or the panel's claim in the first 1.4 s
        std::string next;
    };
    const Case cases[] = {
        {LevelMode::Classic, 3, true, false, false, false, 70, "goto 4"},
        {LevelMode::Classic, 4, false, true, false, false, 350, "goto 5"},
        {LevelMode::Classic, 5, false, true, false, false, 350, "goto 6"},
        {LevelMode::Classic, 6, false, true, true, true, 350, "home"},
        {LevelMode::Classic, 7, false, true, true, true, 350, "goto 8"},
        {LevelMode::Story, 101, false, true, true, true, 600, "story 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // Set again for each row, so that no case depends on what the ad of the previous one left
        // behind.
        SimulatedMediation::SetNextOutcome(Outcome::Rewarded);
        // Starting from 10 instead of 0 shows that the award is added to the coins and does not
        // replace them.
        User().CoinNumber = 10;
        UILevelSuccess* window = Success(c.id, c.mode);
        ASSERT_NE(window, nullptr);
        UIComponentDoubleAward* panel = window->DoubleAwardComponent.Get();
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(window->FreeButton.Get()->gameObject()->ActiveSelf(), c.plain);
        EXPECT_EQ(panel->gameObject()->ActiveSelf(), c.panel);
        EXPECT_EQ(window->NoThanksButton.Get()->gameObject()->ActiveSelf(), c.noThanks);
        if (c.panel) {
            // The two claims of the panel exclude each other, so exactly one of them is expected
            // to be visible.
            EXPECT_EQ(Shown(panel->AdButton), c.ad);
            EXPECT_EQ(Shown(panel->FreeButton), !c.ad);
            EXPECT_EQ(TextOf(c.ad ? panel->AdCoinText : panel->FreeCoinText), std::to_string(c.award));
            EXPECT_EQ(TextOf(panel->CoefficientTexts[2]), "x5");
        } else {
            EXPECT_EQ(TextOf(window->FreeCoinNumberText), "70");
        }
        // Still within the first 1.4 s, while the multiplier stands at x5. A longer wait would
        // make the award depend on the swing.
        RunSeconds(0.5);
        if (c.plain)
            window->ClickFreeButton();
        else if (c.ad)
            panel->ClickAdAwardButton();
        else
            panel->ClickFreeButton();
        // Whichever button was used, the other way out is closed in the same call, before a frame
        // has run.
        EXPECT_FALSE(Usable(window->NoThanksButton));
        // Long enough for the ad, the payment and the change of level. The whole list is compared
        // afterwards, so a second departure would fail the test too.
        RunSeconds(8.0);
        EXPECT_EQ(User().CoinNumber, 10 + c.award);
        EXPECT_EQ(calls_, std::vector<std::string>{c.next});
        CloseAll();
    }
}

TEST_F(ResultWindowsTest, GoNextTakesTheNextValidLevelElseHome) {
    // The classic ranges are 1-100 and 201-300.
    const std::pair<int, int> cases[] = {{6, -1}, {7, 8}, {99, 100}, {100, 201}, {300, -1}};
    // 100 jumps over the gap to 201, and 300 has nothing after it. Level 6 gives -1 although 7 is
    // a valid level, which is why the table of awards above expects "home" for it.
    for (const auto& [id, next] : cases) EXPECT_EQ(UILevelSuccess::NextClassicLevel(id), next) << id;
}

TEST_F(ResultWindowsTest, AFrozenPointerPaysWhatItShows) {
    SimulatedMediation::SetNextOutcome(Outcome::Rewarded);
    UILevelSuccess* window = Success(7);
    ASSERT_NE(window, nullptr);
    UIComponentDoubleAward* panel = window->DoubleAwardComponent.Get();
    RunSeconds(1.4 + 0.5);  // the swing has moved on to a lower multiplier
    // Read before the tap. The comparison at the end then proves that the coins follow the number
    // on screen at that moment and not where the pointer would have gone during the ad.
    const int shown = std::stoi(TextOf(panel->AdCoinText));
    EXPECT_EQ(shown, 70 * panel->CurrentCoefficient());
    // Makes sure the pointer has really left the middle slot; otherwise the test could pass
    // without proving anything about the freeze.
    EXPECT_NE(panel->CurrentCoefficient(), 5);
    User().CoinNumber = 0;
    panel->ClickAdAwardButton();
    RunSeconds(8.0);
    EXPECT_EQ(User().CoinNumber, shown);
}

TEST_F(ResultWindowsTest, AFailedClaimAdLetsThePointerMoveAndTheButtonsWorkAgain) {
    for (Outcome outcome : {Outcome::Skipped, Outcome::Fail}) {
        SCOPED_TRACE(static_cast<int>(outcome));
        SimulatedMediation::SetNextOutcome(outcome);
        User().CoinNumber = 0;
        UILevelSuccess* window = Success(7);
        ASSERT_NE(window, nullptr);
        window->DoubleAwardComponent.Get()->ClickAdAwardButton();
        // A failed show answers within the click itself, so by now the buttons are usable again
        // and the locked state can be seen only with a skipped ad.
        if (outcome != Outcome::Fail) {
            EXPECT_FALSE(Usable(window->GetAwardButton1));
        }
        RunSeconds(8.0);
        // No reward means no coins and no change of level: the window stays, and the player can
        // try again or decline.
        EXPECT_EQ(User().CoinNumber, 0);
        EXPECT_TRUE(Usable(window->NoThanksButton));
        EXPECT_TRUE(Usable(window->GetAwardButton1));
        EXPECT_TRUE(calls_.empty());
        CloseAll();
    }
}

TEST_F(ResultWindowsTest, StoryEntryBadgeDotOrNone) {
    auto& table = ConfigManager::Instance().StoryLevelDetailTable;
    // The first chapter opens at classic level 10 and the second at 30. Several levels of one
    // chapter share the same unlock level.
    for (auto [level, classic] : std::vector<std::pair<int, int>>{{101, 10}, {102, 10}, {105, 10}, {201, 30}}) {
        Nuvix::Config::StoryLevelDetail row;
        row.LevelID = level;
        row.UnlockClassicLevel = classic;
        table.push_back(row);
    }
    struct Case {
        int passed;  // the newest classic level is one more
        int winId;
        bool icon, badge, dot;
    };
    // Passing 9 makes 10 the newest level, exactly where chapter 1 opens, so the entry carries the
    // "new" badge. With 20 passed the chapter has been open for a while and only the dot shows.
    // With 6 passed the newest level is 7 and nothing is open yet. In the last row level 6 is won
    // while 9 are passed, and the entry stays away even though chapter 1 is open.
    const Case cases[] = {{9, 9, true, true, false}, {20, 20, true, false, true}, {6, 7, false, false, false},
                          {9, 6, false, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.passed);
        User().PassedClassicLevelID = c.passed;
        // The record is written directly, so answers that LevelQueries worked out for the previous
        // row have to be dropped before the window asks.
        LevelQueries::ResetCache();
        UILevelSuccess* window = Success(c.winId);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(Shown(window->StoryIcon), c.icon);
        EXPECT_EQ(window->ShowStoryIcon(), c.icon ? 1 : 0);
        if (c.icon) {
            // The badge and the dot are looked at only where the entry itself is visible.
            EXPECT_EQ(Shown(window->NewStoryIcon), c.badge);
            EXPECT_EQ(Shown(window->StoryIconDot), c.dot);
        }
        CloseAll();
    }
}

TEST_F(ResultWindowsTest, StoryEntryClearsTheNewChapterAndIsTheOnlyWayOut) {
    auto& table = ConfigManager::Instance().StoryLevelDetailTable;
    Nuvix::Config::StoryLevelDetail row;
    row.LevelID = 101;
    row.UnlockClassicLevel = 10;
    table.push_back(row);
    User().PassedClassicLevelID = 9;
    // Marks chapter 1 as new in the record, so that the click below has something to clear.
    User().NewStoryChapterID = 1;
    UILevelSuccess* window = Success(9);
    ASSERT_NE(window, nullptr);
    window->OnClickStoryIcon();
    int chapter = 0;
    // The mark is cleared within the click, before a frame has run. Only the return value counts
    // here; `chapter` is just the required output argument.
    EXPECT_FALSE(User().HasNewStoryChapter(chapter));
    // Neither "no thanks" nor a claim starts a second scene load.
    window->ClickNoThanksButton();
    // The ad outcome is still Rewarded from SetUp, so a claim that got through would pay and go on
    // to another level within the 8 s below.
    window->DoubleAwardComponent.Get()->ClickAdAwardButton();
    RunSeconds(8.0);
    EXPECT_EQ(calls_, std::vector<std::string>{"story 1"});
    EXPECT_FALSE(Usable(window->NoThanksButton));
    EXPECT_FALSE(window->StoryIcon.Get()->GetComponent<Kinet::Button>()->interactable());
}

TEST_F(ResultWindowsTest, NoThanksLeavesOnceAndTheStoryEntryIsOffMeanwhile) {
    User().PassedClassicLevelID = 20;
    LevelQueries::ResetCache();
    UILevelSuccess* window = Success(20);
    ASSERT_NE(window, nullptr);
    window->ClickNoThanksButton();
    window->OnClickStoryIcon();
    // Compared without running a frame: declining leaves at once, and the tap on the story entry
    // after it adds nothing.
    EXPECT_EQ(calls_, std::vector<std::string>{"goto 21"});
}

TEST_F(ResultWindowsTest, RatingOpensOnceAfterOnePointOneSecondsWithInputOffMeanwhile) {
    // Won level and passed level are the same, so this is a win on the newest level and not a
    // replay of an older one.
    User().PassedClassicLevelID = 10;  // the newest classic level is 11
    LevelQueries::ResetCache();
    UILevelSuccess* window = Success(10);
    ASSERT_NE(window, nullptr);
    // Input goes off as soon as the window is set up; otherwise a tap during the wait could leave
    // the level before the rating appears.
    EXPECT_FALSE(UIManager::Instance()->IsInputEnabled());
    RunSeconds(1.0);
    EXPECT_FALSE(IsOpen<UIScore>());
    // 60 frames and then 9 more make 1.15 s, just past the delay of 1.1 s.
    RunSeconds(0.15);
    EXPECT_TRUE(IsOpen<UIScore>());
    EXPECT_TRUE(UIManager::Instance()->IsInputEnabled());
    // The finished guide is what makes the rating a one-time event. The second win below finds it
    // set, opens nothing and leaves input on.
    EXPECT_TRUE(GuideManager::Instance().IsGuideFinished(UILevelSuccess::kRatingGuide));
    CloseAll();
    Success(10);
    RunSeconds(2.0);
    EXPECT_FALSE(IsOpen<UIScore>());
    EXPECT_TRUE(UIManager::Instance()->IsInputEnabled());
}

TEST_F(ResultWindowsTest, ASuccessWindowGoneDuringTheRatingWaitGivesInputBack) {
    User().PassedClassicLevelID = 10;
    LevelQueries::ResetCache();
    ASSERT_NE(Success(10), nullptr);
    RunSeconds(0.5);
    EXPECT_FALSE(UIManager::Instance()->IsInputEnabled());
    // Closes the window in the middle of the 1.1 s wait, while it still holds input off.
    UIManager::Instance()->CloseWindow<UILevelSuccess>();
    RunSeconds(2.0);
    // Input is a global switch. If it stayed off after its window had gone, the whole UI would
    // stop answering.
    EXPECT_TRUE(UIManager::Instance()->IsInputEnabled());
    EXPECT_FALSE(IsOpen<UIScore>());
    // The rating was never shown, so its guide must not count as finished and the rating can still
    // come after a later win.
    EXPECT_FALSE(GuideManager::Instance().IsGuideFinished(UILevelSuccess::kRatingGuide));
}

// ---- failure ----

TEST_F(ResultWindowsTest, FailureReplayAndLeaveByLevel) {
    // `atOnce` is the call expected within the tap, `later` the one that comes only after an
    // interstitial; one of the two is empty. Level 4 replays without an ad and level 5 waits for
    // one. During the cool-down the ad fails at once, so level 5 restarts within the tap as well.
    // Leaving a story level waits for the ad and returns to its chapter.
    struct Case {
        LevelMode mode;
        int id;
        bool coolDown;
        bool leave;
        std::string atOnce, later;
    };
    const Case cases[] = {
        {LevelMode::Classic, 4, false, false, "replay 4 2", ""},
        {LevelMode::Classic, 5, false, false, "", "replay 5 2"},
        {LevelMode::Classic, 5, true, false, "replay 5 2", ""},
        {LevelMode::Classic, 4, false, true, "home", ""},
        {LevelMode::Story, 101, false, true, "", "story 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + (c.coolDown ? " cool-down" : "") + (c.leave ? " leave" : ""));
        // Each row starts from a known state, since an interstitial shown in the row before would
        // have begun a cool-down of its own.
        ClearCoolDown();
        if (c.coolDown) StartCoolDown();
        // Set after StartCoolDown, which may already have used up the outcome it set for its own
        // ad.
        SimulatedMediation::SetNextOutcome(Outcome::Shown);
        levelId_ = c.id;
        mode_ = c.mode;
        UILevelFailed* window = Open<UILevelFailed>();
        ASSERT_NE(window, nullptr);
        if (c.leave)
            window->ClickCloseButton();
        else
            window->ClickReplayButton();
        // Whatever is tapped next starts no second way out.
        window->ClickCloseButton();
        window->ClickReplayButton();
        window->ClickAdButton();
        // An empty text stands for no call at all, so it has to become an empty list and not a
        // list with one empty entry.
        EXPECT_EQ(calls_, c.atOnce.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.atOnce});
        RunSeconds(6.0);
        const std::string last = c.later.empty() ? c.atOnce : c.later;
        EXPECT_EQ(calls_, std::vector<std::string>{last});
        // A replay closes the window itself, while leaving for home or the story keeps it open.
        EXPECT_EQ(IsOpen<UILevelFailed>(), c.leave);
        CloseAll();
    }
}

TEST_F(ResultWindowsTest, ReviveButtonsByAdResultAndTheOpenEvent) {
    std::vector<bool> events;
    // The handler refers to a local vector, so it has to be unsubscribed before the test returns.
    const auto token = LevelWindowEvents::OnUILevelFailedOpenEvent().Subscribe([&events](bool open) { events.push_back(open); });
    struct Case {
        Outcome outcome;
        bool revived;
    };
    for (const Case& c : {Case{Outcome::Skipped, false}, Case{Outcome::Fail, false}, Case{Outcome::Rewarded, true}}) {
        SCOPED_TRACE(static_cast<int>(c.outcome));
        events.clear();
        SimulatedMediation::SetNextOutcome(c.outcome);
        UILevelFailed* window = Open<UILevelFailed>();
        ASSERT_NE(window, nullptr);
        // Text 14 of the fixture, "+{0} moves", filled with 10.
        EXPECT_EQ(TextOf(window->ExtraStepText), "+10 moves");
        window->ClickAdButton();
        // While the ad runs no other way out is open (a failed show answers at once).
        if (c.outcome != Outcome::Fail) {
            EXPECT_FALSE(Usable(window->ReplayButotn));
            EXPECT_FALSE(Usable(window->CloseButton));
            EXPECT_FALSE(Usable(window->AdButton));
        }
        RunSeconds(6.0);
        EXPECT_EQ(calls_, c.revived ? std::vector<std::string>{"revive"} : std::vector<std::string>{});
        EXPECT_EQ(IsOpen<UILevelFailed>(), !c.revived);
        // Opening raises true, and false follows only when the revive closes the window. The outer
        // parentheses keep the comma of the braced list from splitting the macro's arguments.
        EXPECT_EQ(events, (c.revived ? std::vector<bool>{true, false} : std::vector<bool>{true}));
        if (!c.revived) {
            // After a skipped or failed ad the window has to be usable again, or the player would
            // be stuck in it.
            EXPECT_TRUE(Usable(window->ReplayButotn));
            EXPECT_TRUE(Usable(window->AdButton));
        }
        CloseAll();
    }
    // Replay raises no closing event.
    events.clear();
    // Level 4 replays without an ad, so one second is plenty for a closing event to show up if
    // there were one.
    levelId_ = 4;
    Open<UILevelFailed>()->ClickReplayButton();
    RunSeconds(1.0);
    EXPECT_EQ(events, std::vector<bool>{true});
    LevelWindowEvents::OnUILevelFailedOpenEvent().Unsubscribe(token);
}

// ---- reward ----

TEST_F(ResultWindowsTest, RewardPaysBaseFreeOrTimesTheMultiplierWithTheAd) {
    // The free claim pays the base whether its interstitial is shown or fails. With the rewarded
    // ad the classic and story base of 50 is paid ten times, giving 500. Endless pays five times:
    // 20 becomes 100 on floor 2 and 50 becomes 250 on floor 10.
    struct Case {
        LevelMode mode;
        int floor;
        Outcome outcome;
        bool ad;
        int paid;
    };
    const Case cases[] = {
        {LevelMode::Classic, 0, Outcome::Shown, false, 50}, {LevelMode::Classic, 0, Outcome::Fail, false, 50},
        {LevelMode::Classic, 0, Outcome::Rewarded, true, 500}, {LevelMode::Story, 0, Outcome::Rewarded, true, 500},
        {LevelMode::Endless, 2, Outcome::Shown, false, 20},  {LevelMode::Endless, 2, Outcome::Rewarded, true, 100},
        {LevelMode::Endless, 10, Outcome::Shown, false, 50}, {LevelMode::Endless, 10, Outcome::Rewarded, true, 250},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.mode)) + " floor " + std::to_string(c.floor) + " outcome " +
                     std::to_string(static_cast<int>(c.outcome)));
        ClearCoolDown();
        SimulatedMediation::SetNextOutcome(c.outcome);
        // The endless base depends on the completed floor, so the floor has to be in place before
        // the window gets its level information.
        floor_ = c.floor;
        User().CoinNumber = 0;
        int calls = 0;
        bool closedFirst = false;
        auto* window = Open<UIInLevelReward>();
        ASSERT_NE(window, nullptr);
        window->SetLevelInfo(c.mode == LevelMode::Endless ? 1 : 7, c.mode, [&calls, &closedFirst, this] {
            ++calls;
            // Asked from inside the callback: the level may go on only when the window has already
            // gone.
            closedFirst = !IsOpen<UIInLevelReward>();
        });
        UIComponentDoubleAward* panel = window->DoubleAwardComponent.Get();
        EXPECT_EQ(TextOf(panel->BaseAwardText), "Reward: " + std::to_string(window->BaseCount()));
        if (c.ad)
            panel->ClickAdAwardButton();
        else
            panel->ClickBaseAwardButton();
        // Both claims lock on the first tap, whichever it was, so the reward cannot be taken
        // twice.
        EXPECT_FALSE(Usable(window->GetCoinAdButton));
        EXPECT_FALSE(Usable(window->GetCoinButton));
        RunSeconds(10.0);
        EXPECT_EQ(User().CoinNumber, c.paid);
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(closedFirst);
        EXPECT_FALSE(IsOpen<UIInLevelReward>());
        CloseAll();
    }
}

TEST_F(ResultWindowsTest, APaidRewardClosesAfterTheFlightAndTheClosingAnimation) {
    auto* window = Open<UIInLevelReward>();
    ASSERT_NE(window, nullptr);
    int calls = 0;
    window->SetLevelInfo(7, LevelMode::Classic, [&calls] { ++calls; });
    // An interstitial would add its own running time before the payment and spoil the exact timing
    // measured below.
    StartCoolDown();  // the free claim pays at once
    window->DoubleAwardComponent.Get()->ClickBaseAwardButton();
    // The flight already exists in the same frame because the claim paid within the tap. Its own
    // length is read from it, so the test does not repeat a fixed number.
    UICoinEffect* flight = UIManager::Instance()->GetWindow<UICoinEffect>();
    ASSERT_NE(flight, nullptr);
    const double closeAt = flight->GetFlyTime2() + 0.5 + UIInLevelReward::kCloseSeconds;
    // Checks 0.05 s before and 0.05 s after the expected moment, three frames on either side,
    // which leaves room for rounding to whole frames.
    RunSeconds(closeAt - 0.05);
    EXPECT_TRUE(IsOpen<UIInLevelReward>());
    EXPECT_EQ(calls, 0);
    RunSeconds(0.1);
    EXPECT_FALSE(IsOpen<UIInLevelReward>());
    EXPECT_EQ(calls, 1);
}

TEST_F(ResultWindowsTest, ManagedWindowsAnswerTheRewardForTheAutoplay) {
    ManagedLevelWindows windows;
    // With no reward window open there is nothing to take, and the answer is false.
    EXPECT_FALSE(windows.TakeInLevelReward());
    int calls = 0;
    windows.Show(LevelWindow::InLevelReward);
    windows.SetInLevelRewardInfo(7, LevelMode::Classic, [&calls] { ++calls; });
    User().CoinNumber = 0;
    EXPECT_TRUE(windows.TakeInLevelReward());
    // Still true while the first claim is being paid, so a caller that polls every frame does no
    // harm: the coins and the callback below show a single payment.
    EXPECT_TRUE(windows.TakeInLevelReward());  // taking it again while it pays changes nothing
    RunSeconds(10.0);
    EXPECT_FALSE(windows.IsOpen(LevelWindow::InLevelReward));
    // Autoplay takes the bare base of 50, although the fixture's rewarded ad would have multiplied
    // it.
    EXPECT_EQ(User().CoinNumber, 50);
    EXPECT_EQ(calls, 1);
}

// ---- settings ----

TEST_F(ResultWindowsTest, SettingsSwitchesCloseStoreAndShowTheNewStateNextTime) {
    // The sound switch works on an audio manager in the scene, so the test creates one of its own.
    auto* object = Kinet::GameObject::Create("AudioManager");
    AudioManager* audio = object->AddComponent<AudioManager>();
    audio->Init();
    std::vector<bool> events;
    const auto token =
        LevelWindowEvents::OnLevelMainSettingOpenEvent().Subscribe([&events](bool open) { events.push_back(open); });
    auto* window = Open<UILevelMainSetting>();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(Shown(window->SoundEnableButton));
    window->ClickSoundButton();
    // The closing is looked at one frame after the tap.
    Kinet::Host::RunFrames(1);
    EXPECT_FALSE(IsOpen<UILevelMainSetting>());
    EXPECT_FALSE(audio->IsEnabled());
    // The new state has to reach both the running manager and the stored settings; the first is
    // heard now, the second counts at the next start.
    EXPECT_FALSE(Store().SettingData().SoundEnabled);
    // The switch has closed the old window, so its pointer must not be used any more. The new
    // window takes its buttons from the stored state.
    window = Open<UILevelMainSetting>();
    EXPECT_FALSE(Shown(window->SoundEnableButton));
    EXPECT_TRUE(Shown(window->SoundDisableButton));
    window->ClickVibrateButton();
    EXPECT_FALSE(VibrationManager::Instance().IsEnabled());
    EXPECT_FALSE(Store().SettingData().VibrationEnabled);
    window = Open<UILevelMainSetting>();
    EXPECT_TRUE(Shown(window->VibrateDisableButton));
    window->ClickDisableVibrateButton();
    EXPECT_TRUE(VibrationManager::Instance().IsEnabled());
    // Three openings, each ended by a switch, give three pairs of true and false.
    EXPECT_EQ(events, (std::vector<bool>{true, false, true, false, true, false}));
    LevelWindowEvents::OnLevelMainSettingOpenEvent().Unsubscribe(token);
    // Turns the sound back on, so the disabled state does not outlive this test.
    audio->EnableAudio(true);
}

TEST_F(ResultWindowsTest, SettingsReplayAndHomeLeaveOnce) {
    // `atOnce` holds the calls made within the tap and `later` the full list once an ad has had
    // time to run. Level 4 needs no ad, so both lists are equal. In the story row even the save
    // waits until the ad is over, and the way out leads home and not to the chapter.
    struct Case {
        LevelMode mode;
        int id;
        bool home;
        std::vector<std::string> atOnce, later;
    };
    const Case cases[] = {
        {LevelMode::Classic, 4, false, {"replay 4 1"}, {"replay 4 1"}},
        {LevelMode::Classic, 5, false, {}, {"replay 5 1"}},
        {LevelMode::Classic, 4, true, {"save", "home"}, {"save", "home"}},
        {LevelMode::Story, 101, true, {}, {"save", "home"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + (c.home ? " home" : " replay"));
        ClearCoolDown();
        SimulatedMediation::SetNextOutcome(Outcome::Shown);
        levelId_ = c.id;
        mode_ = c.mode;
        auto* window = Open<UILevelMainSetting>();
        ASSERT_NE(window, nullptr);
        if (c.home)
            window->ClickHomeButton();
        else
            window->ClickReplayButton();
        // Both buttons lock together, because replaying and going home exclude each other.
        EXPECT_FALSE(Usable(window->ReplayButton));
        EXPECT_FALSE(Usable(window->HomeButton));
        // A second tap of the other button starts nothing.
        if (c.home)
            window->ClickReplayButton();
        else
            window->ClickHomeButton();
        EXPECT_EQ(calls_, c.atOnce);
        RunSeconds(6.0);
        // The list is compared in order: the level state has to be saved before the scene is left.
        EXPECT_EQ(calls_, c.later);
        CloseAll();
    }
}

// ---- endless and rating ----

TEST_F(ResultWindowsTest, EndlessDisplayBarAndCoinMarks) {
    // The bar covers ten floors, so floor 7 fills 0.7 of it. Floor 10 is the special case: just
    // reached it shows a full bar, and afterwards the same floor counts as the empty start of the
    // next ten. Only a newly reached floor switches on a coin mark, index 3 for floor 8 and index
    // 4 for floor 10.
    struct Case {
        int floor;
        bool isNew;
        std::string text;
        float progress;
        int mark;  // the mark switched on, -1 for none
    };
    const Case cases[] = {{7, false, "7", 0.7f, -1}, {8, true, "8", 0.8f, 3}, {10, true, "10", 1.0f, 4},
                          {10, false, "10", 0.0f, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.floor) + (c.isNew ? " new" : ""));
        auto* window = Open<UIEndlessLevelMain>();
        ASSERT_NE(window, nullptr);
        // Ends the test here if the layout has fewer marks, before the loop below indexes them.
        ASSERT_EQ(window->CoinAnimator.size(), 5u);
        window->Refresh(c.floor, c.isNew);
        EXPECT_EQ(TextOf(window->FloorText), c.text);
        EXPECT_FLOAT_EQ(UIEndlessLevelMain::Progress(c.floor, c.isNew), c.progress);
        auto* fill = window->ProgressBar.Get()->FillImage.Get()->GetComponent<Kinet::RectTransform>();
        // Half a pixel of tolerance on the drawn width; the exact fraction is already checked
        // above.
        EXPECT_NEAR(fill->sizeDelta().x, window->ProgressBar.Get()->FillWidth() * c.progress, 0.5f);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(window->CoinAnimator[static_cast<std::size_t>(i)].Get()->Enabled(), i == c.mark) << i;
        CloseAll();
    }
}

TEST_F(ResultWindowsTest, FloorTexts) {
    const std::pair<int, std::string> cases[] = {{0, "0"},          {99999, "99999"},  {100000, "100K"},
                                                 {123456, "123K"},  {999999, "999K"},  {1000000, "1M"},
                                                 {12345678, "12M"}, {99999999, "99M"}, {100000000, "+∞"}};
    // Numbers are cut off and never rounded up: 999999 stays "999K" and 12345678 becomes "12M". Up
    // to 99999 the floor is written in full, and from 100000000 on the text is fixed.
    for (const auto& [floor, text] : cases) EXPECT_EQ(UIEndlessLevelMain::GetFloorText(floor), text) << floor;
}

TEST_F(ResultWindowsTest, EndlessLockedNamesItsLevelAndContinues) {
    User().PassedClassicLevelID = 6;
    LevelQueries::ResetCache();
    auto* window = Open<UIEndlessLevelLocked>();
    ASSERT_NE(window, nullptr);
    window->SetUnlockedLevelID(10);
    EXPECT_EQ(TextOf(window->UnlockedText), "Endless mode unlocks at level 10");
    window->OnClickContinueButton();
    // With 6 passed, the next level to play is 7. The button goes there and not to level 10, which
    // the text names only as the goal.
    EXPECT_EQ(calls_, std::vector<std::string>{"classic 7"});
}

TEST_F(ResultWindowsTest, RatingWithFourAndFiveStars) {
    for (int stars : {4, 5}) {
        SCOPED_TRACE(stars);
        // Made anew for each pass, so output from the four-star round cannot count for the
        // five-star one.
        Kinet::ConsoleCapture console;
        auto* window = Open<UIScore>();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(Shown(window->DisableSubmitButton));
        EXPECT_FALSE(Shown(window->SubmitButton));
        // Submitting before a star is picked sends nothing and keeps the window.
        window->OnClickSubmit();
        // Gives a closing the frame it would need, so that finding the window open afterwards
        // means something.
        Kinet::Host::RunFrames(1);
        EXPECT_TRUE(IsOpen<UIScore>());
        window->ClickStar(stars);
        EXPECT_TRUE(Shown(window->SubmitButton));
        // Stars fill up from the left, while exactly one face shows. There are six faces for five
        // stars because index 0 belongs to no star at all.
        for (int i = 0; i < 5; ++i) EXPECT_EQ(Shown(window->StarImgs[static_cast<std::size_t>(i)]), i < stars);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(Shown(window->SmileImgs[static_cast<std::size_t>(i)]), i == stars);
        window->OnClickSubmit();
        Kinet::Host::RunFrames(1);
        EXPECT_FALSE(IsOpen<UIScore>());
        // Only five stars lead on to the store page; four stars close the window without opening
        // it.
        EXPECT_EQ(console.Contains("OpenURL: market://details?id=com.zorrin.game"), stars == 5);
    }
}

}  // namespace
