#pragma once
// The one-time tutorial steps (guides 1 to 17). A guide once finished is stored in the player
// record and never shows again. The level scene's guides start when a level becomes playable,
// by mode and level id; the home screen's are started by the home scene; the guide overlay
// (through GuideWindows) shows the mask and arms the finish condition of guides 1 to 5 on the
// current level's board, input manager or rotation controller. Armed conditions are dropped
// when the level unloads, and arming a guide again keeps one handler. It answers the rule
// constants' tutorial questions (GameConfig::SetGuideProgress) and is the guide overlay's host.
// Traces "guide: start N" and "guide: finish N". Main thread only.
#include <cstdint>

#include "game/app/base/singleton.h"
#include "game/level/config/game_config.h"
#include "game/level/config/level_mode.h"
#include "game/ui/core/guide_windows.h"
#include "kinet/event.h"

class TileController;
class GameInputManager;

class GuideManager : public Singleton<GuideManager>, public IGuideProgress, public IGuideHost {
public:
    static constexpr int MaxGuideID = 17;
    // The rotation guide's least turn, in degrees.
    static constexpr float RotateGuideAngle = 15.0f;

    GuideManager() = default;
    ~GuideManager() override;

    Kinet::Event<int> OnGuideFinishedEvent;

    // Subscribes the level start (once) and installs the rule constants' and the overlay's hooks.
    void Init() override;
    void Deinit() override;

    bool IsGuideFinished(int id) const override;
    // Nothing when finished; otherwise opens the guide overlay for it. Guide 7, whose start locks
    // the board, is finished at once (with an error line) when the overlay cannot open.
    void ActivateGuide(int id);
    // Stores the id, hides its widgets, reports guides 7 and 8 and raises OnGuideFinishedEvent.
    void FinishGuide(int id) override;
    void RegisterFinishEvent(int id) override;
    void FinishRotateGuide(float xAngle, float yAngle);
    bool IsMaskShown(int id) const override { return MaskShown(id); }
    static bool MaskShown(int id) { return id <= 0 || id > 10 || (id >= 6 && id <= 9); }
    bool ShouldShowHintGuide(int lvlID, LevelMode levelMode) const override;
    int CurrentGuideID() const override { return _currentGuideID; }

    // The level start: the guides of that mode and level.
    void OnLevelStartEvent(LevelMode mode, int id);
    // Drops every armed finish condition; the level manager calls it when the level unloads.
    void DisarmFinishEvents();
    // Whether the finish condition of guide 1 to 5 is armed.
    bool IsArmed(int id) const;

private:
    struct Armed {
        std::uint64_t token = 0;
        TileController* board = nullptr;
        GameInputManager* input = nullptr;
        bool rotate = false;
    };
    void Disarm(int id);
    void ReportDismiss(const char* name) const;

    int _currentGuideID = -1;
    std::uint64_t _levelStartToken = 0;
    Armed _armed[6];
};
