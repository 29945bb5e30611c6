#pragma once
// The fill history: one row per filled unit request in a small SQLite database, and
// the dynamic price floor read from the latest fills of a format.
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kinet/task.h"
#include "mediation/core/request.h"
#include "persistence/archive/sqlite_archive.h"

namespace Vendrix::Core::Model {

class AdFillRecord {
public:
    std::int64_t Id = 0;
    std::string Key;
    std::int32_t AdFormat = 0;
    std::string PlacementId;
    std::int32_t Platform = 0;
    std::string UnitId;
    double Value = 0;
    std::int64_t Timestamp = 0;

    bool operator==(const AdFillRecord&) const = default;
    int GetHashCode() const;
    std::string ToString() const;

    static std::string TableName() { return "AdFillRecord"; }
    static std::vector<Terravel::Archive::SqliteColumn> Columns();
    std::vector<Terravel::Archive::SqliteValue> ToValues() const;
    static AdFillRecord FromRow(const Terravel::Archive::SqliteRow& row);
};

}  // namespace Vendrix::Core::Model

namespace Vendrix::Core::Database {

class DatabaseHandler : public std::enable_shared_from_this<DatabaseHandler> {
public:
    enum class InitializeState { Uninitialize = 0, Initializing = 1, InitializeSuccessful = 2, InitializeFailure = 3 };
    static constexpr const char* DbName = "lib_ad_mediation_v2.db";
    // Rows kept per format when the table is opened.
    static constexpr int KeepRowsPerFormat = 1000;

    // Must run on the main thread; opens nothing until the first statement.
    explicit DatabaseHandler(const std::string& dbName);
    static DatabaseHandler& GetInstance();
    // Tests: the next GetInstance opens the file of the current data folder.
    static void ResetForTests();

    void InitAsync();
    bool InitializeCompleted() const;
    InitializeState State() const { return _state.load(); }
    const std::string& FilePath() const { return _path; }

    // Fills come in bursts (a CS load fills a dozen units within a quarter of a second) and
    // every transaction syncs the file several times, so fills are written together: the
    // first of a batch arms a write this long after it (unscaled clock).
    static constexpr double WriteDelaySeconds = 1.0;

    // Queues one fill for the next batch write; a refused value is logged and dropped.
    // Every read and insert below writes the queued fills first, so it sees them; the
    // floor, once answered from memory (below), counts them without writing them.
    void Record(Model::AdFillRecord record);
    // Starts the batch write now (pause, quit); nothing when no fill is queued.
    void WritePending();
    // The same on the shared instance, when one has been made.
    static void WritePendingIfOpen();
    // Writes them on the calling thread before returning, for when no later frame will run
    // (the library's component going away); nothing unless the start succeeded.
    void WritePendingNow();
    static void WritePendingNowIfOpen();
    std::size_t PendingCount() const { return _pending.size(); }

    // Rows added, -1 after a failed start, for a refused value or a failed statement.
    Kinet::Task<int> InsertAsync(Model::AdFillRecord record);
    Kinet::Task<int> InsertAsync(std::vector<Model::AdFillRecord> records);
    Kinet::Task<std::vector<Model::AdFillRecord>> QueryAsync(std::string query,
                                                             std::vector<Terravel::Archive::SqliteValue> args);
    // The highest value among the n latest rows of the format; 0 without rows, -1 after a
    // failed start or a failed statement. The first read of a format reads the file; later
    // ones, for n up to RecentWindow, are answered from the values kept since, so a load's
    // floor costs no trip to a worker. Such an answer completes in the next main-thread
    // drain, as a read of the file would.
    Kinet::Task<double> FindHighestValueAdFillRecordFromRecentNAsync(int adFormat, int n);
    static constexpr int RecentWindow = 20;
    Kinet::Task<std::vector<Model::AdFillRecord>> QueryLatestNFillRecordWithPlatformDescAsync(int adFormat, int n,
                                                                                              int platform);

private:
    Kinet::Task<bool> WaitInitialized();
    Kinet::Task<void> Prune();
    Kinet::Task<int> InsertNow(std::vector<Model::AdFillRecord> records);
    // The queued fills, the write timer cancelled.
    std::vector<Model::AdFillRecord> TakePending();

    // The latest values of each format as the file holds them (main thread only). Seeded by
    // a read of the file, then kept in step by every insert that completes: inserts and reads
    // reach the file one at a time and their results come back to the main thread in that
    // same order, so an insert completing before a seed is in it and one completing after
    // is not.
    struct Recent {
        bool seeded = false;
        std::deque<double> values;  // oldest first, at most RecentWindow
    };
    struct Batch {
        std::uint64_t id = 0;
        std::vector<std::pair<std::int32_t, double>> values;  // format and value, in row order
    };
    std::uint64_t TrackBatch(const std::vector<Model::AdFillRecord>& records);
    void BatchDone(std::uint64_t id, bool written);
    void AppendRecent(std::int32_t format, double value);
    void Seed(std::int32_t format, std::uint64_t generation, std::vector<Model::AdFillRecord> rows);
    // After a statement that may have changed the file in other ways: the next floor reads it.
    void ForgetRecent();
    // The highest of the n latest values of the format, counting those on their way to the file.
    double HighestRecent(std::int32_t format, int n) const;
    std::map<std::int32_t, Recent> _recent;
    std::deque<Batch> _inFlight;  // handed to the file, not yet written, in order
    std::uint64_t _nextBatch = 0;
    std::uint64_t _recentGeneration = 0;

    std::string _path;
    // Main thread only.
    std::vector<Model::AdFillRecord> _pending;
    std::uint64_t _writeTimer = 0;
    std::shared_ptr<Terravel::Archive::AsyncDBConnectionImpl> db;
    std::atomic<InitializeState> _state{InitializeState::Uninitialize};
};

}  // namespace Vendrix::Core::Database

namespace Vendrix::Core::Model {

struct DynamicFloor {
    double best = 0;   // highest of the 20 latest values (0 none, -1 unusable database)
    double rate = 0;   // factor applied (0 when none was)
    double value = 0;  // the floor
};

class DataLayer {
public:
    static DataLayer& GetInstance();
    void SaveAdFillRecord(std::shared_ptr<AdFillRecord> record);
    Kinet::Task<double> FindHighestValueAdFillRecordFromRecent20Async(int adFormat);
    Kinet::Task<DynamicFloor> FindDynamicFloorAsync(int adFormat);
};

}  // namespace Vendrix::Core::Model

namespace Vendrix::Core::AdLifecycle {

class In {
public:
    static void OnAdLoaded(const IMediationAd& ad);
};

}  // namespace Vendrix::Core::AdLifecycle
