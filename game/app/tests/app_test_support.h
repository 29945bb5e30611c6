#pragma once
// A booted host on the virtual clock with a fresh data folder (persistence's test
// fixture), a fresh store, fresh snapshot stamps and small level tables: classic levels
// 1-100 and 201-300, story chapters 1 (101-110) and 2 (201-210).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game/app/data_manager.h"
#include "game/app/level_queries.h"
#include "game/app/record_codec.h"
#include "game/app/snapshot_time_stamp.h"
#include "game/level/config/config_manager.h"
#include "kinet/filesystem.h"
#include "persistence/tests/archive_test_support.h"

namespace AppTest {

inline Nuvix::Config::LevelRange Range(int type, int start, int end, int count) {
    Nuvix::Config::LevelRange row;
    row.LevelType = type;
    row.StartLevelID = start;
    row.EndLevelID = end;
    row.LevelNum = count;
    return row;
}

inline void SetTables(std::vector<Nuvix::Config::LevelRange> ranges, std::vector<std::pair<int, int>> storyUnlocks) {
    auto& config = Nuvix::Config::ConfigManager::Instance();
    config.LevelRangeTable = std::move(ranges);
    config.StoryLevelDetailDict.clear();
    for (auto [level, classic] : storyUnlocks) {
        Nuvix::Config::StoryLevelDetail row;
        row.LevelID = level;
        row.UnlockClassicLevel = classic;
        config.StoryLevelDetailDict[level] = row;
    }
    LevelQueries::ResetCache();
}

inline void SetDefaultTables() {
    SetTables({Range(0, 1, 100, 100), Range(1, 101, 110, 10), Range(0, 201, 300, 100), Range(1, 201, 210, 10)},
              {{101, 10}, {102, 10}, {105, 10}, {201, 30}});
}

class Fixture : public ArchiveTest::Fixture {
protected:
    void SetUp() override {
        ArchiveTest::Fixture::SetUp();
        ResetSnapshotTimeStampsForTests();
        DataManager::Instance().Deinit();
        SetDefaultTables();
    }
    void TearDown() override {
        ArchiveTest::Settle();
        DataManager::Instance().Deinit();
        SetTables({}, {});
        ArchiveTest::Fixture::TearDown();
    }
    // As a new process would start: no archive cached, a new store.
    DataManager& Restart() {
        ArchiveTest::Fixture::Restart();
        DataManager::Instance().Deinit();
        return DataManager::Instance();
    }
    DataManager& Store() { return DataManager::Instance(); }
    DataManager& Started() {
        DataManager::Instance().Init();
        return DataManager::Instance();
    }
    // The record's file in the current data folder.
    std::string File(const std::string& key) const { return DataManager::RecordPath(key); }
    void MakeFolder() const { Kinet::FileSystem::CreateDirectories(std::filesystem::path(File("x")).parent_path().string()); }
    template <typename R>
    void WriteRecord(const R& record, const std::string& suffix = "") {
        MakeFolder();
        Kinet::FileSystem::WriteAllBytes(File(R::Key) + suffix, RecordCodec::Encode(record));
    }
    void WriteJson(const std::string& key, const nlohmann::json& j, const std::string& suffix = "") {
        MakeFolder();
        Kinet::FileSystem::WriteAllBytes(File(key) + suffix, nlohmann::json::to_cbor(j));
    }
    // The record a file holds (none when it has no key); raises on damage.
    template <typename R>
    std::optional<R> ReadRecord(const std::string& suffix = "") const {
        auto file = RecordCodec::Decode<R>(Kinet::FileSystem::ReadAllBytes(File(R::Key) + suffix));
        return file.record ? std::optional<R>(*file.record) : std::nullopt;
    }
};

}  // namespace AppTest
