#pragma once
// The rule state of the level being played: taps, moves, blocked taps, items, hints, coins and
// play time, the combo, the coin-tile timer, the hint count-down and the hint button's idle
// timer. The level manager makes one per level start and drops it at unload. ClassicLevelRuntime
// adds the move limit, the resume of a snapshot, success, failure, revive and the snapshot after
// every tap; StoryLevelRuntime takes its board, limit and snapshot from the story tables. The
// result flows run on the frame loop under the level start's cancellation token and hold the
// runtime weakly, so an unload or a replay stops them. Main thread only.
#include <memory>
#include <optional>
#include <vector>

#include "game/app/level_snapshots.h"
#include "game/level/config/level_mode.h"
#include "kinet/cancellation.h"
#include "kinet/task.h"

class LevelManager;
class Tile;

class LevelRuntime : public std::enable_shared_from_this<LevelRuntime> {
public:
    enum class EHintStage : int { None = 0, Prepare = 1, Pause = 2, Running = 3 };

    explicit LevelRuntime(LevelManager* levelManager) : _levelManager(levelManager) {}
    virtual ~LevelRuntime() = default;
    LevelRuntime(const LevelRuntime&) = delete;
    LevelRuntime& operator=(const LevelRuntime&) = delete;

    int TotalNuvixSteps = 0;
    int NuvixSteps = 0;
    int LatestNuvixSteps = 0;
    int TotalBlockedSteps = 0;
    int AllowedSteps = -1;
    bool HasLimitSteps = false;
    int MaxAllowedSteps = -1;
    bool IsInCombo = false;
    int ComboValue = -1;
    int MaxComboValue = 0;
    int ComboValueLastTime = -1;
    bool IsInComboLastTime = false;
    int ItemNumber = 0;
    int HintItemNumber = 0;
    int HintTileNumber = 0;
    float TotalCoinTime = 0.0f;
    float LastCoinTileGenerationTime = 0.0f;
    bool CoinTimerEnabled = false;
    int TotalCoinCountInThisLevel = 0;
    int TotalClickedCoinCount = 0;
    float TotalPlayTime = 0.0f;
    bool TimerEnabled = false;
    bool IsInLevelCoinAward = false;
    int ReviveTimes = 0;
    EHintStage HintStage = EHintStage::None;
    float HintTime = 0.0f;
    float HintGuideTime = 0.0f;
    bool IsHintGuideEnabled = false;
    bool IsHintGuideInProgress = false;

    bool Replay() const { return _replay; }
    int ReplayTimes() const { return _replayTimes; }

    virtual void PostInit() { InitUI(); }
    virtual void PreInit() {}
    virtual void PreInitUI() {}
    virtual void InitConfig() {}
    virtual void InitRuntimeData() {}
    virtual void InitUI() = 0;
    virtual void DeinitRuntime() {}
    virtual void RefreshUI() = 0;
    virtual void RefreshLevelState(Tile*, bool, int) {}
    virtual int GetLeftSteps() const { return 0; }
    virtual bool IsSuccess() const { return false; }
    virtual bool IsFailed() const { return false; }
    virtual bool IsComplete() const { return false; }
    virtual Kinet::Task<void> CheckLevelState(Tile*, bool, int) { return Kinet::Task<void>::CompletedTask(); }
    virtual void Revive() {}
    virtual void PassLevel(bool) {}
    virtual void SaveLevelState(bool) {}
    virtual int GetMaxAllowedSteps() const = 0;
    virtual bool HasSavedData() const = 0;

    void Init(bool replay);
    void Deinit() { DeinitRuntime(); }
    // The frame step; `delta` in seconds.
    void Update(float delta);
    void OnTileClicked(Tile* tile, bool isDiedOut, int specialAct);
    void ChangeComboState();
    void ResetComboState();
    bool IsNewComboStageEntered(int& curShift) const;

    void StartTimer() { TimerEnabled = true; }
    void StopTimer() { TimerEnabled = false; }
    void StartCoinTimer() { CoinTimerEnabled = true; }
    void StopCoinTimer() { CoinTimerEnabled = false; }
    void StartHintTimer() {
        if (HintStage == EHintStage::Pause) HintStage = EHintStage::Running;
    }
    void StopHintTimer() {
        if (HintStage == EHintStage::Running) HintStage = EHintStage::Pause;
    }
    void StartHintGuideTimer() { IsHintGuideEnabled = true; }
    void StopHintGuideTimer() { IsHintGuideEnabled = false; }
    void UpdateTimer(float delta) {
        if (TimerEnabled) TotalPlayTime += delta;
    }
    void ResetHintGuideState();
    void AddCoinCount() { ++TotalCoinCountInThisLevel; }
    void AddClickedCoinCount(int num) { TotalClickedCoinCount += num; }

    // The token of the level start this runtime belongs to; flows stop when it is cancelled.
    void SetCancellation(Kinet::CancellationToken token) { _cancel = std::move(token); }
    const Kinet::CancellationToken& Cancellation() const { return _cancel; }
    LevelManager* Manager() const { return _levelManager; }

protected:
    bool _replay = false;
    int _replayTimes = 0;
    LevelManager* _levelManager;
    Kinet::CancellationToken _cancel;
};

class ClassicLevelRuntime : public LevelRuntime {
public:
    using LevelRuntime::LevelRuntime;

    void PreInitUI() override;
    void InitConfig() override;
    void InitRuntimeData() override;
    void InitUI() override;
    void DeinitRuntime() override;
    void RefreshUI() override;
    int GetLeftSteps() const override;
    bool IsSuccess() const override;
    bool IsFailed() const override;
    bool IsComplete() const override;
    Kinet::Task<void> CheckLevelState(Tile* tile, bool isDiedOut, int specialAct) override;
    void Revive() override;
    void PassLevel(bool force) override;
    void SaveLevelState(bool isDiedOut) override;
    int GetMaxAllowedSteps() const override { return MaxAllowedSteps; }
    bool HasSavedData() const override;

    Kinet::Task<void> GetCoinAward();
    void HandleLevelSuccessState();
    void LevelFailed();
    // A result flow (coin reward, success or failure) is running.
    bool InResultFlow() const { return _resultFlows > 0; }

protected:
    // The move limit of the level (Algorithms of the move tables); fills AllowedSteps and friends.
    virtual void InitLimit();
    // The saved snapshot of this mode, as the fields the resume reads.
    struct Saved {
        int levelId = -1;
        std::vector<int> tiles;
        std::vector<int> coins;
        int leftSteps = 0;
        int totalSteps = 0;
        int reviveTimes = 0;
        float playTime = 0.0f;
        int itemCount = 0;
        int hintItemCount = 0;
        int hintTileCount = 0;
        int coinCount = 0;
        int hintStage = 0;
        float hintTime = 0.0f;
        std::optional<int> blockedSteps;
    };
    virtual Saved LoadSaved() const;
    virtual LevelMode Mode() const { return LevelMode::Classic; }
    // The table gave no row: nothing is resumed.
    bool _noLimitRow = false;
    int _resultFlows = 0;

    static Kinet::Task<void> CheckFlow(std::weak_ptr<LevelRuntime> self, Kinet::CancellationToken token, bool coin);
    static Kinet::Task<void> SuccessFlow(std::weak_ptr<LevelRuntime> self, Kinet::CancellationToken token, bool force);
    static Kinet::Task<void> FailureFlow(std::weak_ptr<LevelRuntime> self, Kinet::CancellationToken token);
};

class StoryLevelRuntime : public ClassicLevelRuntime {
public:
    using ClassicLevelRuntime::ClassicLevelRuntime;
    void InitConfig() override;

protected:
    void InitLimit() override;
    Saved LoadSaved() const override;
    LevelMode Mode() const override { return LevelMode::Story; }
};
