// bench-libs: zorrin_persistence SQLite::SQLite3
// Preference archive against SQLite as a key-value table, on the same data:
//  - set latency on the main thread (p50, p99) and bytes written per set,
//  - cold load of a file with 10, 1,000 and 10,000 keys.
// SQLite runs INSERT OR REPLACE on a WAL database, with synchronous OFF and FULL.
// Bytes written are the process's write() bytes (/proc/self/io wchar) from the first
// set until everything is on disk, divided by the sets.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include <unistd.h>

#include "kinet/application.h"
#include "kinet/host.h"
#include "kinet/threads.h"
#include "persistence/archive/archives.h"

namespace {

using Clock = std::chrono::steady_clock;
using Terravel::Archive::Archives;
using Terravel::Archive::IPreferenceArchive;
using Terravel::Archive::PreferenceArchive;

constexpr int kSetKeys = 1000;

std::filesystem::path g_root;

std::int64_t WrittenBytes() {
    std::ifstream io("/proc/self/io");
    std::string name;
    std::int64_t value = 0;
    while (io >> name >> value) {
        if (name == "wchar:") return value;
    }
    return 0;
}

std::string Key(int i) { return "key_" + std::to_string(i); }

template <typename T>
T Await(const Kinet::Task<T>& task) {
    Kinet::Host::RunUntilSettled([&] { return task.IsCompleted(); }, std::numeric_limits<int>::max());
    return task.Result();
}

void ReportLatencies(benchmark::State& state, std::vector<double>& ns, std::int64_t bytes) {
    std::sort(ns.begin(), ns.end());
    if (ns.empty()) return;
    state.counters["p50_ns"] = ns[ns.size() / 2];
    state.counters["p99_ns"] = ns[std::min(ns.size() - 1, ns.size() * 99 / 100)];
    state.counters["p90_ns"] = ns[ns.size() * 90 / 100];
    state.counters["p95_ns"] = ns[ns.size() * 95 / 100];
    state.counters["bytes_per_set"] = static_cast<double>(bytes) / static_cast<double>(ns.size());
}

std::shared_ptr<PreferenceArchive> FreshPrefs(const std::string& name, int keys) {
    Archives::ResetForTests();
    std::filesystem::remove_all(g_root / "Preferences");
    auto archive = std::dynamic_pointer_cast<PreferenceArchive>(Archives::GetArchive<IPreferenceArchive>(name));
    for (int i = 0; i < keys; ++i) archive->SetLong(Key(i), i);
    Await(archive->WaitForCompletion());
    return archive;
}

// Times `set` (key, value) over random keys of the table; `after` runs untimed after each
// set and may return extra seconds to count as part of the iteration.
template <typename Set, typename After>
void TimeSets(benchmark::State& state, Set set, After after, const std::function<void()>& settle) {
    std::mt19937 rng(7);
    std::vector<double> ns;
    std::int64_t value = kSetKeys;
    const std::int64_t before = WrittenBytes();
    for (auto _ : state) {
        const std::string key = Key(static_cast<int>(rng() % kSetKeys));
        const auto t0 = Clock::now();
        set(key, ++value);
        const double elapsed = std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
        ns.push_back(elapsed);
        state.SetIterationTime(elapsed * 1e-9 + after());
    }
    settle();
    ReportLatencies(state, ns, WrittenBytes() - before);
}

void BM_PrefsSet(benchmark::State& state) {
    auto archive = FreshPrefs("bench_set", kSetKeys);
    TimeSets(
        state, [&](const std::string& key, std::int64_t v) { archive->SetLong(key, v); },
        [] {
            Kinet::Host::RunFrames(1);  // the game's next frame: writer continuations run here
            return 0.0;
        },
        [&] { Await(archive->WaitForCompletion()); });
}
BENCHMARK(BM_PrefsSet)->UseManualTime()->Iterations(20000);

// Each set waits until it is on disk before the next (as prefs-stress does): the
// cost of one writer run per set, its backup copy included. The time is set + wait;
// the latency counters are of the set alone.
void BM_PrefsSetDurable(benchmark::State& state) {
    auto archive = FreshPrefs("bench_durable", kSetKeys);
    TimeSets(
        state, [&](const std::string& key, std::int64_t v) { archive->SetLong(key, v); },
        [&] {
            const auto t0 = Clock::now();
            Await(archive->WaitForCompletion());
            return std::chrono::duration<double>(Clock::now() - t0).count();
        },
        [] {});
}
BENCHMARK(BM_PrefsSetDurable)->UseManualTime()->Iterations(2000);

struct Sqlite {
    sqlite3* db = nullptr;
    sqlite3_stmt* put = nullptr;

    Sqlite(const std::string& path, bool fullSync) {
        std::filesystem::remove(path);
        std::filesystem::remove(path + "-wal");
        std::filesystem::remove(path + "-shm");
        sqlite3_open(path.c_str(), &db);
        Exec("PRAGMA journal_mode=WAL");
        Exec(fullSync ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
        Exec("CREATE TABLE IF NOT EXISTS kv (k TEXT PRIMARY KEY, v INTEGER NOT NULL)");
        sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO kv (k, v) VALUES (?, ?)", -1, &put, nullptr);
    }
    ~Sqlite() {
        sqlite3_finalize(put);
        sqlite3_close(db);
    }
    void Exec(const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
    void Set(const std::string& key, std::int64_t value) {
        sqlite3_bind_text(put, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        sqlite3_bind_int64(put, 2, value);
        sqlite3_step(put);
        sqlite3_reset(put);
    }
    void Fill(int keys) {
        Exec("BEGIN");
        for (int i = 0; i < keys; ++i) Set(Key(i), i);
        Exec("COMMIT");
    }
};

void BM_SqliteSet(benchmark::State& state) {
    const bool fullSync = state.range(0) != 0;
    Sqlite db((g_root / "bench_set.db").string(), fullSync);
    db.Fill(kSetKeys);
    TimeSets(
        state, [&](const std::string& key, std::int64_t v) { db.Set(key, v); }, [] { return 0.0; },
        [&] { db.Exec("PRAGMA wal_checkpoint(FULL)"); });
    state.SetLabel(fullSync ? "WAL, synchronous=FULL" : "WAL, synchronous=OFF");
}
BENCHMARK(BM_SqliteSet)->Arg(0)->UseManualTime()->Iterations(20000);
BENCHMARK(BM_SqliteSet)->Arg(1)->UseManualTime()->Iterations(2000);

void BM_PrefsColdLoad(benchmark::State& state) {
    const int keys = static_cast<int>(state.range(0));
    FreshPrefs("bench_load", keys);
    for (auto _ : state) {
        Archives::ResetForTests();  // a new process: nothing cached
        auto archive = Archives::GetArchive<IPreferenceArchive>("bench_load");
        benchmark::DoNotOptimize(archive->GetLong(Key(keys - 1), 0));
    }
    Archives::ResetForTests();
}
BENCHMARK(BM_PrefsColdLoad)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_SqliteColdLoad(benchmark::State& state) {
    const int keys = static_cast<int>(state.range(0));
    const std::string path = (g_root / "bench_load.db").string();
    {
        Sqlite db(path, false);
        db.Fill(keys);
        db.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    for (auto _ : state) {
        // Open and read every key into memory, as the preference archive's load does.
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_stmt* all = nullptr;
        sqlite3_prepare_v2(db, "SELECT k, v FROM kv", -1, &all, nullptr);
        std::unordered_map<std::string, std::int64_t> map;
        while (sqlite3_step(all) == SQLITE_ROW) {
            map.emplace(reinterpret_cast<const char*>(sqlite3_column_text(all, 0)), sqlite3_column_int64(all, 1));
        }
        sqlite3_finalize(all);
        sqlite3_close(db);
        benchmark::DoNotOptimize(map.size());
    }
}
BENCHMARK(BM_SqliteColdLoad)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    g_root = std::filesystem::temp_directory_path() / ("zorrin-persistence-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(g_root);
    Kinet::Application::SetPersistentDataPath(g_root.string());
    Kinet::Host::Boot();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Kinet::Host::ResetForTests();
    std::filesystem::remove_all(g_root);
    return 0;
}
