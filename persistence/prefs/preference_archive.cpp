/*
 * Keeps typed preferences in an in-memory map and carries changes into one record file per
 * archive. A set updates the map and queues byte patches, which a sync run writes on the file's
 * lane; too much garbage, damage or a failed write leads to a compaction, which rewrites the file
 * from a map snapshot and then appends what was set meanwhile. The flags _syncing and _gcRunning
 * keep the two kinds of run apart, and each run looks for newly arrived work as it ends. While an
 * existing file is being written, a copy under the .tmp name holds its earlier state, and loading
 * prefers that copy.
 */
#include "persistence/prefs/preference_archive.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "kinet/console.h"
#include "kinet/filesystem.h"
#include "kinet/threads.h"
#include "persistence/archive/archive_name.h"
#include "persistence/archive/errors.h"
#include "persistence/archive/file_lane.h"
#include "persistence/archive/paths.h"

namespace Terravel::Archive {

using Kinet::FileSystem;

// Data stays empty here, so the action carries the value but no bytes to write, and WriterBody
// would skip it.
DataAction DataAction::FromValue(const Archive::Value& value) {
    DataAction action;
    action.TypeId = value.TypeId;
    action.Offset = value.Offset;
    action.Value = value.Data;
    return action;
}

Archive::Value DataAction::ToValue() const {
    Archive::Value value;
    value.TypeId = TypeId;
    value.Offset = Offset;
    value.Data = Value;
    // N leaves out the 4-byte header: the 18-byte record of "a" = 1L gives 14. An action without
    // bytes gives 0 instead of -4.
    value.FormatLength = std::max<std::int64_t>(0, static_cast<std::int64_t>(Data.size()) - 4);
    return value;
}

PreferenceArchive::PreferenceArchive(std::string_view archive) : PreferenceArchive(archive, ReadOnly{}) {
    EnsureFolder(_rootDir);
}

// Checks the name before it becomes part of a path, then only works out the paths. The folder is
// not ensured here, which lets ReadPreferenceOnly use this constructor for plain reading.
PreferenceArchive::PreferenceArchive(std::string_view archive, ReadOnly) {
    CheckArchiveFileName(archive);
    const std::string name(archive);
    _archiveName = name + kPreferenceExtension;
    _rootDir = ArchiveFolder(kPreferencesFolder);
    _filePath = JoinPath(_rootDir, _archiveName);
    _tempPath = JoinPath(_rootDir, name + ".tmp");
}

// Needs an object owned by a shared_ptr, since shared_from_this throws otherwise. A reader on the
// stack, as in ReadPreferenceOnly, must therefore not start a run.
std::shared_ptr<PreferenceArchive> PreferenceArchive::Self() {
    return std::static_pointer_cast<PreferenceArchive>(shared_from_this());
}

void PreferenceArchive::CheckNotDisposed() const {
    if (_disposed) throw ArgumentError("Archive is Disposed!");
}

// A missing key yields the default, but a key of another type throws: an Int entry is not widened
// to Long.
std::int64_t PreferenceArchive::GetLong(const std::string& key, std::int64_t defaultValue) const {
    auto it = _keyValues.find(key);
    if (it == _keyValues.end()) return defaultValue;
    if (it->second.TypeId != TypeIds::Long)
        throw FormatError("The value type of the key [" + key + "] is not matched.");
    return std::get<std::int64_t>(it->second.Data);
}

std::optional<Archive::Value> PreferenceArchive::Entry(const std::string& key) const {
    auto it = _keyValues.find(key);
    if (it == _keyValues.end()) return std::nullopt;
    return it->second;
}

// Neither flushes nor cancels: a run in progress holds its own shared_ptr and goes on to its end.
void PreferenceArchive::Dispose() {
    _disposed = true;
    detail::ReleaseFromRegistry(IPreferenceArchive::CacheKind(), _archiveName, this);
}

// Takes the finished record and picks one of three ways to store it: overwrite the old place,
// append and mark the old record deleted, or update the map and leave the file to a compaction.
// All lengths named oldLength are N, so the record occupies oldLength + 4 bytes.
void PreferenceArchive::ApplySet(const std::string& key, std::uint8_t typeId, PrefData value, ByteArray record) {
    auto it = _keyValues.find(key);
    const bool existed = it != _keyValues.end();
    const std::int64_t oldLength = existed ? it->second.FormatLength : 0;
    const std::int64_t oldOffset = existed ? it->second.Offset : 0;
    const std::int64_t recordSize = static_cast<std::int64_t>(record.size());

    // Loads refuse files above the read limit, so writes never make one.
    const std::int64_t liveBytes = _liveBytes - (existed ? oldLength + 4 : 0) + recordSize;
    // Thrown before the map, the queue or the counters change, so a refused set leaves the old
    // value in force.
    if (liveBytes > static_cast<std::int64_t>(kMaxFileBytes)) {
        throw ArgumentError("The archive " + _archiveName + " would grow past " + std::to_string(kMaxFileBytes) +
                            " bytes.");
    }

    Archive::Value entry{typeId, oldOffset, oldLength, value};
    // A key not yet in the file sorts after every record of it when the file is
    // rewritten from memory, in the order keys were first set.
    if (!existed) entry.Offset = kUnwrittenOffset + static_cast<std::int64_t>(_unwrittenCount++);
    // Moves entry away, so it has to run once and after the last use of entry. The map and
    // _liveBytes change together here.
    auto store = [&] {
        _keyValues.insert_or_assign(key, std::move(entry));
        _liveBytes = liveBytes;
    };

    if (_loadFailed) {
        store();  // the kept file is not ours to overwrite
        return;
    }
    // The offsets in the map may not match the file in this state, so no patch is queued. The map
    // is updated before GC because the compaction takes its snapshot from it.
    if (_rewriteNeeded && !_gcRunning) {
        store();
        _garbageCounter = 0;
        GC();
        return;
    }
    // Equal size means the new record covers the old one exactly, so nothing becomes garbage. A
    // Long under the same key always fits: N = 14 and a new record of 18 bytes. A change from Int
    // to Float fits too, as the record carries its own type id.
    const bool inPlace = existed && recordSize == oldLength + 4;
    if (!inPlace) {
        if (!_gcRunning && _position + recordSize > static_cast<std::int64_t>(kMaxFileBytes)) {
            // Appending would pass the read limit: rewrite the live records instead.
            store();
            _garbageCounter = 0;
            GC();
            return;
        }
        // Appending claims the range at once, so the next set starts behind it even though nothing
        // is written yet. With _position 18 and a 20-byte record, Offset becomes 18, N 16 and
        // _position 38. This also replaces the provisional offset of a new key.
        entry.FormatLength = recordSize - 4;
        entry.Offset = _position;
        _position += recordSize;
        ++_garbageCounter;
        // The mark overwrites just the 4 header bytes and keeps N, so a scan can still step over
        // the dead record. During a compaction oldOffset belongs to the file being replaced;
        // HandleAdditiveActions makes the mark for the new one.
        if (existed && !_gcRunning) {
            const auto header = DataClient::ToDeleteBytes(oldLength);
            Enqueue(DataAction{true, oldOffset, ByteArray(header.begin(), header.end()), key, value, typeId});
        }
    }
    // Comes after the deletion mark in the queue and before store(), which moves entry and with it
    // the Offset read here.
    Enqueue(DataAction{false, entry.Offset, std::move(record), key, value, typeId});
    store();

    if (_gcRunning) return;  // the compaction takes the write up
    if (_garbageCounter > kCompactionThreshold) {
        _garbageCounter = 0;
        GC();
    } else {
        Sync();
    }
}

void PreferenceArchive::Enqueue(DataAction action) {
    std::lock_guard lock(_pendingMutex);
    // The place is offset plus size, taken before the action is moved. A record of 18 bytes at 0
    // and a 4-byte deletion mark at 0 are different places, so both stay, and the mark, queued
    // later, lands on top of the record.
    const auto place = std::make_pair(action.Offset, action.Data.size());
    if (auto it = _pendingByPlace.find(place); it != _pendingByPlace.end()) {
        // The new bytes cover the same place.
        _pendingActions.erase(it->second);
        _pendingByPlace.erase(it);
    }
    _pendingActions.push_back(std::move(action));
    _pendingByPlace[place] = std::prev(_pendingActions.end());
}

// Expects an empty list, because the swap puts the caller's content into the queue. The index must
// be cleared with it: its iterators now point into the caller's list.
void PreferenceArchive::TakeAll(std::list<DataAction>& actions) {
    std::lock_guard lock(_pendingMutex);
    actions.swap(_pendingActions);
    _pendingByPlace.clear();
}

void PreferenceArchive::ClearPending() {
    std::lock_guard lock(_pendingMutex);
    _pendingActions.clear();
    _pendingByPlace.clear();
}

bool PreferenceArchive::HasPending() const {
    std::lock_guard lock(_pendingMutex);
    return !_pendingActions.empty();
}

void PreferenceArchive::FinishWaiters(std::exception_ptr failure) {
    // A failure stays reported until a later run has written the file, also to a
    // wait that starts after the failed run has ended.
    _lastFailure = failure;
    if (!_taskSource) return;
    // The source is taken out of the member before it is completed, so a continuation that waits
    // again gets a new source and not the finished one.
    Kinet::TaskCompletionSource<void> source = std::move(*_taskSource);
    _taskSource.reset();
    if (failure) {
        source.TrySetException(failure);
    } else {
        source.TrySetResult();
    }
}

// When idle, the answer is the outcome of the last run. Otherwise all callers share one source,
// which FinishWaiters completes once no follow-up run is due.
Kinet::Task<void> PreferenceArchive::WaitForCompletion() {
    RuntimeChecker::CheckMainThread();
    if (IsIdle()) {
        return _lastFailure ? Kinet::Task<void>::FromException(_lastFailure) : Kinet::Task<void>::CompletedTask();
    }
    if (!_taskSource) _taskSource.emplace();
    return _taskSource->GetTask();
}

// ---- writer ----

void PreferenceArchive::Sync() {
    // Returning loses nothing: the active run checks the queue when it ends and starts another
    // sync for what it finds.
    if (_syncing) return;
    _syncing = true;
    RunSync(Self());
}

// The self parameter keeps the archive alive across the await, even if every other owner lets go
// of it.
Kinet::FireAndForget PreferenceArchive::RunSync(std::shared_ptr<PreferenceArchive> self) {
    std::exception_ptr failure;
    try {
        // Tasks are built outside co_await: g++ 12 mishandles temporaries inside it.
        Kinet::Task<void> run = FileLane::For(self->_filePath)->Run<void>([self] { self->WriterBody(); });
        co_await run;
    } catch (const std::exception& e) {
        failure = std::current_exception();
        Kinet::Debug::LogError("Writing " + self->_filePath + " failed: " + e.what());
    }
    // Cleared before the follow-up below, since Sync() returns at once while the flag is set.
    self->_syncing = false;
    if (failure) {
        // The file may hold part of the run; its backup holds the state before it.
        // Whatever is written next rewrites the file whole from memory.
        self->_rewriteNeeded = true;
        // The queued values are also in the map, so dropping the patches loses no data; the later
        // rewrite takes them from there.
        self->ClearPending();
        self->FinishWaiters(failure);
        co_return;
    }
    // A wanted compaction goes before pending patches, because its snapshot already includes them.
    // The waiters stay unfinished until that run ends.
    if (self->_gcRequiredCount.load() != 0) {
        self->BeginCompaction();
        co_return;
    }
    if (self->HasPending()) {
        self->Sync();
    } else {
        self->FinishWaiters(nullptr);
    }
}

void PreferenceArchive::WriterBody() {
    const bool mainExisted = FileSystem::FileExists(_filePath);
    const bool backupExisted = FileSystem::FileExists(_tempPath);
    // A backup that is already there comes from a write that did not finish. It is kept, because
    // copying the main file over it could replace the good state with a partly written one.
    if (mainExisted && !backupExisted) FileSystem::Copy(_filePath, _tempPath, true);
    // Everything queued so far, taken under one lock so that sets on the main thread
    // rarely wait for it. A compaction wanted meanwhile rewrites the file anyway.
    std::vector<FileSystem::Patch> patches;
    std::list<DataAction> actions;
    if (_gcRequiredCount.load() == 0) TakeAll(actions);
    for (DataAction& action : actions) {
        if (!action.Data.empty()) {
            patches.push_back(FileSystem::Patch{static_cast<std::uint64_t>(action.Offset), std::move(action.Data)});
        }
    }
    if (!patches.empty()) {
        if (mainExisted) {
            FileSystem::WritePatches(_filePath, patches);
        } else {
            // A new file has no backup to fall back on: write it whole, atomically.
            std::uint64_t size = 0;
            // The image reaches to the furthest patch end: 18 bytes at 0 and 20 bytes at 18 give
            // 38. The patches are then copied in queue order, so a deletion mark overwrites the
            // header of a record queued before it.
            for (const auto& p : patches) size = std::max<std::uint64_t>(size, p.offset + p.bytes.size());
            ByteArray image(size, 0);
            for (const auto& p : patches) std::memcpy(image.data() + p.offset, p.bytes.data(), p.bytes.size());
            FileSystem::WriteAllBytesAtomic(_filePath, image);
        }
    }
    // Reached only when the write did not throw; after a failure the backup stays for the next
    // load.
    if (mainExisted || backupExisted) FileSystem::Delete(_tempPath);
}

// ---- compaction ----

void PreferenceArchive::GC() {
    RuntimeChecker::CheckMainThread();
    CheckNotDisposed();
    RequestCompaction();
}

void PreferenceArchive::RequestCompaction() {
    // Counted before the flags are tested, so an active run sees the request when it ends.
    // WriterBody also reads the counter on the lane and leaves the queue alone when it is not
    // zero.
    _gcRequiredCount.fetch_add(1);
    if (_gcRunning || _syncing) return;  // the active run starts it when it ends
    BeginCompaction();
}

void PreferenceArchive::BeginCompaction() {
    _gcRunning = true;
    RunCompaction(Self());
}

// Sorting by offset restores the file order that the unordered map does not have. Keys still at
// kUnwrittenOffset plus a running number follow in the order they were first set.
std::vector<std::pair<std::string, Archive::Value>> PreferenceArchive::SnapshotInFileOrder() const {
    std::vector<std::pair<std::string, Archive::Value>> snapshot(_keyValues.begin(), _keyValues.end());
    std::stable_sort(snapshot.begin(), snapshot.end(),
                     [](const auto& a, const auto& b) { return a.second.Offset < b.second.Offset; });
    return snapshot;
}

// Repeats until a rewritten file and the map can be brought together. While it awaits, sets go on
// changing the map and the queue, and the steps after the await reconcile them with the snapshot.
Kinet::FireAndForget PreferenceArchive::RunCompaction(std::shared_ptr<PreferenceArchive> self) {
    std::exception_ptr failure;
    for (;;) {
        // The requests so far are consumed before the snapshot is taken; one that arrives later
        // leaves the counter above zero and causes another pass.
        self->_gcRequiredCount.exchange(0);
        self->ClearPending();  // the map already holds their values
        auto snapshot = self->SnapshotInFileOrder();
        const std::uint64_t epoch = self->_fileEpoch;
        FileHandle result;
        try {
            Kinet::Task<FileHandle> rewrite = FileLane::For(self->_filePath)->Run<FileHandle>(
                [self, snapshot = std::move(snapshot)] { return self->Rewrite(snapshot); });
            result = co_await rewrite;
        } catch (const std::exception& e) {
            failure = std::current_exception();
            Kinet::Debug::LogError("Compacting " + self->_filePath + " failed: " + e.what());
            break;
        }
        if (epoch != self->_fileEpoch) {
            // The files were deleted meanwhile; what was set since is written afresh.
            if (self->HasPending()) continue;
            // Nothing was set since the deletion, so no file is written. _rewriteNeeded, set by
            // DeleteStoredFiles, stays true and makes the next set start a compaction.
            break;
        }
        if (self->_gcRequiredCount.load() != 0) continue;
        std::int64_t end = result.FileLength;
        const MergeResult merged = self->HandleAdditiveActions(result, end);
        // The merge has changed nothing in this case. The next pass drops the queue and snapshots
        // the map, which holds the newest values, so superseded records take no space.
        if (merged == MergeResult::TooLarge) continue;
        self->_liveBytes = 0;
        for (const auto& [key, value] : result.DataFromFile) self->_liveBytes += value.FormatLength + 4;
        // Replacing the map loses no set, because the merge has put the queued values into the
        // result and there is no await in between. The lengths were summed first, as the move
        // empties the source.
        self->_keyValues = std::move(result.DataFromFile);
        self->_position = end;
        self->_rewriteNeeded = false;
        self->_gcRunning = false;
        if (merged == MergeResult::Queued) {
            self->Sync();
        } else {
            self->FinishWaiters(nullptr);
        }
        co_return;
    }
    self->_gcRunning = false;
    if (failure) {
        self->_rewriteNeeded = true;
        self->ClearPending();
    }
    self->FinishWaiters(failure);
}

// Encodes the snapshot back to back and returns entries with their new places. Records of 18 and
// 20 bytes get offsets 0 and 18, N 14 and 16, and FileLength 38. The backup is handled as in
// WriterBody, so a failed rewrite leaves it in place.
FileHandle PreferenceArchive::Rewrite(const std::vector<std::pair<std::string, Archive::Value>>& snapshot) {
    const bool mainExisted = FileSystem::FileExists(_filePath);
    const bool backupExisted = FileSystem::FileExists(_tempPath);
    if (mainExisted && !backupExisted) FileSystem::Copy(_filePath, _tempPath, true);
    FileHandle out;
    ByteArray image;
    for (const auto& [key, value] : snapshot) {
        ByteArray record = DataClient::ToBytes(key, value.Data, value.TypeId);
        Archive::Value entry = value;
        entry.Offset = static_cast<std::int64_t>(image.size());
        entry.FormatLength = static_cast<std::int64_t>(record.size()) - 4;
        image.insert(image.end(), record.begin(), record.end());
        out.DataFromFile.insert_or_assign(key, std::move(entry));
        out.KeyOrder.push_back(key);
    }
    FileSystem::WriteAllBytesAtomic(_filePath, image);
    if (mainExisted || backupExisted) FileSystem::Delete(_tempPath);
    out.FileLength = static_cast<std::int64_t>(image.size());
    return out;
}

// Turns the sets queued during the rewrite into appends behind newEnd, and updates newMap and
// newEnd to match. It holds the queue lock throughout, so it adds actions through its own lambda
// and not through Enqueue, which takes the same mutex.
PreferenceArchive::MergeResult PreferenceArchive::HandleAdditiveActions(FileHandle& newMap, std::int64_t& newEnd) {
    std::lock_guard lock(_pendingMutex);
    // Only the newest action of each key stays.
    std::vector<DataAction> newest;
    {
        // Walks from newest to oldest and keeps the first action met for each key, then restores
        // the order. For a="x", b="y", a="zz" the result is b="y", a="zz".
        std::unordered_map<std::string, bool> seen;
        for (auto it = _pendingActions.rbegin(); it != _pendingActions.rend(); ++it) {
            if (seen.emplace(it->Key, true).second) newest.push_back(*it);
        }
        std::reverse(newest.begin(), newest.end());
    }
    if (newest.empty()) return MergeResult::Nothing;

    // All records are encoded and measured before anything is changed, so TooLarge leaves the
    // queue, newMap and newEnd as they were.
    std::vector<ByteArray> records;
    std::int64_t end = newEnd;
    for (const DataAction& action : newest) {
        records.push_back(DataClient::ToBytes(action.Key, action.Value, action.TypeId));
        end += static_cast<std::int64_t>(records.back().size());
    }
    if (end > static_cast<std::int64_t>(kMaxFileBytes)) return MergeResult::TooLarge;  // another pass instead

    // The old actions go because their offsets were counted in the file that has just been
    // replaced.
    _pendingActions.clear();
    _pendingByPlace.clear();
    auto queue = [this](DataAction action) {
        const auto place = std::make_pair(action.Offset, action.Data.size());
        _pendingActions.push_back(std::move(action));
        _pendingByPlace[place] = std::prev(_pendingActions.end());
    };
    for (std::size_t i = 0; i < newest.size(); ++i) {
        DataAction& action = newest[i];
        ByteArray& record = records[i];
        // The rewritten file already holds this key, so that copy is marked deleted at its new
        // offset. Even a record of equal size is appended here and not written in place.
        if (auto it = newMap.DataFromFile.find(action.Key); it != newMap.DataFromFile.end()) {
            const auto header = DataClient::ToDeleteBytes(it->second.FormatLength);
            queue(DataAction{true, it->second.Offset, ByteArray(header.begin(), header.end()), action.Key, action.Value,
                             action.TypeId});
        } else {
            newMap.KeyOrder.push_back(action.Key);
        }
        // Entry and size are taken before the record is moved into the queue. With newEnd at 38, a
        // 20-byte record gets offset 38 and N 16, and the next one starts at 58.
        Archive::Value entry{action.TypeId, newEnd, static_cast<std::int64_t>(record.size()) - 4, action.Value};
        const std::int64_t size = static_cast<std::int64_t>(record.size());
        queue(DataAction{false, newEnd, std::move(record), action.Key, action.Value, action.TypeId});
        newMap.DataFromFile.insert_or_assign(action.Key, std::move(entry));
        newEnd += size;
    }
    return MergeResult::Queued;
}

// ---- load ----

FileHandle PreferenceArchive::Bytes2FileHandle(std::span<const std::uint8_t> bytes) {
    // Damage is logged but not thrown; the caller gets the records before it and has to look at
    // OccurError.
    FileHandle handle = DataClient::ScanRecords(bytes);
    if (handle.OccurError) {
        Kinet::Debug::LogWarning("Load From File failed." + handle.ErrorMessage +
                                 "stacktrace:record at offset " + std::to_string(handle.ErrorOffset));
    }
    return handle;
}

FileHandle PreferenceArchive::ReadFile(const std::string& path) {
    // Throws if the file does not exist, so callers test for it first. The size check here avoids
    // reading a file that is too large, and the limit passed to the read covers growth after it.
    const auto size = std::filesystem::file_size(path);
    if (size > kMaxFileBytes) throw NotSupportedError("file is too large!=>" + std::to_string(size));
    ByteArray bytes;
    try {
        bytes = FileSystem::ReadAllBytes(path, kMaxFileBytes);
    } catch (const Kinet::FileTooLargeError&) {
        throw NotSupportedError("file is too large!=>more than " + std::to_string(kMaxFileBytes));  // grew meanwhile
    }
    return Bytes2FileHandle(bytes);
}

// Chooses between backup and main file. A backup means that a write did not finish, so it wins
// unless it is damaged and the main file reads whole. With neither file the result is an empty
// handle and readFrom is left unset. With moveBackup false the files on disk stay as they are.
FileHandle PreferenceArchive::ReadForLoad(bool moveBackup, std::string* readFrom) const {
    std::string ignored;
    std::string& from = readFrom ? *readFrom : ignored;
    const bool hasBackup = FileSystem::FileExists(_tempPath);
    const bool hasMain = FileSystem::FileExists(_filePath);
    if (!hasBackup) {
        if (hasMain) from = _filePath;
        return hasMain ? ReadFile(_filePath) : FileHandle{};
    }
    FileHandle fromBackup = ReadFile(_tempPath);
    if (fromBackup.OccurError && hasMain) {
        // A damaged backup does not win over a main file that reads whole.
        try {
            FileHandle fromMain = ReadFile(_filePath);
            if (!fromMain.OccurError) {
                if (moveBackup) FileSystem::Delete(_tempPath);
                from = _filePath;
                return fromMain;
            }
        } catch (const std::exception&) {
        }
    }
    // Done only after the backup has been read, so a read that throws leaves both files where they
    // were.
    if (moveBackup) FileSystem::Move(_tempPath, _filePath, true);
    from = _tempPath;
    return fromBackup;
}

// Failures travel back as a LoadFailure inside the any, so PostLoading deals with both outcomes in
// one place.
std::any PreferenceArchive::LoadingOnBackground() {
    try {
        return ReadForLoad(true);
    } catch (const std::exception& e) {
        return LoadFailure{e.what()};
    }
}

void PreferenceArchive::ApplyFileHandle(FileHandle handle) {
    // FileLength is the end of the last whole record, so appends start there and not behind a
    // damaged tail.
    _position = handle.FileLength;
    _garbageCounter = handle.GarbageCount;
    if (_keyValues.empty()) {
        _keyValues = std::move(handle.DataFromFile);
    } else {
        // For a key present on both sides the value from the file replaces the one in the map.
        for (auto& [key, value] : handle.DataFromFile) _keyValues.insert_or_assign(key, std::move(value));
    }
    _liveBytes = 0;
    for (const auto& [key, value] : _keyValues) _liveBytes += value.FormatLength + 4;
}

void PreferenceArchive::PostLoading(std::any result) {
    if (auto* handle = std::any_cast<FileHandle>(&result)) {
        const bool damaged = handle->OccurError;
        ApplyFileHandle(std::move(*handle));
        // Rewriting a damaged file keeps the whole records and drops the rest. The flag was read
        // earlier because the handle has been moved from by now.
        if (damaged || _garbageCounter > kCompactionThreshold) RequestCompaction();
    } else if (auto* failure = std::any_cast<LoadFailure>(&result)) {
        Kinet::Debug::LogWarning("Load From File failed." + failure->message + "stacktrace:" + _filePath);
        const std::string message =
            "The preference archive " + _filePath + " could not be loaded; it is left as it is and changes stay in memory.";
        Kinet::Debug::LogError(message);
        // From now on ApplySet changes only the map, until DeleteStoredFiles or WriteAll lifts the
        // flag.
        _loadFailed = true;
        _lastFailure = std::make_exception_ptr(ArchiveError(message));  // no wait reports these changes as written
    }
}

void PreferenceArchive::DeleteStoredFiles() {
    // A compaction awaiting its rewrite compares this number afterwards and discards its result,
    // whose offsets describe a deleted file.
    ++_fileEpoch;
    _rewriteNeeded = true;
    _loadFailed = false;
    _lastFailure = nullptr;
    ClearPending();
    _position = 0;
    _garbageCounter = 0;
    // The deletion goes through the same lane as the writes to this path.
    FileLane::For(_filePath)->RunInline([this] {
        FileSystem::Delete(_filePath);
        FileSystem::Delete(_tempPath);
    });
}

// ---- static entry points ----

Kinet::Task<std::shared_ptr<PreferenceArchive>> PreferenceArchive::CreatePreferenceAsync(std::string archive) {
    auto created = std::make_shared<PreferenceArchive>(ArchiveNameOf(archive));
    Kinet::Task<std::any> load =
        FileLane::For(created->_filePath)->Run<std::any>([created] { return created->LoadingOnBackground(); });
    std::any result = co_await load;
    // The archive is handed out only after the loaded records have been applied, so the caller
    // does not see it half loaded.
    created->PostLoading(std::move(result));
    co_return created;
}

std::vector<std::pair<std::string, PrefData>> PreferenceArchive::LoadPreferenceOnly(std::string_view archive) {
    return ReadPreferenceOnly(archive).entries;
}

PreferenceArchive::Readout PreferenceArchive::ReadPreferenceOnly(std::string_view archive) {
    PreferenceArchive reader(ArchiveNameOf(archive), ReadOnly{});
    FileHandle handle;
    Readout out;
    // Passing false keeps a leftover backup in place, so reading for display does not alter the
    // stored state.
    FileLane::For(reader._filePath)->RunInline([&] { handle = reader.ReadForLoad(false, &out.file); });
    out.entries.reserve(handle.KeyOrder.size());
    // KeyOrder supplies the order the map lacks. at() throws for a key missing from DataFromFile,
    // so both must list the same live keys.
    for (const std::string& key : handle.KeyOrder) out.entries.emplace_back(key, handle.DataFromFile.at(key).Data);
    out.damaged = handle.OccurError;
    out.damageOffset = handle.ErrorOffset;
    out.damage = handle.ErrorMessage;
    return out;
}

// Failed checks are returned as a failed task, so the caller meets every error by awaiting.
Kinet::Task<void> PreferenceArchive::WriteAllAsync(ByteArray bytes) {
    try {
        RuntimeChecker::CheckMainThread();
        CheckNotDisposed();
    } catch (...) {
        return Kinet::Task<void>::FromException(std::current_exception());
    }
    return WriteAll(Self(), std::move(bytes));
}

Kinet::Task<void> PreferenceArchive::WriteAll(std::shared_ptr<PreferenceArchive> self, ByteArray bytes) {
    // The bytes are scanned on a worker before anything changes, so until then the archive still
    // shows its old content.
    Kinet::Task<FileHandle> scan = Kinet::WorkerPool::Run([bytes = std::move(bytes)] { return Bytes2FileHandle(bytes); });
    FileHandle handle = co_await scan;
    // Without the clear, ApplyFileHandle would merge the new records into the old ones.
    self->_keyValues.clear();
    self->ApplyFileHandle(std::move(handle));
    self->_loadFailed = false;
    self->_lastFailure = nullptr;
    // Writes the new content by compaction. This task ends once that is requested;
    // WaitForCompletion reports when it has been written.
    self->GC();
}

}  // namespace Terravel::Archive
