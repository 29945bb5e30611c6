/*
 * Answers a board's questions from public fields that the caller sets directly, so a test or
 * driver can stage a combo, hint or replay without a running level. Getters return the field as it
 * stands at the call, and requests from the board only change counters or the input flag. Nothing
 * resets between boards, so a reused host carries its counts over.
 */
#pragma once
// A board host without rules, for tests, drivers and benchmarks: its state is plain fields,
// and it counts what the board asks of it.
#include <memory>

#include "game/play/board_host.h"
#include "game/play/tile_pool.h"
#include "game/play/tile_templates.h"

class BoardHostStub : public IBoardHost {
public:
    int levelId = 7;
    ::LevelMode mode = ::LevelMode::Classic;
    ::TilePool* pool = nullptr;
    std::string coinTemplate = TileTemplates::kCoinTileAddress;
    Kinet::TexturePtr whiteTexture;
    // Borrowed like the pool pointer: the stub never deletes either, and both stay null until the
    // caller sets them.
    Kinet::Camera* camera = nullptr;
    int comboValue = 0;
    bool inCombo = false;
    bool newComboStage = false;
    int hintStage = 0;
    bool coinAward = false;
    bool savedData = false;
    bool replay = false;
    // Counts save requests only; savedData stays as set, so HasSavedData does not turn true after
    // a save.
    int saves = 0;
    int clickedCoins = 0;
    float playTime = 0.0f;
    int renders = 0;
    bool boardInput = true;
    // Counts calls, not changes: enabling input that is already on still adds one.
    int inputSwitches = 0;
    glm::vec2 launchPoint{90.0f, 300.0f};

    int LevelID() const override { return levelId; }
    ::LevelMode LevelMode() const override { return mode; }
    ::TilePool* TilePool() override { return pool; }
    std::string CoinTemplate() const override { return coinTemplate; }
    Kinet::TexturePtr WhiteTexture() const override { return whiteTexture; }
    Kinet::Camera* MainCamera() const override { return camera; }
    int ComboValue() const override { return comboValue; }
    bool IsInCombo() const override { return inCombo; }
    bool IsNewComboStageEntered() const override { return newComboStage; }
    int HintStage() const override { return hintStage; }
    bool IsInLevelCoinAward() const override { return coinAward; }
    bool HasSavedData() const override { return savedData; }
    bool IsReplay() const override { return replay; }
    void SaveLevelState() override { ++saves; }
    // Adds the amount, not the call: counts of 2 and then 3 leave 5.
    void AddClickedCoinCount(int count) override { clickedCoins += count; }
    int ClickedCoinCount() const override { return clickedCoins; }
    float TotalPlayTime() const override { return playTime; }
    void RenderLevel() override { ++renders; }
    void EnableBoardInput(bool enabled) override {
        boardInput = enabled;
        ++inputSwitches;
    }
    glm::vec2 RocketLaunchPoint() const override { return launchPoint; }
};
