#pragma once
// What a board asks of the level that owns it: ids and mode, the tile pool and templates, the
// plain tile texture, the running level's combo and hint state, the snapshot questions, the
// counters a tap feeds, board input and the rocket's launch point. The level manager implements
// it; tests and drivers use BoardHostStub. Main thread only.
#include <string>

#include <glm/vec2.hpp>

#include "game/level/config/level_mode.h"
#include "kinet/camera.h"
#include "kinet/material.h"

class TilePool;

class IBoardHost {
public:
    virtual ~IBoardHost() = default;

    virtual int LevelID() const = 0;
    virtual ::LevelMode LevelMode() const = 0;
    virtual ::TilePool* TilePool() = 0;
    // The coin tile template's address (PrefabFactories).
    virtual std::string CoinTemplate() const = 0;
    virtual Kinet::TexturePtr WhiteTexture() const = 0;
    virtual Kinet::Camera* MainCamera() const = 0;

    // The running level's combo as it stands, and whether this tap entered a new stage.
    virtual int ComboValue() const = 0;
    virtual bool IsInCombo() const = 0;
    virtual bool IsNewComboStageEntered() const = 0;
    // EHintStage: 0 none, above 0 while the hint is on.
    virtual int HintStage() const = 0;
    virtual bool IsInLevelCoinAward() const = 0;

    virtual bool HasSavedData() const = 0;
    virtual bool IsReplay() const = 0;
    virtual void SaveLevelState() = 0;
    virtual void AddClickedCoinCount(int count) = 0;
    virtual int ClickedCoinCount() const = 0;
    virtual float TotalPlayTime() const = 0;  // seconds
    virtual void RenderLevel() = 0;

    virtual void EnableBoardInput(bool enabled) = 0;
    // Screen point of the rocket item button, when the level window is open.
    virtual glm::vec2 RocketLaunchPoint() const = 0;
};
