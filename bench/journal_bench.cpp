// bench-libs: zorrin_platform_sdk
// The event journal: what an enqueue costs the main thread (goal: p99 <= 1 us), how many
// lines of about 300 bytes the writer appends per second (goal: >= 200,000), and that a
// stalled writer never blocks the main thread (enqueues past the bound are counted, not waited on).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <random>
#include <vector>

#include "kinet/sdk/journal.h"

namespace {

using Kinet::Sdk::JournalParams;
using Kinet::Sdk::JournalRecord;
using Kinet::Sdk::JournalWriter;
using Clock = std::chrono::steady_clock;

// The random suffix gives each run a folder of its own, so the journal starts empty and the folder
// can be deleted whole afterwards. Only the folder is created here; the file is left to the
// writer.
std::string tempJournal() {
    std::random_device rd;
    auto dir = std::filesystem::temp_directory_path() / ("zorrin-journal-bench-" + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    return (dir / "events.jsonl").string();
}

// Deletes the parent folder with all it holds, so pass only a path from tempJournal. The error
// code keeps a failed removal from throwing.
void removeJournal(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(path).parent_path(), ec);
}

// An event whose line is about 300 bytes.
JournalRecord typicalEvent(std::int64_t i) {
    // The index shifts the level and both timestamps alike: i = 5 gives level_id 5 and
    // 1767254400128 twice.
    JournalParams params{{"level_id", i},
                         {"mode", std::string("classic")},
                         {"moves_left", std::int64_t{12}},
                         {"duration_s", 83.25},
                         {"item", std::string("rocket_booster_from_the_in_level_reward_window_x2_a1b2c3")},
                         {"coins", std::int64_t{1250}},
                         {"lib_net_status", std::string("WIFI")},
                         {"lib_event_timestamp", std::int64_t{1767254400123} + i}};
    return JournalRecord{1767254400123 + i, "firebase", {{"event", std::string("level_complete_window_shown")},
                                                          {"params", std::move(params)}}};
}

// Takes p from 0 to 1 and reorders the samples, which later calls tolerate. For 200000 samples and
// p = 0.99 the index is 0.99 * 199999, cut down to 197999.
double percentile(std::vector<double>& samples, double p) {
    if (samples.empty()) return 0;
    const auto at = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1));
    std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(at), samples.end());
    return samples[at];
}

void BM_JournalEnqueue(benchmark::State& state) {
    const auto path = tempJournal();
    std::vector<double> samples;
    {
        // The inner scope destroys the writer before its folder is removed below.
        JournalWriter writer(path, 0);
        std::int64_t i = 0;
        for (auto _ : state) {
            state.PauseTiming();
            JournalRecord record = typicalEvent(i++);
            state.ResumeTiming();
            const auto start = Clock::now();
            writer.Append(std::move(record));
            // The clock is read before push_back stores the value, so growth of the vector stays
            // out of the sample, though not out of the benchmark's own time column.
            samples.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
        }
        writer.Flush();
    }
    state.counters["p50_ns"] = percentile(samples, 0.50);
    state.counters["p99_ns"] = percentile(samples, 0.99);
    removeJournal(path);
}
BENCHMARK(BM_JournalEnqueue)->Iterations(200000);

void BM_JournalWriterLinesPerSecond(benchmark::State& state) {
    const auto path = tempJournal();
    const std::int64_t lines = state.range(0);
    std::vector<JournalRecord> records;
    std::size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        records.clear();
        for (std::int64_t i = 0; i < lines; ++i) records.push_back(typicalEvent(i));
        // Measured before the records are moved from; the 1 is for the line break. The first
        // record stands for all, so the byte rate is approximate: level_id grows from one digit to
        // five.
        bytes = Kinet::Sdk::FormatJournalLine(1, records[0]).size() + 1;
        // The previous pass's writer is already destroyed here, and its file must go so that each
        // pass starts without old lines.
        std::filesystem::remove(path);
        JournalWriter writer(path, 0);
        state.ResumeTiming();
        for (auto& r : records) writer.Append(std::move(r));
        writer.Flush();  // formatted, written and on disk
    }
    state.SetItemsProcessed(state.iterations() * lines);
    state.SetBytesProcessed(state.iterations() * lines * static_cast<std::int64_t>(bytes));
    state.counters["line_bytes"] = static_cast<double>(bytes);
    removeJournal(path);
}
// 60000 lines stay below the bound of 65536, so none is dropped. Real time is used because the
// writing happens off the main thread, whose CPU time would miss it.
BENCHMARK(BM_JournalWriterLinesPerSecond)->Arg(60000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_JournalStalledWriter(benchmark::State& state) {
    const auto path = tempJournal();
    std::vector<double> samples;
    std::uint64_t dropped = 0;
    for (auto _ : state) {
        JournalWriter writer(path, 0);
        std::mutex m;
        std::condition_variable cv;
        bool release = false;
        // Holds the writer until release is set. The predicate also covers a release that comes
        // before the wait begins.
        writer.SetBatchHookForTests([&] {
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return release; });
        });
        // Twice the bound while the writer cannot write a line.
        for (std::int64_t i = 0; i < 2 * 65536; ++i) {
            JournalRecord record = typicalEvent(i);
            const auto start = Clock::now();
            writer.Append(std::move(record));
            samples.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
        }
        // Read while the hook still holds the writer, so the count belongs to the stall alone.
        dropped = writer.DroppedTotal();
        {
            // Setting the flag under the mutex keeps the notification from falling between the
            // writer's check and its sleep.
            std::lock_guard lock(m);
            release = true;
        }
        cv.notify_all();
        // Must follow the release: the flush waits for the writer, which would otherwise stay in
        // the hook for good.
        writer.Flush();
    }
    state.counters["dropped"] = static_cast<double>(dropped);
    state.counters["p99_ns"] = percentile(samples, 0.99);
    // Needs at least one sample; the single pass supplies 131072.
    state.counters["max_ns"] = *std::max_element(samples.begin(), samples.end());
    removeJournal(path);
}
BENCHMARK(BM_JournalStalledWriter)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
