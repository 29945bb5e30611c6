/*
 * Runs the tutorial guides. A level start picks a guide from the mode and level number,
 * ActivateGuide asks the guide window to show it, and RegisterFinishEvent arms guides 1 to 5 with
 * a trigger on the board, the level manager or touch input. FinishGuide is the shared exit that
 * disarms the trigger, records the guide as done in the user data and tells listeners. Init hooks
 * the manager up to level starts, GameConfig and the window host, and Deinit undoes this.
 */
#include "game/play/guide_manager.h"

#include <cmath>
#include <string>

#include "game/app/base/ab_test_manager.h"
#include "game/app/base/nuvix_debug.h"
#include "game/app/bi_report.h"
#include "game/app/data_manager.h"
#include "game/play/tile_controller.h"
#include "game/play/game_input_manager.h"
#include "game/play/level_manager.h"
#include "kinet/trace.h"

namespace {

// Indexed by guide id, so the order must follow ids 1 to 5; slot 0 is a filler because ids start
// at 1.
constexpr const char* kDismissNames[] = {"",       BiReport::guide_dismiss_tap,  BiReport::guide_dismiss_sequence_tap,
                                         BiReport::guide_dismiss_rotate, BiReport::guide_dismiss_zoom,
                                         BiReport::guide_dismiss_shift};

}  // namespace

GuideManager::~GuideManager() {
    if (GuideWindows::Host() == this) GuideWindows::SetHost(nullptr);
}

void GuideManager::Init() {
    // A nonzero token means already subscribed, so calling Init again does not make one level
    // start fire twice.
    if (!_levelStartToken)
        _levelStartToken = LevelManager::OnLevelStartEvent().Subscribe(
            [](LevelMode mode, int id) { GuideManager::Instance().OnLevelStartEvent(mode, id); });
    GameConfig::SetGuideProgress(this);
    GuideWindows::SetHost(this);
}

void GuideManager::Deinit() {
    // Triggers are removed while this object still exists, since the input subscription is keyed
    // by its address.
    DisarmFinishEvents();
    if (_levelStartToken) LevelManager::OnLevelStartEvent().Unsubscribe(_levelStartToken);
    _levelStartToken = 0;
    GameConfig::SetGuideProgress(nullptr);
    if (GuideWindows::Host() == this) GuideWindows::SetHost(nullptr);
    Singleton<GuideManager>::Deinit();
}

bool GuideManager::IsGuideFinished(int id) const { return DataManager::Instance().UserData().IsGuideFinished(id); }

void GuideManager::ActivateGuide(int id) {
    // Callers may ask for a guide on each visit to a level; a finished one stops here and leaves
    // the current guide id untouched.
    if (IsGuideFinished(id)) return;
    _currentGuideID = id;
    Kinet::Trace::Line("guide", "start " + std::to_string(id));
    if (GuideWindows::Current().ShowGuide(id)) return;
    if (id == 7) {
        // The move-limit guide locked the board before its window; without the window nothing
        // would ever release it.
        NuvixDebug::LogError("GuideManager guide 7 window failed to open; finishing the guide");
        FinishGuide(7);
    }
}

void GuideManager::FinishGuide(int id) {
    _currentGuideID = -1;
    // Only ids 1 to 5 have a slot in _armed, so the range check also guards the array index.
    if (id >= 1 && id <= 5) Disarm(id);
    DataManager::Instance().UserData().FinishGuide(id);
    IGuideWindows& windows = GuideWindows::Current();
    if (windows.IsGuideOpen()) windows.HideGuide(id);
    Kinet::Trace::Line("guide", "finish " + std::to_string(id));
    if (id == 8) ReportDismiss(BiReport::guide_dismiss_item_use);
    if (id == 7) ReportDismiss(BiReport::guide_dismiss_move_limit);
    // Raised last, so listeners already see the guide saved as finished and its trigger removed.
    OnGuideFinishedEvent.Raise(id);
}

void GuideManager::ReportDismiss(const char* name) const {
    const LevelManager* manager = LevelManager::Instance();
    const float seconds = manager ? manager->GetTotalPlayTime() : 0.0f;
    // Play time is reported in whole milliseconds, so 12.5 seconds becomes 12500; without a level
    // manager it is 0.
    BiReport::Instance().ReportGuideDismiss(name, static_cast<int>(seconds * 1000.0f));
}

void GuideManager::RegisterFinishEvent(int id) {
    if (id < 1 || id > 5) return;
    // Arming again replaces the earlier handler, so one finish reports once.
    Disarm(id);
    LevelManager* manager = LevelManager::Instance();
    Armed& armed = _armed[id];
    switch (id) {
        case 1:
        case 2: {
            ::TileController* board = manager ? manager->Board() : nullptr;
            if (!board) return;
            armed.board = board;
            // Guide 1 finishes on the first tile that dies out. Guide 2 waits until the board is
            // complete, and each earlier tile only moves the pointing hand on to its next
            // position.
            armed.token = board->OnTileDieOutEvent.Subscribe([id](::TileController*, Tile*) {
                GuideManager& guides = GuideManager::Instance();
                if (id == 1) {
                    guides.FinishGuide(1);
                    guides.ReportDismiss(kDismissNames[1]);
                    return;
                }
                LevelManager* m = LevelManager::Instance();
                if (m && m->Board() && m->Board()->IsComplete()) {
                    guides.FinishGuide(2);
                    guides.ReportDismiss(kDismissNames[2]);
                } else if (GuideWindows::Current().IsGuideOpen()) {
                    GuideWindows::Current().RefreshHandPosition();
                }
            });
            break;
        }
        case 3:
            if (!manager) return;
            // No handler is stored for rotation: the level manager is told to start tracking, and
            // the flag reminds Disarm to stop it.
            manager->StartRotateGuideEvent();
            armed.rotate = true;
            break;
        case 4:
        case 5: {
            GameInputManager* input = GameInputManager::Instance();
            if (!input) return;
            armed.input = input;
            // Remove finds this handler by the same owner and name, so the two strings must match
            // those in Disarm.
            input->OnDoubleTouchMoveEndEvent.Add(this, id == 4 ? "FinishZoomGuide" : "FinishShiftGuide", [id] {
                GuideManager& guides = GuideManager::Instance();
                guides.FinishGuide(id);
                guides.ReportDismiss(kDismissNames[id]);
                // Guide 4 leads straight into guide 5, while guide 5 ends the chain and closes the
                // window.
                if (id == 4)
                    guides.ActivateGuide(5);
                else
                    GuideWindows::Current().CloseGuide();
            });
            break;
        }
        default: break;
    }
}

void GuideManager::Disarm(int id) {
    Armed& armed = _armed[id];
    if (armed.board) {
        // The level manager disarms before it drops the board; check it is still the live one.
        LevelManager* manager = LevelManager::Instance();
        if (manager && manager->Board() == armed.board) armed.board->OnTileDieOutEvent.Unsubscribe(armed.token);
    }
    // Comparing with the live instance avoids touching an input manager that has since been
    // replaced or destroyed.
    if (armed.input && armed.input == GameInputManager::Instance())
        armed.input->OnDoubleTouchMoveEndEvent.Remove(this, id == 4 ? "FinishZoomGuide" : "FinishShiftGuide");
    if (armed.rotate)
        if (LevelManager* manager = LevelManager::Instance()) manager->FinishRotateGuideEvent();
    // Resetting the slot makes a second Disarm do nothing, which RegisterFinishEvent and
    // FinishGuide rely on when they call it unconditionally.
    armed = Armed{};
}

void GuideManager::DisarmFinishEvents() {
    for (int id = 1; id <= 5; ++id) Disarm(id);
}

bool GuideManager::IsArmed(int id) const {
    if (id < 1 || id > 5) return false;
    const Armed& a = _armed[id];
    return a.board || a.input || a.rotate;
}

void GuideManager::FinishRotateGuide(float xAngle, float yAngle) {
    // Reaching the angle on either axis is enough. If RotateGuideAngle were 30, turns of 10 and
    // -35 would finish the guide, while 10 and 20 would not.
    if (std::abs(xAngle) < RotateGuideAngle && std::abs(yAngle) < RotateGuideAngle) return;
    FinishGuide(3);
    ReportDismiss(kDismissNames[3]);
    GuideWindows::Current().CloseGuide();
}

bool GuideManager::ShouldShowHintGuide(int lvlID, LevelMode levelMode) const {
    return GameConfig::IsHintGuideDue(lvlID, levelMode, IsGuideFinished(8),
                                      static_cast<int>(DataManager::Instance().UserData().GetRocketFreeItemLevelMode()));
}

void GuideManager::OnLevelStartEvent(LevelMode mode, int id) {
    if (mode == LevelMode::Story) {
        if (id == 101 && !IsGuideFinished(8)) {
            ActivateGuide(8);
            // Leaving here keeps the hint guide at the bottom from being activated on top of guide
            // 8.
            return;
        }
    } else if (mode == LevelMode::Classic) {
        switch (id) {
            case 1: ActivateGuide(1); break;
            case 2: ActivateGuide(2); break;
            // Level and guide numbers differ here: level 3 teaches guide 4, and level 4 teaches
            // guide 3.
            case 3: ActivateGuide(4); break;
            case 4: ActivateGuide(3); break;
            case 5:
                if (!IsGuideFinished(7)) {
                    // The lock sits inside the unfinished check because ActivateGuide returns
                    // early for a finished guide, which would leave the board locked with no
                    // window to release it.
                    if (LevelManager* manager = LevelManager::Instance()) manager->EnableBoardInput(false);
                    ActivateGuide(7);
                }
                break;
            case 6:
                if (!IsGuideFinished(10)) {
                    GuideWindows::Current().ShowSkinUnlocked(18, 0);
                    // Guide 10 is not activated as a window guide; finishing it at once records
                    // that the skin notice was shown, so it appears a single time.
                    FinishGuide(10);
                }
                break;
            case 9: ActivateGuide(8); break;
            default: break;
        }
    } else {
        return;
    }
    // Reached in Story and Classic modes only, and limited to experiment group B.
    if (AbTestManager::Instance().GetHintAbGroup() == ExperimentGroup::B && !IsGuideFinished(17) &&
        ShouldShowHintGuide(id, mode))
        ActivateGuide(17);
}
