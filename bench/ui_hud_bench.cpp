// bench-libs: zorrin_ui_windows
// The level display and the skin store from their shipped layouts, drawing excluded: a tap
// frame's display refresh (label, moves, combo digits, item panels, then the layout and text
// shaping the canvas update does), the store's first opening with its 13 cells, and a later
// RefreshTab. Goals: the refresh under 6 % of a 16.7 ms frame (1 ms), the first opening under
// a quarter of one (4.2 ms), RefreshTab under 1 % (0.17 ms).
#include <benchmark/benchmark.h>

#include <filesystem>

#include "bench/play_bench_world.h"
#include "game/app/data_manager.h"
#include "game/ui/core/ui_manager.h"
#include "game/ui/windows/level_hud.h"
#include "game/ui/windows/skin_store.h"
#include "game/ui/windows/boot_scene.h"
#include "kinet/canvas.h"

namespace {

struct World {
    std::filesystem::path data;
    World() {
        data = PlayBench::Boot("ui_hud_bench");
        DataManager::Instance().Init();
        RegisterLevelHudTypes();
        BootScene::EnsureUiRoot();
        HudLevel& hud = HudLevel::Current();
        hud.levelId = [] { return 12; };
        hud.leftSteps = [] { return 23; };
        hud.comboValue = [] { return 123; };
        hud.inCombo = [] { return true; };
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

void BM_HudRefreshOnTap(benchmark::State& state) {
    TheWorld();
    UILevelMain* hud = UIManager::Instance()->OpenWindow<UILevelMain>();
    if (hud == nullptr) {
        state.SkipWithError("no level display");
        return;
    }
    hud->Show();
    for (auto _ : state) {
        hud->Show();
        Kinet::Canvas::ForceUpdateCanvases();
    }
    UIManager::Instance()->CloseWindow<UILevelMain>();
}
BENCHMARK(BM_HudRefreshOnTap)->Unit(benchmark::kMicrosecond);

void BM_StoreFirstOpening(benchmark::State& state) {
    TheWorld();
    for (auto _ : state) {
        UISkinStore* store = UIManager::Instance()->OpenWindow<UISkinStore>();
        if (store == nullptr) {
            state.SkipWithError("no store");
            return;
        }
        store->Show();
        store->OnClickBackgroundSkinTab();
        Kinet::Canvas::ForceUpdateCanvases();
        state.PauseTiming();
        UIManager::Instance()->CloseWindow<UISkinStore>();
        Kinet::Host::RunFrames(1);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StoreFirstOpening)->Unit(benchmark::kMicrosecond);

void BM_StoreRefreshTab(benchmark::State& state) {
    TheWorld();
    UISkinStore* store = UIManager::Instance()->OpenWindow<UISkinStore>();
    if (store == nullptr) {
        state.SkipWithError("no store");
        return;
    }
    store->Show();
    for (auto _ : state) store->RefreshTab(0);
    UIManager::Instance()->CloseWindow<UISkinStore>();
}
BENCHMARK(BM_StoreRefreshTab)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
