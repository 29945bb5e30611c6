// bench-libs: zorrin_play
// A full 10 x 10 x 10 board (1,000 tiles from the solvable generator): the main-thread cost of a
// tap from its screen point to the end of its response (hit test, tap rule, chain count,
// effects, events) for a fly-out, a long-chain shake and a slide, and of the first tap after
// the board turned (the physics index refreshes); and a board build from a warm pool with its
// restore and opening. Each reports its mean as a share of a 16.7 ms frame (goals: a tap under
// 1/20 of a frame, a build within one frame).
#include <benchmark/benchmark.h>

#include "play_bench_world.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

#include "game/level/level_generate.h"
#include "game/play/board_driver.h"
#include "kinet/application.h"
#include "kinet/assets.h"
#include "kinet/host.h"
#include "kinet/random.h"
#include "kinet/serialized.h"
#include "kinet/tween.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kFrameSeconds = 1.0 / 60.0;

struct World {
    std::unique_ptr<BoardDriver> driver;
    Nuvix::Config::LevelConfigData config;
    std::filesystem::path data;

    World() {
        data = PlayBench::Boot("zorrin_play_bench");
        config = PlayBench::FullBoard();
        driver = std::make_unique<BoardDriver>();
        driver->Build(config, LevelMode::Classic);
    }
    ~World() {
        driver.reset();
        Kinet::Host::ResetForTests();
        std::error_code ignored;
        std::filesystem::remove_all(data, ignored);
    }
    ClassicTileController& Board() { return *driver->Board(); }
    glm::vec3 ScreenOf(Tile* tile) {
        const glm::vec3 s = driver->CameraController()->WorldToScreenPoint(tile->Position());
        return {s.x, s.y, 0.0f};
    }
    // A visible tile of that kind (the hit test finds it); null when there is none.
    template <typename Pick>
    Tile* Find(Pick pick) {
        auto& board = Board();
        for (int y = 0; y < 10; ++y)
            for (int z = 0; z < 10; ++z)
                for (int x = 0; x < 10; ++x) {
                    Tile* t = board.TileAt(x, y, z);
                    if (t && !t->IsDead() && pick(t) && board.CheckIfTileIsClicked(ScreenOf(t)) == t) return t;
                }
        return nullptr;
    }
    void Rebuild() {
        Kinet::Tweens::KillAll();
        driver->Build(config, LevelMode::Classic);
    }
};

World& TheWorld() {
    static World world;
    return world;
}

void Report(benchmark::State& state, double seconds, std::int64_t n) {
    const double mean = n > 0 ? seconds / static_cast<double>(n) : 0.0;
    state.counters["frame_share"] = mean / kFrameSeconds;
}

template <typename Pick>
void TapBench(benchmark::State& state, Pick pick, bool turnFirst, bool rebuild = true) {
    World& w = TheWorld();
    if (rebuild) w.Rebuild();
    double total = 0.0;
    std::int64_t n = 0;
    for (auto _ : state) {
        Tile* tile = w.Find(pick);
        if (!tile) {
            w.Rebuild();
            tile = w.Find(pick);
            if (!tile) {
                state.SkipWithError("no such tile on the board");
                return;
            }
        }
        if (turnFirst) w.Board().TileRoot()->Rotate(glm::vec3(0.0f, 0.5f, 0.0f), Kinet::Space::World);
        const glm::vec3 at = w.ScreenOf(tile);
        const auto t0 = Clock::now();
        w.Board().HandleTileClicked(at);
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(s);
        total += s;
        ++n;
        for (Tile* t : w.Board().GetForwardAdjacentTiles(tile)) t->ReleaseAnimation();
        tile->ReleaseAnimation();
    }
    Report(state, total, n);
}

void BM_TapFlyOut(benchmark::State& state) {
    TapBench(state, [](Tile* t) { return !t->IsBlocked(); }, false);
}
void BM_TapLongChainShake(benchmark::State& state) {
    // The visible blocked tile with the longest chain; a shake leaves the board as it is.
    World& w = TheWorld();
    w.Rebuild();
    Tile* longest = nullptr;
    int chain = 0;
    w.Find([&](Tile* t) {
        auto* board = static_cast<ClassicTileController*>(t->Controller());
        if (!board->CheckIfForwardAdjacentTileExists(t)) return false;
        const int n = board->GetBlockedChainCountForBi(t);
        if (n > chain && board->CheckIfTileIsClicked(w.ScreenOf(t)) == t) {
            chain = n;
            longest = t;
        }
        return false;
    });
    state.counters["chain"] = chain;
    TapBench(state, [longest](Tile* t) { return t == longest; }, false, false);
}
void BM_TapSlide(benchmark::State& state) {
    // A full board has no gaps: clear the neighbour of visible tiles so they slide.
    World& w = TheWorld();
    w.Rebuild();
    auto& board = w.Board();
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            Tile* t = board.TileAt(x, y, 0);
            if (!t || t->Direction == TileDirection::Back) continue;
            const glm::ivec3 n = glm::ivec3(x, y, 0) + glm::ivec3(TileController::GetTileMoveDirection(t->Direction));
            int distance = 0;
            Tile* next = board.TileAt(n.x, n.y, n.z);
            if (next && next->TileType() == TileType::Normal) board.MakeTileDieOut(next, false, false);
            if (board.GetNonEmptyForwardTiles(t, distance).empty()) continue;
        }
    TapBench(state,
             [](Tile* t) {
                 auto* board = static_cast<ClassicTileController*>(t->Controller());
                 int distance = 0;
                 return !board->CheckIfForwardAdjacentTileExists(t) && !board->GetNonEmptyForwardTiles(t, distance).empty();
             },
             false, false);
}
void BM_FirstTapAfterTurn(benchmark::State& state) {
    TapBench(state, [](Tile* t) { return !t->IsBlocked(); }, true);
}

void BM_BuildFromWarmPool(benchmark::State& state) {
    World& w = TheWorld();
    w.Rebuild();
    double total = 0.0;
    std::int64_t n = 0;
    for (auto _ : state) {
        Kinet::Tweens::KillAll();
        const auto t0 = Clock::now();
        w.driver->Build(w.config, LevelMode::Classic);
        w.Board().InitTilesFromSave({}, {});
        w.Board().InitOpeningAnimation();
        w.Board().PlayOpeningAnimation();
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(s);
        total += s;
        ++n;
    }
    Report(state, total, n);
}

BENCHMARK(BM_TapFlyOut)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(300);
BENCHMARK(BM_TapLongChainShake)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(300);
BENCHMARK(BM_TapSlide)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(300);
BENCHMARK(BM_FirstTapAfterTurn)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(300);
BENCHMARK(BM_BuildFromWarmPool)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
