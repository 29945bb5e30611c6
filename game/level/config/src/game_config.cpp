/*
 * Answers questions about levels: whether items and hints appear, which hard level comes next, and
 * what an endless floor pays. The answers come from the level number, the guide progress set from
 * outside, the hint test group and the loaded difficulty table.
 */
#include "game/level/config/game_config.h"

#include <algorithm>

#include "game/app/base/ab_test_manager.h"
#include "game/level/config/config_manager.h"

namespace {
// Not owned: the object must outlive its use here. While it is null, guides count as unfinished.
const IGuideProgress* g_guides = nullptr;
}

void GameConfig::SetGuideProgress(const IGuideProgress* progress) { g_guides = progress; }

bool GameConfig::IsItemShowInLevel(int lvlID) {
    if (lvlID >= 9) return true;
    return g_guides && g_guides->IsGuideFinished(8);
}

// Once guide 17 is finished, the hint shows in every level and mode, but still only for group B.
bool GameConfig::IsHintItemShowInLevel(int lvlID, LevelMode levelMode) {
    if (AbTestManager::Instance().GetHintAbGroup() != ExperimentGroup::B) return false;
    if (!g_guides) return false;
    if (g_guides->IsGuideFinished(17)) return true;
    return g_guides->ShouldShowHintGuide(lvlID, levelMode);
}

int GameConfig::GetNextHardLevelAfter(int n) {
    return GetNextHardLevelAfter(Nuvix::Config::ConfigManager::Instance().ClassicMoveDifficultyTable, n);
}

// Row n is taken as the level after n, which holds when the rows run from level 1 without gaps.
// Label 2 marks a hard level; if none follows, the answer is n + 1. The clamp keeps a negative n
// from becoming a huge index.
int GameConfig::GetNextHardLevelAfter(const std::vector<Nuvix::Config::ClassicMoveDifficulty>& table, int n) {
    for (std::size_t i = static_cast<std::size_t>(std::max(n, 0)); i < table.size(); ++i) {
        if (table[i].DifficultyLabel == 2) return table[i].LevelID;
    }
    return n + 1;
}

bool GameConfig::IsHintGuideDue(int lvlID, LevelMode levelMode, bool rocketGuideFinished,
                                int rocketItemUsedLevelMode) {
    if (!rocketGuideFinished) return false;
    const bool story = levelMode == LevelMode::Story;
    if (rocketItemUsedLevelMode == 1) {
        if (story) return lvlID >= 102;
        return levelMode == LevelMode::Classic && lvlID >= GetNextHardLevelAfter(7);
    }
    if (story) return true;
    return lvlID >= GetNextHardLevelAfter(9);
}

// Floor 24 gives index 1 and floor 30 gives 4; odd floors give -1.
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
