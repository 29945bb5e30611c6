// bench-libs: zorrin_play
// A playing classic level on a full 10 x 10 x 10 board (1,000 tiles from the solvable
// generator), through the level manager: one frame of play without drawing (a tap every other
// frame, the hint on, tiles flying, the running level's timers) and the main-thread part of a
// snapshot (the board's cells packed and the record handed to a worker). Each reports its mean
// as a share of a 16.7 ms frame (goals: the frame under 1/10, the snapshot under 1/100).
#include <benchmark/benchmark.h>

#include "play_bench_world.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "game/level/level_generate.h"
#include "game/play/board_driver.h"
#include "game/play/classic_tile_controller.h"
#include "game/play/ingame_camera_controller.h"
#include "game/play/level_manager.h"
#include "kinet/application.h"
#include "kinet/assets.h"
#include "kinet/host.h"
#include "kinet/random.h"
#include "kinet/serialized.h"
#include "kinet/threads.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kFrameSeconds = 1.0 / 60.0;

struct World {
    std::filesystem::path data;
    Nuvix::Config::LevelConfigData config;
    LevelManager* manager = nullptr;

    World() {
        data = PlayBench::Boot("zorrin_level_bench");
        config = PlayBench::FullBoard();
        LevelManager::BoardSource() = [this](LevelMode, int) { return config; };
        LevelManager::EntryData() = {999, LevelMode::Classic, EntryMode::Normal};
        manager = Kinet::GameObject::Create("LevelManager")->AddComponent<LevelManager>();
        Enter();
    }
    ~World() {
        Kinet::WorkerPool::WaitIdle();
        Kinet::Host::ResetForTests();
        std::error_code ignored;
        std::filesystem::remove_all(data, ignored);
    }
    void Enter() {
        for (int i = 0; i < 2000 && manager->LevelInitState() != 1; ++i) Kinet::Host::RunFrames(1);
        manager->HintTileCanBeDiedOut(false);
    }
    // A free visible tile's screen point, or false when the board has none.
    bool FreeTile(glm::vec3& at) {
        ClassicTileController& board = *manager->TileController();
        for (int y = 0; y < 10; ++y)
            for (int z = 0; z < 10; ++z)
                for (int x = 0; x < 10; ++x) {
                    Tile* t = board.TileAt(x, y, z);
                    if (!t || t->IsDead() || t->IsBlocked()) continue;
                    const glm::vec3 s = manager->CameraController()->WorldToScreenPoint(t->Position());
                    at = {s.x, s.y, 0.0f};
                    if (board.CheckIfTileIsClicked(at) == t) return true;
                }
        return false;
    }
};

World& TheWorld() {
    static World world;
    return world;
}

void Report(benchmark::State& state, double seconds, std::int64_t n) {
    state.counters["frame_share"] = n > 0 ? seconds / static_cast<double>(n) / kFrameSeconds : 0.0;
}

void BM_PlayingFrame(benchmark::State& state) {
    World& w = TheWorld();
    double total = 0.0;
    std::int64_t n = 0;
    for (auto _ : state) {
        glm::vec3 at;
        if (n % 2 == 0) {
            if (!w.FreeTile(at)) {
                state.PauseTiming();
                w.manager->Replay(EntryMode::Replay);
                w.Enter();
                state.ResumeTiming();
                continue;
            }
        }
        const auto t0 = Clock::now();
        if (n % 2 == 0) w.manager->TileController()->HandleTileClicked(at);
        Kinet::Host::RunFrames(1);
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(s);
        total += s;
        ++n;
    }
    Report(state, total, n);
}

void BM_SnapshotMainThread(benchmark::State& state) {
    World& w = TheWorld();
    double total = 0.0;
    std::int64_t n = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        w.manager->SaveLevelState();
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(s);
        total += s;
        ++n;
        if (n % 64 == 0) {
            state.PauseTiming();
            Kinet::WorkerPool::WaitIdle();
            state.ResumeTiming();
        }
    }
    Report(state, total, n);
}

}  // namespace

BENCHMARK(BM_PlayingFrame)->UseManualTime()->Iterations(400);
BENCHMARK(BM_SnapshotMainThread)->UseManualTime()->Iterations(400);
BENCHMARK_MAIN();
