// bench-libs: zorrin_analytics_uservalue
// One paid impression through the user-value reporter: 20 conditions, 4 eCPM lists and
// the save hand-off to the storage writer. Goal: p99 under 1% of a 16.7 ms frame (167 us).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "analytics/uservalue/reporter.h"
#include "kinet/data_folder_testing.h"

namespace {

namespace UV = Kordane::Extension::UserValueEvent;

// The folder is declared first, so it is destroyed last, after the reporter.
void BM_UserValueImpression(benchmark::State& state) {
    Kinet::Testing::DataFolder folder("uservalue-bench");
    auto reporter = std::make_shared<UV::UserValueEventReporter>();
    UV::Log::UserValueEventLogger::SetInstance(Terravel::GameServices::LogUtils::Provide("UserValueEventReporter", static_cast<Terravel::GameServices::LogLevel>(0)));
    std::string conditions = "[";
    for (int i = 0; i < 20; ++i) {
        // Writes a JSON array by hand, with a comma before each element but the first. The
        // thresholds run from 0.01 to 0.20.
        conditions += std::string(i ? "," : "") + R"({"event_name":"ad_value_)" + std::to_string(i) +
                      R"(","value_threshold":)" + std::to_string(0.01 * (i + 1)) +
                      R"(,"multi_shots_rate":1.5,"target_platforms":[50002,50027]})";
    }
    conditions += "]";
    // The conditions are put in storage before Bind, so that binding finds all 20.
    reporter->AdCollector().ConditionsStorage.Data().DataList = UV::Model::ParseConditions(conditions);
    reporter->AdCollector().Bind();
    std::vector<double> thresholds;
    // Ten steps from 0.1 to 1.0, used for all four lists.
    for (int i = 1; i <= 10; ++i) thresholds.push_back(i * 0.1);
    UV::Model::ECpmCondition ecpm{thresholds, thresholds, thresholds, thresholds};
    reporter->ECpm().Bind(ecpm);
    UV::AdInfo info;
    info.AdFormat = 1;
    // One of the two target platforms, so the conditions aren't passed over for their platform.
    info.NetworkId = 50002;
    info.AdValue = {3000, "USD"};
    std::vector<double> micros;
    for (auto _ : state) {
        // Each call is timed on its own because the library reports averages, and a percentile
        // needs the single samples.
        const auto start = std::chrono::steady_clock::now();
        reporter->HandleAdRevenuePaid(info);
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    // Pending saves are written out after the loop, while the folder still exists.
    Kordane::Core::Model::detail::StorageFile::FlushAll();
    std::sort(micros.begin(), micros.end());
    // With 2000 samples this is index 1980 of the sorted list, leaving 19 slower ones. The index
    // stays below the size for any count but zero.
    if (!micros.empty()) state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}
// A fixed count gives the percentile enough samples in its tail.
BENCHMARK(BM_UserValueImpression)->Iterations(2000);

}  // namespace

BENCHMARK_MAIN();
