// The level display, the skin store and its coin windows, and the curtain, opened from their
// real layouts on the virtual clock over a fresh player record.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "game/app/ad_mediation.h"
#include "game/app/ad_manager.h"
#include "game/app/base/ab_test_manager.h"
#include "game/app/effect_manager.h"
#include "game/app/vibration_manager.h"
#include "game/app/tests/app_test_support.h"
#include "game/level/config/config_manager.h"
#include "game/ui/core/ui_manager.h"
#include "game/ui/windows/guide_window.h"
#include "game/ui/windows/level_effects.h"
#include "game/ui/windows/level_hud.h"
#include "game/ui/windows/skin_store.h"
#include "game/ui/windows/boot_scene.h"
#include "kinet/assets.h"
#include "kinet/filesystem.h"
#include "kinet/host.h"
#include "kinet/random.h"
#include "kinet/time.h"
#include "kinet/trace.h"

namespace {

using Nuvix::Config::ConfigManager;

// Gives each test a booted app with the shipped layouts and a user record it can set directly.
// Tests feed the level display through the function hooks in HudLevel::Current(), open a window
// with Open, tap by calling its handlers and move time on with RunSeconds. Hooks, the skin draw
// and the ad outcome are process-wide, so SetUp puts them in a known state and TearDown puts them
// back for the next test.
class LevelWindowsTest : public AppTest::Fixture {
protected:
    void BeforeBoot() override { Kinet::Assets::SetRoot(ZORRIN_ASSETS_SOURCE_DIR); }
    void SetUp() override {
        AppTest::Fixture::SetUp();
        Started();
        auto& config = ConfigManager::Instance();
        // The skin rows are parsed straight from the CSV in the source tree, so the store tests
        // depend on its real contents: nine cells, with skin 18 as the free one. A change to that
        // table can change their expected ids.
        config.SkinImageTable = ConfigManager::ReadConfig<Nuvix::Config::SkinImage>(
            Kinet::FileSystem::ReadAllText(std::string(ZORRIN_ASSETS_SOURCE_DIR) + "/Config/SkinImage.csv"), "SkinImage");
        auto& strings = config.StringDescriptionDict;
        // Only the text rows these windows are checked against are filled in. The map key and the
        // first field of a row hold the same id. The labels are built from them, such as "Combo
        // x4", "Level 5" and "12 moves", and {0} in row 12 is replaced by a number.
        strings[3] = {3, "combo", "Combo"};
        strings[4] = {4, "level", "Level"};
        strings[5] = {5, "moves", "moves"};
        strings[12] = {12, "skin_free_at_level", "Free at level {0}"};
        RegisterLevelHudTypes();
        RegisterLevelEffectTypes();
        BootScene::EnsureUiRoot();
        ASSERT_NE(UIManager::Instance(), nullptr);
        // An empty HudLevel drops the hooks, so a test sets just the ones it cares about and the
        // display has to cope with the rest being unset.
        HudLevel::Current() = HudLevel{};
        // The draw picks an index among the skins that can be unlocked. Fixing it at 0 makes the
        // random unlock repeatable; TearDown restores a draw from Kinet::Random.
        UISkinStore::Draw() = [](int) { return 0; };
        SimulatedMediation::SetNextOutcome(SimulatedMediation::Outcome::Rewarded);
    }
    void TearDown() override {
        // Several hooks capture counters of a test body by reference. They are dropped first,
        // before the ad manager and the base fixture shut down, so that nothing run during the
        // shutdown can reach a counter that no longer exists.
        HudLevel::Current() = HudLevel{};
        UISkinStore::Draw() = [](int count) { return Kinet::Random::Range(0, count); };
        SimulatedMediation::SetNextOutcome(SimulatedMediation::Outcome::Shown);
        AdManager::Instance().Deinit();
        ConfigManager::Instance().StringDescriptionDict.clear();
        ConfigManager::Instance().SkinImageTable.clear();
        AppTest::Fixture::TearDown();
        Kinet::Assets::SetRoot("");
    }
    // Turns seconds into whole frames at 60 per second. Adding 0.5 before the cast rounds to the
    // nearest frame: 0.98 s is 58.8 frames and runs 59, where a plain cast would run 58. Checks
    // just before and after a time limit rely on this.
    static void RunSeconds(double seconds) { Kinet::Host::RunFrames(static_cast<int>(seconds * 60.0 + 0.5)); }
    UserData& User() { return Store().UserData(); }
    template <typename T>
    T* Open() {
        // Opens the window, shows it and runs one frame, so hooks and user data must be set before
        // the call. The null check is an EXPECT because gtest's ASSERT macros need a function
        // returning void; callers therefore repeat it as an ASSERT before they use the pointer.
        T* window = UIManager::Instance()->OpenWindow<T>();
        EXPECT_NE(window, nullptr);
        if (window) window->Show();
        Kinet::Host::RunFrames(1);
        return window;
    }
    template <typename T>
    bool IsOpen() const {
        return UIManager::Instance()->GetWindow<T>() != nullptr;
    }
    // Reads the object's own active flag and not that of its parents, so a panel inside a hidden
    // parent can still count as shown. An unset reference counts as hidden.
    static bool Shown(const Kinet::Ref<Kinet::GameObject>& o) { return o.Get() && o.Get()->ActiveSelf(); }
    static std::string TextOf(const Kinet::Ref<Kinet::Text>& t) { return t.Get() ? t.Get()->text() : "<none>"; }
};

// ---- level display ----

TEST_F(LevelWindowsTest, HudPanelsFollowModeLevelAndMoveLimit) {
    struct Case {
        LevelMode mode;
        int id;
        bool limited;
        bool skin, back, combo;
    };
    // The rows sit on both sides of each switch: the combo panel is missing only at classic level
    // 1, the skin panel starts between classic 5 and 6, and the back button belongs to story mode.
    // The last row repeats level 6 without a move limit to show that the limit swaps the two step
    // panels and touches nothing else.
    const Case cases[] = {
        {LevelMode::Classic, 1, true, false, false, false}, {LevelMode::Classic, 2, true, false, false, true},
        {LevelMode::Classic, 5, true, false, false, true},  {LevelMode::Classic, 6, true, true, false, true},
        {LevelMode::Story, 101, false, false, true, true},  {LevelMode::Classic, 6, false, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.mode)) + " " + std::to_string(c.id) + (c.limited ? " limited" : ""));
        // The hooks copy the case instead of referring to it, because they stay installed after
        // this pass of the loop has ended.
        HudLevel::Current().mode = [c] { return c.mode; };
        HudLevel::Current().levelId = [c] { return c.id; };
        HudLevel::Current().hasLimitSteps = [c] { return c.limited; };
        HudLevel::Current().leftSteps = [] { return 12; };
        UILevelMain* hud = Open<UILevelMain>();
        ASSERT_NE(hud, nullptr);
        EXPECT_EQ(Shown(hud->SkinPanel), c.skin);
        EXPECT_EQ(Shown(hud->BackPanel), c.back);
        EXPECT_EQ(Shown(hud->ComboPanel), c.combo);
        EXPECT_EQ(Shown(hud->LeftStepsPanel), c.limited);
        EXPECT_EQ(Shown(hud->NonLeftStepsPanel), !c.limited);
        if (c.mode == LevelMode::Classic) {
            EXPECT_EQ(TextOf(hud->LevelIDTxt1), "Level " + std::to_string(c.id));
        }
        if (c.limited) {
            EXPECT_EQ(TextOf(hud->LeftStepsTxt), "12 moves");
        }
        // Closed so that the next case goes through opening and showing again with its own hooks.
        UIManager::Instance()->CloseWindow<UILevelMain>();
    }
}

TEST_F(LevelWindowsTest, ComboGroupBOpensTheSecondLayout) {
    // Clearing the groups first gives the default layout path whatever ran before. The path
    // depends on the group at the moment it is asked for, so the group has to be changed before
    // the window is opened. The last line clears it again, as the group lives in a singleton.
    AbTestManager::Instance().Deinit();
    EXPECT_EQ(UILevelMain::GetPrefabPath(), "UI/UILevelMain.prefab");
    AbTestManager::Instance().ChangeComboImprovementAbGroup();
    EXPECT_EQ(UILevelMain::GetPrefabPath(), "UI/UILevelMainB.prefab");
    HudLevel::Current().comboValue = [] { return 4; };
    UILevelMain* hud = Open<UILevelMain>();
    ASSERT_NE(hud, nullptr);
    EXPECT_EQ(TextOf(hud->ComboTxt), "Combo x4");
    AbTestManager::Instance().Deinit();
}

TEST_F(LevelWindowsTest, ComboLabelWithoutAStage) {
    struct Case {
        int value;
        bool inCombo;
        std::string label;
        bool image1, image2;
    };
    // With no combo stage reported, the plain label is used. A value of 0 drops the "x" part and
    // both images. Above 0, the first image stands for a running combo and the second for one that
    // is not running: 7 in a combo gives "Combo x7" with image 1, 3 outside one gives "Combo x3"
    // with image 2.
    const Case cases[] = {{0, false, "Combo", false, false}, {7, true, "Combo x7", true, false}, {3, false, "Combo x3", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        HudLevel::Current().comboValue = [c] { return c.value; };
        HudLevel::Current().inCombo = [c] { return c.inCombo; };
        UILevelMain* hud = Open<UILevelMain>();
        ASSERT_NE(hud, nullptr);
        EXPECT_EQ(TextOf(hud->ComboTxt), c.label);
        EXPECT_TRUE(Shown(hud->ComboFontPanel));
        EXPECT_EQ(Shown(hud->ComboImage1), c.image1);
        EXPECT_EQ(Shown(hud->ComboImage2), c.image2);
        UIManager::Instance()->CloseWindow<UILevelMain>();
    }
}

// The shipped effect profile's counters: one per combo stage, made once; 123 on a counter with
// two digit images shows 1 and 2.
TEST_F(LevelWindowsTest, ComboCountersFromTheProfileTemplates) {
    EffectManager::RegisterTypes();
    // The effect manager is a singleton that may already exist from an earlier test, so it is
    // created only when absent. Its types are registered first, since it is built from a resource
    // that uses them.
    if (!EffectManager::Instance()) EffectManager::CreateInstanceFromResourcePath("Resources/EffectManager");
    ASSERT_NE(EffectManager::Instance(), nullptr);
    const EffectProfile& profile = EffectManager::Instance()->Profile();
    // There is one sprite per digit, indexed by the digit itself; the checks below use
    // FontSprites[1] and FontSprites[2] for the digits 1 and 2.
    ASSERT_EQ(profile.FontSprites.size(), 10u);
    HudLevel::Current().levelId = [] { return 9; };
    HudLevel::Current().comboValue = [] { return 123; };
    HudLevel::Current().inCombo = [] { return true; };
    // Reports a stage through the reference and returns true to say there is one. Stage 0 selects
    // the first counter, so the others must stay inactive.
    HudLevel::Current().newComboStage = [](int& stage) {
        stage = 0;
        return true;
    };
    UILevelMain* hud = Open<UILevelMain>();
    ASSERT_NE(hud, nullptr);
    ASSERT_EQ(hud->Combos().size(), profile.ComboFontEffects.size());
    ASSERT_FALSE(hud->Combos().empty());
    UIComponentCombo* combo = hud->Combos()[0];
    EXPECT_TRUE(combo->gameObject()->ActiveSelf());
    for (std::size_t i = 1; i < hud->Combos().size(); ++i) EXPECT_FALSE(hud->Combos()[i]->gameObject()->ActiveSelf());
    ASSERT_EQ(combo->ValueImage.size(), 2u);
    EXPECT_EQ(combo->ValueImage[0].Get()->sprite(), profile.FontSprites[1]);
    EXPECT_EQ(combo->ValueImage[1].Get()->sprite(), profile.FontSprites[2]);
    EXPECT_TRUE(combo->ValueImage[1].Get()->gameObject()->ActiveSelf());
    // Both digits being active is not enough: the second has to stand to the right of the first,
    // or 12 would read as 21 or as one blot.
    EXPECT_GT(combo->ValueImage[1].Get()->transform()->LocalPosition().x, combo->ValueImage[0].Get()->transform()->LocalPosition().x);
    EXPECT_EQ(combo->Plays(), 1);
    // Refreshed again: the same counters, none made twice.
    const std::size_t made = hud->Combos().size();
    // A second Show takes the same path as the first refresh. Counters built on each refresh would
    // pile up here. The plain combo label must also stay hidden, since the stage counter takes its
    // place.
    hud->Show();
    EXPECT_EQ(hud->Combos().size(), made);
    EXPECT_FALSE(Shown(hud->ComboFontPanel));
}

TEST_F(LevelWindowsTest, RocketButtonStateFollowsFreeUseAndCoins) {
    struct Case {
        bool freeUsed;
        int coins;
        bool free, coin, ad;
    };
    // An unused free use wins even with no coins. After that the price of 300 decides: 299 coins
    // offer the ad, exactly 300 offer the coin purchase. Just one of the three panels is visible
    // at a time.
    const Case cases[] = {{false, 0, true, false, false}, {true, 299, false, false, true}, {true, 300, false, true, false}};
    HudLevel::Current().levelId = [] { return 9; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.coins);
        User().FreeItemUsed = c.freeUsed;
        User().CoinNumber = c.coins;
        UILevelMain* hud = Open<UILevelMain>();
        ASSERT_NE(hud, nullptr);
        UIComponentRocketItem* rocket = hud->RocketItem.Get();
        ASSERT_NE(rocket, nullptr);
        EXPECT_TRUE(Shown(rocket->ItemPanel));
        EXPECT_EQ(Shown(rocket->ItemFreePanel), c.free);
        EXPECT_EQ(Shown(rocket->ItemCoinPanel), c.coin);
        EXPECT_EQ(Shown(rocket->ItemAdPanel), c.ad);
        UIManager::Instance()->CloseWindow<UILevelMain>();
    }
    // A coin change while the display is open switches the state at once.
    User().CoinNumber = 299;
    UILevelMain* hud = Open<UILevelMain>();
    ASSERT_NE(hud, nullptr);
    EXPECT_TRUE(Shown(hud->RocketItem.Get()->ItemAdPanel));
    // Takes the balance from 299 to 300, across the price. No frame is run before the checks, so
    // the button has to change within this call and not on a later update.
    User().AddCoinNumber(1, -1, true);
    EXPECT_TRUE(Shown(hud->RocketItem.Get()->ItemCoinPanel));
    EXPECT_FALSE(Shown(hud->RocketItem.Get()->ItemAdPanel));
}

TEST_F(LevelWindowsTest, RocketTapsChargeOnlyForAHit) {
    struct Case {
        bool freeUsed;
        int coins;
        bool hits;
        int coinsAfter;
        int bombs;
    };
    // The bomb hook is called once in each case, and its return value decides the charge. A hit
    // costs 300, so 1000 becomes 700; a miss leaves 1000. The free use costs nothing but is marked
    // as spent, which is why FreeItemUsed is true after all three rows.
    const Case cases[] = {
        {false, 1000, true, 1000, 1},  // the free use
        {true, 1000, true, 700, 1},    // coins for a hit
        {true, 1000, false, 1000, 1},  // nothing hit, nothing charged
    };
    HudLevel::Current().levelId = [] { return 9; };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.coins) + (c.hits ? " hits" : " misses"));
        User().FreeItemUsed = c.freeUsed;
        User().CoinNumber = c.coins;
        int bombs = 0;
        // The counter belongs to this pass of the loop, so each pass installs a new hook before it
        // opens the display.
        HudLevel::Current().bombTile = [&bombs, c] {
            ++bombs;
            return c.hits;
        };
        UILevelMain* hud = Open<UILevelMain>();
        ASSERT_NE(hud, nullptr);
        hud->RocketItem.Get()->ClickItemButton();
        EXPECT_EQ(bombs, c.bombs);
        EXPECT_EQ(User().CoinNumber, c.coinsAfter);
        EXPECT_TRUE(User().FreeItemUsed);
        UIManager::Instance()->CloseWindow<UILevelMain>();
    }
}

TEST_F(LevelWindowsTest, RocketByAdFiresOnlyForARewardedAdAndChargesNothing) {
    struct Case {
        SimulatedMediation::Outcome outcome;
        int bombs;
    };
    // With the free use spent and 100 coins, less than the price of 300, a tap goes to the ad.
    // Only the rewarded outcome may fire the rocket, and the balance stays at 100 whichever way
    // the ad ends.
    const Case cases[] = {{SimulatedMediation::Outcome::Rewarded, 1},
                          {SimulatedMediation::Outcome::Skipped, 0},
                          {SimulatedMediation::Outcome::Fail, 0}};
    HudLevel::Current().levelId = [] { return 9; };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.outcome));
        // Restarting the ad manager gives each case the same starting point instead of the ad
        // state left by the one before. The two seconds let it get ready before the outcome is
        // chosen and the button is tapped.
        AdManager::Instance().Deinit();
        AdManager::Instance().Init();
        RunSeconds(2.0);
        SimulatedMediation::SetNextOutcome(c.outcome);
        User().FreeItemUsed = true;
        User().CoinNumber = 100;
        int bombs = 0;
        HudLevel::Current().bombTile = [&bombs] {
            ++bombs;
            return true;
        };
        UILevelMain* hud = Open<UILevelMain>();
        ASSERT_NE(hud, nullptr);
        hud->RocketItem.Get()->ClickItemButton();
        // The result of an ad comes later, not within the tap, so the counter is read only after
        // the ad has had time to finish. The clock is virtual, so these seconds cost no real
        // waiting.
        RunSeconds(8.0);
        EXPECT_EQ(bombs, c.bombs);
        EXPECT_EQ(User().CoinNumber, 100);
        UIManager::Instance()->CloseNormalWindows();
        RunSeconds(3.0);
    }
}

TEST_F(LevelWindowsTest, HintTapWhileAHintRunsShowsTheTipForOneSecond) {
    AbTestManager::Instance().Deinit();
    AbTestManager::Instance().ChangeHintAbGroup();  // the hint button lives in group B
    int hints = 0;
    // With a hint already running, the tap must show the tip and leave the hint hook alone, hence
    // the count of 0 at the end. The checks at 0.9 s and 1.1 s close in on the one second the tip
    // lasts.
    HudLevel::Current().inHint = [] { return true; };
    HudLevel::Current().hint = [&hints](bool) { ++hints; };
    UILevelMain* hud = Open<UILevelMain>();
    ASSERT_NE(hud, nullptr);
    UIComponentHintItem* hint = hud->HintItem.Get();
    ASSERT_NE(hint, nullptr);
    hint->ClickItemButton();
    EXPECT_TRUE(hint->TipShown());
    RunSeconds(0.9);
    EXPECT_TRUE(hint->TipShown());
    RunSeconds(0.2);
    EXPECT_FALSE(hint->TipShown());
    EXPECT_EQ(hints, 0);
    AbTestManager::Instance().Deinit();
}

TEST_F(LevelWindowsTest, CountDownAndReviveFlash) {
    UILevelMain* hud = Open<UILevelMain>();
    ASSERT_NE(hud, nullptr);
    UIComponentCountDown* countDown = hud->CountDown.Get();
    ASSERT_NE(countDown, nullptr);
    EXPECT_FALSE(countDown->gameObject()->ActiveSelf());
    // Before any duration a refresh hides the count-down rather than filling it with NaN.
    hud->RefreshHintCountDown(0.0f);
    EXPECT_FALSE(countDown->gameObject()->ActiveSelf());
    EXPECT_FALSE(std::isnan(countDown->ProgressImg.Get()->fillAmount()));
    // Sets the duration that later refreshes are measured against. The value passed to a refresh
    // is the time gone by: 5 of 10 seconds fills half the ring, and 10 of 10 means finished and
    // hides it.
    hud->ShowHintCountDown(true, 10.0f);
    hud->RefreshHintCountDown(5.0f);
    EXPECT_FLOAT_EQ(countDown->ProgressImg.Get()->fillAmount(), 0.5f);
    EXPECT_TRUE(countDown->gameObject()->ActiveSelf());
    hud->RefreshHintCountDown(10.0f);
    EXPECT_FALSE(countDown->gameObject()->ActiveSelf());

    // The flash switches itself off after one second, checked at 0.9 s and at 1.1 s.
    hud->RefreshForRevive();
    EXPECT_TRUE(hud->ReviveFlashOn());
    RunSeconds(0.9);
    EXPECT_TRUE(hud->ReviveFlashOn());
    RunSeconds(0.2);
    EXPECT_FALSE(hud->ReviveFlashOn());
}

TEST_F(LevelWindowsTest, PlayingTheSkinAnimationTwiceKeepsOnePicture) {
    UILevelMain* hud = Open<UILevelMain>();
    ASSERT_NE(hud, nullptr);
    hud->PlaySkinAnimation();
    // A weak pointer does not keep the picture alive, so the second play remains free to release
    // it. That it has not expired here also shows that the display holds on to the picture itself
    // and does not just hand out a temporary one.
    std::weak_ptr<Kinet::Sprite> first = hud->SkinPicture();
    ASSERT_FALSE(first.expired());
    hud->PlaySkinAnimation();
    EXPECT_TRUE(hud->SkinImage.Get()->gameObject()->ActiveSelf());
    EXPECT_TRUE(hud->SkinPicture() != nullptr);
}

// ---- store ----

TEST_F(LevelWindowsTest, SortPutsOwnedInUnlockOrderThenTheFreeSkinThenIds) {
    using Info = UISkinStore::SkinInfo;
    // Builds a record from its id, a flag that is 0 for an owned skin and 1 for a locked one, and
    // its place in the unlock order.
    auto info = [](int id, int locked, int index) {
        Info i;
        i.ID = id;
        i.IsUnlocked = locked;
        i.UnlockedIndex = index;
        return i;
    };
    // Owned skins use their unlock position, the free skin uses the row count and the other locked
    // skins one more than that. So 1, 3 and 7 come first at 0, 1 and 2, then 18 at 13, and then 5
    // and 2, which tie at 14 and fall back to the lower id first.
    const int rows = 13;
    std::vector<Info> infos = {info(5, 1, rows + 1), info(18, 1, rows), info(3, 0, 1), info(2, 1, rows + 1),
                               info(1, 0, 0), info(7, 0, 2)};
    UISkinStore::SortInfos(infos);
    std::vector<int> ids;
    for (const auto& i : infos) ids.push_back(i.ID);
    EXPECT_EQ(ids, (std::vector<int>{1, 3, 7, 18, 2, 5}));
    EXPECT_EQ(UISkinStore::SortFunc(infos[0], infos[0]), 1);  // equal records: not "before"
}

TEST_F(LevelWindowsTest, RandomUnlockChargesTheExactPriceOrOpensTheShortageWindow) {
    struct Case {
        int coins;
        bool unlocked;
        int coinsAfter;
    };
    // The price is 1000. Exactly 1000 coins buy a skin and leave 0; 999 buy nothing, stay as they
    // are and open the shortage window instead.
    const Case cases[] = {{1000, true, 0}, {999, false, 999}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.coins);
        User().CoinNumber = c.coins;
        // Set again for each case, because a successful unlock adds a skin to this list.
        User().TileSkinIDs = {1};
        UISkinStore* store = Open<UISkinStore>();
        ASSERT_NE(store, nullptr);
        EXPECT_EQ(store->Cells(0).size(), 9u);
        store->OnClickUnlockRandomSkinButton();
        EXPECT_EQ(User().CoinNumber, c.coinsAfter);
        EXPECT_EQ(User().TileSkinIDs.size(), c.unlocked ? 2u : 1u);
        EXPECT_EQ(IsOpen<UISkinUnlocked>(), c.unlocked);
        EXPECT_EQ(IsOpen<UICoinNotEnough>(), !c.unlocked);
        UIManager::Instance()->CloseNormalWindows();
    }
}

TEST_F(LevelWindowsTest, OnlyTheFreeSkinLockedChargesNothing) {
    User().CoinNumber = 5000;
    // Eight of the nine skins are owned and the ninth, 18, is the free one, which the random
    // unlock must not hand out. With nothing left to draw, the tap must do nothing, although the
    // button is still shown and 5000 coins are more than enough.
    User().TileSkinIDs = {1, 2, 3, 4, 5, 6, 7, 8};
    UISkinStore* store = Open<UISkinStore>();
    ASSERT_NE(store, nullptr);
    EXPECT_TRUE(Shown(store->TileSkinRandomButton));
    store->OnClickUnlockRandomSkinButton();
    EXPECT_EQ(User().CoinNumber, 5000);
    EXPECT_FALSE(IsOpen<UISkinUnlocked>());
    // The cells follow the sort: owned in unlock order, then the free skin with its note.
    std::vector<int> ids;
    for (UIComponentSkin* cell : store->Cells(0)) ids.push_back(cell->Info().ID);
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 18}));
    EXPECT_EQ(TextOf(store->Cells(0).back()->FreeSkinText), "Free at level 6");
}

TEST_F(LevelWindowsTest, AdCoinsArriveOnlyForARewardedAd) {
    struct Case {
        SimulatedMediation::Outcome outcome;
        int coinsAfter;
    };
    // A rewarded ad adds 200 coins, 500 to 700. A skipped or failed ad leaves both the balance and
    // the label at 500.
    const Case cases[] = {{SimulatedMediation::Outcome::Rewarded, 700},
                          {SimulatedMediation::Outcome::Skipped, 500},
                          {SimulatedMediation::Outcome::Fail, 500}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.outcome));
        AdManager::Instance().Deinit();
        AdManager::Instance().Init();
        RunSeconds(2.0);
        SimulatedMediation::SetNextOutcome(c.outcome);
        User().CoinNumber = 500;
        UISkinStore* store = Open<UISkinStore>();
        ASSERT_NE(store, nullptr);
        store->OnClickSkinAdButton();
        // Long enough for the ad and for the coin flight that follows it. The balance alone would
        // not show whether the flight had finished, so the label is checked as well.
        RunSeconds(8.0);
        EXPECT_EQ(User().CoinNumber, c.coinsAfter);
        // The coin flight counts the store's label up to the new balance.
        EXPECT_EQ(TextOf(store->CoinText), std::to_string(c.coinsAfter));
        UIManager::Instance()->CloseNormalWindows();
        RunSeconds(3.0);
    }
}

// ---- coin flight ----

TEST_F(LevelWindowsTest, CoinFlightCountsUpBetweenItsTwoTimes) {
    EffectManager::RegisterTypes();
    if (!EffectManager::Instance()) EffectManager::CreateInstanceFromResourcePath("Resources/EffectManager");
    ASSERT_NE(EffectManager::Instance(), nullptr);
    UISkinStore* store = Open<UISkinStore>();
    ASSERT_NE(store, nullptr);
    UICoinEffect* flight = Open<UICoinEffect>();
    ASSERT_NE(flight, nullptr);
    Kinet::Text* text = store->CoinText.Get();
    // Starts a flight from the ad button to the coin icon that takes the label from 300 to 500.
    // The store is passed as the related window, which ties the flight's life to it. The two times
    // are read only after this call.
    flight->RefreshCoin(store->AdButtonImg.Get(), store->CoinImg.Get(), 300, 500, text, store, false);
    const float t1 = flight->GetFlyTime1();
    const float t2 = flight->GetFlyTime2();
    ASSERT_GT(t2, t1);
    EXPECT_EQ(text->text(), "300");
    // The three runs add up to fixed points: 0.05 s before t1, where the label still reads 300;
    // halfway between t1 and t2, where it must be strictly between the ends; and 0.05 s after t2,
    // where it reads 500.
    RunSeconds(t1 - 0.05);
    EXPECT_EQ(text->text(), "300");
    RunSeconds((t2 - t1) * 0.5 + 0.05);
    const int middle = std::stoi(text->text());
    EXPECT_GT(middle, 300);
    EXPECT_LT(middle, 500);
    RunSeconds((t2 - t1) * 0.5 + 0.05);
    EXPECT_EQ(text->text(), "500");
    // Closing the related window ends the flight.
    EXPECT_TRUE(IsOpen<UICoinEffect>());
    UIManager::Instance()->CloseWindow<UISkinStore>();
    EXPECT_FALSE(IsOpen<UICoinEffect>());
}

TEST_F(LevelWindowsTest, CoinFlightPulsesLightHapticsAfterOneCancel) {
    EffectManager::RegisterTypes();
    if (!EffectManager::Instance()) EffectManager::CreateInstanceFromResourcePath("Resources/EffectManager");
    ASSERT_NE(EffectManager::Instance(), nullptr);
    VibrationManager::Instance().Init();
    VibrationManager::Instance().EnableVibration(true);
    std::vector<std::pair<double, std::string>> haptics;
    Kinet::Trace::Enable("haptic");
    // Stores each haptic trace line with the virtual time at which it was written, so that both
    // the order and the spacing of the pulses can be checked.
    Kinet::Trace::SetSink([&haptics](const std::string& line) {
        haptics.emplace_back(Kinet::Time::timeAsDouble(), line);
    });
    UISkinStore* store = Open<UISkinStore>();
    ASSERT_NE(store, nullptr);
    UICoinEffect* flight = Open<UICoinEffect>();
    ASSERT_NE(flight, nullptr);
    // Taken directly before the flight starts and after both windows have opened, since opening
    // each of them runs a frame that would otherwise shift the expected times.
    const double start = Kinet::Time::timeAsDouble();
    flight->RefreshCoin(store->AdButtonImg.Get(), store->CoinImg.Get(), 0, 10, nullptr, store, true);
    const float t2 = flight->GetFlyTime2();
    RunSeconds(t2 + 0.5);
    // Detaches the sink, which writes into a local vector, before the results are examined.
    Kinet::Trace::Reset();
    ASSERT_GE(haptics.size(), 3u);
    EXPECT_EQ(haptics[0].second, "haptic: cancel");
    // Pulse k, counted from 0, happens while k * 0.11 is below the limit, so the total is the
    // limit divided by 0.11, rounded up. If t2 were 1.2, the limit would be 1.21 and the quotient
    // 11, giving 11 pulses. The small amount taken off keeps a float quotient slightly above a
    // whole number from adding one more.
    int pulses = 0;
    for (std::size_t i = 1; i < haptics.size(); ++i) {
        // Pulses fall on frame boundaries, so each can come up to a frame late and the delays add
        // up. The allowance therefore grows with the index by about one frame of 1/60 s.
        EXPECT_EQ(haptics[i].second, "haptic: Light");
        // The first pulse at 0.1 s, then every 0.11 s (one frame of slack each).
        EXPECT_NEAR(haptics[i].first - start, 0.1 + 0.11 * static_cast<double>(i - 1), 0.02 + 0.017 * static_cast<double>(i));
        ++pulses;
    }
    // Pulses while their elapsed time is below t2 - 0.1 + 0.11.
    EXPECT_EQ(pulses, static_cast<int>(std::ceil((t2 - 0.1f + 0.11f) / 0.11f - 1e-4f)));
}

// ---- tutorial hand ----

TEST(GuideHand, NearestDepthWithNearEqualDepthsTakingTheLowerIndex) {
    struct Case {
        std::vector<float> depths;
        int nearest;
    };
    // An empty list gives -1, so a caller has to check the result before using it as an index. In
    // the last row a difference of 0.01 is large enough for the later entry to win.
    const Case cases[] = {
        {{}, -1},
        {{5.0f, 3.0f, 4.0f}, 1},
        {{2.0f, 2.0f, 2.0f}, 0},                   // equal depths: the lowest index
        {{3.0f, 2.0f, 2.0f + 1e-7f}, 1},           // within the tolerance: the lower index
        {{3.0f, 2.0f + 1e-7f, 2.0f}, 1},
        {{3.0f, 2.0f, 1.99f}, 2},                  // clearly nearer
    };
    for (const auto& c : cases) EXPECT_EQ(UIGuide::NearestIndex(c.depths), c.nearest) << c.depths.size();
}

// ---- curtain ----

TEST_F(LevelWindowsTest, CurtainWaitsForItsInStageAndEndsWhenGone) {
    ManagedLevelWindows windows;
    windows.Show(LevelWindow::EntryEffect);
    // The request must be remembered, not lost: the out stage starts by itself once the in stage
    // ends. The checks fall 0.1 s before the end of the in stage, 0.1 s after it, and 0.2 s after
    // both stages should be done, when the curtain has closed.
    windows.TriggerOutStage();  // asked before the in stage ended
    EXPECT_FALSE(windows.IsInStageOver());
    RunSeconds(UIEntryEffect::kStageSeconds - 0.1);
    EXPECT_FALSE(windows.IsInStageOver());
    RunSeconds(0.2);
    EXPECT_TRUE(windows.IsInStageOver());
    RunSeconds(UIEntryEffect::kStageSeconds + 0.1);
    EXPECT_FALSE(windows.IsOpen(LevelWindow::EntryEffect));
    EXPECT_TRUE(windows.IsInStageOver());  // nothing left to wait for
}

TEST_F(LevelWindowsTest, CurtainWaitEndsAfterThreeSecondsWhenItsAnimatorHangs) {
    ManagedLevelWindows windows;
    windows.Show(LevelWindow::EntryEffect);
    UIEntryEffect* curtain = UIManager::Instance()->GetWindow<UIEntryEffect>();
    ASSERT_NE(curtain, nullptr);
    // An in stage that never ends: its animator held and no timer.
    ASSERT_NE(curtain->Anim.Get(), nullptr);
    // The in stage can end through its animator or through a timer routine, so both are stopped to
    // make it hang. Only the three-second limit is then left to release whoever waits for the
    // curtain, checked at 2.9 s and 3.1 s.
    curtain->Anim.Get()->SetEnabled(false);
    curtain->StopAllRoutines();
    windows.TriggerOutStage();
    RunSeconds(2.9);
    EXPECT_FALSE(windows.IsInStageOver());
    RunSeconds(0.2);
    EXPECT_TRUE(windows.IsInStageOver());
}

TEST_F(LevelWindowsTest, TheStartBannerPopsInAndFoldsAwayWhileItsWindowStaysOpen) {
    ManagedLevelWindows windows;
    windows.Show(LevelWindow::GameStartEffect);
    UIGameStartEffect* start = UIManager::Instance()->GetWindow<UIGameStartEffect>();
    ASSERT_NE(start, nullptr);
    Kinet::Transform* banner = start->transform()->Find("Banner");
    ASSERT_NE(banner, nullptr);
    // At 0.5 s the banner stands at full height, and at 1.5 s its vertical scale is 0. It is
    // folded away by scale alone, so the window must still count as open.
    RunSeconds(0.5);
    EXPECT_FLOAT_EQ(banner->LocalScale().y, 1.0f);
    RunSeconds(1.0);
    EXPECT_FLOAT_EQ(banner->LocalScale().y, 0.0f);
    // The level start closes it only at the next level.
    EXPECT_TRUE(windows.IsOpen(LevelWindow::GameStartEffect));
}

TEST(LevelEffectScale, CurtainAndBannersByScreenShape) {
    struct Case {
        float ratio;
        glm::vec3 curtain, banner;
    };
    // The ratio is the long side over the short one. A tall screen, 19.5:9 or about 2.17, enlarges
    // the curtain to 1.2; a squat one, 4:3 or about 1.33, enlarges the banner to 1.3 in x and y
    // but not in z; 16:9 changes neither.
    const Case cases[] = {{19.5f / 9.0f, glm::vec3(1.2f), glm::vec3(1.0f)},
                          {4.0f / 3.0f, glm::vec3(1.0f), glm::vec3(1.3f, 1.3f, 1.0f)},
                          {16.0f / 9.0f, glm::vec3(1.0f), glm::vec3(1.0f)}};
    for (const auto& c : cases) {
        EXPECT_EQ(CurtainScale(c.ratio), c.curtain) << c.ratio;
        EXPECT_EQ(BannerScale(c.ratio), c.banner) << c.ratio;
    }
}

}  // namespace
