// bench-libs: zorrin_play
// The endless mode through the level manager: one tap (the box cast along the arrow, the chain
// across floors, the tap's effects and the running level's bookkeeping) and the worst frame of
// the mode, the tap that completes the start floor with the three floors inside it already
// complete (four floors drop, four are generated, the roots rescale, the snapshot is taken),
// with the frame after it. Each reports its mean as a share of a 16.7 ms frame (goals: the tap
// under 1/50, the worst frame under 1/4).
#include <benchmark/benchmark.h>

#include "play_bench_world.h"

#include <chrono>
#include <filesystem>
#include <vector>

#include "game/app/data_manager.h"
#include "game/app/snapshot_time_stamp.h"
#include "game/play/endless_tile_controller.h"
#include "game/play/level_manager.h"
#include "game/ui/core/level_windows.h"
#include "kinet/host.h"
#include "kinet/threads.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kFrameSeconds = 1.0 / 60.0;

struct World {
    std::filesystem::path data;
    LevelManager* manager = nullptr;
    std::shared_ptr<HeadlessLevelWindows> windows = std::make_shared<HeadlessLevelWindows>();

    World() {
        data = PlayBench::Boot("zorrin_endless_bench");
        LevelWindows::Install(windows);
        LevelManager::EntryData() = {1, LevelMode::Endless, EntryMode::Normal};
        manager = Kinet::GameObject::Create("LevelManager")->AddComponent<LevelManager>();
        Enter();
    }
    ~World() {
        Kinet::WorkerPool::WaitIdle();
        LevelWindows::Install(nullptr);
        Kinet::Host::ResetForTests();
        std::error_code ignored;
        std::filesystem::remove_all(data, ignored);
    }
    void Enter() {
        for (int i = 0; i < 4000 && manager->LevelInitState() != 1; ++i) Kinet::Host::RunFrames(1);
    }
    EndlessTileController& Board() { return *manager->EndlessController(); }
    // A tile with an empty forward list on the outermost floor that has one.
    Tile* FreeTile() {
        EndlessTileController& b = Board();
        for (int f = b.StartFloor(); f < b.StartFloor() + EndlessTileController::kFloors - 1; ++f)
            for (int y = 0; y < 5; ++y)
                for (int z = 0; z < 5; ++z)
                    for (int x = 0; x < 5; ++x)
                        if (Tile* t = b.TileAt(f, x, y, z); t && !t->IsDead() && b.GetForwardTiles(t).empty()) return t;
        return nullptr;
    }
    // Lets the tap's flows run and takes a floor reward.
    void Settle() {
        Kinet::Host::RunFrames(60);
        windows->TakeInLevelReward();
        Kinet::Host::RunFrames(2);
    }
    // A board whose start floor holds one free tile and whose next three floors are empty.
    void ArmWorstFrame() {
        const int start = Board().StartFloor() + 10;
        std::vector<std::vector<int>> positions = {{2 << 16 | 4 << 8 | 2}, {}, {}, {}, {2 << 16 | 2 << 8 | 0}};
        std::vector<std::vector<int>> directions = {{1}, {}, {}, {}, {1}};
        Kinet::WorkerPool::WaitIdle();
        DataManager::Instance().RefreshEndlessLevelData(positions, directions, start, Board().CompletedFloor(), false,
                                                        NewSnapshotTimeStamp());
        manager->CreateLevel(1, LevelMode::Endless);
        Enter();
    }
};

World& TheWorld() {
    static World world;
    return world;
}

void Report(benchmark::State& state, double seconds, std::int64_t n) {
    state.counters["frame_share"] = n > 0 ? seconds / static_cast<double>(n) / kFrameSeconds : 0.0;
}

void BM_EndlessTap(benchmark::State& state) {
    World& w = TheWorld();
    double total = 0.0;
    std::int64_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Tile* tile = w.FreeTile();
        for (int i = 0; i < 100 && !tile; ++i) {
            w.Settle();
            tile = w.FreeTile();
        }
        state.ResumeTiming();
        if (!tile) {
            state.SkipWithError("no free endless tile");
            break;
        }
        const auto t0 = Clock::now();
        w.Board().HandleNormalTileClicked(tile);
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(s);
        total += s;
        ++n;
        state.PauseTiming();
        Kinet::Host::RunFrames(2);
        if (w.windows->IsOpen(LevelWindow::InLevelReward) || !w.manager->BoardInputEnabled()) w.Settle();
        state.ResumeTiming();
    }
    Report(state, total, n);
}

void BM_EndlessWorstFrame(benchmark::State& state) {
    World& w = TheWorld();
    double total = 0.0;
    std::int64_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        w.ArmWorstFrame();
        Tile* tile = w.Board().TileAt(w.Board().StartFloor(), 2, 4, 2);
        state.ResumeTiming();
        if (!tile) {
            state.SkipWithError("the worst-frame board did not restore");
            break;
        }
        const auto t0 = Clock::now();
        w.Board().HandleNormalTileClicked(tile);
        Kinet::Host::RunFrames(1);
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(s);
        total += s;
        ++n;
    }
    Report(state, total, n);
}

}  // namespace

BENCHMARK(BM_EndlessTap)->UseManualTime()->Iterations(300);
BENCHMARK(BM_EndlessWorstFrame)->UseManualTime()->Iterations(20);
BENCHMARK_MAIN();
