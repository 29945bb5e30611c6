// bench-libs: zorrin_analytics_analysis zorrin_platform_sdk
// What one analytics event costs the main thread: SendEvent with three parameters, the
// package and both SDK services Initialized, into the journal's queue. Goal, with the
// services' log lines filtered out by their masks: p50 <= 2 us, p99 <= 10 us. With the
// shipped masks every send also formats its EVENT_SEND lines (console echo off); that
// figure is reported beside, not held to the goal.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <vector>

#include "analytics/analysis/analysis_module.h"
#include "analytics/analysis/platform_loggers.h"
#include "analytics/analysis/user_profile.h"
#include "analytics/core/firebase_util.h"
#include "framework/manifest.h"
#include "framework/settings.h"
#include "framework/sync_context.h"
#include "framework/testing.h"
#include "kinet/application.h"
#include "kinet/console.h"
#include "kinet/host.h"
#include "kinet/player_prefs.h"
#include "kinet/sdk/facebook.h"
#include "kinet/sdk/firebase.h"
#include "kinet/sdk/java_side.h"
#include "kinet/sdk/journal.h"
#include "kinet/sdk/sim_config.h"
#include "kinet/threads.h"
#include "persistence/archive/archives.h"

namespace {

namespace GS = Terravel::GameServices;
namespace KA = Kordane::Analysis;
using Clock = std::chrono::steady_clock;

double percentile(std::vector<double>& samples, double p) {
    if (samples.empty()) return 0;
    const auto at = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1));
    std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(at), samples.end());
    return samples[at];
}

// A booted host with the simulated SDKs and a started package, in a data folder of its own.
class Road {
public:
    explicit Road(GS::LogLevel serviceMask) {
        std::random_device rd;
        dir_ = std::filesystem::temp_directory_path() / ("zorrin-analytics-bench-" + std::to_string(rd()));
        std::filesystem::create_directories(dir_);
        Kinet::Application::SetPersistentDataPath(dir_.string());
        Kinet::PlayerPrefs::Reload();
        auto settings = std::make_shared<KA::Setting::AnalysisSetting>();
        settings->FirebaseSetting->LogLevel = serviceMask;
        settings->FacebookSetting->LogLevel = serviceMask;
        settings->LogLevel = GS::LogLevel::Warn | GS::LogLevel::Error;
        GS::SettingStore::RegisterSettings(settings);
        Kinet::Sdk::DefineAppJavaSide();
        Kinet::Sdk::Journal::Open(dir_.string(), 1767225600000);
        Kinet::HostOptions options;
        options.clock = Kinet::ClockMode::Virtual;
        options.utcStartMs = 1767225600000;
        Kinet::Host::Boot(options);
        GS::KinetSyncContext::Install();
        module_ = std::make_shared<KA::Module::AnalysisModule>();
        module_->Init();
        Kinet::Host::RunUntilSettled(
            [this] {
                const auto& services = module_->Services();
                return module_->CurrentStatus() == GS::Status::Initialized && services.size() == 2 &&
                       services[0]->CurrentStatus() == GS::Status::Initialized &&
                       services[1]->CurrentStatus() == GS::Status::Initialized;
            },
            100);
    }
    ~Road() {
        Kinet::Sdk::Firebase::FirebaseApp::CancelPending();
        Kinet::Host::RunUntilSettled([] { return false; }, 2);
        Kinet::WorkerPool::WaitIdle();
        module_.reset();
        Kinet::Sdk::Journal::Close();
        Kinet::Sdk::Firebase::FirebaseApp::ResetForTests();
        Kordane::Core::Utils::FirebaseUtil::ResetForTests();
        KA::Service::FacebookUtils::ResetForTests();
        GS::Testing::ResetFramework();
        Kinet::Host::ResetForTests();
        Kinet::Sdk::Facebook::FB::ResetForTests();
        Kordane::Core::Utils::PlatformLoggers::ResetForTests();
        KA::ICE::ProfileEditor::ResetForTests();
        Terravel::Archive::Archives::ResetForTests();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    KA::Module::AnalysisModule& Module() { return *module_; }

private:
    std::filesystem::path dir_;
    std::shared_ptr<KA::Module::AnalysisModule> module_;
};

void sendEvents(benchmark::State& state, GS::LogLevel serviceMask) {
    Kinet::Debug::SetEcho(false);
    std::vector<double> samples;
    samples.reserve(static_cast<std::size_t>(state.max_iterations));
    {
        Road road(serviceMask);
        std::int64_t level = 0;
        for (auto _ : state) {
            std::vector<KA::EventParameter> parameters{{"level_id", ++level}, {"mode", "classic"}, {"duration_s", 83.25}};
            const auto start = Clock::now();
            road.Module().SendEvent("level_complete", false, std::move(parameters));
            samples.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
        }
    }
    Kinet::Debug::SetEcho(true);
    const double p50 = percentile(samples, 0.50);
    const double p99 = percentile(samples, 0.99);
    state.counters["p50_ns"] = p50;
    state.counters["p99_ns"] = p99;
    state.counters["goal_met"] = (p50 <= 2000.0 && p99 <= 10000.0) ? 1 : 0;
}

// The goal: the services' masks hold warnings and errors only.
void BM_SendEventLogsFiltered(benchmark::State& state) {
    sendEvents(state, GS::LogLevel::Warn | GS::LogLevel::Error);
}
BENCHMARK(BM_SendEventLogsFiltered)->Iterations(50000)->Unit(benchmark::kMicrosecond);

// Beside it: the shipped masks (every level), EVENT_SEND lines formatted for each service.
void BM_SendEventShippedMasks(benchmark::State& state) { sendEvents(state, GS::LogLevel::All); }
BENCHMARK(BM_SendEventShippedMasks)->Iterations(20000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
