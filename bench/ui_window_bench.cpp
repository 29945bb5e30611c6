// bench-libs: zorrin_ui_core
// The window manager: the first OpenWindow + Show of a 60-widget window (instantiate, register,
// adapt, OnCreate) and the reopen of an open window (one lookup). Budgets: 2.1 ms (an eighth
// of a 16.7 ms frame) and 1 µs.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>

#include "game/ui/core/ui_components.h"
#include "game/ui/core/ui_manager.h"
#include "kinet/filesystem.h"
#include "kinet/host.h"
#include "kinet/serialized.h"
#include "kinet/ui.h"

namespace {

using namespace Kinet;
namespace fs = std::filesystem;

// Adds nothing of its own; it gives OpenWindow a type whose name matches the prefab written below
// and the component inside it.
class UIBenchWindow : public UIWindow {};

// Writes a window prefab to a temporary folder, then builds the canvas and the manager that will
// open it.
struct Fixture {
    fs::path root;
    UIManager* manager = nullptr;
    Fixture() {
        // The random suffix keeps runs at the same time out of each other's folder.
        std::random_device rd;
        root = fs::temp_directory_path() / ("zorrin-uiwindow-bench-" + std::to_string(rd()));
        fs::create_directories(root / "UI");
        Assets::SetRoot(root.string());
        Host::ResetForTests();
        Host::Boot();
        RegisterUiCoreTypes();
        // Registered before the prefab is loaded, so that the component type named in it can be
        // resolved.
        Serialized<UIBenchWindow>().Base<UIWindow>();
        nlohmann::json rows = nlohmann::json::array();
        // Each row is an object with a label and an icon under it, so 20 rows make the 60 widgets.
        for (int i = 0; i < 20; ++i) {
            // nlohmann reads a brace list made up of string-and-value pairs as an object and other
            // lists as an array. The extra braces around each "type" pair therefore make one
            // object inside the components array.
            nlohmann::json label = {{"name", "Label"},
                                    {"components", {{{"type", "RectTransform"}}, {{"type", "Text"}, {"fields", {{"text", "Row"}}}}}}};
            nlohmann::json icon = {{"name", "Icon"}, {"components", {{{"type", "RectTransform"}}, {{"type", "Image"}}}}};
            rows.push_back({{"name", "Row" + std::to_string(i)},
                            {"components", {{{"type", "RectTransform"}}, {{"type", "Image"}}, {{"type", "Button"}}}},
                            {"children", {label, icon}}});
        }
        nlohmann::json window = {{"name", "UIBenchWindow"},
                                 {"active", false},
                                 {"components", {{{"type", "RectTransform"}}, {{"type", "UIBenchWindow"}}}},
                                 {"children", rows}};
        FileSystem::WriteAllText((root / "UI/UIBenchWindow.prefab").string(), window.dump());
        // Comes after the write, so the asset index takes in the new prefab.
        Assets::Refresh();
        GameObject* canvasObject = GameObject::Create("UIRoot");
        auto* rect = canvasObject->AddComponent<RectTransform>();
        auto* canvas = canvasObject->AddComponent<Canvas>();
        auto* scaler = canvasObject->AddComponent<CanvasScaler>();
        scaler->uiScaleMode = CanvasScaler::ScaleMode::ScaleWithScreenSize;
        scaler->referenceResolution = {1080.0f, 1920.0f};
        manager = GameObject::Create("UIManager")->AddComponent<UIManager>();
        // The manager's references are filled by hand here, and before InitResolution, which has
        // to find them in place.
        manager->_root = Ref<RectTransform>(rect);
        manager->_rootCanvas = Ref<Canvas>(canvas);
        manager->_canvasScaler = Ref<CanvasScaler>(scaler);
        manager->InitResolution();
    }
    // Objects go before the assets they use, and the folder goes last. The error code keeps a
    // failed removal from throwing out of a destructor.
    ~Fixture() {
        Host::ResetForTests();
        Assets::UnloadUnusedAssets();
        Assets::SetRoot("");
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

// Built on first use and kept until exit, so the set-up is shared by both benchmarks and their
// repeated runs.
Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

// The close and the extra frame belong to each pass, though untimed: with the window still open,
// the next OpenWindow would measure the reopen instead.
void BM_FirstOpenAndShow(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        UIBenchWindow* window = f.manager->OpenWindow<UIBenchWindow>();
        window->Show();
        state.PauseTiming();
        f.manager->CloseWindow(window);
        Host::RunFrames(1);  // the closed instance goes at the end of the frame
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstOpenAndShow)->Unit(benchmark::kMicrosecond);

// The window is opened once before the loop, so each timed call finds it already there. The frame
// after closing lets it go before another run starts.
void BM_Reopen(benchmark::State& state) {
    Fixture& f = Shared();
    UIBenchWindow* open = f.manager->OpenWindow<UIBenchWindow>();
    for (auto _ : state) benchmark::DoNotOptimize(f.manager->OpenWindow<UIBenchWindow>());
    f.manager->CloseWindow(open);
    Host::RunFrames(1);
}
BENCHMARK(BM_Reopen)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
