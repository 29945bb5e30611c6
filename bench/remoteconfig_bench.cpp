// bench-libs: zorrin_analytics_remoteconfig
// Remote configuration: what GetValue of a 20-byte activated value costs the main thread
// (goal: p99 <= 1 us), and how long a 200-key cache file takes to load (goal: <= 1 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <vector>

#include "analytics/remoteconfig/remote_config.h"
#include "analytics/settings_providers.h"
#include "kinet/application.h"
#include "kinet/console.h"
#include "kinet/sdk/remote_config.h"

namespace {

namespace Sdk = Kinet::Sdk::Firebase;
using Clock = std::chrono::steady_clock;

// Makes a new folder under the system temp directory. The random number in its name keeps runs
// from sharing files, and the caller must remove the folder.
std::filesystem::path tempFolder() {
    std::random_device rd;
    auto dir = std::filesystem::temp_directory_path() / ("zorrin-rc-bench-" + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    return dir;
}

// Takes the sample at index p * (n - 1), rounded down: for 200,000 samples and p = 0.99 that is
// index 197,999. nth_element places only that element, so the vector is left reordered, which does
// no harm to a later call with another p. An empty vector gives 0.
double percentile(std::vector<double>& samples, double p) {
    if (samples.empty()) return 0;
    const auto at = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1));
    std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(at), samples.end());
    return samples[at];
}

Sdk::RemoteConfigSnapshot snapshotOf(int keys) {
    Sdk::RemoteConfigSnapshot snapshot{1767225600000, {}};
    for (int i = 0; i < keys; ++i) snapshot.entries["config_key_" + std::to_string(i)] = std::string(20, 'v');
    return snapshot;
}

// The snapshot is on disk and the data path set before Init, so the module starts with the 200
// entries within reach.
void BM_GetValue20Bytes(benchmark::State& state) {
    const auto dir = tempFolder();
    Kinet::Debug::SetEcho(false);
    Kinet::Application::SetPersistentDataPath(dir.string());
    Sdk::SaveRemoteConfigSnapshot((dir / "RemoteConfig/active.json").string(), snapshotOf(200));
    Sdk::FirebaseRemoteConfig::ResetForTests();
    Terravel::Settings::Injections::Inject();
    auto module = std::make_shared<Kordane::RemoteConfig::Module::RemoteConfigModule>();
    module->Init();
    std::vector<double> samples;
    // Matches the fixed iteration count below, so push_back doesn't reallocate during the run.
    samples.reserve(200000);
    for (auto _ : state) {
        const auto start = Clock::now();
        // Key 117 lies within the 0 to 199 that snapshotOf(200) writes.
        auto value = module->GetValue("config_key_117", Kordane::RemoteConfig::RemoteSource::Firebase);
        benchmark::DoNotOptimize(value);
        // The clock is read before push_back runs, so storing a sample isn't part of it.
        samples.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
    }
    state.counters["p50_ns"] = percentile(samples, 0.50);
    state.counters["p99_ns"] = percentile(samples, 0.99);
    module.reset();
    Sdk::FirebaseRemoteConfig::ResetForTests();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_GetValue20Bytes)->Iterations(200000);

// The file is written once before the loop. Each iteration times a load and the destruction of the
// loaded snapshot.
void BM_Load200KeyCache(benchmark::State& state) {
    const auto dir = tempFolder();
    const auto path = (dir / "RemoteConfig/fetched.json").string();
    Sdk::SaveRemoteConfigSnapshot(path, snapshotOf(200));
    for (auto _ : state) {
        auto snapshot = Sdk::LoadRemoteConfigSnapshot(path);
        benchmark::DoNotOptimize(snapshot);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_Load200KeyCache)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
