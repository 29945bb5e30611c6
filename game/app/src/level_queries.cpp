/*
 * Answers questions about level numbering and progress: which ids exist in a mode, which comes
 * before or after another, and what the player has unlocked. The id queries read sorted start and
 * end lists, built per mode from LevelRangeTable and rebuilt when the table's fingerprint changes.
 * The unlock queries combine these lists with the passed-level ids held by DataManager, so they
 * move on as soon as a passed id is raised. Endless has no lists and counts as the single level 1,
 * while -1 stands for no level.
 */
#include "game/app/level_queries.h"

#include <algorithm>
#include <cstdint>

#include "game/app/data_manager.h"
#include "game/level/config/config_manager.h"
#include "game/level/config/game_config.h"

namespace {

using Nuvix::Config::ConfigManager;
using Nuvix::Config::LevelRange;

// Entry i of both lists describes one range, though each list is sorted by itself: rows 201-220
// and 101-120 give starts 101, 201 and ends 120, 220. The pairing holds as long as no range lies
// inside another.
struct Ranges {
    std::vector<int> startIds;
    std::vector<int> endIds;
};

struct RangeCache {
    bool built = false;
    std::uint64_t fingerprint = 0;
    Ranges ranges;
};

// A mode other than Classic lands in the story slot, so callers check HasRangeLists first or pass
// a fixed mode.
RangeCache& CacheOf(LevelMode mode) {
    static RangeCache classic;
    static RangeCache story;
    return mode == LevelMode::Classic ? classic : story;
}

// What the range lists are built from; a changed table rebuilds them.
std::uint64_t Fingerprint(const std::vector<LevelRange>& table) {
    // Starting from the row count and multiplying after each xor makes the result depend on row
    // order as well as on the values.
    std::uint64_t hash = 1469598103934665603ull ^ table.size();
    auto mix = [&hash](std::int64_t value) {
        hash ^= static_cast<std::uint64_t>(value);
        hash *= 1099511628211ull;
    };
    for (const auto& row : table) {
        mix(row.LevelType);
        mix(row.StartLevelID);
        mix(row.EndLevelID);
        mix(row.LevelNum);
    }
    return hash;
}

// Classic and story ranges. Nothing is kept while the table is empty: the tables may
// not have been loaded yet.
const Ranges& RangesOf(LevelMode mode) {
    const auto& table = ConfigManager::Instance().LevelRangeTable;
    RangeCache& cache = CacheOf(mode);
    // Hashed on each call, so a cache hit still costs one walk over the table, but a reload needs
    // no notice.
    const std::uint64_t fingerprint = Fingerprint(table);
    if (cache.built && cache.fingerprint == fingerprint) return cache.ranges;
    Ranges ranges;
    for (const auto& row : table) {
        if (row.LevelType != static_cast<int>(mode)) continue;
        ranges.startIds.push_back(row.StartLevelID);
        ranges.endIds.push_back(row.LastLevelID());
    }
    std::sort(ranges.startIds.begin(), ranges.startIds.end());
    std::sort(ranges.endIds.begin(), ranges.endIds.end());
    // The cache is overwritten in place, so a reference returned earlier shows the new lists after
    // a rebuild.
    cache.ranges = std::move(ranges);
    cache.fingerprint = fingerprint;
    cache.built = !table.empty();
    return cache.ranges;
}

bool HasRangeLists(LevelMode mode) { return mode == LevelMode::Classic || mode == LevelMode::Story; }

const Ranges& Empty() {
    static const Ranges empty;
    return empty;
}

const Ranges& ModeRanges(LevelMode mode) { return HasRangeLists(mode) ? RangesOf(mode) : Empty(); }

}  // namespace

void LevelQueries::GetLevelIDRanges(LevelMode levelMode, std::vector<int>& startIds, std::vector<int>& endIds) {
    if (levelMode == LevelMode::Endless) {
        startIds = {1};
        endIds = {1};
        return;
    }
    const Ranges& ranges = ModeRanges(levelMode);
    startIds = ranges.startIds;
    endIds = ranges.endIds;
}

// Modes without lists answer 1; a listed mode with no rows answers -1.
int LevelQueries::GetMinLevelID(LevelMode levelMode) {
    if (!HasRangeLists(levelMode)) return 1;
    const Ranges& ranges = RangesOf(levelMode);
    return ranges.startIds.empty() ? -1 : ranges.startIds.front();
}

int LevelQueries::GetMaxLevelID(LevelMode levelMode) {
    if (!HasRangeLists(levelMode)) return 1;
    const Ranges& ranges = RangesOf(levelMode);
    return ranges.endIds.empty() ? -1 : ranges.endIds.back();
}

bool LevelQueries::IsValidateLevelID(LevelMode levelMode, int levelID) {
    if (levelID == -1) return false;
    if (levelMode == LevelMode::Endless) return levelID == 1;
    const Ranges& ranges = ModeRanges(levelMode);
    for (std::size_t i = 0; i < ranges.startIds.size(); ++i) {
        if (ranges.startIds[i] <= levelID && levelID <= ranges.endIds[i]) return true;
    }
    return false;
}

// Moves an id outside the ranges up to the next start, or back to the last end when no range
// follows. With 101-120 and 201-220, 50 becomes 101, 110 stays, 150 becomes 201 and 300 becomes
// 220.
int LevelQueries::ValidateLevelID(LevelMode levelMode, int levelID) {
    if (levelID == -1) return -1;
    if (levelMode == LevelMode::Endless) return 1;
    const Ranges& ranges = ModeRanges(levelMode);
    if (ranges.startIds.empty()) return -1;
    for (std::size_t i = 0; i < ranges.startIds.size(); ++i) {
        if (levelID <= ranges.startIds[i]) return ranges.startIds[i];
        if (levelID <= ranges.endIds[i]) return levelID;
    }
    return ranges.endIds.back();
}

// With ranges 101-120 and 201-220, 119 gives 120, 120 gives 201 and 220 gives 221. That last id
// lies in no range and means nothing is left to play; UserData::HasNewClassicLevel detects it by
// comparing with GetMaxLevelID.
int LevelQueries::GetNextLevelID(LevelMode levelMode, int curLevel) {
    if (levelMode == LevelMode::Endless) return 1;
    const Ranges& ranges = ModeRanges(levelMode);
    if (ranges.startIds.empty()) return -1;
    for (std::size_t i = 0; i < ranges.startIds.size(); ++i) {
        if (curLevel < ranges.startIds[i]) return ranges.startIds[i];
        if (curLevel < ranges.endIds[i]) return curLevel + 1;
    }
    return ranges.endIds.back() + 1;
}

int LevelQueries::GetPrevStoryLevelID(int curLevel) {
    const Ranges& ranges = RangesOf(LevelMode::Story);
    if (ranges.startIds.empty()) return -1;
    // Walks down from the last range; decrementing inside the test lets the unsigned index stop
    // after 0. With 101-120 and 201-220, 201 gives 120, 205 gives 204 and 101 gives 0.
    for (std::size_t i = ranges.startIds.size(); i-- > 0;) {
        if (ranges.endIds[i] < curLevel) return ranges.endIds[i];
        if (ranges.startIds[i] < curLevel) return curLevel - 1;
    }
    return 0;
}

int LevelQueries::GetNewestClassicLevelID() {
    return GetNextClassicLevelID(DataManager::Instance().UserData().PassedClassicLevelID);
}

int LevelQueries::GetNewestStoryLevelID() {
    return GetNextStoryLevelID(DataManager::Instance().UserData().PassedStoryLevelID);
}

int LevelQueries::GetNewestLevelID(LevelMode levelMode) {
    switch (levelMode) {
        case LevelMode::Classic: return GetNewestClassicLevelID();
        case LevelMode::Story: return GetNewestStoryLevelID();
        default: return 1;
    }
}

// A chapter number is the start id without its last two digits: 201 / 100 is 2. The first matching
// row in table order wins.
std::optional<LevelRange> LevelQueries::GetStoryChapterConfigByChapterID(int chapterId) {
    for (const auto& row : ConfigManager::Instance().LevelRangeTable) {
        if (row.LevelType == static_cast<int>(LevelMode::Story) && row.StartLevelID / 100 == chapterId) return row;
    }
    return std::nullopt;
}

std::optional<LevelRange> LevelQueries::GetStoryChapterConfigByLevelID(int lvlID) {
    for (const auto& row : ConfigManager::Instance().LevelRangeTable) {
        // Tests EndLevelID, whereas the cached ranges end at LastLevelID().
        if (row.LevelType == static_cast<int>(LevelMode::Story) && row.StartLevelID <= lvlID && lvlID <= row.EndLevelID)
            return row;
    }
    return std::nullopt;
}

void LevelQueries::GetStoryChapterRangesByChapterID(int chapterId, int& startId, int& endId) {
    const Ranges& ranges = RangesOf(LevelMode::Story);
    for (std::size_t i = 0; i < ranges.startIds.size(); ++i) {
        if (ranges.startIds[i] / 100 == chapterId) {
            startId = ranges.startIds[i];
            endId = ranges.endIds[i];
            return;
        }
    }
    startId = -1;
    endId = -1;
}

void LevelQueries::GetStoryChapterRangesByLevelID(int lvlId, int& startId, int& endId) {
    const Ranges& ranges = RangesOf(LevelMode::Story);
    for (std::size_t i = 0; i < ranges.startIds.size(); ++i) {
        if (ranges.startIds[i] <= lvlId && lvlId <= ranges.endIds[i]) {
            startId = ranges.startIds[i];
            endId = ranges.endIds[i];
            return;
        }
    }
    startId = -1;
    endId = -1;
}

bool LevelQueries::IsEndlessModeUnlocked(int& unlockedID) {
    unlockedID = GameConfig::EndlessUnlockedLevelID;
    // The newest level is the one after the last passed, so the mode opens when the required level
    // becomes playable, before it is passed.
    return GetNewestClassicLevelID() >= unlockedID;
}

// Two conditions must hold: the newest classic level has reached UnlockClassicLevel, and the story
// level before this one is passed. For 201 after a range ending at 120, that means a passed id of
// at least 120. unlockedID stays -1 when the level has no detail row; otherwise it holds the
// required classic level, even on refusal.
bool LevelQueries::IsStoryLevelUnlocked(int levelID, int& unlockedID) {
    unlockedID = -1;
    const auto& details = ConfigManager::Instance().StoryLevelDetailDict;
    auto it = details.find(levelID);
    if (it == details.end()) return false;
    unlockedID = it->second.UnlockClassicLevel;
    if (GetNewestClassicLevelID() < unlockedID) return false;
    return DataManager::Instance().UserData().PassedStoryLevelID >= GetPrevStoryLevelID(levelID);
}

bool LevelQueries::IsStoryModeUnlocked(int& unlockedID) {
    unlockedID = -1;
    const Ranges& ranges = RangesOf(LevelMode::Story);
    if (ranges.startIds.empty()) return false;
    return IsStoryLevelUnlocked(ranges.startIds.front(), unlockedID);
}

void LevelQueries::ResetCache() {
    CacheOf(LevelMode::Classic) = RangeCache{};
    CacheOf(LevelMode::Story) = RangeCache{};
}
