#pragma once
// The player-data store: the six saved records, each in a binary object archive of its
// own ("ObjectFiles/<Key>.bin"), and the only code that touches their files.
//
// The user, settings and counters records are loaded by Init and backed up as
// "<Key>.bin.bak" when their file held the record; a file that cannot be read is
// restored from that backup, and when neither reads it is set aside as
// "<Key>.bin.damaged" and the default record is used. The three level snapshots load
// on first use. Every change is saved at once; the archives' writers write, so the
// main thread never waits for the disk, except at quit, when the store waits up to
// 2 s for the writes still pending.
//
// Saves of the user, settings and counters records made during a frame are committed
// together at the next drain of main-thread posts: a level end's seven saves cost two
// record copies, not seven.
//
// Snapshots are handed over from worker tasks: a hand-over compares and copies under
// the store's one lock and posts the save to the main thread (at most one pending post
// per snapshot). Every other access to a snapshot takes the lock too; reads return
// copies. Everything else is main-thread only.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "game/app/base/singleton.h"
#include "game/app/bi_report_data.h"
#include "game/app/level_snapshots.h"
#include "game/app/record_codec.h"
#include "game/app/setting_data.h"
#include "game/app/user_data.h"
#include "game/level/config/level_mode.h"
#include "kinet/task.h"
#include "persistence/archive/archive.h"

class DataManager : public Singleton<DataManager> {
public:
    static constexpr std::chrono::milliseconds kQuitFlushTimeout{2000};

    DataManager();
    ~DataManager() override;

    // Loads the user, settings and counters records (once). Main thread.
    void Init() override;
    void Deinit() override;
    bool IsInitialized() const { return initialized_; }

    // The live records (defaults until Init).
    ::UserData& UserData() { return userData_; }
    ::SettingData& SettingData() { return settingData_; }
    ::BiReportData& BiReportData() { return biReportData_; }
    const ::UserData& UserData() const { return userData_; }
    const ::BiReportData& BiReportData() const { return biReportData_; }

    // Copies of the snapshots; the first access loads the snapshot. Main thread.
    ::ClassicLevelData ClassicLevelData();
    ::StoryLevelData StoryLevelData();
    ::EndlessLevelData EndlessLevelData();

    // A level starts: the user record's PlayLevel, then the mode's snapshot is kept or reset.
    void PlayLevel(LevelMode mode, int levelId);

    void SaveUserData();
    void SaveSettingData();
    void SaveBiReportData();
    void SaveClassicLevelData();
    void SaveStoryLevelData();
    void SaveEndlessLevelData();

    // Hand-overs, from any thread: the snapshot is kept only when its stamp is newer.
    void RefreshClassicLevelData(const ::ClassicLevelData& snapshot);
    void RefreshStoryLevelData(const ::StoryLevelData& snapshot);
    void RefreshEndlessLevelData(std::vector<std::vector<int>> positions, std::vector<std::vector<int>> directions,
                                 int startFloor, int completedFloor, bool getAward, std::int64_t timeStamp);
    // Main thread: the floor award was paid; the endless snapshot takes a new stamp.
    void RefreshEndlessLevelDataForGetFloorAward();
    // Main thread (the debug options): sets the endless floors, with a new stamp, and saves.
    void SetEndlessFloors(int completedFloor, int startFloor);

    // Delete the record's file and its backup; the live record stays as it is.
    void ClearUserData();
    void ClearClassicLevelData();
    void ClearStoryLevelData();
    void ClearEndlessLevelData();
    // False when a delete failed (logged).
    bool ClearSettingData();
    void ClearBiReportData();
    bool ClearData();
    // From now on no record is written (a clear before quitting: a pending hand-over or the
    // quit-time save would write the records back).
    void RefuseSaves() { savesRefused_ = true; }
    bool SavesRefused() const { return savesRefused_; }

    // -1 before classic level 4 is passed, then 0, 1 or 2 from the first four levels' totals.
    int GetUserAbilityTag() const;

    // Commits the snapshot saves still posted and waits for every record write, for at
    // most `timeout` in all; true when everything is on disk. Main thread.
    bool FlushWrites(std::chrono::milliseconds timeout);

    // "ObjectFiles/<Key>.bin" in the persistent data folder.
    static std::string RecordPath(const std::string& key);

private:
    template <typename R>
    using RecordArchive = Terravel::Archive::IBinaryArchive<RecordFile<R>>;

    // A record's archive and the save task last watched for failure. Main thread.
    template <typename R>
    struct Store {
        std::shared_ptr<RecordArchive<R>> archive;
        std::shared_ptr<void> watched;
    };

    template <typename R>
    struct SnapshotSlot {
        R value = R::DefaultValue();
        bool loaded = false;
        bool savePending = false;
    };

    // What the snapshot hand-overs share, held by posted callbacks through weak handles.
    struct Shared {
        std::mutex lock;
        DataManager* owner = nullptr;  // cleared under the lock when the store goes away
        SnapshotSlot<::ClassicLevelData> classic;
        SnapshotSlot<::StoryLevelData> story;
        SnapshotSlot<::EndlessLevelData> endless;
    };

    template <typename R>
    static SnapshotSlot<R>& SlotOf(Shared& shared);
    template <typename R>
    Store<R>& StoreOf();
    template <typename R>
    static const char* SaveErrorText();

    template <typename R>
    R LoadWithBackup(Store<R>& store);
    template <typename R>
    bool OpenRecord(Store<R>& store, RecordFile<R>& file, std::string& reason);
    template <typename R>
    void ReleaseRecord(Store<R>& store);
    template <typename R>
    R LoadSnapshot(Store<R>& store);
    template <typename R>
    void EnsureSnapshotLoaded();
    template <typename R>
    R SnapshotCopy();
    template <typename R, typename Apply>
    void HandOver(Apply apply);
    template <typename R>
    void RequestSnapshotSave(std::unique_lock<std::mutex>& lock);
    template <typename R>
    void SaveSnapshotNow();
    template <typename R>
    void CommitRecord(const R& record);
    template <typename R>
    bool ClearRecord();
    template <typename R>
    bool FlushRecord(std::chrono::steady_clock::time_point deadline);
    void ScheduleCommit();
    void CommitDirtyRecords();

    bool initialized_ = false;
    bool commitPosted_ = false;
    bool savesRefused_ = false;
    bool userDirty_ = false;
    bool settingDirty_ = false;
    bool biReportDirty_ = false;
    std::uint64_t quitToken_ = 0;
    ::UserData userData_ = ::UserData::DefaultUserData();
    ::SettingData settingData_ = ::SettingData::DefaultSettingData();
    ::BiReportData biReportData_ = ::BiReportData::DefaultBiReportData();
    Store<::UserData> userStore_;
    Store<::SettingData> settingStore_;
    Store<::BiReportData> biReportStore_;
    Store<::ClassicLevelData> classicStore_;
    Store<::StoryLevelData> storyStore_;
    Store<::EndlessLevelData> endlessStore_;
    std::shared_ptr<Shared> shared_;
};
