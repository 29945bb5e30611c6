#pragma once
// The player's progress: levels passed and new, story chapters, coins, skins,
// tutorials, free items and the endless button. Operations that change a field save
// the record through the store at once. Main thread only (OnCoinChangeEvent's
// listeners may be added and removed from any thread).
#include <string>
#include <vector>

#include "game/level/config/game_config.h"
#include "game/level/config/level_mode.h"
#include "kinet/event.h"

class UserData {
public:
    static constexpr const char* Key = "UserData";
    static constexpr const char* FileName = "UserData.bin";
    // The shared default record of a new player; fallbacks copy it.
    static const UserData& DefaultUserData();
    static UserData DefaultValue() { return DefaultUserData(); }

    // Raised with (new count, old count) when coins change and the caller asks for it.
    static inline Kinet::Event<int, int> OnCoinChangeEvent;

    int PassedClassicLevelID = 0;
    int NewClassicLevelID = -1;
    int PassedStoryLevelID = 0;
    int PlayedStoryLevelID = -1;
    int NewestStoryLevelID = -1;
    int NewStoryLevelID = -1;
    int NewPassedStoryLevelID = -1;
    int PlayedStoryChapterID = -1;
    int NewStoryChapterID = -1;
    int CoinNumber = 0;
    int ConsumedCoinNumber = 0;
    std::vector<int> TileSkinIDs{GameConfig::GetDefaultTileSkinID()};
    int CurrentTileSkinID = GameConfig::GetDefaultTileSkinID();
    std::vector<int> BackgroundSkinIDs{GameConfig::GetDefaultBackgroundSkinID()};
    int CurrentBackgroundSkinID = GameConfig::GetDefaultBackgroundSkinID();
    std::vector<int> GuideIDs;
    bool FreeItemUsed = false;
    LevelMode RocketItemUsedLevelMode = LevelMode::Classic;
    bool FreeHintItemUsed = false;
    bool IsEndlessClicked = false;

    template <typename V>
    static void VisitFields(V&& visit) {
        visit("PassedClassicLevelID", &UserData::PassedClassicLevelID);
        visit("NewClassicLevelID", &UserData::NewClassicLevelID);
        visit("PassedStoryLevelID", &UserData::PassedStoryLevelID);
        visit("PlayedStoryLevelID", &UserData::PlayedStoryLevelID);
        visit("NewestStoryLevelID", &UserData::NewestStoryLevelID);
        visit("NewStoryLevelID", &UserData::NewStoryLevelID);
        visit("NewPassedStoryLevelID", &UserData::NewPassedStoryLevelID);
        visit("PlayedStoryChapterID", &UserData::PlayedStoryChapterID);
        visit("NewStoryChapterID", &UserData::NewStoryChapterID);
        visit("CoinNumber", &UserData::CoinNumber);
        visit("ConsumedCoinNumber", &UserData::ConsumedCoinNumber);
        visit("TileSkinIDs", &UserData::TileSkinIDs);
        visit("CurrentTileSkinID", &UserData::CurrentTileSkinID);
        visit("BackgroundSkinIDs", &UserData::BackgroundSkinIDs);
        visit("CurrentBackgroundSkinID", &UserData::CurrentBackgroundSkinID);
        visit("GuideIDs", &UserData::GuideIDs);
        visit("FreeItemUsed", &UserData::FreeItemUsed);
        visit("RocketItemUsedLevelMode", &UserData::RocketItemUsedLevelMode);
        visit("FreeHintItemUsed", &UserData::FreeHintItemUsed);
        visit("IsEndlessClicked", &UserData::IsEndlessClicked);
    }
    // Loaded values: coins never below 0, a current skin that is not unlocked is the default.
    void Sanitize(std::vector<std::string>& warnings);

    // Levels.
    void PlayLevel(LevelMode mode, int id);
    void PlayClassicLevel(int id);
    void PlayStoryLevel(int id);
    void PassLevel(LevelMode mode, int id);
    void PassClassicLevel(int id);
    void PassStoryLevel(int id);
    void CheckNewSkinUnlocked();
    bool HasNewClassicLevel() const;
    bool HasNewStoryLevel() const;
    void ClearNewStoryLevel();
    bool HasNewPassedStoryLevel() const { return NewPassedStoryLevelID != -1; }
    void ClearNewPassedStoryLevel();
    bool HasNewStoryChapter(int& chapterID) const {
        chapterID = NewStoryChapterID;
        return NewStoryChapterID != -1;
    }
    void PlayNewStoryChapter();
    int GetPassedClassicLevelID() const { return PassedClassicLevelID; }
    int GetPassedStoryLevelID() const { return PassedStoryLevelID; }
    int GetNewStoryLevelID() const { return NewStoryLevelID; }
    int GetNewPassedStoryLevelID() const { return NewPassedStoryLevelID; }

    // Coins. reason: 0 free, 1 rewarded ad, 2 background skin, 3 tile skin, 4 item use;
    // -1 reports nothing.
    int GetCoinNumber() const { return CoinNumber; }
    int GetConsumedCoinNumber() const { return ConsumedCoinNumber; }
    int AddCoinNumber(int num, int reason, bool callback);

    // Endless button and free items.
    void ClickEndlessButton();
    bool IsEndlessButtonClicked() const { return IsEndlessClicked; }
    void UseFreeItem();
    bool HasUseFreeItem() const { return FreeItemUsed; }
    void SetUseRocketFreeItemLevelMode(LevelMode mode);
    LevelMode GetRocketFreeItemLevelMode() const { return RocketItemUsedLevelMode; }
    void UseFreeHintItem();
    bool HasUseFreeHintItem() const { return FreeHintItemUsed; }

    // Tutorials.
    bool IsGuideFinished(int id) const;
    void FinishGuide(int id);

    // Skins: type 0 a tile skin, any other a background.
    const std::vector<int>& GetUnlockedSkin(int type) const { return type == 0 ? TileSkinIDs : BackgroundSkinIDs; }
    bool IsSkinUnlocked(int id, int type) const { return type == 0 ? IsTileSkinUnlocked(id) : IsBackgroundSkinUnlocked(id); }
    bool IsTileSkinUnlocked(int id) const;
    bool IsBackgroundSkinUnlocked(int id) const;
    void UnlockTileSkin(int id);
    void UnlockBackgroundSkin(int id);
    // Buys a skin in one save, so that no crash can keep the skin without its charge (or the
    // reverse). Refuses (false, nothing changed) when the skin is owned or coins < price.
    // reason as AddCoinNumber's; the coin event is raised.
    bool UnlockSkinForCoins(int type, int id, int price, int reason);
    int GetCurrentSkinID(int type) const { return type == 0 ? CurrentTileSkinID : CurrentBackgroundSkinID; }
    void SetCurrentTileSkinID(int id);
    void SetCurrentBackgroundSkin(int id);
    int GetCurrentTileSkinID() const { return CurrentTileSkinID; }
    int GetCurrentBackgroundSkinID() const { return CurrentBackgroundSkinID; }

    // SaveUserData of the store.
    void Save();

private:
    void CheckNewUnlockedStoryLevel();
};
