// bench-libs: zorrin_level
// The link and solvability analysis, fast and literal side by side: all links plus
// IsSolveable on an endless shell and on full grids of random directions, and the
// endless floor generator (one floor, four in a row as the board builds them in one frame).
// Level-design tooling: one local-search step on an 8x8x8 grid, and the boards of a
// 200-board classic set (what `leveltool make --count 200` computes, without its files).
#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <vector>

#include "game/level/board_file.h"

#include "game/level/classic_set_maker.h"
#include "game/level/level_data.h"
#include "game/level/level_generate.h"
#include "game/level/level_modify.h"
#include "game/level/loss.h"
#include "game/level/tests/literal_level.h"
#include "kinet/console.h"
#include "kinet/random.h"

namespace {

using namespace ZorrinDemo::Algorithm;
using Literal::LiteralLevel;

enum class Grid { Shell, Full };

// The same directions for both implementations: a 5x5x5 shell with endless shell directions,
// or a full n x n x n grid of random directions.
template <typename Level>
Level MakeGrid(Grid kind, int n) {
    Kinet::RandomSource rng(static_cast<std::uint64_t>(n) * 7919 + (kind == Grid::Shell ? 1 : 0));
    Level level = [&] {
        if constexpr (std::is_same_v<Level, LevelData>)
            return LevelData(n, n, n, 1);
        else
            return LiteralLevel(n, n, n);
    }();
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y)
            for (int z = 0; z < n; ++z) {
                const bool shell = x == 0 || y == 0 || z == 0 || x == n - 1 || y == n - 1 || z == n - 1;
                if (kind == Grid::Shell && !shell) continue;
                BlockDirection d = kAllDirections[static_cast<std::size_t>(rng.Range(0, 6))];
                if (kind == Grid::Shell) {
                    const auto dirs = LevelGenerate::GetEndlessShellDirection({x, y, z}, {n, n, n});
                    d = dirs[static_cast<std::size_t>(rng.Range(0, static_cast<int>(dirs.size())))];
                }
                level.Set({x, y, z}, d);
            }
    return level;
}

template <typename Level>
void LinksAndSolvability(benchmark::State& state, Grid kind) {
    const int n = static_cast<int>(state.range(0));
    long long totalLink = 0;
    int blocks = 0;
    for (auto _ : state) {
        Level level = MakeGrid<Level>(kind, n);
        totalLink = 0;
        for (const auto& entry : level.GetLinkAll()) totalLink += static_cast<long long>(entry.second.size());
        benchmark::DoNotOptimize(level.IsSolveable());
        blocks = level.blockNum();
    }
    state.counters["blocks"] = blocks;
    state.counters["total_link"] = static_cast<double>(totalLink);
    // Time per link per (blocks x line length): flat when a link costs O(blocks x line).
    state.counters["per_link_per_NL"] =
        benchmark::Counter(static_cast<double>(blocks) * blocks * n,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Fast_LinkAllSolveable_Shell5(benchmark::State& s) { LinksAndSolvability<LevelData>(s, Grid::Shell); }
void Literal_LinkAllSolveable_Shell5(benchmark::State& s) { LinksAndSolvability<LiteralLevel>(s, Grid::Shell); }
void Fast_LinkAllSolveable_Full(benchmark::State& s) { LinksAndSolvability<LevelData>(s, Grid::Full); }
void Literal_LinkAllSolveable_Full(benchmark::State& s) { LinksAndSolvability<LiteralLevel>(s, Grid::Full); }

BENCHMARK(Fast_LinkAllSolveable_Shell5)->Arg(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(Literal_LinkAllSolveable_Shell5)->Arg(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(Fast_LinkAllSolveable_Full)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(Literal_LinkAllSolveable_Full)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(2);
// The literal analysis of a 20x20x20 grid would run for hours; only the fast one is measured there.
BENCHMARK(Fast_LinkAllSolveable_Full)->Arg(15)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(2);

// The board reader's cap: every axis at BoardFile::kMaxDimension. Two worst cases: a full grid of
// random directions, and a snake through every cell whose blocks each point at the one before,
// so each link holds every earlier block (links total blocks^2 / 2). peak_rss_MB is the
// process's peak so far, so it covers the largest case run before it too.
LevelData Snake(int n) {
    LevelData level(n, n, n, 1);
    std::vector<Vector3Int> path;
    for (int x = 0; x < n; ++x)
        for (int yi = 0; yi < n; ++yi) {
            const int y = x % 2 == 0 ? yi : n - 1 - yi;
            for (int zi = 0; zi < n; ++zi) path.push_back({x, y, (x * n + yi) % 2 == 0 ? zi : n - 1 - zi});
        }
    for (std::size_t i = 0; i < path.size(); ++i) {
        const Vector3Int to = i == 0 ? path[0] + Vector3Int{0, 0, path[0].z == 0 ? -1 : 1} : path[i - 1];
        for (BlockDirection d : kAllDirections)
            if (path[i] + DirectionVector(d) == to) level.Set(path[i], d);
    }
    return level;
}

void AtReaderCap(benchmark::State& state, bool snake) {
    const int n = BoardFile::kMaxDimension;
    long long totalLink = 0;
    for (auto _ : state) {
        LevelData level = snake ? Snake(n) : MakeGrid<LevelData>(Grid::Full, n);
        totalLink = 0;
        for (const auto& entry : level.GetLinkAll()) totalLink += static_cast<long long>(entry.second.size());
        benchmark::DoNotOptimize(level.IsSolveable());
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["side"] = n;
    state.counters["total_link"] = static_cast<double>(totalLink);
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
void AtReaderCap_FullRandom(benchmark::State& s) { AtReaderCap(s, false); }
void AtReaderCap_Snake(benchmark::State& s) { AtReaderCap(s, true); }
BENCHMARK(AtReaderCap_FullRandom)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(AtReaderCap_Snake)->Unit(benchmark::kMillisecond)->Iterations(2);

template <typename MakeFloor>
void Floors(benchmark::State& state, MakeFloor make) {
    Kinet::Debug::SetEcho(false);
    const int count = static_cast<int>(state.range(0));
    std::uint64_t seed = 1;
    for (auto _ : state) {
        Kinet::Random::InitState(seed++);
        for (int i = 0; i < count; ++i) benchmark::DoNotOptimize(make());
    }
    state.counters["floors"] = count;
}

void Fast_EndlessFloors(benchmark::State& s) {
    Floors(s, [] { return LevelGenerate::NewEndlessLevelLayer(5, 5, 5, 1).blockNum(); });
}
void Literal_EndlessFloors(benchmark::State& s) {
    Floors(s, [] { return Literal::LiteralEndlessFloor(5, 5, 5).blockNum(); });
}

BENCHMARK(Fast_EndlessFloors)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);
BENCHMARK(Literal_EndlessFloors)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

// One ModifyLevel step from the same start each time; the start's caches are warm, as they
// are in a tuning loop after its first step.
template <typename Loss>
void ModifyLevelStep(benchmark::State& state) {
    Kinet::Debug::SetEcho(false);
    Kinet::Random::InitState(21);
    LevelData start = LevelGenerateNormal::NewSolveableLevel(8, 8, 8, 1);
    LevelData reference = LevelGenerateNormal::NewSolveableLevel(8, 8, 8, 2);
    Loss loss(0.5f, reference);
    benchmark::DoNotOptimize(loss.Calculate(start));
    const LevelIteration search;
    std::uint64_t seed = 1;
    for (auto _ : state) {
        LevelData level = start.Copy();
        Kinet::Random::InitState(seed++);
        benchmark::DoNotOptimize(search.ModifyLevel(level, loss));
    }
}
void ModifyLevel8_TotalAndMax(benchmark::State& s) { ModifyLevelStep<Loss::TotalAndMaxLinkError>(s); }
void ModifyLevel8_FullDistribution(benchmark::State& s) { ModifyLevelStep<Loss::FullDistributionError>(s); }
BENCHMARK(ModifyLevel8_TotalAndMax)->Unit(benchmark::kMillisecond);
BENCHMARK(ModifyLevel8_FullDistribution)->Unit(benchmark::kMillisecond);

void ClassicSet(benchmark::State& state) {
    Kinet::Debug::SetEcho(false);
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        int blocks = 0;
        for (int i = 0; i < count; ++i) blocks += ClassicSetMaker::Make(ClassicSetMaker::Plan(i, count, 1, 1)).measures.blocks;
        benchmark::DoNotOptimize(blocks);
    }
    state.counters["boards"] = count;
}
BENCHMARK(ClassicSet)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
