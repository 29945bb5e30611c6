#pragma once
// Every question about level numbers, from the level-range table (ConfigManager) and
// the player record (DataManager): id ranges, next, previous and newest levels, story
// chapters and what is unlocked. LevelManager's static queries forward here.
// Main thread only.
//
// Classic and story ids come from the LevelRange rows of their LevelType; a row spans
// StartLevelID to min(StartLevelID + LevelNum - 1, EndLevelID). A story id carries its
// chapter in the hundreds. The endless mode has the single id 1.
#include <optional>
#include <vector>

#include "game/level/config/config_tables.h"
#include "game/level/config/level_mode.h"

class LevelQueries {
public:
    // Classic and story: the range lists, each sorted on its own (cached once the tables
    // are loaded); endless: [1] and [1]; any other mode: empty.
    static void GetLevelIDRanges(LevelMode levelMode, std::vector<int>& startIds, std::vector<int>& endIds);
    // Classic and story: the first start / last end id, -1 without ranges; others: 1.
    static int GetMinLevelID(LevelMode levelMode);
    static int GetMaxLevelID(LevelMode levelMode);
    static bool IsValidateLevelID(LevelMode levelMode, int levelID);
    // The id moved into the ranges; -1 for -1 or without ranges.
    static int ValidateLevelID(LevelMode levelMode, int levelID);

    // After the last range: the last end + 1 ("all passed"). Endless: 1; no ranges: -1.
    static int GetNextLevelID(LevelMode levelMode, int curLevel);
    static int GetNextClassicLevelID(int curLevel) { return GetNextLevelID(LevelMode::Classic, curLevel); }
    static int GetNextStoryLevelID(int curLevel) { return GetNextLevelID(LevelMode::Story, curLevel); }
    // -1 without story ranges; 0 at or below the first start.
    static int GetPrevStoryLevelID(int curLevel);
    static int GetNewestClassicLevelID();
    static int GetNewestStoryLevelID();
    static int GetNewestLevelID(LevelMode levelMode);

    static int GetStoryChapterIDByLevelID(int lvlId) { return lvlId / 100; }
    static int GetNewestUnlockedStoryChapterID() { return GetNewestStoryLevelID() / 100; }
    static bool IsStoryChapterUnlocked(int chapterID) { return GetNewestUnlockedStoryChapterID() >= chapterID; }
    // The first story row, in table order, whose start id lies in the chapter.
    static std::optional<Nuvix::Config::LevelRange> GetStoryChapterConfigByChapterID(int chapterId);
    // The first story row whose own StartLevelID..EndLevelID holds the id.
    static std::optional<Nuvix::Config::LevelRange> GetStoryChapterConfigByLevelID(int lvlID);
    // The first sorted story range of the chapter / holding the id; none: -1 and -1.
    static void GetStoryChapterRangesByChapterID(int chapterId, int& startId, int& endId);
    static void GetStoryChapterRangesByLevelID(int lvlId, int& startId, int& endId);

    static bool IsEndlessModeUnlocked(int& unlockedID);
    static bool IsStoryLevelUnlocked(int levelID, int& unlockedID);
    static bool IsStoryModeUnlocked(int& unlockedID);

    // Forgets the cached range lists (after the tables were loaded again).
    static void ResetCache();
};
