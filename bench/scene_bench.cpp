// bench-libs: zorrin_platform_scene
// Instantiating the tile template 1,000 times (a 10 x 10 x 10 board: renderer, collider
// and one game component each), a cached 200-object window prefab, and one animators step
// of 100 animators with 4 curves each. Budgets: 5 ms, 1.67 ms and 0.33 ms.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>

#include "kinet/animation.h"
#include "kinet/host.h"
#include "kinet/prefab.h"
#include "kinet/renderer.h"
#include "kinet/serialized.h"

namespace {

using namespace Kinet;
namespace fs = std::filesystem;

// Its fields cover four kinds of value the prefab loader has to fill: a number, a colour, an
// object reference and a component reference. Tile.prefab names the child "Glow" for the object
// and "#MeshRenderer" for the component.
class TileView : public Component {
public:
    int id = 0;
    Color color;
    GameObject* highlight = nullptr;
    Ref<MeshRenderer> body;
};

// Used in two ways by Window.prefab: the root fills only items, while each widget fills label and
// target.
class WindowPart : public Component {
public:
    std::string label;
    GameObject* target = nullptr;
    std::vector<GameObject*> items;
};

// Writes the prefabs, materials and clips to a temp folder, points Assets at it, registers the
// component types and boots an empty host. Each benchmark function holds one as its first local,
// so it is destroyed after the prefab pointer and the other locals declared later.
struct Fixture {
    fs::path root;
    Fixture() {
        std::random_device rd;
        root = fs::temp_directory_path() / ("zorrin-scene-bench-" + std::to_string(rd()));
        fs::create_directories(root / "Mats");
        fs::create_directories(root / "Anim");
        Write("Mats/Tile.mat", R"({"shader": "Tile", "colors": {"_Color": [1, 1, 1, 1]}})");
        Write("Tile.prefab", R"({"name": "Tile", "layer": 8,
            "components": [{"type": "MeshRenderer", "fields": {"mesh": "Cube", "material": "Mats/Tile.mat"}},
                           {"type": "BoxCollider"},
                           {"type": "TileView", "fields": {"id": 3, "color": [1, 0.5, 0.5], "highlight": "Glow",
                                                           "body": "#MeshRenderer"}}],
            "children": [{"name": "Glow", "active": false}]})");
        // A window: 10 panels of 19 widgets, each widget pointing at its panel.
        nlohmann::json panels = nlohmann::json::array();
        // Ten panels of 19 widgets make 10 + 190 = 200 objects below the window's root.
        for (int p = 0; p < 10; ++p) {
            nlohmann::json widgets = nlohmann::json::array();
            for (int w = 0; w < 19; ++w) {
                // The target is the name of the panel that holds the widget, so the reference
                // points up the tree. Widget names W0 to W18 repeat under every panel and are
                // unique only together with the panel's name.
                widgets.push_back({{"name", "W" + std::to_string(w)},
                                   {"components", {{{"type", "WindowPart"},
                                                    {"fields", {{"label", "text"}, {"target", "P" + std::to_string(p)}}}}}}});
            }
            panels.push_back({{"name", "P" + std::to_string(p)},
                              {"components", {{{"type", "SpriteRenderer"}, {"fields", {{"color", {1, 1, 1, 0.5}}}}}}},
                              {"children", widgets}});
        }
        // The second item is a path, P1/W3, because W3 alone would fit a widget in each of the ten
        // panels.
        Write("Window.prefab", nlohmann::json({{"name", "Window"},
                                               {"components", {{{"type", "WindowPart"}, {"fields", {{"items", {"P0", "P1/W3"}}}}}}},
                                               {"children", panels}})
                                   .dump());
        // Two curves drive the animated object itself and two drive its child Face through "path",
        // so 100 animators carry 400 curves. The clip loops, so it doesn't run out however many
        // steps the benchmark takes.
        Write("Anim/Pulse.anim", R"({"length": 1, "loop": true, "curves": [
            {"type": "Transform", "property": "localScale.x", "keys": [[0, 1], [0.5, 1.2], [1, 1]]},
            {"type": "Transform", "property": "localScale.y", "keys": [[0, 1], [0.5, 1.2], [1, 1]]},
            {"path": "Face", "type": "SpriteRenderer", "property": "color.a", "keys": [[0, 1], [1, 0]]},
            {"path": "Face", "type": "Transform", "property": "localPosition.y", "keys": [[0, 0], [1, 1]]}]})");
        Write("Anim/Pulse.controller", R"({"states": [{"name": "Pulse", "clip": "Anim/Pulse.anim"}]})");
        Write("Pulse.prefab", R"({"name": "Pulse",
            "components": [{"type": "Animator", "fields": {"controller": "Anim/Pulse.controller"}}],
            "children": [{"name": "Face", "components": [{"type": "SpriteRenderer"}]}]})");
        Assets::SetRoot(root.string());
        RegisterSceneTypes();
        // A Fixture is built for every benchmark run, and the library may call a function several
        // times while it settles the iteration count. The static initialiser registers these
        // fields once per process.
        static const bool once = [] {
            Serialized<TileView>()
                .Field("id", &TileView::id)
                .Field("color", &TileView::color)
                .Field("highlight", &TileView::highlight)
                .Field("body", &TileView::body);
            Serialized<WindowPart>()
                .Field("label", &WindowPart::label)
                .Field("target", &WindowPart::target)
                .Field("items", &WindowPart::items);
            return true;
        }();
        (void)once;
        Host::ResetForTests();
        Host::Boot();
    }
    // The host's objects go first, so that assets they held can count as unused when the unload
    // runs. The folder is deleted last, and the error_code overload keeps a failed delete from
    // throwing out of the destructor.
    ~Fixture() {
        Host::ResetForTests();
        Assets::UnloadUnusedAssets();
        Assets::SetRoot("");
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // The address is relative to root. Its folder must exist, since ofstream creates none, which
    // is why the constructor makes Mats and Anim first. The temporary stream closes at the end of
    // the statement, so the text is written out before anything loads it.
    void Write(const std::string& address, const std::string& text) const {
        std::ofstream(root / address) << text;
    }
};

// The prefab is loaded before the loop, so reading and parsing it isn't timed. Creating the tiles
// and placing them is.
void BM_Instantiate1000Tiles(benchmark::State& state) {
    Fixture fixture;
    auto prefab = Assets::LoadCached<Prefab>("Tile.prefab");
    GameObject* board = GameObject::Create("Board");
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            GameObject* tile = Object::Instantiate(*prefab, board->transform());
            // The digits of i are the cell: tile 537 goes to x = 7, y = 3, z = 5.
            tile->transform()->SetLocalPosition({static_cast<float>(i % 10), static_cast<float>(i / 10 % 10),
                                                 static_cast<float>(i / 100)});
        }
        // Teardown is left out of the timing. Destroying the board takes its 1,000 child tiles
        // along, and a new empty board makes every iteration start from the same scene.
        state.PauseTiming();
        Object::DestroyImmediate(board);
        Host::RunFrames(1);
        board = GameObject::Create("Board");
        state.ResumeTiming();
    }
    state.counters["budget_ms"] = 0.3 * 16.7;
}
BENCHMARK(BM_Instantiate1000Tiles)->Unit(benchmark::kMillisecond);

// One iteration is one Instantiate of the already loaded prefab. The window is destroyed with the
// timer paused, so windows don't pile up.
void BM_InstantiateCachedWindow(benchmark::State& state) {
    Fixture fixture;
    auto prefab = Assets::LoadCached<Prefab>("Window.prefab");
    state.counters["objects"] = static_cast<double>(prefab->Nodes().size());
    for (auto _ : state) {
        GameObject* window = Object::Instantiate(*prefab);
        state.PauseTiming();
        Object::DestroyImmediate(window);
        Host::RunFrames(1);
        state.ResumeTiming();
    }
    state.counters["budget_ms"] = 0.1 * 16.7;
}
BENCHMARK(BM_InstantiateCachedWindow)->Unit(benchmark::kMicrosecond);

// Calls the animator step directly, so the rest of a host frame isn't measured. The instances stay
// alive for the whole run and are left to the fixture's host reset.
void BM_Step100Animators(benchmark::State& state) {
    Fixture fixture;
    auto prefab = Assets::LoadCached<Prefab>("Pulse.prefab");
    for (int i = 0; i < 100; ++i) Object::Instantiate(*prefab);
    Host::RunFrames(2);
    // At 1/60 s a step, the one-second clip comes round every 60 iterations.
    for (auto _ : state) detail::StepAnimators(1.0f / 60.0f);
    state.counters["budget_ms"] = 0.02 * 16.7;
}
BENCHMARK(BM_Step100Animators)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
