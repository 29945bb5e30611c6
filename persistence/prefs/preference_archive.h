#pragma once
// The typed key-value archive over one ".prefs" record file in "Preferences".
//
// Reads come from an in-memory map. A set queues writes that one background writer
// applies in place (same record length) or by appending and marking the old record
// deleted; every writer run copies the file to name + ".tmp" first and deletes that
// backup when done, so an interrupted run is undone by the next load, which prefers
// the backup. After 21 appended records the file is compacted: rewritten whole (and
// atomically) from the map, with the writes queued meanwhile appended after it.
#include <any>
#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kinet/task.h"
#include "persistence/archive/archive.h"
#include "persistence/archive/runtime_checker.h"
#include "persistence/prefs/data_client.h"

namespace Terravel::Archive {

inline constexpr const char* kPreferencesFolder = "Preferences";
inline constexpr const char* kPreferenceExtension = ".prefs";
// A compaction starts when the counter of appended records exceeds this.
inline constexpr std::int64_t kCompactionThreshold = 20;

// One queued write.
struct DataAction {
    bool Delete = false;   // a deletion mark (a 4-byte header) rather than a record
    std::int64_t Offset = 0;
    ByteArray Data;        // the bytes to write at Offset
    std::string Key;
    PrefData Value;
    std::uint8_t TypeId = 0;

    static DataAction FromValue(const Archive::Value& value);
    Archive::Value ToValue() const;
};

class PreferenceArchive final : public IPreferenceArchive, public ILoadable, public detail::IStoredFiles {
public:
    // archive: an archive name (the registry's, after the name rule); the file is
    // name + ".prefs". Creates the folder; reads nothing.
    explicit PreferenceArchive(std::string_view archive);
    // Only reads: the folder is not created.
    struct ReadOnly {};
    PreferenceArchive(std::string_view archive, ReadOnly);

    // The one write operation, for the seven record types.
    template <typename T>
    void SetValue(const std::string& key, const T& value) {
        RuntimeChecker::CheckMainThread();
        CheckNotDisposed();
        const IDataCoderOf<T>& coder = DataClient::GetDataCoder<T>();
        if (auto it = _keyValues.find(key); it != _keyValues.end()) {
            if (it->second.TypeId != coder.GetTypeId())
                throw ArgumentError("The different type of Key " + key + " already exist.");
            if (coder.ValueEquals(std::get<T>(it->second.Data), value)) return;
        }
        ByteArray record = DataClient::ToBytes<T>(key, value);
        ApplySet(key, coder.GetTypeId(), PrefData(value), std::move(record));
    }

    void SetLong(const std::string& key, std::int64_t value) override { SetValue<std::int64_t>(key, value); }
    std::int64_t GetLong(const std::string& key, std::int64_t defaultValue) const override;

    std::string FilePath() const override { return _filePath; }
    void Dispose() override;
    const std::string& ArchiveName() const { return _archiveName; }
    const std::string& RootDir() const { return _rootDir; }
    const std::string& BackupPath() const { return _tempPath; }
    bool IsDisposed() const { return _disposed; }

    std::any LoadingOnBackground() override;
    void PostLoading(std::any result) override;
    void DeleteStoredFiles() override;

    // Completes when neither a writer run nor a compaction is active; fails while the
    // last run could not write (until a later run has).
    Kinet::Task<void> WaitForCompletion();
    // Replaces the whole content with the records of a file image and rewrites the file.
    Kinet::Task<void> WriteAllAsync(ByteArray bytes);

    // Builds and loads an archive outside the registry (the argument goes through the name rule).
    static Kinet::Task<std::shared_ptr<PreferenceArchive>> CreatePreferenceAsync(std::string archive);
    // Reads an archive's file without changing anything on disk (the backup when there is
    // one, else the main file): every live key with its value, in first-occurrence order.
    static std::vector<std::pair<std::string, PrefData>> LoadPreferenceOnly(std::string_view archive);
    // The same read, also telling whether the file read was damaged and where its damage starts
    // (the keys are those before it). Creates no folder.
    struct Readout {
        std::vector<std::pair<std::string, PrefData>> entries;
        std::string file;  // the file read ("" when there is none)
        bool damaged = false;
        std::int64_t damageOffset = 0;
        std::string damage;
    };
    static Readout ReadPreferenceOnly(std::string_view archive);
    // Scans a whole file image; damage is logged and stops the scan.
    static FileHandle Bytes2FileHandle(std::span<const std::uint8_t> bytes);

    // State, for tests and tools.
    bool IsWriting() const { return _syncing; }
    bool IsCompacting() const { return _gcRunning; }
    bool IsIdle() const { return !_syncing && !_gcRunning; }
    bool IsMemoryOnly() const { return _loadFailed; }
    std::int64_t Position() const { return _position; }
    std::int64_t GarbageCounter() const { return _garbageCounter; }
    std::size_t KeyCount() const { return _keyValues.size(); }
    std::optional<Archive::Value> Entry(const std::string& key) const;

private:
    struct LoadFailure {
        std::string message;
    };
    enum class MergeResult { Nothing, Queued, TooLarge };

    std::shared_ptr<PreferenceArchive> Self();
    void CheckNotDisposed() const;
    void ApplySet(const std::string& key, std::uint8_t typeId, PrefData value, ByteArray record);

    void Enqueue(DataAction action);
    void TakeAll(std::list<DataAction>& actions);
    void ClearPending();
    bool HasPending() const;

    void Sync();
    void GC();
    void RequestCompaction();
    void BeginCompaction();
    static Kinet::FireAndForget RunSync(std::shared_ptr<PreferenceArchive> self);
    static Kinet::FireAndForget RunCompaction(std::shared_ptr<PreferenceArchive> self);
    static Kinet::Task<void> WriteAll(std::shared_ptr<PreferenceArchive> self, ByteArray bytes);
    void WriterBody();
    FileHandle Rewrite(const std::vector<std::pair<std::string, Archive::Value>>& snapshot);
    MergeResult HandleAdditiveActions(FileHandle& newMap, std::int64_t& newEnd);
    std::vector<std::pair<std::string, Archive::Value>> SnapshotInFileOrder() const;
    void ApplyFileHandle(FileHandle handle);
    void FinishWaiters(std::exception_ptr failure);
    FileHandle ReadForLoad(bool moveBackup, std::string* readFrom = nullptr) const;
    static FileHandle ReadFile(const std::string& path);

    std::string _archiveName;  // name + ".prefs"
    std::string _rootDir;
    std::string _filePath;
    std::string _tempPath;

    // Main thread only.
    std::unordered_map<std::string, Archive::Value> _keyValues;
    std::int64_t _position = 0;
    std::int64_t _garbageCounter = 0;
    std::int64_t _liveBytes = 0;  // size of the file once compacted
    bool _syncing = false;
    bool _gcRunning = false;
    bool _disposed = false;
    bool _loadFailed = false;     // the file is kept as it is; changes stay in memory
    bool _rewriteNeeded = false;  // the file no longer matches the map: the next write compacts
    std::uint64_t _fileEpoch = 0; // bumped when the files are deleted
    std::uint64_t _unwrittenCount = 0;
    static constexpr std::int64_t kUnwrittenOffset = std::int64_t{1} << 40;
    std::optional<Kinet::TaskCompletionSource<void>> _taskSource;
    std::exception_ptr _lastFailure;  // of the last run, until a run succeeds

    // Shared with the writer.
    mutable std::mutex _pendingMutex;
    std::list<DataAction> _pendingActions;
    std::map<std::pair<std::int64_t, std::size_t>, std::list<DataAction>::iterator> _pendingByPlace;
    std::atomic<int> _gcRequiredCount{0};
};

}  // namespace Terravel::Archive
