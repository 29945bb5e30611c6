#pragma once
// A level scene on the virtual clock: the level manager over the board driver's camera, a
// 300-level classic range over the shipped boards, the headless level windows, a fresh data
// folder; Enter starts a level through the entry record and runs frames until it is playable.
#include <chrono>
#include <memory>

#include "game/app/data_manager.h"
#include "game/app/game_app.h"
#include "game/app/level_queries.h"
#include "game/app/snapshot_time_stamp.h"
#include "game/level/config/config_manager.h"
#include "game/play/level_manager.h"
#include "game/ui/core/level_windows.h"
#include "kinet/data_folder_testing.h"
#include "kinet/threads.h"
#include "play_test_support.h"

namespace PlayTest {

// The application root's pause fan-out without its start-up: the screens listen to the root.
class PauseOnlyRoot : public GameApp {
protected:
    void Start() override {}
};

class LevelFlowFixture : public PlayTest::Fixture {
protected:
    void SetUp() override {
        folder_ = std::make_unique<Kinet::Testing::DataFolder>("zorrin-level");
        PlayTest::Fixture::SetUp();
        ResetSnapshotTimeStampsForTests();
        DataManager::Instance().Deinit();
        DataManager::Instance().Init();
        auto& config = Nuvix::Config::ConfigManager::Instance();
        Nuvix::Config::LevelRange row;
        row.LevelType = 0;
        row.StartLevelID = 1;
        row.EndLevelID = 300;
        row.LevelNum = 300;
        config.LevelRangeTable = {row};
        LevelQueries::ResetCache();
        Nuvix::Config::ConfigManager::Instance().Init();
        windows_ = std::make_shared<HeadlessLevelWindows>();
        LevelWindows::Install(windows_);
        root_ = Kinet::GameObject::Create("GameApp")->AddComponent<PauseOnlyRoot>();
        auto* object = Kinet::GameObject::Create("LevelManager");
        manager_ = object->AddComponent<LevelManager>();
        manager_->MainCamera_ = driver_->MainCamera();
        LevelManager::HomeLoader() = [this] { ++homes_; };
    }
    // Starts the level through the entry record, as the level scene does, and runs frames until
    // it is playable; the frames run.
    int Enter(int id) {
        LevelManager::EntryData() = {id, LevelMode::Classic, EntryMode::Normal};
        int frames = 0;
        do {
            Kinet::Host::RunFrames(1);
            ++frames;
        } while (manager_->LevelInitState() != 1 && frames < 1000);
        return frames;
    }
    void TearDown() override {
        if (manager_) Kinet::Object::Destroy(manager_->gameObject());
        Kinet::Host::RunFrames(1);
        Kinet::Host::SetPaused(false);
        if (root_) Kinet::Object::Destroy(root_->gameObject());
        Kinet::Host::RunFrames(1);
        LevelManager::HomeLoader() = [] {};
        LevelWindows::Install(nullptr);
        Kinet::WorkerPool::WaitIdle();
        Kinet::Host::RunFrames(2);
        DataManager::Instance().FlushWrites(std::chrono::milliseconds(2000));
        DataManager::Instance().Deinit();
        auto& config = Nuvix::Config::ConfigManager::Instance();
        config.LevelRangeTable.clear();
        config.ClassicMoveDifficultyDict.clear();
        LevelQueries::ResetCache();
        PlayTest::Fixture::TearDown();
    }
    std::unique_ptr<Kinet::Testing::DataFolder> folder_;
    std::shared_ptr<HeadlessLevelWindows> windows_;
    LevelManager* manager_ = nullptr;
    GameApp* root_ = nullptr;
    int homes_ = 0;
};

}  // namespace PlayTest
