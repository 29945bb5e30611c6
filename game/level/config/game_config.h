#pragma once
// The game's compiled-in rule constants and level gates. Two flags can be
// switched from the debug options; nothing else changes at run time.
#include <vector>

#include "game/level/config/config_tables.h"
#include "game/level/config/level_mode.h"

// What the rules need to know of the tutorials; the tutorial manager fills it in.
class IGuideProgress {
public:
    virtual ~IGuideProgress() = default;
    virtual bool IsGuideFinished(int guideId) const = 0;
    virtual bool ShouldShowHintGuide(int lvlID, LevelMode levelMode) const = 0;
};

class GameConfig {
public:
    GameConfig() = default;

    static inline int EndlessUnlockedLevelID = 10;
    static inline bool EnableInputDebug = false;
    static inline bool EnableAd = true;

    // Until set, every tutorial reads as unfinished and the hint guide as not due.
    static void SetGuideProgress(const IGuideProgress* progress);

    // Tutorials, first levels and the home screen.
    static int GetGuideLevel() { return 5; }
    static bool IsHandGuideShownInMain(int lvlID) { return lvlID < 6; }
    static bool IsScoreUICanShow(int lvlID) { return lvlID == 11; }
    static int GetSkinGuideCoinNumber() { return 1000; }

    // Items and hints.
    static bool IsItemShowInLevel(int lvlID);
    static bool IsHintItemShowInLevel(int lvlID, LevelMode levelMode);
    static int ItemConsumeCoin() { return 300; }
    static int HintItemConsumeCoin() { return 500; }
    static int GetBombTileCount() { return 3; }
    static float GetHintDuration() { return 10.0f; }
    static float GetHintGuideTime() { return 10.0f; }

    // The LevelID of the first hard row (DifficultyLabel 2) from list position n of the
    // classic move table to its end; n + 1 when none follows. The table lists level 1
    // first, so this is the first hard level above n. The first form reads the
    // configuration manager's table.
    static int GetNextHardLevelAfter(int n);
    static int GetNextHardLevelAfter(const std::vector<Nuvix::Config::ClassicMoveDifficulty>& table, int n);
    // The hint tutorial's rule, for the tutorial manager's ShouldShowHintGuide: after
    // tutorial 8, story levels from 102 (first rocket used in a classic level, mode 1)
    // or all of them (otherwise); classic levels from the next hard level after 7 or 9.
    static bool IsHintGuideDue(int lvlID, LevelMode levelMode, bool rocketGuideFinished,
                               int rocketItemUsedLevelMode);

    // Level display and gestures.
    static bool IsSkinShowInLevel(int lvlID) { return lvlID > 5; }
    static bool IsComboShowInLevel(int lvlID) { return lvlID > 1; }
    static bool IsRotateEnabled(LevelMode levelMode, int lvlId) { return lvlId > 3 || levelMode != LevelMode::Classic; }
    static bool IsScaleMoveEnabled(LevelMode levelMode, int lvlId) {
        return lvlId > 2 || levelMode != LevelMode::Classic;
    }

    // Moves and revive.
    static int GetExtraSteps() { return 10; }

    // Rewards and multipliers.
    static int GetDoubleAwardBaseCoinWhenSuccess(LevelMode levelMode) { return levelMode == LevelMode::Classic ? 70 : 120; }
    static std::vector<int> GetCoinCoefficientWhenSuccess() { return {1, 3, 5, 4, 2}; }
    static bool IsDoubleAwardShowWhenSuccessAtAbTest(int lvlID) { return lvlID > 3; }
    static bool IsDoubleAwardFreeWhenSuccessAtAbTest(int lvlID) { return lvlID < 6; }
    static int GetDoubleAwardBaseCoinInLevel() { return 50; }
    static std::vector<int> GetCoinCoefficientInLevel() { return {2, 6, 10, 8, 4}; }

    // Coin tiles.
    static bool IsCoinAwardShowInLevel(int lvlID) { return lvlID > 5; }
    static int GetCoinTileLimitCount() { return 3; }
    static float GetCoinAwardShowTime(int curCount) { return curCount <= 0 ? 45.0f : 120.0f; }

    // Endless mode.
    static int GetEndlessFloor() { return 5; }
    static int GetEndlessLevelCycleNumber() { return 10; }
    static bool IsEndlessRewardFloor(int floor) { return floor > 0 && floor % 2 == 0; }
    static int GetEndlessRewardFloorIndex(int floor);
    static int GetDoubleAwardBaseCoinInEndless(int floor);
    static std::vector<int> GetCoinCoefficientInEndless() { return {1, 3, 5, 4, 2}; }

    // Skins.
    static int GetDefaultTileSkinID() { return 1; }
    static int GetDefaultBackgroundSkinID() { return 1; }
    static int GetFreeTileSkinID() { return 18; }
    static bool IsFreeTileSkinUnlocked(int lvlID) { return lvlID > 5; }
    static int GetFreeTileSkinUnlockedLevel() { return 6; }
    static int GetRandomSkinCoin() { return 1000; }
    static int GetSkinAdCoin() { return 200; }

    // Ads.
    static int GetAdShowLevel() { return 5; }
};
