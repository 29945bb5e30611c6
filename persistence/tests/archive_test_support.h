#pragma once
// Shared test support: a booted host on the virtual clock, a fresh persistent data
// folder per test, a registry that forgets everything between tests, a way to run
// frames until background work has landed, a lane blocker to hold file work at a
// chosen moment, and a fault hook that cuts one write step and then fails every
// later one, as a process killed at that step would.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "kinet/application.h"
#include "kinet/console.h"
#include "kinet/filesystem.h"
#include "kinet/host.h"
#include "kinet/host_testing.h"
#include "kinet/threads.h"
#include "persistence/archive/archives.h"
#include "persistence/archive/file_lane.h"

namespace ArchiveTest {

class DataFolder {
public:
    DataFolder() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() / ("zorrin-persist-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~DataFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string str() const { return path_.string(); }
    std::string operator/(const std::string& rel) const { return (path_ / rel).string(); }

private:
    std::filesystem::path path_;
};

// Runs frames until pred holds, letting the worker pool finish between frames.
inline bool Drive(const std::function<bool()>& pred, int maxRounds = 500) {
    return Kinet::Host::RunUntilSettled(pred, maxRounds);
}

template <typename T>
T Await(const Kinet::Task<T>& task) {
    EXPECT_TRUE(Drive([&] { return task.IsCompleted(); })) << "task did not complete";
    return task.Result();
}

// Settles every pending background write and its main-thread continuation.
inline void Settle() {
    for (int i = 0; i < 5; ++i) {
        Kinet::WorkerPool::WaitIdle();
        Kinet::Host::RunFrames(1);
    }
}

inline std::vector<std::uint8_t> ReadBytes(const std::string& path) { return Kinet::FileSystem::ReadAllBytes(path); }
inline bool Exists(const std::string& path) { return Kinet::FileSystem::FileExists(path); }

// Holds a file's lane busy until Release: work queued on it waits.
class LaneBlocker {
public:
    explicit LaneBlocker(const std::string& path) {
        auto gate = gate_;
        auto entered = std::make_shared<std::promise<void>>();
        auto enteredFuture = entered->get_future();
        done_ = Terravel::Archive::FileLane::For(path)->Run<void>([gate, entered] {
            entered->set_value();
            gate->get_future().wait();
        });
        enteredFuture.wait();
    }
    ~LaneBlocker() { Release(); }
    void Release() {
        if (!released_) {
            released_ = true;
            gate_->set_value();
            done_.Wait();
        }
    }

private:
    std::shared_ptr<std::promise<void>> gate_ = std::make_shared<std::promise<void>>();
    Kinet::Task<void> done_;
    bool released_ = false;
};

// Cuts step `at` (counted over operations on paths containing `filter`) and fails
// every step after it: the files stay as a process killed there would leave them.
class Crash {
public:
    explicit Crash(std::optional<std::size_t> at, std::string filter = {})
        : shared_(std::make_shared<Shared>()),
          hook_([shared = shared_, at, filter = std::move(filter)](const Kinet::FileOp& op) {
              if (!filter.empty() && op.path.find(filter) == std::string::npos) return Kinet::FaultAction::Proceed;
              std::lock_guard lock(shared->mutex);
              const std::size_t index = shared->steps.size();
              shared->steps.push_back(op);
              if (shared->dead) return Kinet::FaultAction::Fail;
              if (at && index == *at) {
                  shared->dead = true;
                  return Kinet::FaultAction::Cut;
              }
              return Kinet::FaultAction::Proceed;
          }) {}
    std::size_t StepCount() const {
        std::lock_guard lock(shared_->mutex);
        return shared_->steps.size();
    }
    bool Fired() const {
        std::lock_guard lock(shared_->mutex);
        return shared_->dead;
    }
    std::vector<Kinet::FileOp> Steps() const {
        std::lock_guard lock(shared_->mutex);
        return shared_->steps;
    }

private:
    struct Shared {
        std::mutex mutex;
        std::vector<Kinet::FileOp> steps;
        bool dead = false;
    };
    std::shared_ptr<Shared> shared_;
    Kinet::ScopedFileFaultHook hook_;
};

// A booted host and a fresh data folder; the registry starts empty.
class Fixture : public Kinet::HostFixture {
protected:
    void SetUp() override {
        previousPath_ = Kinet::Application::PersistentDataPath();
        Kinet::Application::SetPersistentDataPath(folder_.str());
        Terravel::Archive::Archives::ResetForTests();
        Kinet::HostFixture::SetUp();
    }
    void TearDown() override {
        Settle();
        Terravel::Archive::Archives::ResetForTests();
        Kinet::HostFixture::TearDown();
        Kinet::Application::SetPersistentDataPath(previousPath_);
    }
    // As a new process would see the folder: nothing cached, no writer left.
    void Restart() {
        Settle();
        Terravel::Archive::Archives::ResetForTests();
    }
    std::string Path(const std::string& rel) const { return folder_ / rel; }

    DataFolder folder_;
    std::string previousPath_;
};

}  // namespace ArchiveTest
