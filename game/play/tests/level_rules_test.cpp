// The running level's rules: the combo step, the move limits, and level starts and results on
// the virtual clock through the level manager with the headless windows.
#include <gtest/gtest.h>

#include "game/app/ad_manager.h"
#include "game/app/ad_mediation.h"
#include "game/level/config/game_config.h"
#include "game/play/level_manager.h"
#include "game/play/level_runtime.h"
#include "game/ui/core/level_windows.h"
#include "game/app/snapshot_time_stamp.h"
#include "kinet/application.h"
#include "kinet/data_folder_testing.h"
#include "kinet/threads.h"
#include "level_flow_fixture.h"
#include "play_test_support.h"

namespace {

// A running level with the rules' hooks switched off: only the counters and the combo move.
class BareRuntime : public LevelRuntime {
public:
    BareRuntime() : LevelRuntime(nullptr) {}
    void InitUI() override {}
    void RefreshUI() override {}
    int GetMaxAllowedSteps() const override { return -1; }
    bool HasSavedData() const override { return false; }
};

struct ComboCase {
    const char* name;
    std::vector<bool> taps;  // true: flew out
    std::vector<int> combo;  // ComboValue after each tap
    bool inCombo;            // after the last tap
    int maxCombo;
};

TEST(LevelRuntimeCombo, TableOfTapSequences) {
    const std::vector<ComboCase> cases = {
        {"first tap flies out", {true}, {0}, true, 0},
        {"blocked then out opens at the second tap", {false, true}, {-1, 0}, true, 0},
        {"one blocked tap pauses the combo", {true, true, true, false, true}, {0, 1, 2, 2, 3}, true, 3},
        {"two blocked taps clear it", {true, true, true, false, false, true}, {0, 1, 2, 2, -1, 0}, true, 2},
        {"blocked taps alone change nothing", {false, false, false}, {-1, -1, -1}, false, 0},
    };
    for (const auto& c : cases) {
        BareRuntime r;
        for (std::size_t i = 0; i < c.taps.size(); ++i) {
            r.OnTileClicked(nullptr, c.taps[i], 0);
            EXPECT_EQ(r.ComboValue, c.combo[i]) << c.name << " tap " << i;
        }
        EXPECT_EQ(r.IsInCombo, c.inCombo) << c.name;
        EXPECT_EQ(r.MaxComboValue, c.maxCombo) << c.name;
        EXPECT_EQ(r.TotalNuvixSteps, static_cast<int>(c.taps.size())) << c.name;
    }
}

TEST(LevelRuntimeCombo, RocketTileCountsInTheComboButNotAsAMove) {
    BareRuntime r;
    r.OnTileClicked(nullptr, true, 0);
    r.OnTileClicked(nullptr, true, 1);
    EXPECT_EQ(r.TotalNuvixSteps, 1);
    EXPECT_EQ(r.NuvixSteps, 2);
    EXPECT_EQ(r.LatestNuvixSteps, 2);
    EXPECT_EQ(r.ComboValue, 1);
    r.ResetComboState();
    EXPECT_EQ(r.ComboValue, -1);
    EXPECT_EQ(r.MaxComboValue, 1);
}

TEST(LevelRuntimeCombo, HintTimerSwitchesOnlyMoveBetweenPauseAndRunning) {
    BareRuntime r;
    r.StartHintTimer();
    EXPECT_EQ(r.HintStage, LevelRuntime::EHintStage::None);
    r.HintStage = LevelRuntime::EHintStage::Prepare;
    r.StopHintTimer();
    EXPECT_EQ(r.HintStage, LevelRuntime::EHintStage::Prepare);
    r.HintStage = LevelRuntime::EHintStage::Running;
    r.StopHintTimer();
    EXPECT_EQ(r.HintStage, LevelRuntime::EHintStage::Pause);
    r.StartHintTimer();
    EXPECT_EQ(r.HintStage, LevelRuntime::EHintStage::Running);
}

// A classic runtime whose limit step can be run alone.
class LimitProbe : public ClassicLevelRuntime {
public:
    using ClassicLevelRuntime::ClassicLevelRuntime;
    void Limit() { InitLimit(); }
};

using LevelFlow = PlayTest::LevelFlowFixture;

TEST_F(LevelFlow, MoveLimitsFromTheTable) {
    auto& table = Nuvix::Config::ConfigManager::Instance().ClassicMoveDifficultyDict;
    Nuvix::Config::ClassicMoveDifficulty unlimited;
    unlimited.LevelID = 3;
    unlimited.LimitMoves = -1;
    unlimited.LimitMoves1 = 20;
    unlimited.LimitMoves2 = 30;
    Nuvix::Config::ClassicMoveDifficulty limited;
    limited.LevelID = 5;
    limited.LimitMoves = 40;
    limited.LimitMoves1 = 45;
    limited.LimitMoves2 = 50;
    table = {{3, unlimited}, {5, limited}};
    struct Case {
        int id;
        int allowed;
        bool limited;
        int max;
    };
    // No row: a limit of 0 moves; -1 unlimited whatever the other columns; else the row's limit
    // (no ability tag yet: the first column).
    for (const Case c : {Case{9, 0, true, -1}, Case{3, -1, false, -1}, Case{5, 40, true, 40}}) {
        manager_->SetLevel(c.id, LevelMode::Classic);
        LimitProbe r(manager_);
        r.Limit();
        EXPECT_EQ(r.AllowedSteps, c.allowed) << c.id;
        EXPECT_EQ(r.HasLimitSteps, c.limited) << c.id;
        EXPECT_EQ(r.MaxAllowedSteps, c.max) << c.id;
    }
}

TEST_F(LevelFlow, AStartThatThrowsUnloadsAndGoesHome) {
    // Level 299 has a range row but no board file.
    Enter(299);
    EXPECT_EQ(manager_->LevelInitState(), -1);
    EXPECT_EQ(homes_, 1);
    EXPECT_TRUE(windows_->InputEnabled());
    EXPECT_FALSE(manager_->BoardInputEnabled());
}

TEST_F(LevelFlow, GotoLevelRefusesAnInvalidId) {
    ASSERT_EQ(manager_->LevelInitState(), -1);
    manager_->SetLevel(7, LevelMode::Classic);
    LevelManager::GotoLevel(100000, LevelMode::Classic);
    EXPECT_EQ(manager_->LevelInitState(), -1);
    EXPECT_EQ(manager_->LevelID(), 7);
}

TEST_F(LevelFlow, ANewLevelBecomesPlayableAfterTheOpeningAndTheStartEffect) {
    int started = 0;
    const auto token = LevelManager::OnLevelStartEvent().Subscribe([&](LevelMode, int id) { started = id; });
    const int frames = Enter(7);
    LevelManager::OnLevelStartEvent().Unsubscribe(token);
    ASSERT_EQ(manager_->LevelInitState(), 1);
    const float opening = manager_->TileController()->OpeningDuration();
    const int expectMs =
        static_cast<int>(opening * 0.5f * 1000.0f) + static_cast<int>(opening * 0.1f * 1000.0f) + 1100;
    EXPECT_EQ(started, 7);
    EXPECT_TRUE(windows_->IsOpen(LevelWindow::GameStartEffect));
    EXPECT_TRUE(windows_->IsOpen(LevelWindow::LevelMain));
    // 10 ms frames: each wait ends in the first frame at or after its due time.
    EXPECT_NEAR(frames * 10, expectMs, 40);
    EXPECT_TRUE(manager_->BoardInputEnabled());
    EXPECT_TRUE(manager_->Runtime()->TimerEnabled);
}

TEST_F(LevelFlow, HoldsOfTwoCausesKeepThePlayTimerOffUntilBothEnd) {
    Enter(7);
    ASSERT_EQ(manager_->LevelInitState(), 1);
    LevelRuntime& r = *manager_->Runtime();
    Kinet::Host::SetPaused(true);
    LevelWindowEvents::OnSkinStoreOpenEvent().Raise(true);
    Kinet::Host::SetPaused(false);
    EXPECT_FALSE(r.TimerEnabled);
    EXPECT_FALSE(r.CoinTimerEnabled);
    LevelWindowEvents::OnSkinStoreOpenEvent().Raise(false);
    EXPECT_TRUE(r.TimerEnabled);
    // The in-level settings stop the play time only.
    LevelWindowEvents::OnLevelMainSettingOpenEvent().Raise(true);
    EXPECT_FALSE(r.TimerEnabled);
    EXPECT_TRUE(r.CoinTimerEnabled);
    LevelWindowEvents::OnLevelMainSettingOpenEvent().Raise(false);
    EXPECT_TRUE(r.TimerEnabled);
}

TEST_F(LevelFlow, UnloadDuringTheSuccessWaitSparesTheNextLevel) {
    Enter(7);
    ASSERT_EQ(manager_->LevelInitState(), 1);
    manager_->PassLevel(false);
    EXPECT_FALSE(manager_->BoardInputEnabled());
    Kinet::Host::RunFrames(50);
    EXPECT_TRUE(windows_->IsOpen(LevelWindow::GameSuccessEffect));
    // The replay starts before the success flow's 2000 ms have passed.
    manager_->Replay(EntryMode::Replay);
    for (int i = 0; i < 1000 && manager_->LevelInitState() != 1; ++i) Kinet::Host::RunFrames(1);
    ASSERT_EQ(manager_->LevelInitState(), 1);
    Kinet::Host::RunFrames(300);
    EXPECT_FALSE(windows_->IsOpen(LevelWindow::LevelSuccess));
    EXPECT_TRUE(manager_->BoardInputEnabled());
    EXPECT_TRUE(manager_->IsReplay());
}

TEST_F(LevelFlow, AForcedPassOpensTheSuccessWindowAfterTheEffect) {
    Enter(3);
    ASSERT_EQ(manager_->LevelInitState(), 1);
    manager_->PassLevel(true);
    Kinet::Host::RunFrames(190);
    EXPECT_FALSE(windows_->IsOpen(LevelWindow::LevelSuccess));
    Kinet::Host::RunFrames(30);
    // Below level 5 no interstitial: the window opens 2000 ms after the effect window.
    EXPECT_TRUE(windows_->IsOpen(LevelWindow::LevelSuccess));
    EXPECT_EQ(windows_->SuccessLevelId(), 3);
    EXPECT_GE(DataManager::Instance().UserData().PassedClassicLevelID, 3);
}

// From level 5 the success flow asks for the "win" interstitial after the effect's 2000 ms.
TEST_F(LevelFlow, ASuccessWaitsForTheWinInterstitialToEnd) {
    AdManager::Instance().Deinit();
    AdMediation::Install(std::make_shared<SimulatedMediation>());
    SimulatedMediation::SetNextOutcome(SimulatedMediation::Outcome::Shown);
    AdManager& ads = AdManager::Instance();
    ads.Init();
    Enter(6);
    ASSERT_EQ(manager_->LevelInitState(), 1);
    manager_->PassLevel(true);
    bool sawAd = false;
    int frames = 0;
    for (; frames < 1000 && !windows_->IsOpen(LevelWindow::LevelSuccess); ++frames) {
        Kinet::Host::RunFrames(1);
        if (ads.IsInterstitialAdShow) {
            sawAd = true;
            EXPECT_FALSE(windows_->IsOpen(LevelWindow::LevelSuccess));
        }
    }
    EXPECT_TRUE(sawAd);
    EXPECT_TRUE(windows_->IsOpen(LevelWindow::LevelSuccess));
    EXPECT_FALSE(ads.IsInterstitialAdShow);
    // The simulated ad runs 2 s past the effect's 2000 ms.
    EXPECT_GE(frames, 400);
    ads.Deinit();
    AdMediation::Install(nullptr);
}

TEST_F(LevelFlow, ARefusedWinInterstitialStillOpensTheSuccessWindow) {
    // No ad backend: the show fails and answers through its failure callback.
    Enter(6);
    ASSERT_EQ(manager_->LevelInitState(), 1);
    manager_->PassLevel(true);
    for (int i = 0; i < 400 && !windows_->IsOpen(LevelWindow::LevelSuccess); ++i) Kinet::Host::RunFrames(1);
    EXPECT_TRUE(windows_->IsOpen(LevelWindow::LevelSuccess));
    EXPECT_EQ(windows_->SuccessLevelId(), 6);
    EXPECT_TRUE(windows_->InputEnabled());
}

TEST_F(LevelFlow, AnInterstitialAlreadyOnScreenDoesNotHoldTheSuccessWindow) {
    // The ad manager drops a request while one shows, with no callback: the flow must not wait.
    Enter(6);
    ASSERT_EQ(manager_->LevelInitState(), 1);
    AdManager& ads = AdManager::Instance();
    ads.IsInterstitialAdShow = true;
    manager_->PassLevel(true);
    for (int i = 0; i < 400 && !windows_->IsOpen(LevelWindow::LevelSuccess); ++i) Kinet::Host::RunFrames(1);
    ads.IsInterstitialAdShow = false;
    EXPECT_TRUE(windows_->IsOpen(LevelWindow::LevelSuccess));
    EXPECT_EQ(windows_->SuccessLevelId(), 6);
}

TEST_F(LevelFlow, CoinTilesComeAfter45SecondsThen120AndStopAtThree) {
    // Coin tiles need a newest level above 5.
    DataManager::Instance().UserData().PassedClassicLevelID = 6;
    LevelQueries::ResetCache();
    Enter(7);
    ASSERT_EQ(manager_->LevelInitState(), 1);
    LevelRuntime& r = *manager_->Runtime();
    ASSERT_TRUE(r.CoinTimerEnabled);
    ClassicTileController* board = manager_->TileController();
    // 10 ms frames: the frame on which the coin count first reaches n, counted from now.
    auto framesUntil = [&](int n) {
        int frames = 0;
        while (board->GetCoinTileCount() < n && frames < 20000) {
            Kinet::Host::RunFrames(1);
            ++frames;
        }
        return frames;
    };
    // The coin time is a single-precision sum of frame times, so it drifts a few frames late.
    EXPECT_NEAR(framesUntil(1), 4500, 2);
    EXPECT_NEAR(framesUntil(2), 12000, 5);
    EXPECT_NEAR(framesUntil(3), 12000, 5);
    // At the limit the coin timer stands still.
    const float frozen = r.TotalCoinTime;
    Kinet::Host::RunFrames(500);
    EXPECT_EQ(r.TotalCoinTime, frozen);
    EXPECT_EQ(board->GetCoinTileCount(), 3);
}

TEST_F(LevelFlow, AFailureOpensTheFailedWindowAfterASecondAndARevivePlaysOn) {
    Nuvix::Config::ClassicMoveDifficulty limited;
    limited.LevelID = 5;
    limited.LimitMoves = 40;
    Nuvix::Config::ConfigManager::Instance().ClassicMoveDifficultyDict = {{5, limited}};
    Enter(5);
    ASSERT_EQ(manager_->LevelInitState(), 1);
    auto* runtime = dynamic_cast<ClassicLevelRuntime*>(manager_->Runtime());
    ASSERT_NE(runtime, nullptr);
    ASSERT_EQ(runtime->AllowedSteps, 40);
    runtime->LevelFailed();
    EXPECT_FALSE(manager_->BoardInputEnabled());
    EXPECT_TRUE(windows_->IsOpen(LevelWindow::GameFailedEffect));
    // 10 ms frames: the failed window 1000 ms after the effect.
    Kinet::Host::RunFrames(99);
    EXPECT_FALSE(windows_->IsOpen(LevelWindow::LevelFailed));
    Kinet::Host::RunFrames(2);
    EXPECT_TRUE(windows_->IsOpen(LevelWindow::LevelFailed));
    EXPECT_FALSE(windows_->IsOpen(LevelWindow::GameFailedEffect));
    EXPECT_FALSE(runtime->InResultFlow());
    manager_->Revive();
    EXPECT_EQ(runtime->ReviveTimes, 1);
    EXPECT_EQ(runtime->AllowedSteps, 50);
    EXPECT_TRUE(manager_->BoardInputEnabled());
}

TEST_F(LevelFlow, AReplayDuringTheCoinRewardSparesTheNextLevel) {
    Enter(7);
    ASSERT_EQ(manager_->LevelInitState(), 1);
    auto* first = dynamic_cast<ClassicLevelRuntime*>(manager_->Runtime());
    ASSERT_NE(first, nullptr);
    // A level with no moves left: the reward's end would fail it.
    first->AllowedSteps = 0;
    first->HasLimitSteps = true;
    (void)first->GetCoinAward();
    ASSERT_TRUE(windows_->IsOpen(LevelWindow::InLevelReward));
    manager_->Replay(EntryMode::Replay);
    for (int i = 0; i < 1000 && manager_->LevelInitState() != 1; ++i) Kinet::Host::RunFrames(1);
    ASSERT_EQ(manager_->LevelInitState(), 1);
    // The old reward window closes under the new level: its flow must not act on it.
    windows_->Close(LevelWindow::InLevelReward);
    Kinet::Host::RunFrames(300);
    EXPECT_FALSE(windows_->IsOpen(LevelWindow::GameFailedEffect));
    EXPECT_FALSE(windows_->IsOpen(LevelWindow::LevelFailed));
    EXPECT_FALSE(windows_->IsOpen(LevelWindow::LevelSuccess));
    EXPECT_TRUE(manager_->BoardInputEnabled());
    auto* second = dynamic_cast<ClassicLevelRuntime*>(manager_->Runtime());
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(second->InResultFlow());
}

}  // namespace

namespace {

// Resume of a stored snapshot of level 7, the newest classic level: fit, unfit, used up.
TEST_F(LevelFlow, ResumeTakesOnlyASnapshotThatFitsTheBoard) {
    auto& table = Nuvix::Config::ConfigManager::Instance().ClassicMoveDifficultyDict;
    Nuvix::Config::ClassicMoveDifficulty row;
    row.LevelID = 7;
    row.LimitMoves = 30;
    row.LimitMoves1 = row.LimitMoves2 = 30;
    table[7] = row;
    const auto board = Nuvix::Config::ConfigManager::Instance().GetClassicLevelConfigData(7);
    std::vector<int> keys;
    for (const auto& t : board.Datas) keys.push_back(TileController::TranslatePositionToIndex(t.Position));
    ASSERT_GE(keys.size(), 3u);
    struct Case {
        const char* name;
        std::vector<int> tiles;
        int leftSteps;
        bool resumed;
    };
    const std::vector<Case> cases = {
        {"fits", {keys.begin() + 2, keys.end()}, 10, true},
        {"names a cell the board lacks", {keys[2], TileController::TranslatePositionToIndex({9, 9, 9})}, 10, false},
        {"no moves left", {keys.begin() + 2, keys.end()}, 0, false},
    };
    for (const auto& c : cases) {
        DataManager::Instance().UserData().PassedClassicLevelID = 6;
        ClassicLevelData snapshot;
        snapshot.LevelID = 7;
        snapshot.TilePosition = c.tiles;
        snapshot.LeftSteps = c.leftSteps;
        snapshot.TotalSteps = 3;
        snapshot.ReviveTimes = 2;
        snapshot.TimeSpanFromUtc = NewSnapshotTimeStamp();
        DataManager::Instance().RefreshClassicLevelData(snapshot);
        if (manager_->LevelInitState() == 1) manager_->UnloadLevel();
        Enter(7);
        if (manager_->LevelInitState() != 1) {
            manager_->CreateLevel(7, LevelMode::Classic);
            for (int i = 0; i < 1000 && manager_->LevelInitState() != 1; ++i) Kinet::Host::RunFrames(1);
        }
        ASSERT_EQ(manager_->LevelInitState(), 1) << c.name;
        const LevelRuntime& r = *manager_->Runtime();
        EXPECT_EQ(r.TotalNuvixSteps, c.resumed ? 3 : 0) << c.name;
        // Two revives on a limit of 30: 50 moves, whatever LeftSteps says.
        EXPECT_EQ(r.AllowedSteps, c.resumed ? 50 : 30) << c.name;
        EXPECT_EQ(manager_->GetAliveTileCount(), c.resumed ? static_cast<int>(keys.size()) - 2
                                                           : static_cast<int>(keys.size()))
            << c.name;
        Kinet::WorkerPool::WaitIdle();
    }
}

}  // namespace
