// bench-libs: zorrin_mediation_core
// The mediation core's hot spots:
//  - parsing the shipped default configuration (budget: 1% of a 16.7 ms frame),
//  - the dynamic floor's query over 3,000 fill rows on the connection's worker
//    (budget: p99 under 1 ms), timed from the request to the answer,
//  - one request key (budget: 2 µs).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "kinet/application.h"
#include "kinet/assets.h"
#include "mediation/core/config.h"
#include "mediation/core/database.h"
#include "mediation/core/request.h"
#include "persistence/archive/sqlite_archive.h"

namespace {

using Clock = std::chrono::steady_clock;

void BM_ParseDefaultConfiguration(benchmark::State& state) {
    const std::string text = Kinet::Assets::LoadText("Resources/mediation_default_controller_android.json");
    // This clock is read outside the loop, so the share computed below is a mean over the whole
    // run, including the freeing of each parsed response.
    const auto start = Clock::now();
    for (auto _ : state) {
        auto response = Vendrix::Core::Model::ParseResponse(text);
        benchmark::DoNotOptimize(response);
    }
    // The floor of 1 keeps the division defined if no iteration ran. A mean of 167 µs gives
    // 0.000167 / 0.0167 * 100 = 1, which is exactly the budget.
    const double perParse = std::chrono::duration<double>(Clock::now() - start).count() /
                            static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["frame_pct"] = perParse / 0.0167 * 100.0;  // share of a 16.7 ms frame
}
BENCHMARK(BM_ParseDefaultConfiguration)->Unit(benchmark::kMicrosecond);

void BM_FloorQueryOver3000Rows(benchmark::State& state) {
    // The random suffix gives each run its own folder, so rows left by an earlier run cannot add
    // to the 3,000.
    const auto folder = std::filesystem::temp_directory_path() / ("zorrin-mediation-bench-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder);
    Terravel::Archive::AsyncDBConnectionImpl db((folder / "lib_ad_mediation_v2.db").string());
    db.CreateTableAsync<Vendrix::Core::Model::AdFillRecord>().Wait();
    std::vector<Vendrix::Core::Model::AdFillRecord> rows;
    // The fixed seed makes the values repeat from run to run, so timings compare over the same
    // data.
    std::mt19937 random(7);
    for (int i = 0; i < 3000; ++i) {
        Vendrix::Core::Model::AdFillRecord row;
        row.Key = "K" + std::to_string(i);
        row.AdFormat = i % 3;
        row.PlacementId = "2748" + std::to_string(i % 3);
        row.Platform = i % 2 ? 50027 : 50002;
        row.UnitId = "unit-" + std::to_string(i % 17);
        row.Value = std::uniform_real_distribution<double>(0, 30)(random);
        row.Timestamp = 1700000000000 + i;
        rows.push_back(row);
    }
    db.InsertAllAsync(rows).Wait();
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = Clock::now();
        // The inner query takes the 20 rows with the highest ids for style 1, and only those are
        // then sorted by value. Sorting by value before the limit would pick the best of the whole
        // history instead.
        auto task = db.QueryAsync<Vendrix::Core::Model::AdFillRecord>(
            "SELECT * FROM (SELECT * FROM \"AdFillRecord\" WHERE style = ? ORDER BY id DESC LIMIT ?) ORDER BY value DESC",
            {std::int64_t{1}, std::int64_t{20}});
        // Blocking here puts the trip to the worker and back inside the sample, not just the SQL.
        task.Wait();
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        benchmark::DoNotOptimize(task.Result());
    }
    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) {
        state.counters["p50_us"] = micros[micros.size() / 2];
        // With 2,000 sorted samples the index is 2000 * 99 / 100 = 1980, leaving 19 slower ones
        // above it.
        state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    }
    // The error_code overload reports a failed removal without throwing; `db` is still alive here,
    // as it is destroyed only on return.
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}
// A fixed count gives the percentiles a known sample size and spares the table being rebuilt while
// the library searches for an iteration count.
BENCHMARK(BM_FloorQueryOver3000Rows)->Unit(benchmark::kMicrosecond)->Iterations(2000);

void BM_RequestKey(benchmark::State& state) {
    Vendrix::Core::Model::DefaultRequestKeyGenerator generator;
    for (auto _ : state) {
        auto key = generator.GenerateRequestKey();
        benchmark::DoNotOptimize(key);
    }
}
BENCHMARK(BM_RequestKey)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
