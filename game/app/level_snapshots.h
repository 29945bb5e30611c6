#pragma once
// The saved state of an unfinished level, one per mode: the newest classic level, the
// newest story level and the endless board. The running level builds a snapshot on the
// main thread and hands it over from a worker; the store keeps the newest one by its
// time stamp. Snapshots are plain values: the store's copies are reached only through
// its locked operations (DataManager).
#include <cstdint>
#include <string>
#include <vector>

// Cells are stored as (x << 16) | (y << 8) | z.
constexpr int SnapshotCellIndex(int x, int y, int z) { return (x << 16) | (y << 8) | z; }

class ClassicLevelData {
public:
    static constexpr const char* Key = "ClassicLevelData";
    static constexpr const char* FileName = "ClassicLevelData.bin";
    static const ClassicLevelData& DefaultClassicLevelData();
    static ClassicLevelData DefaultValue() { return DefaultClassicLevelData(); }

    std::vector<int> TilePosition;
    std::vector<int> CoinTilePositionIndex;  // cell indexes of the coin tiles among them
    int LeftSteps = 0;
    int LevelID = -1;
    int ItemCount = 0;
    int HintItemCount = 0;
    int HintTileCount = 0;
    float PlayTime = 0.0f;
    int ReviveTimes = 0;
    int TotalSteps = 0;
    int TotalBlockedSteps = 0;
    int CoinCount = 0;
    float HintTime = 0.0f;
    int HintStage = 0;
    std::int64_t TimeSpanFromUtc = 0;

    template <typename V>
    static void VisitFields(V&& visit) {
        visit("TilePosition", &ClassicLevelData::TilePosition);
        visit("CoinTilePositionIndex", &ClassicLevelData::CoinTilePositionIndex);
        visit("LeftSteps", &ClassicLevelData::LeftSteps);
        visit("LevelID", &ClassicLevelData::LevelID);
        visit("ItemCount", &ClassicLevelData::ItemCount);
        visit("HintItemCount", &ClassicLevelData::HintItemCount);
        visit("HintTileCount", &ClassicLevelData::HintTileCount);
        visit("PlayTime", &ClassicLevelData::PlayTime);
        visit("ReviveTimes", &ClassicLevelData::ReviveTimes);
        visit("TotalSteps", &ClassicLevelData::TotalSteps);
        visit("TotalBlockedSteps", &ClassicLevelData::TotalBlockedSteps);
        visit("CoinCount", &ClassicLevelData::CoinCount);
        visit("HintTime", &ClassicLevelData::HintTime);
        visit("HintStage", &ClassicLevelData::HintStage);
        visit("TimeSpanFromUtc", &ClassicLevelData::TimeSpanFromUtc);
    }
    void Sanitize(std::vector<std::string>& warnings);

    // Keeps the snapshot when it belongs to levelId and levelId is the mode's newest level;
    // otherwise resets it for levelId with the given stamp. Returns whether it was reset.
    bool PlayLevel(int levelId, int newestLevelId, std::int64_t resetStamp);
    // Copies every field, the stamp included.
    void SetData(const ClassicLevelData& other) { *this = other; }
    // Whether the stored stamp is older than the given one.
    bool IsNew(std::int64_t timeStamp) const { return TimeSpanFromUtc < timeStamp; }
    void ClearHintState() {
        HintTime = 0.0f;
        HintStage = 0;
    }
};

class StoryLevelData {
public:
    static constexpr const char* Key = "StoryLevelData";
    static constexpr const char* FileName = "StoryLevelData.bin";
    static const StoryLevelData& DefaultStoryLevelData();
    static StoryLevelData DefaultValue() { return DefaultStoryLevelData(); }

    std::vector<int> TilePosition;
    std::vector<int> CoinTilePositionIndex;
    int LeftSteps = 0;
    int LevelID = -1;
    int ItemCount = 0;
    int HintItemCount = 0;
    int HintTileCount = 0;
    float PlayTime = 0.0f;
    int ReviveTimes = 0;
    int TotalSteps = 0;
    int CoinCount = 0;
    float HintTime = 0.0f;
    int HintStage = 0;
    std::int64_t TimeSpanFromUtc = 0;

    template <typename V>
    static void VisitFields(V&& visit) {
        visit("TilePosition", &StoryLevelData::TilePosition);
        visit("CoinTilePositionIndex", &StoryLevelData::CoinTilePositionIndex);
        visit("LeftSteps", &StoryLevelData::LeftSteps);
        visit("LevelID", &StoryLevelData::LevelID);
        visit("ItemCount", &StoryLevelData::ItemCount);
        visit("HintItemCount", &StoryLevelData::HintItemCount);
        visit("HintTileCount", &StoryLevelData::HintTileCount);
        visit("PlayTime", &StoryLevelData::PlayTime);
        visit("ReviveTimes", &StoryLevelData::ReviveTimes);
        visit("TotalSteps", &StoryLevelData::TotalSteps);
        visit("CoinCount", &StoryLevelData::CoinCount);
        visit("HintTime", &StoryLevelData::HintTime);
        visit("HintStage", &StoryLevelData::HintStage);
        visit("TimeSpanFromUtc", &StoryLevelData::TimeSpanFromUtc);
    }
    void Sanitize(std::vector<std::string>& warnings);

    bool PlayLevel(int levelId, int newestLevelId, std::int64_t resetStamp);
    void SetData(const StoryLevelData& other) { *this = other; }
    bool IsNew(std::int64_t timeStamp) const { return TimeSpanFromUtc < timeStamp; }
    void ClearHintState() {
        HintTime = 0.0f;
        HintStage = 0;
    }
};

class EndlessLevelData {
public:
    static constexpr const char* Key = "EndlessLevelData";
    static constexpr const char* FileName = "EndlessLevelData.bin";
    static const EndlessLevelData& DefaultEndlessLevelData();
    static EndlessLevelData DefaultValue() { return DefaultEndlessLevelData(); }

    std::vector<std::vector<int>> TilePositionsList;  // per floor: its tiles' cells
    std::vector<std::vector<int>> TileDirectionList;  // per floor: its tiles' directions
    int CompletedFloor = 0;
    int StartFloor = 1;
    bool GetAward = false;
    std::int64_t TimeSpanFromUtc = 0;

    template <typename V>
    static void VisitFields(V&& visit) {
        visit("TilePositionsList", &EndlessLevelData::TilePositionsList);
        visit("TileDirectionList", &EndlessLevelData::TileDirectionList);
        visit("CompletedFloor", &EndlessLevelData::CompletedFloor);
        visit("StartFloor", &EndlessLevelData::StartFloor);
        visit("GetAward", &EndlessLevelData::GetAward);
        visit("TimeSpanFromUtc", &EndlessLevelData::TimeSpanFromUtc);
    }
    void Sanitize(std::vector<std::string>&) {}

    void SetData(std::vector<std::vector<int>> positions, std::vector<std::vector<int>> directions, int startFloor,
                 int completedFloor, bool getAward, std::int64_t timeStamp);
    // The endless mode has one level: nothing to reset.
    void PlayLevel(int) {}
};
