/*
 * Runs the analytics package end to end in one test process and reads back what the simulated SDKs
 * wrote down. SetUp resets the static state, installs the simulation, opens the journal and then
 * boots the host; a test starts a module, sends, lets frames pass and reads the journal file.
 * Restart boots again on the same folder without opening the journal anew, so the readers see both
 * runs. The state is mostly static, which is why the same reset runs before, between and after the
 * runs.
 */
#pragma once
// A booted host with the simulated SDKs, the simulated Java side and a journal in a
// fresh data folder, for the analytics road's tests.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "analytics/analysis/analysis_module.h"
#include "analytics/analysis/analysis_service.h"
#include "analytics/analysis/android_bridge.h"
#include "analytics/analysis/campaign_storage.h"
#include "analytics/analysis/network_watcher.h"
#include "analytics/analysis/platform_loggers.h"
#include "analytics/analysis/user_profile.h"
#include "analytics/core/firebase_util.h"
#include "analytics/core/k.h"
#include "analytics/core/storage.h"
#include "framework/manifest.h"
#include "framework/settings.h"
#include "framework/sync_context.h"
#include "framework/testing.h"
#include "kinet/application.h"
#include "kinet/data_folder_testing.h"
#include "kinet/host_testing.h"
#include "kinet/threads.h"
#include "kinet/java_interop.h"
#include "kinet/player_prefs.h"
#include "kinet/sdk/facebook.h"
#include "kinet/sdk/firebase.h"
#include "kinet/sdk/java_side.h"
#include "kinet/sdk/journal.h"
#include "kinet/sdk/sim_config.h"
#include "persistence/archive/archives.h"

namespace RoadTesting {

namespace GS = Terravel::GameServices;
namespace KA = Kordane::Analysis;

// Restart calls this between two runs on one data folder, so a reset added here must leave the
// stored files in place. A new static that keeps analytics state needs its reset here too, or one
// test sees what another left.
inline void ResetAll() {
    // First, while the main-thread context is still there for their waiters.
    Kinet::Sdk::Firebase::FirebaseApp::ResetForTests();
    Kordane::Core::Utils::FirebaseUtil::ResetForTests();
    KA::Service::FacebookUtils::ResetForTests();
    GS::Testing::ResetFramework();
    Terravel::Initializer::InitializerUtils::ResetForTests();
    // Second Firebase reset: the first has to run before the framework goes, this one clears what
    // the resets in between may have left in the app.
    Kinet::Sdk::Firebase::FirebaseApp::ResetForTests();
    Kinet::Sdk::Facebook::FB::ResetForTests();
    Kordane::Core::Utils::PlatformLoggers::ResetForTests();
    Kordane::K::ResetForTests();
    KA::Service::Plugins::BI::NetworkObserver::ResetForTests();
    KA::Utils::AndroidCallBridge::ResetForTests();
    KA::Service::CampaignStorage::ResetForTests();
    KA::ICE::ProfileEditor::ResetForTests();
    KA::PeriodCondition::ResetForTests();
    Terravel::Archive::Archives::ResetForTests();
    Kinet::Sdk::ResetJavaSideForTests();
    Kinet::Java::Bridge::Reset();
    Kinet::Sdk::SimConfig::ResetForTests();
    Kordane::Core::Model::detail::StorageFile::FlushAll();
}

// Each fixture gets a data folder of its own.
class DataFolder : public Kinet::Testing::DataFolder {
public:
    DataFolder() : Kinet::Testing::DataFolder("zorrin-analysis") {}
};

// Derived fixtures shape a run through SimJson, Configure and StartMs. Restart asks the first two
// again but takes its start time as an argument.
class Road : public Kinet::HostFixture {
protected:
    // Midnight, 20454 whole days after 1970-01-01, so a test can move on by almost 24 hours before
    // the UTC day changes.
    static constexpr std::int64_t kStart = 1767225600000;  // 2026-01-01T00:00:00Z

    void SetUp() override {
        ResetAll();
        Kinet::PlayerPrefs::Reload();
        Kinet::Sdk::SimConfig::Install(Kinet::Sdk::SimConfig::Parse(SimJson()));
        Kinet::Sdk::DefineAppJavaSide();
        Configure();
        // Open before the host boots, so that records made during the start-up are kept as well.
        Kinet::Sdk::Journal::Open(folder_.str(), kStart);
        // Has to be set before the base SetUp, which boots the host from options_.
        options_.utcStartMs = StartMs();
        HostFixture::SetUp();
        GS::KinetSyncContext::Install();
    }
    void TearDown() override {
        Kinet::Sdk::Firebase::FirebaseApp::CancelPending();
        Kinet::Host::RunUntilSettled([] { return false; }, 2);
        Kinet::WorkerPool::WaitIdle();
        // Closed only after the frames and the worker jobs have ended, as both may still write
        // records.
        Kinet::Sdk::Journal::Close();
        // Before the base TearDown, because the first step of ResetAll needs the main-thread
        // context.
        ResetAll();
        HostFixture::TearDown();
        Kinet::PlayerPrefs::Reload();
    }
    virtual const char* SimJson() const { return "{}"; }
    // Registers settings and the like; runs at each start, after the framework's reset.
    virtual void Configure() {}
    virtual std::int64_t StartMs() const { return kStart; }

    // A process ending and a new one starting on the same data folder at startMs.
    void Restart(std::int64_t startMs) {
        Kinet::Sdk::Firebase::FirebaseApp::CancelPending();
        Kinet::Host::RunUntilSettled([] { return false; }, 2);
        // Saves what the preferences hold in memory, like an orderly quit. A test that wants a
        // crash calls PlayerPrefs::Reload before Restart, so that unsaved values are already gone
        // here.
        Kinet::PlayerPrefs::Save();
        Kordane::Core::Model::detail::StorageFile::FlushAll();
        const std::string sim = SimJson();
        ResetAll();
        HostFixture::TearDown();
        Kinet::PlayerPrefs::Reload();
        Kinet::Sdk::SimConfig::Install(Kinet::Sdk::SimConfig::Parse(sim));
        Kinet::Sdk::DefineAppJavaSide();
        Configure();
        options_.utcStartMs = startMs;
        HostFixture::SetUp();
        GS::KinetSyncContext::Install();
    }

    // The journal's records after each run's first line.
    std::vector<nlohmann::json> Journal() {
        Kinet::Sdk::Journal::Flush();
        std::ifstream in(Kinet::Sdk::Journal::PathIn(folder_.str()));
        std::vector<nlohmann::json> out;
        for (std::string line; std::getline(in, line);) {
            // A line that is not JSON throws here and fails the test instead of being skipped.
            auto j = nlohmann::json::parse(line);
            if (!j.contains("journal")) out.push_back(j);
        }
        return out;
    }
    // Those of one SDK.
    std::vector<nlohmann::json> Journal(const std::string& sdk) {
        std::vector<nlohmann::json> out;
        for (auto& r : Journal()) {
            // The record is not const, so a missing "sdk" becomes null, compares unequal and the
            // record is left out without an exception.
            if (r["sdk"] == sdk) out.push_back(r);
        }
        return out;
    }
    // The names of one SDK's events, in order.
    std::vector<std::string> Events(const std::string& sdk) {
        std::vector<std::string> out;
        for (auto& r : Journal(sdk)) {
            if (r.contains("event")) out.push_back(r["event"]);
        }
        return out;
    }
    // One SDK's user properties as "key=value", in order.
    std::vector<std::string> Properties(const std::string& sdk) {
        std::vector<std::string> out;
        for (auto& r : Journal(sdk)) {
            if (r.contains("user_property")) {
                // Both members must be strings, or get throws. A record with user_property
                // "game_model" and value "B" gives "game_model=B".
                out.push_back(r["user_property"].get<std::string>() + "=" + r["value"].get<std::string>());
            }
        }
        return out;
    }
    // Unlike Journal, keeps each run's first line and parses nothing, so malformed lines come back
    // too.
    std::vector<std::string> RawLines() {
        Kinet::Sdk::Journal::Flush();
        std::ifstream in(Kinet::Sdk::Journal::PathIn(folder_.str()));
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    // The condition is never true, so the frame count alone ends the run.
    void Settle(int frames = 5) { Kinet::Host::RunUntilSettled([] { return false; }, frames); }

    // A started package: the profile loaded, both services started.
    std::shared_ptr<KA::Module::AnalysisModule> Started() {
        auto module = std::make_shared<KA::Module::AnalysisModule>();
        module->Init();
        // Init only begins the start-up; these frames carry it on. A delayed SDK, as in
        // SlowFirebase, is still not ready afterwards and its sends wait in the queue.
        Settle();
        return module;
    }

    // Built before SetUp and destroyed after TearDown, so the folder exists throughout both.
    DataFolder folder_;
};

}  // namespace RoadTesting
