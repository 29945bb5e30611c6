/*
 * Tracks the player's progress, coins, skins and guides, and saves through DataManager after
 * changes. Passing a level raises the passed id, then asks LevelQueries what that opened and sets
 * "new" markers, which stay until the level is played or the marker is cleared. In those markers
 * -1 means nothing new. LevelQueries reads the passed ids back from DataManager's record, so they
 * must be raised before it is asked.
 */
#include "game/app/user_data.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "game/app/bi_report.h"
#include "game/app/data_manager.h"
#include "game/app/level_queries.h"
#include "game/app/record_codec.h"

namespace {

bool Contains(const std::vector<int>& ids, int id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// Limits a 64-bit result to the int range instead of letting the conversion wrap.
int SaturateToInt(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

const UserData& UserData::DefaultUserData() {
    static const UserData defaults;
    return defaults;
}

void UserData::Sanitize(std::vector<std::string>& warnings) {
    RecordCodec::ClampNotNegative(CoinNumber, Key, "CoinNumber", warnings);
    RecordCodec::ClampNotNegative(ConsumedCoinNumber, Key, "ConsumedCoinNumber", warnings);
    // The selected skin must be one of the unlocked ones; SetCurrentTileSkinID keeps the same rule
    // at run time.
    if (!Contains(TileSkinIDs, CurrentTileSkinID)) {
        warnings.push_back("DataManager: UserData field CurrentTileSkinID is not an unlocked skin; it takes the default");
        CurrentTileSkinID = GameConfig::GetDefaultTileSkinID();
    }
    if (!Contains(BackgroundSkinIDs, CurrentBackgroundSkinID)) {
        warnings.push_back(
            "DataManager: UserData field CurrentBackgroundSkinID is not an unlocked skin; it takes the default");
        CurrentBackgroundSkinID = GameConfig::GetDefaultBackgroundSkinID();
    }
}

// Endless has no progress markers, so it falls through both branches.
void UserData::PlayLevel(LevelMode mode, int id) {
    if (mode == LevelMode::Story) {
        PlayStoryLevel(id);
    } else if (mode == LevelMode::Classic) {
        PlayClassicLevel(id);
    }
}

void UserData::PlayClassicLevel(int id) {
    if (NewClassicLevelID != -1 && NewClassicLevelID == id) {
        NewClassicLevelID = -1;
        Save();
    }
}

void UserData::PlayStoryLevel(int id) {
    // A level at or below the highest one played changes nothing and causes no save.
    if (PlayedStoryLevelID >= id) return;
    // The raised PlayedStoryLevelID alone is written by the record's next save.
    PlayedStoryLevelID = id;
    if (NewStoryLevelID != -1 && NewStoryLevelID == id) {
        NewStoryLevelID = -1;
        Save();
    }
}

void UserData::PassLevel(LevelMode mode, int id) {
    if (mode == LevelMode::Classic) {
        PassClassicLevel(id);
    } else if (mode == LevelMode::Story) {
        PassStoryLevel(id);
    }
}

void UserData::PassClassicLevel(int id) {
    // Replaying a passed level ends here, so the passed id never goes down and no marker is raised
    // again.
    if (PassedClassicLevelID >= id) return;
    PassedClassicLevelID = id;
    NewClassicLevelID = LevelQueries::GetNextClassicLevelID(id);
    // Runs after the passed id is raised, because both checks ask for the newest level, which is
    // derived from it.
    CheckNewUnlockedStoryLevel();
    CheckNewSkinUnlocked();
    Save();
}

void UserData::PassStoryLevel(int id) {
    if (PassedStoryLevelID >= id) return;
    PassedStoryLevelID = id;
    NewPassedStoryLevelID = id;
    CheckNewUnlockedStoryLevel();
    Save();
}

// Called after classic and story passes alike, since a story level needs progress in both modes.
// NewestStoryLevelID remembers the highest level announced, so each one is marked once.
void UserData::CheckNewUnlockedStoryLevel() {
    const int newest = LevelQueries::GetNewestStoryLevelID();
    int unlockedId = -1;
    if (LevelQueries::IsStoryLevelUnlocked(newest, unlockedId) && NewestStoryLevelID < newest) {
        NewestStoryLevelID = newest;
        NewStoryLevelID = newest;
    }
    const int chapter = LevelQueries::GetStoryChapterIDByLevelID(newest);
    // Compared with the last chapter played, not the last announced, so the marker is set again by
    // each check until PlayNewStoryChapter.
    if (PlayedStoryChapterID < chapter) NewStoryChapterID = chapter;
}

void UserData::CheckNewSkinUnlocked() {
    const int freeSkin = GameConfig::GetFreeTileSkinID();
    if (!IsTileSkinUnlocked(freeSkin) && GameConfig::IsFreeTileSkinUnlocked(LevelQueries::GetNewestClassicLevelID())) {
        UnlockTileSkin(freeSkin);
    }
}

// After the final level the marker holds an id past the end, for example 221 when the last level
// is 220; the comparison hides it.
bool UserData::HasNewClassicLevel() const {
    return NewClassicLevelID != -1 && NewClassicLevelID <= LevelQueries::GetMaxLevelID(LevelMode::Classic);
}

bool UserData::HasNewStoryLevel() const {
    return NewStoryLevelID != -1 && NewStoryLevelID <= LevelQueries::GetMaxLevelID(LevelMode::Story);
}

void UserData::ClearNewStoryLevel() {
    NewStoryLevelID = -1;
    Save();
}

void UserData::ClearNewPassedStoryLevel() {
    NewPassedStoryLevelID = -1;
    Save();
}

void UserData::PlayNewStoryChapter() {
    // Copied before the marker is cleared, so this expects a chapter to be marked.
    PlayedStoryChapterID = NewStoryChapterID;
    NewStoryChapterID = -1;
    Save();
}

// A negative num spends coins: with 100 coins, -30 leaves 70, adds 30 to the consumed total and
// raises the event with 70 and 100. The balance stops at 0. A reason of -1 skips the report.
int UserData::AddCoinNumber(int num, int reason, bool callback) {
    // 64-bit sums, saturated: neither -num nor old + num may wrap.
    if (num < 0) ConsumedCoinNumber = SaturateToInt(static_cast<std::int64_t>(ConsumedCoinNumber) - num);
    const int old = CoinNumber;
    CoinNumber = std::max(0, SaturateToInt(static_cast<std::int64_t>(old) + num));
    if (reason != -1) {
        if (num < 0) {
            BiReport::Instance().ReportCoinDecrease(num, reason);
        } else {
            BiReport::Instance().ReportCoinIncrease(num, reason);
        }
    }
    if (callback && OnCoinChangeEvent.Count() > 0) OnCoinChangeEvent.Raise(CoinNumber, old);
    Save();
    return CoinNumber;
}

void UserData::ClickEndlessButton() {
    IsEndlessClicked = true;
    Save();
}

void UserData::UseFreeItem() {
    FreeItemUsed = true;
    Save();
}

void UserData::SetUseRocketFreeItemLevelMode(LevelMode mode) {
    RocketItemUsedLevelMode = mode;
    Save();
}

void UserData::UseFreeHintItem() {
    FreeHintItemUsed = true;
    Save();
}

bool UserData::IsGuideFinished(int id) const { return Contains(GuideIDs, id); }

void UserData::FinishGuide(int id) {
    // Each guide id is stored once, and finishing it again causes no save.
    if (Contains(GuideIDs, id)) return;
    GuideIDs.push_back(id);
    Save();
}

bool UserData::IsTileSkinUnlocked(int id) const { return Contains(TileSkinIDs, id); }
bool UserData::IsBackgroundSkinUnlocked(int id) const { return Contains(BackgroundSkinIDs, id); }

void UserData::UnlockTileSkin(int id) {
    if (Contains(TileSkinIDs, id)) return;
    TileSkinIDs.push_back(id);
    Save();
}

void UserData::UnlockBackgroundSkin(int id) {
    if (Contains(BackgroundSkinIDs, id)) return;
    BackgroundSkinIDs.push_back(id);
    Save();
}

// Pays for a skin and unlocks it with one save, so the stored record does not get one without the
// other. Type 0 is a tile skin, any other value a background.
bool UserData::UnlockSkinForCoins(int type, int id, int price, int reason) {
    // The checks come before any change, so a refused purchase leaves the record as it was. A
    // price of 0 is allowed.
    if (price < 0 || IsSkinUnlocked(id, type) || CoinNumber < price) return false;
    (type == 0 ? TileSkinIDs : BackgroundSkinIDs).push_back(id);
    const int old = CoinNumber;
    // Cannot go below 0 or overflow, because price lies between 0 and the balance here.
    CoinNumber = old - price;
    ConsumedCoinNumber = SaturateToInt(static_cast<std::int64_t>(ConsumedCoinNumber) + price);
    if (reason != -1) BiReport::Instance().ReportCoinDecrease(-price, reason);
    // Listeners run after the balance has changed but before it is saved.
    if (OnCoinChangeEvent.Count() > 0) OnCoinChangeEvent.Raise(CoinNumber, old);
    Save();
    return true;
}

void UserData::SetCurrentTileSkinID(int id) {
    // A skin that is not unlocked is ignored, and the current one stays.
    if (!IsTileSkinUnlocked(id)) return;
    CurrentTileSkinID = id;
    Save();
}

void UserData::SetCurrentBackgroundSkin(int id) {
    if (!IsBackgroundSkinUnlocked(id)) return;
    CurrentBackgroundSkinID = id;
    Save();
}

void UserData::Save() { DataManager::Instance().SaveUserData(); }
