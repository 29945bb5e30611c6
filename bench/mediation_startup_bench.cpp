// bench-libs: zorrin_mediation_engine zorrin_mediation_sim zorrin_mediation_clients zorrin_mediation_core
// The library's start-up behind consent on the virtual clock (consent required and given,
// the plugin and five networks answering): the main thread's time in each frame from
// InitializeAsync to the game's call-back. Budget: under 10% of a 16.7 ms frame (1.67 ms)
// in every frame, so the worst frame is reported. And the refresh address (the URL and
// its query from the device record): budget 50 µs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/thread_cpu_clock.h"
#include "framework/sync_context.h"
#include "framework/testing.h"
#include "kinet/application.h"
#include "kinet/console.h"
#include "kinet/host.h"
#include "kinet/java_interop.h"
#include "kinet/player_prefs.h"
#include "kinet/threads.h"
#include "mediation/clients/platform_clients.h"
#include "mediation/clients/plugin_bridge.h"
#include "mediation/core/consent.h"
#include "mediation/core/database.h"
#include "mediation/core/debugger.h"
#include "mediation/core/flags.h"
#include "mediation/core/mediation.h"
#include "mediation/core/prefs.h"
#include "mediation/core/remote_config.h"
#include "mediation/engine/consent_adapter.h"
#include "mediation/engine/refresh.h"
#include "mediation/engine/startup.h"
#include "mediation/sim/sim_consent.h"
#include "mediation/sim/sim_plugin.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace Vendrix;
using Zorrin::MediationSim::ConsentSpec;
using Zorrin::MediationSim::Scenario;
using Zorrin::MediationSim::SimConsent;
using Zorrin::MediationSim::SimPlugin;

// The shipped consent-accept scenario: form after a 0.3 s update, accepted after 2 s.
constexpr const char* kScenario = R"({"seed":7,"plugin":{"initDelay":0.2},
  "device":{"device_brand":"Zorrin","device_model":"Pixel 7 & Co","device_vname":"14","device_vcode":"34",
            "app_vcode":"101","app_first_install_time":"1700000000000","app_last_update_time":"1700000000000"},
  "consent":{"status":"required","choice":"accept","updateDelay":0.3,"formDelay":2.0,"tcf":"11111111111"},
  "platforms":{"50001":{"initDelay":0.3},"50002":{"initDelay":0.1},"50025":{"initDelay":0.2},
               "50027":{"initDelay":0.5},"50030":{"initDelay":0.4}}})";

// A fresh data folder, host and library state, as a first start of the game.
class Fresh {
public:
    Fresh() {
        std::random_device rd;
        folder_ = std::filesystem::temp_directory_path() / ("zorrin-startup-bench-" + std::to_string(rd()));
        std::filesystem::create_directories(folder_);
        Kinet::Debug::SetEcho(false);
        Kinet::Application::SetPersistentDataPath(folder_.string());
        Kinet::Application::ResetProfile();
        Kinet::PlayerPrefs::Reload();
        ResetLibrary();
        Terravel::GameServices::Testing::ResetFramework();
        Kinet::Host::ResetForTests();
        Kinet::HostOptions options;
        options.clock = Kinet::ClockMode::Virtual;
        Kinet::Host::Boot(options);
        Terravel::GameServices::KinetSyncContext::Install();
        Kinet::Java::Bridge::Reset();
        Platforms::PlatformExtension::ResetForTests();
        Plugins::AppInfo::ResetForTests();
        Core::Engine::ResetForTests();
        Core::Engine::Install();
        Kinet::Application::SetInternetReachability(Kinet::NetworkReachability::ReachableViaLocalAreaNetwork);
        Kinet::Application::SetPlatform(Kinet::RuntimePlatform::Android);
        Kinet::Application::SetIsEditor(false);
        const auto scenario = Scenario::Parse(kScenario);
        sim_ = SimPlugin::Install(scenario, (folder_ / "sim").string());
        auto plugin = sim_;
        consent_ = SimConsent::Install(ConsentSpec::Parse(scenario.consent), [plugin](const std::string& k, const std::string& v) {
            plugin->SetPreference(k, v);
        });
        Core::Consent::SetConsentPlatform(std::make_shared<Core::Engine::ConsentPlatformAdapter<SimConsent>>(consent_));
    }
    ~Fresh() {
        Kinet::WorkerPool::WaitIdle();
        Kinet::Host::RunFrames(2);
        consent_->Uninstall();
        sim_->Uninstall();
        Core::Consent::SetConsentPlatform(nullptr);
        Core::Consent::SetStartup(nullptr);
        Core::Engine::ResetForTests();
        ResetLibrary();
        Kinet::Host::ResetForTests();
        Terravel::GameServices::Testing::ResetFramework();
        Kinet::Java::Bridge::Reset();
        Platforms::PlatformExtension::ResetForTests();
        Plugins::AppInfo::ResetForTests();
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }

private:
    static void ResetLibrary() {
        Core::Database::DatabaseHandler::ResetForTests();
        Core::Mediation::ResetForTests();
        Core::Storage::PrefsManager::ResetForTests();
        Core::Debugger::AdMonitorHelper::ResetForTests();
        Core::Debugger::MediationDebugger::PlacementRequestStateControl::ResetForTests();
        Core::Exception2::ExceptionHandler::ResetForTests();
        Core::RemoteConfig::URemoteConfig::ResetForTests();
        Core::MediationFlags::SetTestMode(false);
        Core::Utils::L::ResetForTests();
    }
    std::filesystem::path folder_;
    std::shared_ptr<SimPlugin> sim_;
    std::shared_ptr<SimConsent> consent_;
};

using Bench::ThreadCpuMicros;

void BM_StartupFrames(benchmark::State& state) {
    double worst = 0, worstCpu = 0;
    int worstFrame = -1;
    std::vector<double> frames;
    int completed = 0;
    for (auto _ : state) {
        Fresh fresh;
        int completions = 0;
        Core::Mediation::Instance().InitializeAsync([&completions] { ++completions; });
        // Ten virtual seconds at 60 frames a second cover the 3 s start-up and its tail.
        for (int i = 0; i < 600; ++i) {
            // Background work settles before each frame, as in a headless run; otherwise a busy
            // machine leaves the cached-configuration read on the worker pool unfinished while
            // the virtual clock runs past the start-up. The wait is not the frame's time.
            Kinet::WorkerPool::WaitIdle();
            Kinet::Java::Bridge::WaitForJavaThread();
            const auto start = Clock::now();
            const double cpuStart = ThreadCpuMicros();
            Kinet::Host::RunFrames(1);
            worstCpu = std::max(worstCpu, ThreadCpuMicros() - cpuStart);
            const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
            frames.push_back(us);
            if (us > worst) {
                worst = us;
                worstFrame = i;
            }
        }
        completed += completions == 1;
        if (std::getenv("STARTUP_BENCH_TRACE")) std::fprintf(stderr, "run completions=%d state=%d\n", completions, static_cast<int>(Core::Mediation::Instance().State()));
    }
    std::sort(frames.begin(), frames.end());
    state.counters["worst_frame_us"] = worst;
    state.counters["worst_frame_index"] = worstFrame;
    // The main thread's own work; the wall time also holds its waits for the simulated
    // plugin's Java thread, which a device's plugin does not impose.
    state.counters["worst_frame_cpu_us"] = worstCpu;
    state.counters["worst_frame_cpu_pct"] = worstCpu / 16700.0 * 100.0;
    state.counters["p99_frame_us"] = frames.empty() ? 0 : frames[frames.size() * 99 / 100];
    state.counters["worst_frame_pct"] = worst / 16700.0 * 100.0;
    state.counters["completed_runs"] = completed;
}
BENCHMARK(BM_StartupFrames)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_RefreshAddress(benchmark::State& state) {
    Fresh fresh;
    Kinet::Host::RunFrames(1);
    Core::RefreshEndpoint endpoint;
    endpoint.url = "https://127.0.0.1:1/Api/getConfigList";
    Core::ConfigRefresh::SetEndpoint(endpoint);
    for (auto _ : state) {
        auto url = Core::ConfigRefresh::GetRuntimeAdsConfigUrl();
        auto query = Core::MediationParameter("10231", "en").ToGetParameters();
        benchmark::DoNotOptimize(url.Result());
        benchmark::DoNotOptimize(query);
    }
    Core::ConfigRefresh::ResetForTests();
}
BENCHMARK(BM_RefreshAddress)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
