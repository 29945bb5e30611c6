/*
 * Runs library tests in isolation, with time that moves only when a test runs frames. SetUp points
 * the host at a new temporary folder and resets the library before it starts the host and begins
 * recording analytics events; TearDown lets running work finish and then puts the shared state
 * back. In between, a test moves things on with Await, which runs frames until a task is done, or
 * Settle, which alternates worker jobs and frames. Events hands back what was recorded, and its
 * list is shared with the observer under a mutex.
 */
#pragma once
// A booted host on the virtual clock with the main-thread context recorded, a fresh
// data folder, a fresh engine preference store and the library's statics at their start.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "framework/sync_context.h"
#include "framework/testing.h"
#include "kinet/application.h"
#include "kinet/assets.h"
#include "kinet/console.h"
#include "kinet/filesystem.h"
#include "kinet/time.h"
#include "kinet/host.h"
#include "kinet/host_testing.h"
#include "kinet/java_interop.h"
#include "kinet/player_prefs.h"
#include "kinet/threads.h"
#include "mediation/core/analytics_gate.h"
#include "mediation/core/database.h"
#include "mediation/core/debugger.h"
#include "mediation/core/flags.h"
#include "mediation/core/mediation.h"
#include "mediation/core/prefs.h"
#include "mediation/core/remote_config.h"
#include "persistence/archive/sqlite_archive.h"

namespace MediationTest {

struct SentEvent {
    std::string name;
    std::vector<Vendrix::Extension::Analytics::EventParameter> parameters;
    // A parameter that has the key but holds something other than a string also ends as
    // "<missing>".
    std::string Text(const std::string& key) const {
        for (const auto& p : parameters) {
            if (p.Key == key) {
                if (const auto* text = std::get_if<std::string>(&p.Value)) return *text;
            }
        }
        return "<missing>";
    }
};

class Fixture : public Kinet::HostFixture {
protected:
    void SetUp() override {
        std::random_device rd;
        // Two random numbers keep test processes that run side by side out of each other's folder.
        folder_ = std::filesystem::temp_directory_path() / ("zorrin-mediation-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(folder_);
        previousPath_ = Kinet::Application::PersistentDataPath();
        Kinet::Application::SetPersistentDataPath(folder_.string());
        Kinet::Application::ResetProfile();
        // The reload must follow the path change, so that preferences kept for the previous path
        // are not carried into the test.
        Kinet::PlayerPrefs::Reload();
        Kinet::Debug::SetEcho(false);
        ResetLibrary();
        Terravel::GameServices::Testing::ResetFramework();
        Kinet::HostFixture::SetUp();
        Terravel::GameServices::KinetSyncContext::Install();
        Vendrix::Extension::Analytics::AnalysisModule::SetObserver(
            [this](const std::string& name, const std::vector<Vendrix::Extension::Analytics::EventParameter>& params) {
                // Events can be sent from worker threads, hence the lock.
                std::lock_guard lock(eventsMutex_);
                events_.push_back({name, params});
            });
    }
    void TearDown() override {
        // Comes first, so that work still running ends while the host, the observer and the folder
        // exist.
        Settle();
        // The observer captures this fixture and must be gone before the object is.
        Vendrix::Extension::Analytics::AnalysisModule::SetObserver(nullptr);
        ResetLibrary();
        Kinet::HostFixture::TearDown();
        Terravel::GameServices::Testing::ResetFramework();
        Kinet::Assets::SetRoot(Kinet::Application::AssetsPath());
        Kinet::Application::ResetProfile();
        Kinet::Application::SetPersistentDataPath(previousPath_);
        Kinet::PlayerPrefs::Reload();
        Kinet::Debug::SetEcho(true);
        std::error_code ec;
        // The error_code overload does not throw, so a file that cannot be removed does not turn
        // into a test failure.
        std::filesystem::remove_all(folder_, ec);
    }
    static void ResetLibrary() {
        Vendrix::Core::Database::DatabaseHandler::ResetForTests();
        Vendrix::Core::Mediation::ResetForTests();
        Vendrix::Core::Storage::PrefsManager::ResetForTests();
        Vendrix::Core::Debugger::AdMonitorHelper::ResetForTests();
        Vendrix::Core::Debugger::MediationDebugger::PlacementRequestStateControl::ResetForTests();
        Vendrix::Core::Exception2::ExceptionHandler::ResetForTests();
        Vendrix::Core::RemoteConfig::URemoteConfig::ResetForTests();
        Vendrix::Core::MediationFlags::SetTestMode(false);
        Vendrix::Core::Utils::L::ResetForTests();
        Terravel::Archive::AsyncDBConnectionImpl::SetStatementLog(nullptr);
    }
    // A finished job may queue work for the main thread, which may start another job, so the two
    // alternate five times. The five frames also move the clock, and timing tests have to count
    // them.
    static void Settle() {
        for (int i = 0; i < 5; ++i) {
            Kinet::WorkerPool::WaitIdle();
            Kinet::Host::RunFrames(1);
        }
    }
    template <typename T>
    T Await(const Kinet::Task<T>& task) {
        // EXPECT is used because ASSERT cannot return from a function with a result. The wait
        // gives up after 2000 frames.
        EXPECT_TRUE(Kinet::Host::RunUntilSettled([&] { return task.IsCompleted(); }, 2000)) << "task did not complete";
        return task.Result();
    }
    std::vector<SentEvent> Events(const std::string& name) {
        std::lock_guard lock(eventsMutex_);
        std::vector<SentEvent> out;
        for (const auto& e : events_) {
            if (e.name == name) out.push_back(e);
        }
        return out;
    }
    std::string Path(const std::string& rel) const { return (folder_ / rel).string(); }

    std::filesystem::path folder_;
    std::string previousPath_;
    std::mutex eventsMutex_;
    std::vector<SentEvent> events_;
};

}  // namespace MediationTest
