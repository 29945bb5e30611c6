// bench-libs: zorrin_ui_windows
// The home window from its shipped layout, drawing excluded: its first opening and showing for a
// player at classic level 123 (the digit copies, the entries, the coin text, then the layout and
// text shaping the canvas update does). Goal: an eighth of a 16.7 ms frame (2.1 ms).
#include <benchmark/benchmark.h>

#include <filesystem>

#include "bench/play_bench_world.h"
#include "game/app/data_manager.h"
#include "game/ui/core/ui_manager.h"
#include "game/ui/windows/home_window.h"
#include "game/ui/windows/boot_scene.h"
#include "kinet/canvas.h"

namespace {

struct World {
    std::filesystem::path data;
    World() {
        data = PlayBench::Boot("ui_home_bench");
        DataManager::Instance().Init();
        DataManager::Instance().UserData().PassedClassicLevelID = 122;
        RegisterHomeWindowTypes();
        BootScene::EnsureUiRoot();
    }
    ~World() {
        Kinet::Host::ResetForTests();
        std::error_code ec;
        std::filesystem::remove_all(data, ec);
    }
};

World& TheWorld() {
    static World world;
    return world;
}

void BM_HomeFirstOpening(benchmark::State& state) {
    TheWorld();
    for (auto _ : state) {
        UIMain* home = UIManager::Instance()->OpenWindow<UIMain>();
        if (home == nullptr) {
            state.SkipWithError("no home window");
            return;
        }
        home->Show();
        Kinet::Canvas::ForceUpdateCanvases();
        state.PauseTiming();
        UIManager::Instance()->CloseWindow<UIMain>();
        Kinet::Host::RunFrames(1);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HomeFirstOpening)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
