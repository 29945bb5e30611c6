/*
 * Loads, holds and saves six player records, each in its own .bin file behind an archive. The
 * user, settings and counters records are read in Init with a .bak to fall back on, and their
 * saves set dirty flags that one posted main-thread task commits. The three level snapshots load
 * on first use, sit in slots under shared_->lock and can be handed over from other threads. Both
 * ways end in CommitRecord, which leaves the writing to the archive. Posted tasks hold only a weak
 * pointer to the shared state and check its owner, so they do nothing once the manager is gone.
 */
#include "game/app/data_manager.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <type_traits>
#include <utility>

#include "game/app/base/nuvix_debug.h"
#include "game/app/level_queries.h"
#include "game/app/snapshot_time_stamp.h"
#include "kinet/application.h"
#include "kinet/filesystem.h"
#include "kinet/thread.h"
#include "persistence/archive/archives.h"
#include "persistence/archive/paths.h"

namespace {

using Terravel::Archive::Archives;
using Kinet::FileSystem;

void LogWarnings(const std::vector<std::string>& warnings) {
    for (const auto& warning : warnings) NuvixDebug::LogWarning(warning);
}

bool IsOversized(const std::string& path) {
    // A missing file sets the error code and so counts as not oversized; callers find out about
    // absence in their own way. A file of exactly the limit still passes.
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return !ec && size > RecordCodec::kMaxRecordFileBytes;
}

// Reads and decodes a record file as its archive would; raises on damage.
template <typename R>
RecordFile<R> ReadRecordFile(const std::string& path) {
    if (IsOversized(path)) throw RecordCodec::RecordDamaged("the file is larger than 1 MiB");
    return RecordCodec::Decode<R>(FileSystem::ReadAllBytes(path));
}

// Why a present file gave nothing.
template <typename R>
std::string DamageOf(const std::string& path) {
    try {
        // Read a second time only for the exception text, since the archive gives an empty value
        // without a reason. If this read succeeds, the general message is all that can be said.
        ReadRecordFile<R>(path);
        return "the file cannot be read";
    } catch (const std::exception& e) {
        return e.what();
    }
}

// Logs a failed save once per write run (saves in one run share its task).
Kinet::FireAndForget WatchSave(Kinet::Task<void> task, std::string errorText, std::string path) {
    // The parameters are taken by value because the coroutine goes on after CommitRecord has
    // returned and its own strings are gone.
    try {
        co_await task;
    } catch (const std::exception& e) {
        NuvixDebug::LogError(errorText + e.what() + "\ntrace: " + path);
    }
}

// Lets LoadSnapshot call ClearHintState on the record types that have it and still compile for
// those that do not.
template <typename R>
constexpr bool kHasHintState = requires(R r) { r.ClearHintState(); };

}  // namespace

// The lock and the slots live in their own shared object, so that a task queued on the main thread
// can test through a weak pointer whether the manager still exists.
DataManager::DataManager() : shared_(std::make_shared<Shared>()) { shared_->owner = this; }

// Records still marked dirty are not written here or in Deinit, and the posted commit does nothing
// once the owner is null. Call FlushWrites first if they matter.
DataManager::~DataManager() {
    if (quitToken_ != 0) Kinet::Application::quitting.Unsubscribe(quitToken_);
    std::lock_guard lock(shared_->lock);
    shared_->owner = nullptr;
}

void DataManager::Deinit() {
    if (quitToken_ != 0) {
        Kinet::Application::quitting.Unsubscribe(quitToken_);
        // Zeroed so that the destructor does not unsubscribe the same token again.
        quitToken_ = 0;
    }
    {
        std::lock_guard lock(shared_->lock);
        shared_->owner = nullptr;
    }
    Singleton<DataManager>::Deinit();
}

// The key is also the file name. The backup and the set-aside file add to this path: key "K" gives
// K.bin, K.bin.bak and K.bin.damaged.
std::string DataManager::RecordPath(const std::string& key) {
    using namespace Terravel::Archive;
    return JoinPath(ArchiveFolder(kObjectFilesFolder), key + ".bin");
}

// ---- per-record plumbing ----

template <typename R>
DataManager::SnapshotSlot<R>& DataManager::SlotOf(Shared& shared) {
    if constexpr (std::is_same_v<R, ::ClassicLevelData>) {
        return shared.classic;
    } else if constexpr (std::is_same_v<R, ::StoryLevelData>) {
        return shared.story;
    } else {
        // Stops the build for a record type without a slot, which would otherwise be taken for the
        // endless one.
        static_assert(std::is_same_v<R, ::EndlessLevelData>);
        return shared.endless;
    }
}

template <typename R>
DataManager::Store<R>& DataManager::StoreOf() {
    if constexpr (std::is_same_v<R, ::UserData>) {
        return userStore_;
    } else if constexpr (std::is_same_v<R, ::SettingData>) {
        return settingStore_;
    } else if constexpr (std::is_same_v<R, ::BiReportData>) {
        return biReportStore_;
    } else if constexpr (std::is_same_v<R, ::ClassicLevelData>) {
        return classicStore_;
    } else if constexpr (std::is_same_v<R, ::StoryLevelData>) {
        return storyStore_;
    } else {
        static_assert(std::is_same_v<R, ::EndlessLevelData>);
        return endlessStore_;
    }
}

template <typename R>
const char* DataManager::SaveErrorText() {
    if constexpr (std::is_same_v<R, ::UserData>) {
        return "SaveUserData run error, msg: ";
    } else if constexpr (std::is_same_v<R, ::SettingData>) {
        return "SaveSettingData run error, msg: ";
    } else if constexpr (std::is_same_v<R, ::BiReportData>) {
        return "SaveBiReportData run error, msg: ";
    } else if constexpr (std::is_same_v<R, ::ClassicLevelData>) {
        return "SaveClassicLevelData run error, msg: ";
    } else if constexpr (std::is_same_v<R, ::StoryLevelData>) {
        return "SaveStoryLevelData run error, msg: ";
    } else {
        return "SaveEndlessLevelData run error, msg: ";
    }
}

// Opens the record's archive and reads what it holds. False (with the reason) when the
// file is present but gave nothing, which is damage; a missing file gives an empty file.
template <typename R>
bool DataManager::OpenRecord(Store<R>& store, RecordFile<R>& file, std::string& reason) {
    const std::string path = RecordPath(R::Key);
    if (IsOversized(path)) {
        // Never read: its archive stays closed until the file is dealt with.
        reason = "the file is larger than 1 MiB";
        return false;
    }
    // The archive stays in the store even when the read below fails, so a caller that wants to
    // replace or move the file has to release it first.
    store.archive = Archives::GetArchive<RecordArchive<R>, RecordFile<R>>(R::Key);
    if (std::optional<RecordFile<R>> value = store.archive->Value()) {
        file = std::move(*value);
        return true;
    }
    // An empty value alone does not tell damage from absence; whether the file exists decides.
    if (FileSystem::FileExists(path)) {
        reason = DamageOf<R>(path);
        return false;
    }
    file = RecordFile<R>{};
    return true;
}

template <typename R>
void DataManager::ReleaseRecord(Store<R>& store) {
    if (store.archive) Archives::ReleaseArchive<RecordArchive<R>>(R::Key);
    store.archive.reset();
    // Forgets the write run of the old archive, so that the first save through the next one gets a
    // watcher of its own.
    store.watched.reset();
}

// The start-up load of the user, settings and counters records.
template <typename R>
R DataManager::LoadWithBackup(Store<R>& store) {
    const std::string path = RecordPath(R::Key);
    const std::string backup = path + ".bak";
    RecordFile<R> file;
    std::string reason;
    if (OpenRecord(store, file, reason)) {
        // Returns before the backup step, so an existing .bak is neither read nor overwritten by a
        // file without a record.
        if (!file.record) return R::DefaultValue();  // no file, or a file without the key
        LogWarnings(file.warnings);
        // Only a file that held its record becomes the backup.
        try {
            FileSystem::Copy(path, backup, true);
        } catch (const std::exception& e) {
            // Only a warning, because the record itself was read and can be used.
            NuvixDebug::LogWarning(std::string("DataManager: backing up ") + R::Key + ".bin failed: " + e.what());
        }
        return *file.record;
    }

    std::string backupReason;
    if (!FileSystem::FileExists(backup)) {
        backupReason = "there is none";
    } else {
        try {
            // The backup is decoded on its own first, so that a damaged one is never copied over
            // the record file.
            if (ReadRecordFile<R>(backup).record) {
                // Released before the copy, so that OpenRecord asks for an archive anew instead of
                // using the one opened on the damaged file.
                ReleaseRecord(store);
                FileSystem::Copy(backup, path, true);
                RecordFile<R> restored;
                std::string again;
                if (OpenRecord(store, restored, again) && restored.record) {
                    NuvixDebug::LogWarning(std::string("DataManager: ") + R::Key +
                                           ".bin cannot be read; restored from its backup");
                    LogWarnings(restored.warnings);
                    return *restored.record;
                }
                // The reason is empty when the file opened but held no record, hence the text to
                // stand in for it.
                backupReason = again.empty() ? "the restored file cannot be read" : again;
            } else {
                backupReason = "it holds no record";
            }
        } catch (const std::exception& e) {
            backupReason = e.what();
        }
    }

    // Neither reads: keep the damaged file aside, so that no save writes over it.
    ReleaseRecord(store);
    // A failed move is added to the message and loading goes on with the defaults. An earlier
    // .damaged file is replaced.
    try {
        if (FileSystem::FileExists(path)) FileSystem::Move(path, path + ".damaged", true);
    } catch (const std::exception& e) {
        backupReason += std::string("; setting it aside failed: ") + e.what();
    }
    try {
        // Gives later saves an archive that was opened after the damaged file was moved. If this
        // fails the store stays empty and CommitRecord tries again.
        store.archive = Archives::GetArchive<RecordArchive<R>, RecordFile<R>>(R::Key);
    } catch (const std::exception& e) {
        backupReason += std::string("; ") + e.what();
    }
    NuvixDebug::LogError(std::string("DataManager Init ") + R::Key + " Failed: " + R::Key + ".bin: " + reason + "; " +
                         R::Key + ".bin.bak: " + backupReason);
    return R::DefaultValue();
}

// The first load of a snapshot: the default snapshot when nothing reads.
template <typename R>
R DataManager::LoadSnapshot(Store<R>& store) {
    const std::string path = RecordPath(R::Key);
    R snapshot = R::DefaultValue();
    try {
        // Moved away before the archive is opened, so that the archive does not read a file above
        // the limit. A failed move throws to the handler below and the archive stays unopened.
        if (IsOversized(path)) {
            NuvixDebug::LogWarning(std::string("DataManager: ") + R::Key + ".bin is larger than 1 MiB; set aside");
            FileSystem::Move(path, path + ".damaged", true);
        }
        store.archive = Archives::GetArchive<RecordArchive<R>, RecordFile<R>>(R::Key);
        std::optional<RecordFile<R>> value = store.archive->Value();
        if (value && value->record) {
            LogWarnings(value->warnings);
            snapshot = *value->record;
            if constexpr (kHasHintState<R>) snapshot.ClearHintState();
        }
    } catch (const std::exception&) {
        // A throw after the assignment could leave the snapshot half changed, so the whole of it
        // goes back to the default. Snapshots have no backup to try.
        snapshot = R::DefaultValue();
    }
    // The refreshes refuse a stamp that is not above the stored one, so the stamp source is told
    // which stamp was loaded.
    ObserveSnapshotTimeStamp(snapshot.TimeSpanFromUtc);
    return snapshot;
}

// The lock is held to test the slot and again to fill it, but not while the file is read, so other
// threads do not wait for the disk. It must be called without the lock, since the mutex is not
// recursive.
template <typename R>
void DataManager::EnsureSnapshotLoaded() {
    SnapshotSlot<R>& slot = SlotOf<R>(*shared_);
    {
        std::lock_guard lock(shared_->lock);
        if (slot.loaded) return;
    }
    // Loads only on the main thread, so no hand-over can fill the slot meanwhile.
    R loaded = LoadSnapshot(StoreOf<R>());
    std::lock_guard lock(shared_->lock);
    if (!slot.loaded) {
        slot.value = std::move(loaded);
        slot.loaded = true;
    }
}

// Returns a copy so that the caller can read it without the lock. The call may trigger the first
// load and therefore belongs on the main thread.
template <typename R>
R DataManager::SnapshotCopy() {
    EnsureSnapshotLoaded<R>();
    std::lock_guard lock(shared_->lock);
    return SlotOf<R>(*shared_).value;
}

// Runs apply on the stored snapshot under the lock and saves if it returns true. On another
// thread, with the slot not yet loaded, the whole hand-over is posted to the main thread and
// starts again there. As apply runs under the lock, it must not call a method of the manager that
// takes the same lock.
template <typename R, typename Apply>
void DataManager::HandOver(Apply apply) {
    SnapshotSlot<R>& slot = SlotOf<R>(*shared_);
    std::unique_lock lock(shared_->lock);
    if (!slot.loaded) {
        // EnsureSnapshotLoaded takes this mutex itself, so holding on to it here would deadlock.
        lock.unlock();
        if (!Kinet::IsMainThread()) {
            // The first load reads through the archive registry, which is main-thread only.
            Kinet::PostToMainThread([weak = std::weak_ptr<Shared>(shared_), apply]() mutable {
                auto shared = weak.lock();
                if (shared && shared->owner) shared->owner->HandOver<R>(std::move(apply));
            });
            return;
        }
        EnsureSnapshotLoaded<R>();
        lock.lock();
    }
    // False means the stored snapshot stays as it was, so no save is asked for.
    if (!apply(slot.value)) return;
    RequestSnapshotSave<R>(lock);
}

// With the lock held: saves at once on the main thread, else posts one save there.
template <typename R>
void DataManager::RequestSnapshotSave(std::unique_lock<std::mutex>& lock) {
    SnapshotSlot<R>& slot = SlotOf<R>(*shared_);
    if (Kinet::IsMainThread()) {
        // A save posted earlier by another thread finds this flag cleared and skips its work, as
        // the copy below already holds its changes.
        slot.savePending = false;
        // Copied under the lock and committed without it, so that no thread waits on the archive
        // work.
        R copy = slot.value;
        lock.unlock();
        CommitRecord(copy);
        return;
    }
    // One posted save covers all hand-overs made before it runs. If three arrive, the first posts
    // and the other two stop here; the task copies the slot when it runs and so writes the third
    // one's state. The caller's lock object releases the mutex on this return.
    if (slot.savePending) return;
    slot.savePending = true;
    lock.unlock();
    Kinet::PostToMainThread([weak = std::weak_ptr<Shared>(shared_)] {
        auto shared = weak.lock();
        if (!shared || !shared->owner) return;
        {
            std::lock_guard pendingLock(shared->lock);
            if (!SlotOf<R>(*shared).savePending) return;  // saved or cleared meanwhile
        }
        shared->owner->SaveSnapshotNow<R>();
    });
}

template <typename R>
void DataManager::SaveSnapshotNow() {
    // An explicit save may come before the first use; without the load it would write an empty
    // slot over the stored board.
    EnsureSnapshotLoaded<R>();
    SnapshotSlot<R>& slot = SlotOf<R>(*shared_);
    std::unique_lock lock(shared_->lock);
    // Cleared under the same lock as the copy, so a hand-over that arrives afterwards sets it
    // again and gets a save of its own.
    slot.savePending = false;
    R copy = slot.value;
    lock.unlock();
    CommitRecord(copy);
}

// Stores the record in its archive and wakes the archive's writer; never waits for it.
template <typename R>
void DataManager::CommitRecord(const R& record) {
    // The change stays in memory, and nothing is queued for later.
    if (savesRefused_) return;
    Store<R>& store = StoreOf<R>();
    const std::string path = RecordPath(R::Key);
    try {
        // The store has no archive if opening it failed during the load, so it is asked for again
        // here.
        if (!store.archive) store.archive = Archives::GetArchive<RecordArchive<R>, RecordFile<R>>(R::Key);
        std::optional<RecordFile<R>>& working = store.archive->MemoryValue();
        if (!working) working.emplace();
        // A separate constant copy, so that later changes to the live record do not reach the
        // object given to the archive.
        working->record = std::make_shared<const R>(record);
        // The warnings belonged to the record read from the file, not to the one that now replaces
        // it.
        working->warnings.clear();
        Kinet::Task<void> task = store.archive->Save();
        // The same task state means that this write run already has a watcher; a second one would
        // log the same failure twice.
        if (task.State() == store.watched) return;
        store.watched = task.State();
        WatchSave(std::move(task), SaveErrorText<R>(), path);
    } catch (const std::exception& e) {
        // Failures end here in the log. The caller is not told, and the dirty or pending flag it
        // cleared is not set again.
        NuvixDebug::LogError(SaveErrorText<R>() + std::string(e.what()) + "\ntrace: " + path);
    }
}

// Clears only what is stored. The record in memory keeps its values, so the next save asked for
// after this writes them out again. Returns false if a step threw, with the cause in the log.
template <typename R>
bool DataManager::ClearRecord() {
    Store<R>& store = StoreOf<R>();
    const std::string path = RecordPath(R::Key);
    // A save asked for before the clear must not write the record back after it.
    if constexpr (std::is_same_v<R, ::UserData>) {
        userDirty_ = false;
    } else if constexpr (std::is_same_v<R, ::SettingData>) {
        settingDirty_ = false;
    } else if constexpr (std::is_same_v<R, ::BiReportData>) {
        biReportDirty_ = false;
    } else {
        std::lock_guard lock(shared_->lock);
        SlotOf<R>(*shared_).savePending = false;
    }
    try {
        // The backup first: a backup left behind would bring the cleared record back.
        FileSystem::Delete(path + ".bak");
        // A snapshot that has not been used yet has no open archive, so it is deleted by its key
        // instead.
        if (store.archive) {
            store.archive->Clear();
        } else {
            Archives::DeleteArchive<RecordArchive<R>>(R::Key);
        }
    } catch (const std::exception& e) {
        NuvixDebug::LogError(std::string("DataManager: clearing ") + R::Key + " failed: " + e.what());
        return false;
    }
    return true;
}

template <typename R>
bool DataManager::FlushRecord(std::chrono::steady_clock::time_point deadline) {
    Store<R>& store = StoreOf<R>();
    // Without an archive nothing was handed over for writing, so there is nothing to wait for.
    if (!store.archive) return true;
    // The records share one deadline. With 2000 ms in all and 1500 ms spent on the first, the
    // second has 500 ms left; once the time has run out, the limit of zero keeps the wait from
    // going negative.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return store.archive->Flush(std::max(left, std::chrono::milliseconds(0)));
}

// ---- operations ----

void DataManager::Init() {
    if (initialized_) return;
    // A failure here is only logged, and loading goes on, so the game can still start with default
    // records.
    try {
        Terravel::Archive::EnsureFolder(Terravel::Archive::ArchiveFolder(Terravel::Archive::kObjectFilesFolder));
    } catch (const std::exception& e) {
        NuvixDebug::LogError(std::string("DataManager: the save folder cannot be made: ") + e.what());
    }
    // Each record has its own handler, so one that fails does not keep the others from loading.
    // LoadWithBackup deals with damaged files itself, but its first opening of the archive can
    // still throw.
    try {
        userData_ = LoadWithBackup(userStore_);
    } catch (const std::exception& e) {
        NuvixDebug::LogError(std::string("DataManager Init UserData Failed: ") + e.what());
        userData_ = ::UserData::DefaultUserData();
    }
    // -1 marks a record without this value, which is then taken from the played level: -1 and 12
    // give 12. This does not mark the record dirty, so it reaches the file with the next save of
    // the user record.
    if (userData_.NewestStoryLevelID == -1) userData_.NewestStoryLevelID = userData_.PlayedStoryLevelID;
    try {
        settingData_ = LoadWithBackup(settingStore_);
    } catch (const std::exception& e) {
        NuvixDebug::LogError(std::string("DataManager Init SettingData Failed: ") + e.what());
        settingData_ = ::SettingData::DefaultSettingData();
    }
    try {
        biReportData_ = LoadWithBackup(biReportStore_);
    } catch (const std::exception& e) {
        NuvixDebug::LogError(std::string("DataManager Init BiReportData Failed: ") + e.what());
        biReportData_ = ::BiReportData::DefaultBiReportData();
    }
    quitToken_ = Kinet::Application::quitting.Subscribe([weak = std::weak_ptr<Shared>(shared_)] {
        auto shared = weak.lock();
        if (!shared || !shared->owner) return;
        if (!shared->owner->FlushWrites(kQuitFlushTimeout))
            NuvixDebug::LogWarning("DataManager: record writes were still pending after 2 s at quit");
    });
    // Set last, so that a save asked for while the records load is skipped instead of writing
    // half-loaded data.
    initialized_ = true;
}

::ClassicLevelData DataManager::ClassicLevelData() { return SnapshotCopy<::ClassicLevelData>(); }
::StoryLevelData DataManager::StoryLevelData() { return SnapshotCopy<::StoryLevelData>(); }
::EndlessLevelData DataManager::EndlessLevelData() { return SnapshotCopy<::EndlessLevelData>(); }

// Updates the user record first and then the snapshot of the mode, which is saved only if its
// PlayLevel returns true. The lambda takes the record type as a template argument because the
// steps are the same for classic and story.
void DataManager::PlayLevel(LevelMode mode, int levelId) {
    userData_.PlayLevel(mode, levelId);
    auto play = [&]<typename R>(int newest) {
        // Has to come before the lock, which it takes itself.
        EnsureSnapshotLoaded<R>();
        std::unique_lock lock(shared_->lock);
        if (SlotOf<R>(*shared_).value.PlayLevel(levelId, newest, NewSnapshotTimeStamp())) RequestSnapshotSave<R>(lock);
    };
    switch (mode) {
        case LevelMode::Classic:
            play.template operator()<::ClassicLevelData>(LevelQueries::GetNewestClassicLevelID());
            break;
        case LevelMode::Story:
            play.template operator()<::StoryLevelData>(LevelQueries::GetNewestStoryLevelID());
            break;
        case LevelMode::Endless:
            // Endless has no per-level step here; its snapshot is only made ready.
            EnsureSnapshotLoaded<::EndlessLevelData>();
            break;
    }
}

void DataManager::SaveUserData() {
    if (!initialized_) {
        // Before the records are loaded a save would write defaults over the player's file.
        NuvixDebug::LogWarning("DataManager: SaveUserData before Init is skipped");
        return;
    }
    // Only marks the record. Ten calls before the main thread gets to the posted task lead to one
    // commit, which takes the values as they are by then.
    userDirty_ = true;
    ScheduleCommit();
}

void DataManager::SaveSettingData() {
    if (!initialized_) {
        NuvixDebug::LogWarning("DataManager: SaveSettingData before Init is skipped");
        return;
    }
    settingDirty_ = true;
    ScheduleCommit();
}

void DataManager::SaveBiReportData() {
    if (!initialized_) {
        NuvixDebug::LogWarning("DataManager: SaveBiReportData before Init is skipped");
        return;
    }
    biReportDirty_ = true;
    ScheduleCommit();
}

void DataManager::ScheduleCommit() {
    // One task serves all three flags, so a settings save after a user save needs no second post.
    if (commitPosted_) return;
    commitPosted_ = true;
    Kinet::PostToMainThread([weak = std::weak_ptr<Shared>(shared_)] {
        auto shared = weak.lock();
        if (shared && shared->owner) shared->owner->CommitDirtyRecords();
    });
}

void DataManager::CommitDirtyRecords() {
    // Reset before the commits, so that a save asked for while they run posts a new task.
    commitPosted_ = false;
    // The flag is cleared before the commit for the same reason: a request made meanwhile sets it
    // again and is not lost.
    if (std::exchange(userDirty_, false)) CommitRecord(userData_);
    if (std::exchange(settingDirty_, false)) CommitRecord(settingData_);
    if (std::exchange(biReportDirty_, false)) CommitRecord(biReportData_);
}

// These three commit at once instead of through the dirty flags, and need no Init check because
// SaveSnapshotNow loads the slot first.
void DataManager::SaveClassicLevelData() { SaveSnapshotNow<::ClassicLevelData>(); }
void DataManager::SaveStoryLevelData() { SaveSnapshotNow<::StoryLevelData>(); }
void DataManager::SaveEndlessLevelData() { SaveSnapshotNow<::EndlessLevelData>(); }

void DataManager::RefreshClassicLevelData(const ::ClassicLevelData& snapshot) {
    HandOver<::ClassicLevelData>([snapshot](::ClassicLevelData& stored) {
        // Snapshots may arrive out of order from other threads, so only a newer one is taken. With
        // 500 stored, 499 and 500 are dropped and 501 replaces it.
        if (snapshot.TimeSpanFromUtc <= stored.TimeSpanFromUtc) return false;
        stored.SetData(snapshot);
        return true;
    });
}

void DataManager::RefreshStoryLevelData(const ::StoryLevelData& snapshot) {
    HandOver<::StoryLevelData>([snapshot](::StoryLevelData& stored) {
        if (snapshot.TimeSpanFromUtc <= stored.TimeSpanFromUtc) return false;
        stored.SetData(snapshot);
        return true;
    });
}

void DataManager::RefreshEndlessLevelData(std::vector<std::vector<int>> positions,
                                          std::vector<std::vector<int>> directions, int startFloor, int completedFloor,
                                          bool getAward, std::int64_t timeStamp) {
    // The lambda owns the vectors, as it may run later on the main thread when the caller's
    // arguments are gone.
    HandOver<::EndlessLevelData>([positions = std::move(positions), directions = std::move(directions), startFloor,
                                  completedFloor, getAward, timeStamp](::EndlessLevelData& stored) {
        // A hand-over that finishes late never replaces a newer board.
        if (timeStamp <= stored.TimeSpanFromUtc) return false;
        stored.SetData(positions, directions, startFloor, completedFloor, getAward, timeStamp);
        return true;
    });
}

// Applies without comparing stamps, as it changes the stored board instead of replacing it. The
// new stamp makes a later refresh with an older one fail its check, so that it cannot bring
// GetAward back.
void DataManager::RefreshEndlessLevelDataForGetFloorAward() {
    const std::int64_t stamp = NewSnapshotTimeStamp();
    HandOver<::EndlessLevelData>([stamp](::EndlessLevelData& stored) {
        stored.TimeSpanFromUtc = stamp;
        stored.GetAward = false;
        return true;
    });
}

// The completed floor comes first here, while RefreshEndlessLevelData takes the start floor first.
// Both are int, so swapped arguments still compile.
void DataManager::SetEndlessFloors(int completedFloor, int startFloor) {
    const std::int64_t stamp = NewSnapshotTimeStamp();
    HandOver<::EndlessLevelData>([stamp, completedFloor, startFloor](::EndlessLevelData& stored) {
        stored.CompletedFloor = completedFloor;
        stored.StartFloor = startFloor;
        stored.TimeSpanFromUtc = stamp;
        return true;
    });
}

void DataManager::ClearUserData() { ClearRecord<::UserData>(); }
void DataManager::ClearClassicLevelData() { ClearRecord<::ClassicLevelData>(); }
void DataManager::ClearStoryLevelData() { ClearRecord<::StoryLevelData>(); }
void DataManager::ClearEndlessLevelData() { ClearRecord<::EndlessLevelData>(); }
bool DataManager::ClearSettingData() { return ClearRecord<::SettingData>(); }
void DataManager::ClearBiReportData() { ClearRecord<::BiReportData>(); }

bool DataManager::ClearData() {
    bool ok = ClearRecord<::UserData>();
    // The call stands to the left of the && so that it runs even after an earlier clear has
    // failed; the other way round, the first failure would skip the rest.
    ok = ClearRecord<::ClassicLevelData>() && ok;
    ok = ClearRecord<::StoryLevelData>() && ok;
    ok = ClearRecord<::EndlessLevelData>() && ok;
    ok = ClearRecord<::SettingData>() && ok;
    ok = ClearRecord<::BiReportData>() && ok;
    return ok;
}

// Sorts the player into 0, 1 or 2 from levels 1 to 4, or gives -1 until level 4 is passed. A total
// time of 40 is a mean of 10.0; with 2 blocked taps of 100 the ratio is 0.02 and the result is 1.
// With 5 blocked the ratio is 0.05, and as the mean is at least 9.07 the result is 2.
int DataManager::GetUserAbilityTag() const {
    if (userData_.PassedClassicLevelID < 4) return -1;
    float playTime = 0.0f;
    int blocked = 0;
    int taps = 0;
    for (int level = 1; level <= 4; ++level) {
        playTime += biReportData_.GetLevelTotalPlayTimes(level);
        blocked += biReportData_.GetLevelTotalTapBlockedTimes(level);
        taps += biReportData_.GetLevelTotalTapTimes(level);
    }
    // The sum is a float; the comparisons are in double, as the thresholds are.
    const double mean = playTime == 0.0f ? 0.0 : static_cast<double>(playTime) * 0.25;
    // Without taps the ratio is 0, which avoids a division by zero. The casts come before the
    // division, as whole numbers would cut 2 / 100 down to 0.
    const double ratio = taps == 0 ? 0.0 : static_cast<double>(static_cast<float>(blocked) / static_cast<float>(taps));
    if (mean < 9.07 && ratio < 0.0357) return 0;
    // Above this mean the ratio no longer matters.
    if (mean > 15.81) return 2;
    if (ratio >= 0.0357 && mean >= 9.07) return 2;
    // Left are a low mean with a high ratio, and a mean from 9.07 to 15.81 with a low ratio.
    return 1;
}

bool DataManager::FlushWrites(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Done directly, because the posted commit may not get its turn before the app quits. If it
    // still runs, it finds the flags cleared and writes nothing.
    CommitDirtyRecords();
    auto commitPending = [this]<typename R>() {
        bool pending = false;
        {
            // Held only to read the flag, since SaveSnapshotNow takes the same lock.
            std::lock_guard lock(shared_->lock);
            pending = SlotOf<R>(*shared_).savePending;
        }
        if (pending) SaveSnapshotNow<R>();
    };
    commitPending.template operator()<::ClassicLevelData>();
    commitPending.template operator()<::StoryLevelData>();
    commitPending.template operator()<::EndlessLevelData>();
    // Waiting starts only after every pending record has been committed. &= does not
    // short-circuit, so each record is still checked after an earlier one has timed out, and the
    // result is true only if all six report success.
    bool flushed = true;
    flushed &= FlushRecord<::UserData>(deadline);
    flushed &= FlushRecord<::SettingData>(deadline);
    flushed &= FlushRecord<::BiReportData>(deadline);
    flushed &= FlushRecord<::ClassicLevelData>(deadline);
    flushed &= FlushRecord<::StoryLevelData>(deadline);
    flushed &= FlushRecord<::EndlessLevelData>(deadline);
    return flushed;
}
