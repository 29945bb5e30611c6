/*
 * Holds the analytics counters as one plain record that is saved whole. Reads come straight from
 * the fields, the per-level ones through Lookup, while changes go through the setters so that they
 * reach the store. VisitFields gives generic code a name and a member pointer for each field.
 * DataManager keeps the live record and commits the saves of one frame together, so several
 * setters in a row cost one write.
 */
#pragma once
// The counters that the game's analytics events carry, and the per-level totals of
// the winning play from which the player's ability tag is derived. Every setter saves
// the record through the store; a getter for a level without an entry returns 0 and
// adds none. Main thread only.
#include <map>
#include <string>
#include <vector>

// The fields are public, but assigning one directly skips the save that its setter makes; call
// Save afterwards in that case.
class BiReportData {
public:
    // DataManager builds the path "ObjectFiles/<Key>.bin" from this, so a changed key would leave
    // existing saves unread.
    static constexpr const char* Key = "BiReportData";
    static constexpr const char* FileName = "BiReportData.bin";
    static const BiReportData& DefaultBiReportData();
    // Returns a copy, so the caller can change it without touching the shared default.
    static BiReportData DefaultValue() { return DefaultBiReportData(); }

    bool IsFirstOpen = true;
    std::string LastVersion;
    int AllStartTimes = 0;
    int EndlessStartTimes = 0;
    int EndlessQuitTimes = 0;
    // The maps are keyed by level id and hold entries only for levels that were given a value, so
    // a missing id means 0.
    std::map<int, int> LevelStartTimes;
    std::map<int, int> LevelReplayTimes;
    std::map<int, int> LevelFailTimes;
    std::map<int, int> LevelReviveTimes;
    std::map<int, int> LevelQuitTimes;
    // The only float totals here, which is why Sanitize has to deal with values that are not
    // finite as well as negative ones.
    std::map<int, float> LevelTotalPlayTimes;
    std::map<int, int> LevelTotalTapBlockedTimes;
    std::map<int, int> LevelTotalTapTimes;

    // The visitor gets pointers to members, not values, so one static list serves both reading and
    // writing on whichever record it is applied to. It must accept bool, string, int and both map
    // types. A new field needs a line here, or no visitor reaches it.
    template <typename V>
    static void VisitFields(V&& visit) {
        visit("IsFirstOpen", &BiReportData::IsFirstOpen);
        visit("LastVersion", &BiReportData::LastVersion);
        visit("AllStartTimes", &BiReportData::AllStartTimes);
        visit("EndlessStartTimes", &BiReportData::EndlessStartTimes);
        visit("EndlessQuitTimes", &BiReportData::EndlessQuitTimes);
        visit("LevelStartTimes", &BiReportData::LevelStartTimes);
        visit("LevelReplayTimes", &BiReportData::LevelReplayTimes);
        visit("LevelFailTimes", &BiReportData::LevelFailTimes);
        visit("LevelReviveTimes", &BiReportData::LevelReviveTimes);
        visit("LevelQuitTimes", &BiReportData::LevelQuitTimes);
        visit("LevelTotalPlayTimes", &BiReportData::LevelTotalPlayTimes);
        visit("LevelTotalTapBlockedTimes", &BiReportData::LevelTotalTapBlockedTimes);
        visit("LevelTotalTapTimes", &BiReportData::LevelTotalTapTimes);
    }
    // Loaded values: counters never below 0, times finite and not negative.
    void Sanitize(std::vector<std::string>& warnings);

    void OpenAppAtFirstTime();
    // Whether the running app version differs from LastVersion.
    bool IsAppUpdated() const;
    void OpenAppWhenUpdated();

    int GetStartTimes() const { return AllStartTimes; }
    void SetStartTimes(int value);
    int GetEndlessStartTimes() const { return EndlessStartTimes; }
    void SetEndlessStartTimes(int value);
    int GetEndlessQuitTimes() const { return EndlessQuitTimes; }
    void SetEndlessQuitTimes(int value);

    int GetLevelStartTimes(int levelId) const { return Lookup(LevelStartTimes, levelId); }
    void SetLevelStartTimes(int levelId, int value);
    int GetLevelReplayTimes(int levelId) const { return Lookup(LevelReplayTimes, levelId); }
    void SetLevelReplayTimes(int levelId, int value);
    int GetLevelFailTimes(int levelId) const { return Lookup(LevelFailTimes, levelId); }
    void SetLevelFailTimes(int levelId, int value);
    int GetLevelReviveTimes(int levelId) const { return Lookup(LevelReviveTimes, levelId); }
    void SetLevelReviveTimes(int levelId, int value);
    int GetLevelQuitTimes(int levelId) const { return Lookup(LevelQuitTimes, levelId); }
    void SetLevelQuitTimes(int levelId, int value);
    float GetLevelTotalPlayTimes(int levelId) const { return Lookup(LevelTotalPlayTimes, levelId); }
    void SetLevelTotalPlayTimes(int levelId, float value);
    int GetLevelTotalTapBlockedTimes(int levelId) const { return Lookup(LevelTotalTapBlockedTimes, levelId); }
    void SetLevelTotalTapBlockedTimes(int levelId, int value);
    int GetLevelTotalTapTimes(int levelId) const { return Lookup(LevelTotalTapTimes, levelId); }
    void SetLevelTotalTapTimes(int levelId, int value);

    // SaveBiReportData of the store.
    void Save();

private:
    template <typename V>
    static V Lookup(const std::map<int, V>& values, int levelId) {
        // Uses find because operator[] would insert a zero entry and cannot be called on a const
        // map. With {3: 2} stored, level 3 gives 2, level 4 gives 0, and the map still has one
        // entry.
        auto it = values.find(levelId);
        return it == values.end() ? V{} : it->second;
    }
};
