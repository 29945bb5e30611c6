/*
 * Repairs and resets the saved state of a level in progress. Classic and story share two
 * templates: one corrects counters and times and adds warnings, the other decides whether play
 * resumes or starts over. Endless instead takes a complete state from its caller. Nothing here
 * writes to storage.
 */
#include "game/app/level_snapshots.h"

#include "game/app/record_codec.h"

namespace {

// The fields the classic and story snapshots share.
template <typename S>
void SanitizeCounters(S& s, std::vector<std::string>& warnings) {
    using RecordCodec::ClampNotNegative;
    using RecordCodec::ClampTime;
    // S::Key names the record in a warning and the literal names the field, so a renamed member
    // needs its literal changed too.
    ClampNotNegative(s.ItemCount, S::Key, "ItemCount", warnings);
    ClampNotNegative(s.HintItemCount, S::Key, "HintItemCount", warnings);
    ClampNotNegative(s.HintTileCount, S::Key, "HintTileCount", warnings);
    ClampTime(s.PlayTime, S::Key, "PlayTime", warnings);
    ClampNotNegative(s.ReviveTimes, S::Key, "ReviveTimes", warnings);
    ClampNotNegative(s.TotalSteps, S::Key, "TotalSteps", warnings);
    ClampNotNegative(s.CoinCount, S::Key, "CoinCount", warnings);
    ClampTime(s.HintTime, S::Key, "HintTime", warnings);
    if (s.TimeSpanFromUtc < 0) {
        s.TimeSpanFromUtc = 0;
        warnings.push_back(std::string("DataManager: ") + S::Key + " field TimeSpanFromUtc was negative; it is 0");
    }
}

// A reset for another level, or for the same level when it is no longer the newest.
template <typename S>
bool PlaySnapshotLevel(S& s, int levelId, int newestLevelId, std::int64_t resetStamp) {
    // With the snapshot on 12 and 12 the newest level, playing 12 returns false and keeps the
    // state. Once 13 is the newest, playing 12 again wipes it.
    if (levelId == newestLevelId && levelId == s.LevelID) return false;
    S reset;
    reset.LevelID = levelId;
    // A new stamp: a hand-over of the previous play that arrives late must not win.
    reset.TimeSpanFromUtc = resetStamp;
    // Replacing the whole record puts the fields not set above back to their defaults, including
    // fields added later.
    s = std::move(reset);
    return true;
}

}  // namespace

const ClassicLevelData& ClassicLevelData::DefaultClassicLevelData() {
    static const ClassicLevelData defaults;
    return defaults;
}

void ClassicLevelData::Sanitize(std::vector<std::string>& warnings) {
    SanitizeCounters(*this, warnings);
    RecordCodec::ClampNotNegative(TotalBlockedSteps, Key, "TotalBlockedSteps", warnings);
}

// True tells the caller that the former state is gone.
bool ClassicLevelData::PlayLevel(int levelId, int newestLevelId, std::int64_t resetStamp) {
    return PlaySnapshotLevel(*this, levelId, newestLevelId, resetStamp);
}

const StoryLevelData& StoryLevelData::DefaultStoryLevelData() {
    static const StoryLevelData defaults;
    return defaults;
}

void StoryLevelData::Sanitize(std::vector<std::string>& warnings) { SanitizeCounters(*this, warnings); }

bool StoryLevelData::PlayLevel(int levelId, int newestLevelId, std::int64_t resetStamp) {
    return PlaySnapshotLevel(*this, levelId, newestLevelId, resetStamp);
}

const EndlessLevelData& EndlessLevelData::DefaultEndlessLevelData() {
    static const EndlessLevelData defaults;
    return defaults;
}

// The lists arrive by value and are moved in, so a caller that gives up its own avoids a copy.
void EndlessLevelData::SetData(std::vector<std::vector<int>> positions, std::vector<std::vector<int>> directions,
                               int startFloor, int completedFloor, bool getAward, std::int64_t timeStamp) {
    TilePositionsList = std::move(positions);
    TileDirectionList = std::move(directions);
    StartFloor = startFloor;
    CompletedFloor = completedFloor;
    GetAward = getAward;
    TimeSpanFromUtc = timeStamp;
}
