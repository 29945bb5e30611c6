/*
 * Maps guides to the named button that completes them, and carries out a press on that button
 * while a guide window is open. Click returns whether the press was consumed, so false leaves it
 * to the caller; a handled press runs the button's action and finishes the matching guide through
 * GuideManager.
 */
#include "game/play/guide_buttons.h"

#include "game/app/data_manager.h"
#include "game/app/level_queries.h"
#include "game/play/guide_manager.h"
#include "game/play/level_manager.h"
#include "game/ui/core/guide_windows.h"

std::string GuideButtons::ButtonFor(int guideId) {
    switch (guideId) {
        case 6: return "endless";
        case 7: return "mask";
        case 8: return "rocket";
        case 17: return "hint";
        default: return "";
    }
}

bool GuideButtons::Click(const std::string& button) {
    IGuideWindows& windows = GuideWindows::Current();
    if (!windows.IsGuideOpen()) return false;
    GuideManager& guides = GuideManager::Instance();
    UserData& user = DataManager::Instance().UserData();
    LevelManager* manager = LevelManager::Instance();
    if (button == "mask") {
        // The press still counts as handled when another guide is current; it just finishes
        // nothing.
        if (guides.CurrentGuideID() != 7) return true;
        guides.FinishGuide(7);
        windows.CloseGuide();
    } else if (button == "endless") {
        int unlockedId = 0;
        const bool unlocked = LevelQueries::IsEndlessModeUnlocked(unlockedId);
        if (unlocked) windows.CloseGuide();
        // The guide is finished even if endless mode is locked; the unlock result decides only
        // whether the player is taken there.
        guides.FinishGuide(6);
        if (unlocked) LevelManager::GotoEndlessLevel();
    } else if (button == "rocket") {
        user.UseFreeItem();
        if (manager) user.SetUseRocketFreeItemLevelMode(manager->LevelMode());
        if (manager) manager->BombTile();
        guides.FinishGuide(8);
        windows.CloseGuide();
    } else if (button == "hint") {
        user.UseFreeHintItem();
        if (manager) manager->HintTileCanBeDiedOut(true);
        guides.FinishGuide(17);
        windows.CloseGuide();
    } else {
        return false;
    }
    return true;
}
