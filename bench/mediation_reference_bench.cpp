// bench-libs: zorrin_mediation_engine zorrin_mediation_clients zorrin_mediation_sim zorrin_mediation_core zorrin_platform_sdk
// 1,000 loads of placement 27480 of mediation/sim/scenarios/reference.json in-process: the
// simulated plugin on the Java stand-in answers on the virtual clock, one load after
// another as `mediationtool simulate` runs them. Budget: main-thread CPU per load under 1%
// of a 16.7 ms frame (167 µs). A load spans some 70 frames; between two frames the worker
// and Java-thread jobs settle off the clock, as they do in the game's wait for the next
// frame. BM_ReferenceIdleFrames is the host's own cost of as many frames.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "framework/sync_context.h"
#include "kinet/application.h"
#include "kinet/host.h"
#include "kinet/java_interop.h"
#include "kinet/threads.h"
#include "mediation/clients/ad_clients.h"
#include "mediation/core/config.h"
#include "mediation/core/database.h"
#include "mediation/core/mediation.h"
#include "mediation/engine/ads_log.h"
#include "mediation/engine/consent_adapter.h"
#include "mediation/engine/decision.h"
#include "mediation/engine/startup.h"
#include "mediation/sim/sim_consent.h"
#include "mediation/sim/sim_plugin.h"

namespace {

using namespace Vendrix::Core;
using Vendrix::Api::Model::AdFormat;
using Zorrin::MediationSim::ConsentSpec;
using Zorrin::MediationSim::Scenario;
using Zorrin::MediationSim::SimConsent;
using Zorrin::MediationSim::SimPlugin;

constexpr const char* Placement = "27480";

std::string ScenarioPath() { return std::string(ZORRIN_SOURCE_DIR) + "/mediation/sim/scenarios/reference.json"; }

// The library started behind the simulated consent platform and plugin, the scenario's
// configuration in place of the session configuration.
class ReferenceWorld {
public:
    ReferenceWorld() {
        std::random_device rd;
        folder_ = std::filesystem::temp_directory_path() / ("zorrin-reference-bench-" + std::to_string(rd()));
        std::filesystem::create_directories(folder_);
        const auto scenario = Scenario::Load(ScenarioPath());
        Kinet::Application::SetPlatform(Kinet::RuntimePlatform::Android);
        Kinet::Application::SetIsEditor(false);
        Kinet::Application::SetPersistentDataPath(folder_.string());
        Kinet::Host::ResetForTests();
        Kinet::HostOptions options;
        options.clock = Kinet::ClockMode::Virtual;
        Kinet::Host::Boot(options);
        Terravel::GameServices::KinetSyncContext::Install();
        Mediation::ResetForTests();
        Database::DatabaseHandler::ResetForTests();
        Engine::ResetForTests();
        sim_ = SimPlugin::Install(scenario, folder_.string());
        Kinet::Java::Bridge::SetCallLogEnabled(false);
        const ConsentSpec spec = scenario.consent.is_null() ? ConsentSpec{} : ConsentSpec::Parse(scenario.consent);
        auto sim = sim_;
        consent_ = SimConsent::Install(
            spec, [sim](const std::string& key, const std::string& value) { sim->SetPreference(key, value); },
            [sim](const std::string& key) { return sim->GetPreference(key); });
        Consent::SetConsentPlatform(std::make_shared<Engine::ConsentPlatformAdapter<SimConsent>>(consent_));
        Engine::Install();
        InstallScenarioConfig();
        auto& mediation = Mediation::Instance();
        mediation.InitializeAsync([] {});
        Kinet::Host::RunUntilSettled([&] { return mediation.IsInitialComplete(); }, 60 * 600);
        if (!mediation.IsInitialComplete()) throw std::runtime_error("the library did not start");
    }
    ~ReferenceWorld() {
        Kinet::Host::RunUntilSettled([] { return Engine::AdsLogAnalyticsExecutor::Pending() == 0; }, 60 * 60);
        Kinet::WorkerPool::WaitIdle();
        sim_->Uninstall();
        Kinet::Java::Bridge::SetCallLogEnabled(true);
        consent_->Uninstall();
        Consent::SetConsentPlatform(nullptr);
        Kinet::Host::Shutdown();
        Database::DatabaseHandler::ResetForTests();
        Mediation::ResetForTests();
        Kinet::Host::ResetForTests();
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    ReferenceWorld(const ReferenceWorld&) = delete;
    ReferenceWorld& operator=(const ReferenceWorld&) = delete;

    // One frame, the jobs of the workers and the Java thread settled before it off the clock.
    // The clock stops only when there is something to wait for: stopping and restarting it
    // reads the thread's CPU time twice, a system call each, which would add about a
    // microsecond to every frame.
    static void Frame(benchmark::State* timed) {
        if (!Kinet::WorkerPool::IsIdle() || Kinet::Java::Bridge::JavaThreadBusy()) {
            if (timed) timed->PauseTiming();
            Kinet::WorkerPool::WaitIdle();
            Kinet::Java::Bridge::WaitForJavaThread();
            if (timed) timed->ResumeTiming();
        }
        Kinet::Host::RunFrames(1);
    }

    // One load to its result, as a loader runs it: every ad of the load cached, the winner
    // taken out and disposed. Returns the frames it took; `fills` counts the fills.
    static int Load(benchmark::State* timed, int& fills) {
        auto& mediation = Mediation::Instance();
        std::shared_ptr<Trace::SessionResult> result;
        auto onResult = [&result](std::shared_ptr<Trace::SessionResult> r) {
            if (!result) result = r ? r : Trace::SessionResult::WithFailed(Trace::MediationError::ByAllPlatformFailed, nullptr);
        };
        auto onSingle = [](std::shared_ptr<IMediationAd> ad) {
            if (auto full = std::dynamic_pointer_cast<Styles::IFullScreenAd>(ad)) Engine::AdCacheHolder::GetInstance(AdFormat::Interstitial).Put(full);
        };
        mediation.LoadInterstitial(std::optional<std::string>("simulate"), Placement, onSingle, onResult, nullptr);
        int frames = 0;
        for (; !result && frames < 60 * 60 * 60; ++frames) Frame(timed);
        if (!result) throw std::runtime_error("a load did not report");
        if (auto ad = std::dynamic_pointer_cast<Styles::IMediationAd>(result->GetResult())) {
            ++fills;
            Engine::AdCacheHolder::GetInstance(AdFormat::Interstitial).Remove(ad);
            ad->Dispose();
        }
        return frames;
    }

private:
    static void InstallScenarioConfig() {
        std::ifstream in(ScenarioPath());
        const auto document = nlohmann::json::parse(in, nullptr, false);
        if (!document.is_object() || !document.contains("config")) return;
        const auto response = Model::ParseResponse(document["config"].dump());
        if (!response || !response->data) throw std::runtime_error("scenario config: no data");
        const auto data = *response->data;
        auto& api = Mediation::Instance().MediationApiImplInstance;
        api.TestMediationControllerProvider = [data](const std::string& placementId) {
            for (const auto& controller : data.controller.value_or(std::vector<Model::MediationController>{})) {
                if (controller.app_placement_id == placementId) return controller;
            }
            return Model::MediationController{};
        };
        api.TestAdsGlobalConfigProvider = [data] { return data.config_global.value_or(Model::AdsGlobalConfig{}); };
    }

    std::filesystem::path folder_;
    std::shared_ptr<SimPlugin> sim_;
    std::shared_ptr<SimConsent> consent_;
};

void BM_ReferenceLoads(benchmark::State& state) {
    ReferenceWorld world;
    int fills = 0;
    long long frames = 0;
    for (auto _ : state) frames += ReferenceWorld::Load(&state, fills);
    state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
    state.counters["fill_rate"] = benchmark::Counter(static_cast<double>(fills), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ReferenceLoads)->Iterations(1000)->Unit(benchmark::kMicrosecond);

// As many frames as one load takes on average, with no load in flight.
void BM_ReferenceIdleFrames(benchmark::State& state) {
    ReferenceWorld world;
    int fills = 0;
    long long frames = 0;
    for (int i = 0; i < 20; ++i) frames += ReferenceWorld::Load(nullptr, fills);
    const long long perLoad = frames / 20;
    for (auto _ : state) {
        for (long long i = 0; i < perLoad; ++i) ReferenceWorld::Frame(&state);
    }
    state.counters["frames"] = static_cast<double>(perLoad);
}
BENCHMARK(BM_ReferenceIdleFrames)->Iterations(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
