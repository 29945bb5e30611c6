/*
 * Keeps play counters, some for the whole app and some per level, and passes each change on to be
 * stored. Setters take the new total, not an increment, so a caller that counts must add to the
 * old value itself. Each setter ends in Save, which only marks the counters record dirty in
 * DataManager, so a burst of setters is written by one later commit. Sanitize goes over the
 * counters and play times and collects a warning text for the caller to log.
 */
#include "game/app/bi_report_data.h"

#include "game/app/data_manager.h"
#include "game/app/record_codec.h"
#include "kinet/application.h"

const BiReportData& BiReportData::DefaultBiReportData() {
    // Built on the first call and shared from then on; DataManager copies it when the stored
    // record cannot be loaded.
    static const BiReportData defaults;
    return defaults;
}

void BiReportData::Sanitize(std::vector<std::string>& warnings) {
    using RecordCodec::ClampNotNegative;
    using RecordCodec::ClampTime;
    using RecordCodec::ClampValues;
    ClampNotNegative(AllStartTimes, Key, "AllStartTimes", warnings);
    ClampNotNegative(EndlessStartTimes, Key, "EndlessStartTimes", warnings);
    ClampNotNegative(EndlessQuitTimes, Key, "EndlessQuitTimes", warnings);
    ClampValues(LevelStartTimes, Key, "LevelStartTimes", warnings, ClampNotNegative);
    ClampValues(LevelReplayTimes, Key, "LevelReplayTimes", warnings, ClampNotNegative);
    ClampValues(LevelFailTimes, Key, "LevelFailTimes", warnings, ClampNotNegative);
    ClampValues(LevelReviveTimes, Key, "LevelReviveTimes", warnings, ClampNotNegative);
    ClampValues(LevelQuitTimes, Key, "LevelQuitTimes", warnings, ClampNotNegative);
    // Play times are floats, so they go through ClampTime while the whole-number counters use
    // ClampNotNegative.
    ClampValues(LevelTotalPlayTimes, Key, "LevelTotalPlayTimes", warnings, ClampTime);
    ClampValues(LevelTotalTapBlockedTimes, Key, "LevelTotalTapBlockedTimes", warnings, ClampNotNegative);
    ClampValues(LevelTotalTapTimes, Key, "LevelTotalTapTimes", warnings, ClampNotNegative);
}

void BiReportData::OpenAppAtFirstTime() {
    IsFirstOpen = false;
    Save();
}

// Any difference counts, a step back to an older version included, and the answer stays true until
// OpenAppWhenUpdated stores the running version.
bool BiReportData::IsAppUpdated() const { return Kinet::Application::version() != LastVersion; }

void BiReportData::OpenAppWhenUpdated() {
    LastVersion = Kinet::Application::version();
    Save();
}

void BiReportData::SetStartTimes(int value) {
    AllStartTimes = value;
    Save();
}

void BiReportData::SetEndlessStartTimes(int value) {
    EndlessStartTimes = value;
    Save();
}

void BiReportData::SetEndlessQuitTimes(int value) {
    EndlessQuitTimes = value;
    Save();
}

void BiReportData::SetLevelStartTimes(int levelId, int value) {
    LevelStartTimes[levelId] = value;
    Save();
}

void BiReportData::SetLevelReplayTimes(int levelId, int value) {
    LevelReplayTimes[levelId] = value;
    Save();
}

void BiReportData::SetLevelFailTimes(int levelId, int value) {
    LevelFailTimes[levelId] = value;
    Save();
}

void BiReportData::SetLevelReviveTimes(int levelId, int value) {
    LevelReviveTimes[levelId] = value;
    Save();
}

void BiReportData::SetLevelQuitTimes(int levelId, int value) {
    LevelQuitTimes[levelId] = value;
    Save();
}

void BiReportData::SetLevelTotalPlayTimes(int levelId, float value) {
    LevelTotalPlayTimes[levelId] = value;
    Save();
}

void BiReportData::SetLevelTotalTapBlockedTimes(int levelId, int value) {
    LevelTotalTapBlockedTimes[levelId] = value;
    Save();
}

void BiReportData::SetLevelTotalTapTimes(int levelId, int value) {
    LevelTotalTapTimes[levelId] = value;
    Save();
}

// The manager saves its own record, not this object, so a setter called on a copy changes nothing
// on disk.
void BiReportData::Save() { DataManager::Instance().SaveBiReportData(); }
