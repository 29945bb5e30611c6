// bench-libs: zorrin_app
// The main-thread cost of one level end's saves (the pass, the coins, three totals and
// two counters: seven saves of the user and counter records, the counters holding
// entries for 200 levels), through the store against the same records encoded and
// written by WriteAllBytesAtomic on the main thread; and the cost of one snapshot
// hand-over on a worker; and one fly-out tap's "tap_out" through the analytics
// reporter (a classic readout, the five user properties, the package's journal line).
// Latencies are per level end (or per hand-over, or per event), with p50 and p99 and
// the p99 as a share of a 60 fps frame.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "analytics/analysis/analysis_module.h"
#include "analytics/analysis/platform_loggers.h"
#include "analytics/core/firebase_util.h"
#include "framework/game_context.h"
#include "framework/sync_context.h"
#include "game/app/bi_report.h"
#include "game/app/data_manager.h"
#include "game/app/level_readout.h"
#include "game/app/level_queries.h"
#include "game/app/record_codec.h"
#include "game/app/snapshot_time_stamp.h"
#include "game/level/config/config_manager.h"
#include "kinet/application.h"
#include "kinet/filesystem.h"
#include "kinet/host.h"
#include "kinet/sdk/java_side.h"
#include "kinet/sdk/journal.h"
#include "kinet/sdk/sim_config.h"
#include "kinet/threads.h"
#include "kinet/time.h"
#include "persistence/archive/archives.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kFrameMicros = 1e6 / 60.0;
constexpr int kLevels = 200;

std::filesystem::path g_root;

void Report(benchmark::State& state, std::vector<double>& micros) {
    if (micros.empty()) return;
    std::sort(micros.begin(), micros.end());
    const double p99 = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = p99;
    state.counters["p99_frame_pct"] = 100.0 * p99 / kFrameMicros;
}

void Settle() {
    for (int i = 0; i < 3; ++i) {
        Kinet::WorkerPool::WaitIdle();
        Kinet::Host::RunFrames(1);
    }
}

void FillCounters(BiReportData& counters) {
    for (int level = 1; level <= kLevels; ++level) {
        counters.LevelStartTimes[level] = level;
        counters.LevelReplayTimes[level] = 1;
        counters.LevelFailTimes[level] = 2;
        counters.LevelReviveTimes[level] = 1;
        counters.LevelQuitTimes[level] = 1;
        counters.LevelTotalPlayTimes[level] = 31.5f;
        counters.LevelTotalTapBlockedTimes[level] = 3;
        counters.LevelTotalTapTimes[level] = 60;
    }
}

DataManager& FreshStore() {
    Settle();
    Terravel::Archive::Archives::ResetForTests();
    DataManager::Instance().Deinit();
    std::filesystem::remove_all(g_root / "ObjectFiles");
    DataManager& store = DataManager::Instance();
    store.Init();
    FillCounters(store.BiReportData());
    store.SaveBiReportData();
    store.SaveUserData();
    Settle();
    return store;
}

// One level end, as the classic rules book a win: the record operations save themselves.
void LevelEnd(UserData& user, BiReportData& counters, int level) {
    const int id = level % kLevels + 1;
    user.PassClassicLevel(level);
    user.AddCoinNumber(70, 0, false);
    counters.SetLevelTotalPlayTimes(id, 28.25f);
    counters.SetLevelTotalTapBlockedTimes(id, 2);
    counters.SetLevelTotalTapTimes(id, 55);
    counters.SetLevelStartTimes(id, counters.GetLevelStartTimes(id) + 1);
    counters.SetLevelFailTimes(id, counters.GetLevelFailTimes(id) + 1);
}

void BM_LevelEndSaves_Store(benchmark::State& state) {
    DataManager& store = FreshStore();
    std::vector<double> micros;
    int level = 1;
    for (auto _ : state) {
        // The level end and the next frame, whose post drain commits the saves and runs
        // the writers' continuations: all the main thread spends on them.
        const auto t0 = Clock::now();
        LevelEnd(store.UserData(), store.BiReportData(), level++);
        Kinet::Host::RunFrames(1);
        const double elapsed = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        micros.push_back(elapsed);
        state.SetIterationTime(elapsed * 1e-6);
    }
    Settle();
    Report(state, micros);
}
BENCHMARK(BM_LevelEndSaves_Store)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

// The same records written whole and synchronously after each change.
void BM_LevelEndSaves_SyncWrites(benchmark::State& state) {
    std::filesystem::create_directories(g_root / "sync");
    const std::string userPath = (g_root / "sync" / "UserData.bin").string();
    const std::string countersPath = (g_root / "sync" / "BiReportData.bin").string();
    UserData user;
    BiReportData counters;
    FillCounters(counters);
    auto writeUser = [&] { Kinet::FileSystem::WriteAllBytesAtomic(userPath, RecordCodec::Encode(user)); };
    auto writeCounters = [&] { Kinet::FileSystem::WriteAllBytesAtomic(countersPath, RecordCodec::Encode(counters)); };
    std::vector<double> micros;
    int level = 1;
    for (auto _ : state) {
        const int id = level % kLevels + 1;
        const auto t0 = Clock::now();
        user.PassedClassicLevelID = level++;
        writeUser();
        user.CoinNumber += 70;
        writeUser();
        counters.LevelTotalPlayTimes[id] = 28.25f;
        writeCounters();
        counters.LevelTotalTapBlockedTimes[id] = 2;
        writeCounters();
        counters.LevelTotalTapTimes[id] = 55;
        writeCounters();
        ++counters.LevelStartTimes[id];
        writeCounters();
        ++counters.LevelFailTimes[id];
        writeCounters();
        const double elapsed = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        micros.push_back(elapsed);
        state.SetIterationTime(elapsed * 1e-6);
    }
    Report(state, micros);
}
BENCHMARK(BM_LevelEndSaves_SyncWrites)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);

// One classic snapshot of 100 tiles handed over from a worker: the lock, the compare,
// the copy and, at most once per frame, the post of its save.
void BM_SnapshotHandOver_Worker(benchmark::State& state) {
    DataManager& store = FreshStore();
    store.PlayLevel(LevelMode::Classic, 1);
    ClassicLevelData snapshot;
    snapshot.LevelID = 1;
    for (int i = 0; i < 100; ++i) snapshot.TilePosition.push_back(SnapshotCellIndex(i % 5, i / 5 % 5, i / 25));
    snapshot.CoinTilePositionIndex = {snapshot.TilePosition[3], snapshot.TilePosition[40]};
    Kinet::DedicatedThread worker("bench-worker");
    std::vector<double> micros;
    for (auto _ : state) {
        snapshot.TimeSpanFromUtc = NewSnapshotTimeStamp();
        --snapshot.LeftSteps;
        Kinet::Task<double> handOver = worker.Run([&] {
            const auto t0 = Clock::now();
            store.RefreshClassicLevelData(snapshot);
            return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        });
        handOver.Wait();
        const double elapsed = handOver.Result();
        micros.push_back(elapsed);
        state.SetIterationTime(elapsed * 1e-6);
        Kinet::Host::RunFrames(1);
    }
    worker.Stop();
    Settle();
    Report(state, micros);
}
BENCHMARK(BM_SnapshotHandOver_Worker)->UseManualTime()->Iterations(5000)->Unit(benchmark::kMicrosecond);

struct ClassicReadout : ILevelReadout {
    int LevelId() const override { return 7; }
    LevelMode Mode() const override { return LevelMode::Classic; }
    int GetTotalTileCount() const override { return 60; }
    int GetMaxAllowedSteps() const override { return 80; }
    int GetLeftTileCountForBi() const override { return 21; }
    int GetLeftStepsForBi() const override { return 33; }
    int GetLeftCoinTileCountForBi() const override { return 2; }
    int GetComboValueForBi() const override { return 3; }
    int GetMaxComboValueForBi() const override { return 5; }
    int GetTotalItemUsedCount() const override { return 0; }
    int GetTotalNuvixSteps() const override { return 47; }
    float GetTotalPlayTime() const override { return 61.25f; }
    int GetTotalHintItemUsedCount() const override { return 0; }
    int GetTotalHintTileCount() const override { return 0; }
};

// A fly-out tap in classic level 7 as the board reports it: the call is all the main
// thread spends (the package hands the line to the journal's queue at once). The SDK
// services' Info lines (EVENT_SEND, USER_PROPERTY_SET) are masked out, as in a release
// build's settings; ZORRIN_BENCH_SHIPPED_MASKS=1 keeps them, for a number reported beside.
void BM_ReportNuvix(benchmark::State& state) {
    FreshStore();
    if (std::getenv("ZORRIN_BENCH_SHIPPED_MASKS") == nullptr) {
        const auto settings = Kordane::Core::Utils::PlatformLoggers::Setting();
        settings->FirebaseSetting->LogLevel = Terravel::GameServices::LogLevel::Warn | Terravel::GameServices::LogLevel::Error;
        settings->FacebookSetting->LogLevel = Terravel::GameServices::LogLevel::Warn | Terravel::GameServices::LogLevel::Error;
        Kordane::Core::Utils::PlatformLoggers::ResetForTests();  // the loggers take the levels anew
    }
    Kinet::Sdk::SimConfig::Install(Kinet::Sdk::SimConfig::Parse("{}"));
    Kinet::Sdk::DefineAppJavaSide();
    Kinet::Sdk::Journal::Open(g_root.string(), Kinet::Time::UtcNowMs());
    Terravel::GameServices::KinetSyncContext::Install();
    auto module = std::make_shared<Kordane::Analysis::Module::AnalysisModule>();
    Terravel::GameServices::GameContext::RegisterPackage(module);
    BiReport::Instance().Init();
    auto gate = Kordane::Core::Utils::FirebaseUtil::Instance().Initialize();
    for (int i = 0; i < 100000 && !(gate.IsCompleted() && module->CurrentStatus() == Terravel::GameServices::Status::Initialized); ++i)
        Kinet::Host::RunFrames(1);
    Settle();
    ClassicReadout readout;
    LevelReadout::Scope level(&readout);
    std::vector<double> micros;
    int tap = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        BiReport::Instance().ReportNuvix(0, 1, tap % 5, tap / 5 % 5, tap / 25 % 5);
        const double elapsed = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        ++tap;
        micros.push_back(elapsed);
        state.SetIterationTime(elapsed * 1e-6);
        if (tap % 64 == 0) Kinet::Host::RunFrames(1);
    }
    Kinet::Host::RunFrames(1);
    Kinet::Sdk::Journal::Close();
    Report(state, micros);
}
BENCHMARK(BM_ReportNuvix)->UseManualTime()->Iterations(20000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    g_root = std::filesystem::temp_directory_path() / ("zorrin-app-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(g_root);
    Kinet::Application::SetPersistentDataPath(g_root.string());
    Kinet::Host::Boot();
    Nuvix::Config::LevelRange classic;
    classic.LevelType = 0;
    classic.StartLevelID = 1;
    classic.EndLevelID = 1000000;
    classic.LevelNum = 1000000;
    Nuvix::Config::ConfigManager::Instance().LevelRangeTable = {classic};
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DataManager::Instance().Deinit();
    Kinet::Host::ResetForTests();
    std::filesystem::remove_all(g_root);
    return 0;
}
