#include "game/level/config/game_config.h"

#include "game/app/base/ab_test_manager.h"

namespace {
const IGuideProgress* g_guides = nullptr;
}

void GameConfig::SetGuideProgress(const IGuideProgress* progress) { g_guides = progress; }

bool GameConfig::IsItemShowInLevel(int lvlID) {
    if (lvlID >= 9) return true;
    return g_guides && g_guides->IsGuideFinished(8);
}

bool GameConfig::IsHintItemShowInLevel(int lvlID, LevelMode levelMode) {
    if (AbTestManager::Instance().GetHintAbGroup() != ExperimentGroup::B) return false;
    if (!g_guides) return false;
    if (g_guides->IsGuideFinished(17)) return true;
    return g_guides->ShouldShowHintGuide(lvlID, levelMode);
}

int GameConfig::GetEndlessRewardFloorIndex(int floor) {
    switch (floor % 10) {  // the remainder keeps the sign of the floor
        case 2: return 0;
        case 4: return 1;
        case 6: return 2;
        case 8: return 3;
        case 0: return 4;
        default: return -1;
    }
}

int GameConfig::GetDoubleAwardBaseCoinInEndless(int floor) {
    if (floor <= 0) return 0;
    return floor % 10 == 0 ? 50 : 20;
}
