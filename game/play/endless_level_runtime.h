#pragma once
// The running level of the endless mode: a 5 × 5 × 5 board record built in code, a floor award
// left pending at the last close paid at base value at the start, no move limit and no end; a
// completed floor refreshes the endless display, a reward floor (even counts) opens the in-level
// reward window 500 ms later with input off meanwhile, and every fly-out hands a snapshot of the
// visible floors to the data manager from a worker task. Prints "endless: pending award paid
// coins=N". Main thread only.
#include "game/play/level_runtime.h"

class EndlessTileController;

class EndlessLevelRuntime : public LevelRuntime {
public:
    static constexpr int xDimension = 5;
    static constexpr int yDimension = 5;
    static constexpr int zDimension = 5;
    static constexpr int kRewardDelayMs = 500;

    using LevelRuntime::LevelRuntime;

    void PreInitUI() override;
    void InitConfig() override;
    void InitRuntimeData() override;
    void InitUI() override;
    void RefreshLevelState(Tile* tile, bool isDiedOut, int specialAct) override;
    void RefreshUI() override;
    int GetLeftSteps() const override { return 1; }
    bool IsSuccess() const override { return false; }
    Kinet::Task<void> CheckLevelState(Tile* tile, bool isDiedOut, int specialAct) override;
    void SaveLevelState(bool isDiedOut) override;
    int GetMaxAllowedSteps() const override { return 0; }
    bool HasSavedData() const override { return true; }

    bool HasNewReward() const { return _hasNewReward; }
    bool HasNewFloor() const { return _hasNewFloor; }
    void GetEndlessFloorReward() { _hasNewReward = false; }

private:
    EndlessTileController* Board() const;
    static Kinet::Task<void> RewardFlow(std::weak_ptr<LevelRuntime> self, Kinet::CancellationToken token);

    bool _hasNewReward = false;
    bool _hasNewFloor = false;
};
