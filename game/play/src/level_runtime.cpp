/*
 * Runs one play-through of a level, from loading its board and step limit to showing the win or
 * fail window. Each tap goes through OnTileClicked, which updates the step counters and combo,
 * refreshes the level and the screen, saves a snapshot, and then lets a coroutine decide whether
 * the level has ended. Steps left are derived from AllowedSteps and TotalNuvixSteps, so saving,
 * reviving and the result checks all depend on those two. The result flows hold the runtime weakly
 * while they wait, since a level may be closed during an effect, a reward window or an ad.
 */
#include "game/play/level_runtime.h"

#include <algorithm>
#include <functional>
#include <set>

#include "analytics/experiment_group.h"
#include "game/app/ad_manager.h"
#include "game/app/base/ab_test_manager.h"
#include "game/app/bi_report.h"
#include "game/app/data_manager.h"
#include "game/app/effect_manager.h"
#include "game/app/level_queries.h"
#include "game/app/snapshot_time_stamp.h"
#include "game/level/config/config_manager.h"
#include "game/level/config/game_config.h"
#include "game/play/classic_tile_controller.h"
#include "game/play/level_manager.h"
#include "game/ui/core/level_windows.h"
#include "kinet/async.h"
#include "kinet/threads.h"

// ---- LevelRuntime ----

void LevelRuntime::Init(bool replay) {
    // The order matters: the limit and saved-data checks in InitRuntimeData read the replay flag
    // and the board config that InitConfig hands to the level manager.
    _replay = replay;
    if (replay) ++_replayTimes;
    InitConfig();
    InitRuntimeData();
    PreInitUI();
}

// A blocked tap uses up a step just like a successful one. A non-zero specialAct leaves
// TotalNuvixSteps alone, so it costs nothing against the limit, yet it still counts in NuvixSteps
// and so in the combo rules.
void LevelRuntime::OnTileClicked(Tile* tile, bool isDiedOut, int specialAct) {
    if (specialAct == 0) ++TotalNuvixSteps;
    ++NuvixSteps;
    if (isDiedOut) {
        ++LatestNuvixSteps;
    } else {
        LatestNuvixSteps = 0;
        ++TotalBlockedSteps;
    }
    ChangeComboState();
    RefreshLevelState(tile, isDiedOut, specialAct);
    RefreshUI();
    // Saving comes before the result check because SaveLevelState is what records a win; the
    // success flow started afterwards only shows it, unless it is forced.
    SaveLevelState(isDiedOut);
    // Its failure is carried by the task; the flows log their own.
    (void)CheckLevelState(tile, isDiedOut, specialAct);
}

// Works from the counters OnTileClicked has just updated. One blocked tap is forgiven once the
// value has reached 1: three flights after a reset give 0, 1, 2, a block clears IsInCombo but
// keeps 2, and the next flight resumes at 3. A second block in a row drops the value to -1
// instead.
void LevelRuntime::ChangeComboState() {
    IsInComboLastTime = IsInCombo;
    ComboValueLastTime = ComboValue;
    const bool flewOut = LatestNuvixSteps > 0;
    if (IsInCombo) {
        if (flewOut)
            ++ComboValue;
        else
            IsInCombo = false;
    } else if (NuvixSteps <= 2 && LatestNuvixSteps == 1) {
        ComboValue = 0;
        IsInCombo = true;
        return;
    } else if (ComboValue >= 1) {
        if (flewOut) {
            ++ComboValue;
            IsInCombo = true;
        } else {
            ComboValue = -1;
        }
    } else if (flewOut) {
        // Reached when the value is 0 or -1 outside a combo, so a chain broken that early starts
        // again from 0 instead of continuing.
        ComboValue = 0;
        IsInCombo = true;
    }
    MaxComboValue = std::max(MaxComboValue, ComboValue);
}

// Clearing NuvixSteps as well makes the next two taps count as opening taps again in
// ChangeComboState. MaxComboValue is kept, as it covers the whole level.
void LevelRuntime::ResetComboState() {
    IsInCombo = false;
    IsInComboLastTime = false;
    NuvixSteps = 0;
    LatestNuvixSteps = 0;
    ComboValue = -1;
    ComboValueLastTime = -1;
}

// Reports whether the latest tap reached a new stage, and puts the index of the highest threshold
// reached in curShift, or -1 for none. With thresholds 3, 6, 10, a value moving from 5 to 6 gives
// index 1 and true, while 7 gives index 1 and false.
bool LevelRuntime::IsNewComboStageEntered(int& curShift) const {
    EffectManager* effects = EffectManager::Instance();
    if (!effects) {
        curShift = -1;
        return false;
    }
    const auto& shifts = effects->Profile().ComboShift;
    const int interval = effects->Profile().ShiftInterval;
    int kept = -1;
    // Scanning from the end finds the highest stage first, which relies on the thresholds being in
    // ascending order.
    for (int i = static_cast<int>(shifts.size()) - 1; i >= 0; --i) {
        if (ComboValue >= shifts[static_cast<std::size_t>(i)]) {
            // The comparison with ComboValueLastTime keeps a blocked tap, which leaves the value
            // unchanged, from announcing the same stage twice.
            if (ComboValue == shifts[static_cast<std::size_t>(i)] && ComboValue != ComboValueLastTime) {
                curShift = i;
                return true;
            }
            kept = i;
            break;
        }
    }
    curShift = kept;
    // Past the last threshold, group B gets a repeat of the final stage every interval steps: with
    // a last threshold of 10 and an interval of 5, the values 15 and 20 return true. The zero
    // check below prevents a division by zero.
    if (shifts.empty() || ComboValue <= shifts.back() ||
        AbTestManager::Instance().GetComboImprovementAbResult() != ExperimentGroup::B)
        return false;
    if (interval == 0) return false;
    return (ComboValue - shifts.back()) % interval == 0;
}

void LevelRuntime::Update(float delta) {
    UpdateTimer(delta);
    ::TileController* board = _levelManager->Board();
    if (CoinTimerEnabled && board && board->GetCoinTileCount() < GameConfig::GetCoinTileLimitCount()) {
        TotalCoinTime += delta;
        // GenerateCoinTile runs only once the waiting time has passed, and the timestamp moves
        // only when it succeeds. A failed attempt is therefore tried again on the next update
        // rather than after another full wait.
        if (TotalCoinTime - LastCoinTileGenerationTime >= GameConfig::GetCoinAwardShowTime(TotalCoinCountInThisLevel) &&
            _levelManager->GenerateCoinTile())
            LastCoinTileGenerationTime = TotalCoinTime;
    }
    if (HintStage == EHintStage::Running) {
        HintTime += delta;
        _levelManager->RefreshHintCountDown();
        if (HintTime >= GameConfig::GetHintDuration()) {
            HintStage = EHintStage::None;
            HintTime = 0.0f;
            IsHintGuideEnabled = true;
            _levelManager->RecoverHighlightTile();
        }
    }
    // The idle timer stands still while a hint is running or the hint animation is already
    // playing. ResetHintGuideState clears the in-progress flag and lets it count again.
    if (IsHintGuideEnabled && !IsHintGuideInProgress && HintStage == EHintStage::None) {
        HintGuideTime += delta;
        if (HintGuideTime >= GameConfig::GetHintGuideTime() && board && board->GetNormalTileCount() > 0) {
            if (_levelManager->LevelMode() != LevelMode::Endless) LevelWindows::Current().EnableHintAnimation(true);
            HintGuideTime = 0.0f;
            IsHintGuideEnabled = true;
            IsHintGuideInProgress = true;
        }
    }
}

void LevelRuntime::ResetHintGuideState() {
    HintGuideTime = 0.0f;
    IsHintGuideEnabled = true;
    // The animation is switched off only if Update had started it, and Endless mode is left out
    // here just as it is there.
    if (IsHintGuideInProgress && _levelManager->LevelMode() != LevelMode::Endless)
        LevelWindows::Current().EnableHintAnimation(false);
    IsHintGuideInProgress = false;
}

// ---- ClassicLevelRuntime ----

void ClassicLevelRuntime::PreInitUI() { LevelWindows::Current().OpenHidden(LevelWindow::LevelMain); }

void ClassicLevelRuntime::InitConfig() {
    // An installed board source takes precedence over the config tables.
    const auto& source = LevelManager::BoardSource();
    auto data = source ? source(LevelMode::Classic, _levelManager->LevelID())
                       : Nuvix::Config::ConfigManager::Instance().GetClassicLevelConfigData(_levelManager->LevelID());
    // The id is stamped over whatever the source returned, so the stored config agrees with the
    // level manager.
    data.LevelID = _levelManager->LevelID();
    _levelManager->SetLevelConfigData(std::move(data));
}

// Must run before HasSavedData, which reads both HasLimitSteps and _noLimitRow. A limit of -1
// means unlimited.
void ClassicLevelRuntime::InitLimit() {
    auto& table = Nuvix::Config::ConfigManager::Instance().ClassicMoveDifficultyDict;
    const auto row = table.find(_levelManager->LevelID());
    if (row == table.end()) {
        // Without a table row the level has a limit of zero steps, and _noLimitRow makes
        // HasSavedData refuse any snapshot.
        AllowedSteps = 0;
        HasLimitSteps = true;
        _noLimitRow = true;
        return;
    }
    if (row->second.LimitMoves == -1) {
        AllowedSteps = MaxAllowedSteps = -1;
        HasLimitSteps = false;
        return;
    }
    int limit = row->second.LimitMoves;
    // Group B swaps in another limit for ability tags 1 and 2; other tags keep LimitMoves. The
    // unlimited case has already returned, so the experiment cannot put a limit on such a level.
    if (AbTestManager::Instance().GetLimitMovesChangeAbGroup() == ExperimentGroup::B) {
        const int tag = DataManager::Instance().GetUserAbilityTag();
        if (tag == 2) limit = row->second.LimitMoves2;
        if (tag == 1) limit = row->second.LimitMoves1;
    }
    AllowedSteps = MaxAllowedSteps = limit;
    HasLimitSteps = true;
}

// The values are listed in the member order of Saved, so a change to that struct must be matched
// here and in the story override.
ClassicLevelRuntime::Saved ClassicLevelRuntime::LoadSaved() const {
    const ClassicLevelData d = DataManager::Instance().ClassicLevelData();
    return {d.LevelID,  d.TilePosition, d.CoinTilePositionIndex, d.LeftSteps, d.TotalSteps, d.ReviveTimes,
            d.PlayTime, d.ItemCount,    d.HintItemCount,         d.HintTileCount, d.CoinCount, d.HintStage,
            d.HintTime, d.TotalBlockedSteps};
}

void ClassicLevelRuntime::InitRuntimeData() {
    InitLimit();
    if (Replay() || !HasSavedData()) return;
    const Saved s = LoadSaved();
    TotalNuvixSteps = s.totalSteps;
    ReviveTimes = s.reviveTimes;
    AllowedSteps = (HasLimitSteps ? MaxAllowedSteps : -1);
    // The allowance is rebuilt from the current limit instead of the saved remainder. If the limit
    // is 30, two revives were used and each is worth 5 steps, it becomes 40, and 33 saved steps
    // then leave 7. Revive adds the same amount per use, so resumed and uninterrupted play agree.
    if (HasLimitSteps) AllowedSteps = MaxAllowedSteps + ReviveTimes * GameConfig::GetExtraSteps();
    TotalPlayTime = s.playTime;
    ItemNumber = s.itemCount;
    HintItemNumber = s.hintItemCount;
    HintTileNumber = s.hintTileCount;
    TotalClickedCoinCount = s.coinCount;
    // A stored number outside 0 to 3 falls back to None, so that the cast cannot yield an unknown
    // stage.
    HintStage = s.hintStage >= 0 && s.hintStage <= 3 ? static_cast<EHintStage>(s.hintStage) : EHintStage::None;
    HintTime = s.hintTime;
    // Story snapshots carry no blocked count, in which case the current value stays.
    if (s.blockedSteps) TotalBlockedSteps = *s.blockedSteps;
}

// Accepts a snapshot only for the newest level of this mode, with tiles still on the board and,
// where there is a limit, steps left. A finished or exhausted attempt therefore starts afresh.
bool ClassicLevelRuntime::HasSavedData() const {
    if (_noLimitRow) return false;
    const int id = _levelManager->LevelID();
    if (LevelQueries::GetNewestLevelID(Mode()) != id) return false;
    const Saved s = LoadSaved();
    if (s.levelId != id || s.tiles.empty()) return false;
    if (HasLimitSteps && s.leftSteps <= 0) return false;
    // A snapshot of another board (content or experiment change) would restore a board no tap
    // can finish: every saved cell must be one of this board's.
    std::set<int> cells;
    for (const auto& t : _levelManager->LevelConfigData().Datas)
        cells.insert(::TileController::TranslatePositionToIndex(t.Position));
    for (int key : s.tiles)
        if (!cells.count(key)) return false;
    return true;
}

void ClassicLevelRuntime::InitUI() { LevelWindows::Current().Show(LevelWindow::LevelMain); }

void ClassicLevelRuntime::DeinitRuntime() {
    LevelWindows::Current().Close(LevelWindow::LevelMain);
    LevelWindows::Current().Close(LevelWindow::SkinStore);
}

void ClassicLevelRuntime::RefreshUI() { LevelWindows::Current().Show(LevelWindow::LevelMain); }

int ClassicLevelRuntime::GetLeftSteps() const { return std::max(0, AllowedSteps - TotalNuvixSteps); }

bool ClassicLevelRuntime::IsSuccess() const {
    ClassicTileController* board = _levelManager->TileController();
    return board && board->IsComplete() && (!HasLimitSteps || GetLeftSteps() >= 0);
}

// Clearing the board with the very last step is not a failure: the steps are at zero, but a
// complete board rules it out. Unlimited levels cannot fail here.
bool ClassicLevelRuntime::IsFailed() const {
    ClassicTileController* board = _levelManager->TileController();
    return HasLimitSteps && GetLeftSteps() <= 0 && !(board && board->IsComplete());
}

bool ClassicLevelRuntime::IsComplete() const {
    ClassicTileController* board = _levelManager->TileController();
    return (board && board->IsComplete()) || (HasLimitSteps && GetLeftSteps() <= 0);
}

// Does nothing for levels older than the newest one, so replaying them leaves the player's current
// snapshot intact. The bool argument is ignored.
void ClassicLevelRuntime::SaveLevelState(bool) {
    const int id = _levelManager->LevelID();
    const LevelMode mode = _levelManager->LevelMode();
    if (id < LevelQueries::GetNewestLevelID(mode)) return;
    if (IsSuccess()) HandleLevelSuccessState();
    ClassicTileController* board = _levelManager->TileController();
    if (!board) return;
    std::vector<int> coinOrdinals;
    const auto groups = board->GetTileIndexes(coinOrdinals);
    std::vector<int> tiles;
    for (const auto& group : groups)
        for (const auto& cell : group) tiles.push_back(::TileController::TranslatePositionToIndex(cell));
    // Coin ordinals are positions in the flattened tile list, and the snapshot stores the cell
    // keys instead. With tiles 12, 40, 57 and ordinal 1, the saved coin key is 40; ordinals out of
    // range are dropped.
    std::vector<int> coins;
    for (int ordinal : coinOrdinals)
        if (ordinal >= 0 && static_cast<std::size_t>(ordinal) < tiles.size())
            coins.push_back(tiles[static_cast<std::size_t>(ordinal)]);
    ClassicLevelData c;
    c.TilePosition = std::move(tiles);
    c.CoinTilePositionIndex = std::move(coins);
    c.LeftSteps = GetLeftSteps();
    c.LevelID = id;
    c.ItemCount = ItemNumber;
    c.HintItemCount = HintItemNumber;
    c.HintTileCount = HintTileNumber;
    c.PlayTime = TotalPlayTime;
    c.ReviveTimes = ReviveTimes;
    c.TotalSteps = TotalNuvixSteps;
    c.TotalBlockedSteps = TotalBlockedSteps;
    c.CoinCount = TotalClickedCoinCount;
    c.HintTime = HintTime;
    c.HintStage = static_cast<int>(HintStage);
    c.TimeSpanFromUtc = NewSnapshotTimeStamp();
    // The snapshot is complete before the worker starts, and the lambda owns it by value, so the
    // write never touches this runtime from another thread. Modes other than Classic and Story
    // write nothing.
    if (mode == LevelMode::Classic) {
        (void)Kinet::WorkerPool::Run([c = std::move(c)] { DataManager::Instance().RefreshClassicLevelData(c); });
    } else if (mode == LevelMode::Story) {
        (void)Kinet::WorkerPool::Run([c = std::move(c)] {
            // The classic struct serves as the carrier for both modes; TotalBlockedSteps is left
            // behind in this copy.
            StoryLevelData s;
            s.TilePosition = c.TilePosition;
            s.CoinTilePositionIndex = c.CoinTilePositionIndex;
            s.LeftSteps = c.LeftSteps;
            s.LevelID = c.LevelID;
            s.ItemCount = c.ItemCount;
            s.HintItemCount = c.HintItemCount;
            s.HintTileCount = c.HintTileCount;
            s.PlayTime = c.PlayTime;
            s.ReviveTimes = c.ReviveTimes;
            s.TotalSteps = c.TotalSteps;
            s.CoinCount = c.CoinCount;
            s.HintTime = c.HintTime;
            s.HintStage = c.HintStage;
            s.TimeSpanFromUtc = c.TimeSpanFromUtc;
            DataManager::Instance().RefreshStoryLevelData(s);
        });
    }
}

void ClassicLevelRuntime::HandleLevelSuccessState() {
    const int id = _levelManager->LevelID();
    DataManager& data = DataManager::Instance();
    data.UserData().PassLevel(_levelManager->LevelMode(), id);
    if (id <= 4) {
        data.BiReportData().SetLevelTotalPlayTimes(id, TotalPlayTime);
        data.BiReportData().SetLevelTotalTapTimes(id, TotalNuvixSteps);
        data.BiReportData().SetLevelTotalTapBlockedTimes(id, TotalBlockedSteps);
    }
    BiReport::Instance().ReportGameWin();
}

Kinet::Task<void> ClassicLevelRuntime::GetCoinAward() {
    return CheckFlow(weak_from_this(), _cancel, true);
}

// A coin tile that flew out delays the result check until the reward window has closed; other taps
// are checked at once.
Kinet::Task<void> ClassicLevelRuntime::CheckLevelState(Tile* tile, bool isDiedOut, int) {
    const bool coin = isDiedOut && tile && tile->TileType() == TileType::Coin;
    return CheckFlow(weak_from_this(), _cancel, coin);
}

// Takes a weak pointer and a token rather than using this, because the runtime may be destroyed
// while the coroutine is suspended.
Kinet::Task<void> ClassicLevelRuntime::CheckFlow(std::weak_ptr<LevelRuntime> weak, Kinet::CancellationToken token,
                                                 bool coin) {
    auto self = std::static_pointer_cast<ClassicLevelRuntime>(weak.lock());
    if (!self) co_return;
    if (coin) {
        self->IsInLevelCoinAward = true;
        ++self->_resultFlows;
        ILevelWindows& windows = LevelWindows::Current();
        windows.SetInLevelRewardInfo(self->_levelManager->LevelID(), self->_levelManager->LevelMode(), {});
        windows.Show(LevelWindow::InLevelReward);
        // Dropping the strong reference before the wait lets the level be torn down meanwhile. The
        // pointer must be locked and tested again before any member is used.
        self.reset();
        co_await Kinet::WaitUntil([] { return !LevelWindows::Current().IsOpen(LevelWindow::InLevelReward); }, token);
        self = std::static_pointer_cast<ClassicLevelRuntime>(weak.lock());
        if (!self) co_return;
        --self->_resultFlows;
        self->IsInLevelCoinAward = false;
    }
    if (self->IsSuccess())
        self->PassLevel(false);
    else if (self->IsFailed())
        self->LevelFailed();
}

// With force set, the flow also records the win itself, for a pass that did not come through
// SaveLevelState.
void ClassicLevelRuntime::PassLevel(bool force) { (void)SuccessFlow(weak_from_this(), _cancel, force); }

void ClassicLevelRuntime::LevelFailed() { (void)FailureFlow(weak_from_this(), _cancel); }

Kinet::Task<void> ClassicLevelRuntime::SuccessFlow(std::weak_ptr<LevelRuntime> weak, Kinet::CancellationToken token,
                                                   bool force) {
    auto self = std::static_pointer_cast<ClassicLevelRuntime>(weak.lock());
    if (!self) co_return;
    LevelManager* manager = self->_levelManager;
    // The id and mode are copied now because they are needed after the waits, when the manager may
    // no longer be reachable through the runtime.
    const int levelId = manager->LevelID();
    const LevelMode mode = manager->LevelMode();
    ++self->_resultFlows;
    manager->EnableBoardInput(false);
    LevelWindows::Current().EnableInput(false);
    float dieout = 0.0f;
    if (EffectManager* effects = EffectManager::Instance())
        dieout = effects->GetTileDieoutTimeByComboState(self->ComboValue, self->IsInCombo);
    self.reset();
    // The pause scales with the tile's exit time: 0.8 gives 400, and a missing effect manager
    // gives no pause.
    co_await Kinet::Delay(static_cast<int>(dieout * 500.0f), false, token);
    LevelWindows::Current().Show(LevelWindow::GameSuccessEffect);
    co_await Kinet::Delay(2000, false, token);
    self = std::static_pointer_cast<ClassicLevelRuntime>(weak.lock());
    if (!self) co_return;
    if (force) self->HandleLevelSuccessState();
    self.reset();
    AdManager& ads = AdManager::Instance();
    ads.RefreshInterstitialCD();
    // The ad manager drops a request while another interstitial is on screen without calling
    // back: go on as after a failed show. (Named at the body's scope: g++ 12 mishandles
    // temporaries captured into a co_await's operand.)
    const auto answered = std::make_shared<bool>(true);
    const std::function<bool()> adAnswered = [answered] { return *answered; };
    if (levelId >= GameConfig::GetAdShowLevel() && !ads.IsInterstitialAdShow) {
        *answered = false;
        ads.ShowInterstitialAd(
            AdPlacement::Win, [answered](InterstitialResult) { *answered = true; },
            [answered](InterstitialResult) { *answered = true; }, BiReport::GetAppSceneByLevelMode(mode), "");
    }
    const Kinet::WaitUntil adWait(adAnswered, token);
    co_await adWait;
    self = std::static_pointer_cast<ClassicLevelRuntime>(weak.lock());
    if (!self) co_return;
    --self->_resultFlows;
    ILevelWindows& windows = LevelWindows::Current();
    windows.EnableInput(true);
    windows.Close(LevelWindow::GameSuccessEffect);
    windows.SetLevelSuccessInfo(levelId, mode);
    windows.Show(LevelWindow::LevelSuccess);
}

// Board input stays off when this flow ends; Revive is what turns it back on.
Kinet::Task<void> ClassicLevelRuntime::FailureFlow(std::weak_ptr<LevelRuntime> weak, Kinet::CancellationToken token) {
    auto self = std::static_pointer_cast<ClassicLevelRuntime>(weak.lock());
    if (!self) co_return;
    ++self->_resultFlows;
    self->_levelManager->EnableBoardInput(false);
    LevelWindows::Current().EnableInput(false);
    LevelWindows::Current().Show(LevelWindow::GameFailedEffect);
    self.reset();
    co_await Kinet::Delay(1000, false, token);
    self = std::static_pointer_cast<ClassicLevelRuntime>(weak.lock());
    if (!self) co_return;
    --self->_resultFlows;
    BiReport::Instance().ReportGameFail();
    LevelWindows::Current().EnableInput(true);
    LevelWindows::Current().Close(LevelWindow::GameFailedEffect);
    LevelWindows::Current().Show(LevelWindow::LevelFailed);
}

// Saving comes last so that the snapshot holds the new revive count, from which InitRuntimeData
// rebuilds the extra steps.
void ClassicLevelRuntime::Revive() {
    ++ReviveTimes;
    _levelManager->EnableBoardInput(true);
    AllowedSteps += GameConfig::GetExtraSteps();
    ResetComboState();
    LevelWindows::Current().RefreshForRevive();
    _levelManager->ResetHintGuideState();
    SaveLevelState(false);
}

// ---- StoryLevelRuntime ----

void StoryLevelRuntime::InitConfig() {
    const auto& source = LevelManager::BoardSource();
    auto data = source ? source(LevelMode::Story, _levelManager->LevelID())
                       : Nuvix::Config::ConfigManager::Instance().GetStoryLevelConfigData(_levelManager->LevelID());
    data.LevelID = _levelManager->LevelID();
    _levelManager->SetLevelConfigData(std::move(data));
}

// Story levels have a single limit with no experiment variants; -1 again means unlimited, and a
// missing row is handled as in the classic version.
void StoryLevelRuntime::InitLimit() {
    auto& table = Nuvix::Config::ConfigManager::Instance().StoryLevelDetailDict;
    const auto row = table.find(_levelManager->LevelID());
    if (row == table.end()) {
        AllowedSteps = 0;
        HasLimitSteps = true;
        _noLimitRow = true;
        return;
    }
    AllowedSteps = MaxAllowedSteps = row->second.LimitMoves;
    HasLimitSteps = row->second.LimitMoves != -1;
}

ClassicLevelRuntime::Saved StoryLevelRuntime::LoadSaved() const {
    const StoryLevelData d = DataManager::Instance().StoryLevelData();
    return {d.LevelID,  d.TilePosition, d.CoinTilePositionIndex, d.LeftSteps, d.TotalSteps,    d.ReviveTimes,
            d.PlayTime, d.ItemCount,    d.HintItemCount,         d.HintTileCount, d.CoinCount, d.HintStage,
            d.HintTime, std::nullopt};
}
