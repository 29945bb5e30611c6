// bench-libs: zorrin_platform_ui
// The widget UI: a raycast over 500 widgets (5 nested canvases, 10 masks; 0.005 x 16.7 ms,
// allocating nothing after the first), the layout rebuild of a 200-widget window (0.05 x 16.7
// ms), and a frame with a 200-widget window (images, sliced images, 40 label strips) over a
// board of 1,000 cubes on llvmpipe: the UI's CPU part (canvas update and batch fill) within
// 0.1 x 16.7 ms, the whole frame's CPU part within 0.15 x 16.7 ms and up to glFinish within
// 1.5 x 16.7 ms at 1080 x 1920.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "kinet/application.h"
#include "kinet/batch2d.h"
#include "kinet/camera.h"
#include "kinet/graphics.h"
#include "kinet/host.h"
#include "kinet/renderer.h"
#include "kinet/texture.h"
#include "kinet/ui.h"
#include "kinet/window.h"
#include "src/ui_internal.h"

namespace {
// Atomic because the replaced operator new below serves the whole program, on whatever thread
// allocates.
std::atomic<long long> allocations{0};
}

// Counts every allocation; frees what malloc gave.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    // Counted before malloc runs, so a failed attempt counts too. The default operator new[] calls
    // this one, which brings arrays into the count.
    ++allocations;
    // malloc(0) may return null, which would look like running out of memory here, so an empty
    // request asks for one byte.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// Both forms must end in free, since the memory came from malloc and the compiler may pick the
// sized or the unsized one.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace Kinet;

// Makes an object under the parent's transform and gives its rectangle a size and an offset. The
// size is a size delta, so it is the real size only while the anchors coincide; BuildWindow passes
// zero and then spreads the anchors.
RectTransform* Rect(const std::string& name, Component* parent, glm::vec2 size, glm::vec2 position = {0, 0}) {
    auto* rt = GameObject::Create(name, parent->transform())->AddComponent<RectTransform>();
    rt->SetSizeDelta(size);
    rt->SetAnchoredPosition(position);
    return rt;
}

Canvas* RootCanvas() {
    auto* o = GameObject::Create("Canvas");
    o->AddComponent<RectTransform>();
    auto* canvas = o->AddComponent<Canvas>();
    o->AddComponent<GraphicRaycaster>();
    return canvas;
}

// Draws a 32 x 32 frame whose dark edge covers pixels 0 to 5 and 26 to 31, six on each side. That
// matches the border of 6 set below, so slicing keeps the edge apart from the white middle.
SpritePtr PanelSprite() {
    auto texture = std::make_shared<Texture2D>(32, 32, "panel");
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            texture->SetPixel(x, y, x < 6 || y < 6 || x > 25 || y > 25 ? Color(0.3f, 0.3f, 0.5f, 1) : Color::white());
    texture->Apply();
    auto sprite = std::make_shared<Sprite>();
    sprite->texture = texture;
    sprite->size = {0.32f, 0.32f};
    sprite->border = {6, 6, 6, 6};
    return sprite;
}

// A window of 200 widgets: a full-screen dimmer, 20 rows of a sliced panel with 7 icons and
// 2 label strips (40 labels), laid out by a vertical group of horizontal groups.
RectTransform* BuildWindow(Canvas* canvas) {
    // One sprite is shared by all 20 rows, so their panels use the same texture.
    const SpritePtr panel = PanelSprite();
    RectTransform* window = Rect("Window", canvas, {0, 0});
    // Anchors at opposite corners with a zero size delta make the window fill the canvas, whatever
    // the screen size.
    window->SetAnchorMin({0, 0});
    window->SetAnchorMax({1, 1});
    auto* dim = window->gameObject()->AddComponent<Image>();
    dim->SetColor(Color(0, 0, 0, 0.5f));
    auto* column = window->gameObject()->AddComponent<VerticalLayoutGroup>();
    column->SetPadding(RectOffset{20, 20, 20, 20});
    column->SetSpacing(4);
    // Each row is one panel plus 9 items, so 20 rows give 200 widgets; the dimmer on the window
    // itself comes on top.
    for (int r = 0; r < 20; ++r) {
        RectTransform* row = Rect("Row" + std::to_string(r), window, {100, 80});
        auto* back = row->gameObject()->AddComponent<Image>();
        back->SetSprite(panel);
        back->type = Image::Type::Sliced;
        auto* group = row->gameObject()->AddComponent<HorizontalLayoutGroup>();
        group->SetPadding(RectOffset{8, 8, 8, 8});
        group->SetSpacing(6);
        for (int i = 0; i < 9; ++i) {
            RectTransform* item = Rect("Item" + std::to_string(i), row, {60, 60});
            auto* image = item->gameObject()->AddComponent<Image>();
            // Items 0 to 6 are icons with a button; 7 and 8 are the strips, 2 x 20 = 40 in all.
            if (i >= 7) {
                // A label strip where the text widget will stand.
                image->SetColor(Color(1, 1, 1, 0.9f));
                item->gameObject()->AddComponent<LayoutElement>()->SetFlexibleWidth(2);
            } else {
                image->SetColor(Color(0.2f + 0.1f * i, 0.5f, 0.8f, 1));
                item->gameObject()->AddComponent<Button>();
            }
        }
    }
    return window;
}

// Builds five nested levels, each with two masks of 49 images, then times casts at moving points.
// The whole tree is rebuilt on each call, since the library may run the function several times
// while it settles the iteration count.
void BM_Raycast500(benchmark::State& state) {
    Host::ResetForTests();
    Application::SetScreen(1080, 1920, 400);
    Host::Boot();
    RegisterUiTypes();
    GameObject::Create("EventSystem")->AddComponent<EventSystem>();
    Canvas* root = RootCanvas();
    Component* parent = root;
    int made = 0;
    for (int c = 0; c < 5; ++c) {
        RectTransform* level = Rect("Level" + std::to_string(c), parent, {1000, 1800});
        // The first level draws on the root canvas and only levels 1 to 4 add their own, with
        // orders 10 to 40. With the root that makes the five canvases.
        if (c > 0) {
            auto* nested = level->gameObject()->AddComponent<Canvas>();
            nested->SetOverrideSorting(true);
            nested->SetSortingOrder(c * 10);
            level->gameObject()->AddComponent<GraphicRaycaster>();
        }
        for (int m = 0; m < 2; ++m) {
            // Centred 450 above and below the middle and 800 high, the two masks span 50 to 850
            // and -850 to -50, so they don't overlap.
            RectTransform* masked = Rect("Mask" + std::to_string(m), level, {900, 800}, {0, m == 0 ? 450.0f : -450.0f});
            masked->gameObject()->AddComponent<RectMask2D>();
            // A 7 x 7 grid: i = 0 lands at (-375, -336) and i = 48 at (375, 336). Steps of 125 and
            // 112 exceed the 120 x 110 images, so neighbours stay apart, and the grid fits within
            // its 900 x 800 mask.
            for (int i = 0; i < 49; ++i, ++made)
                Rect("W" + std::to_string(i), masked, {120, 110}, {(i % 7 - 3) * 125.0f, (i / 7 - 3) * 112.0f})
                    ->gameObject()->AddComponent<Image>();
        }
        parent = level;
    }
    // The levels made 5 x 2 x 49 = 490, so ten more go on the root, all at the same spot.
    for (; made < 500; ++made) Rect("Extra", root, {50, 50})->gameObject()->AddComponent<Image>();
    Canvas::ForceUpdateCanvases();
    PointerEventData data;
    std::vector<RaycastResult> hits;
    // Images within a level don't overlap, so a point meets at most five of them and the ten
    // extras. Room for 64 keeps this vector from growing in the timed loop.
    hits.reserve(64);
    EventSystem::RaycastAllNow(data, hits);  // the first one sizes what it needs
    long long hitCount = 0, iterations = 0;
    // Read after the first cast, so the counter leaves out the building and the warm-up.
    const long long before = allocations.load();
    for (auto _ : state) {
        // Steps of 37 and 53 wrap within 1000 and 1800, so the points spread over x 40 to 1039 and
        // y 60 to 1859, inside the screen. Cast 0 is at (40, 60), cast 1 at (77, 113) and cast 30
        // at (150, 1650).
        data.position = {static_cast<float>(40 + (iterations * 37) % 1000), static_cast<float>(60 + (iterations * 53) % 1800)};
        EventSystem::RaycastAllNow(data, hits);
        hitCount += static_cast<long long>(hits.size());
        ++iterations;
    }
    state.counters["allocations_after_first"] = static_cast<double>(allocations.load() - before);
    state.counters["hits_per_cast"] = static_cast<double>(hitCount) / static_cast<double>(iterations);
    state.counters["widgets"] = static_cast<double>(detail::Frame().entries.size());
    // 0.005 x 16.7 ms is 83.5 us; the counter is only reported, not enforced.
    state.counters["budget_us"] = 0.005 * 16.7 * 1000;
    Host::ResetForTests();
}
BENCHMARK(BM_Raycast500)->Unit(benchmark::kMicrosecond);

// The canvas update before the loop takes the first layout out of the timing. Each pass then
// forces a rebuild from the window down, though nothing has changed in between. The budget comes
// to 835 us.
void BM_LayoutRebuild200(benchmark::State& state) {
    Host::ResetForTests();
    Application::SetScreen(1080, 1920, 400);
    Host::Boot();
    RegisterUiTypes();
    Canvas* canvas = RootCanvas();
    RectTransform* window = BuildWindow(canvas);
    Canvas::ForceUpdateCanvases();
    for (auto _ : state) LayoutRebuilder::ForceRebuildLayoutImmediate(window);
    state.counters["budget_us"] = 0.05 * 16.7 * 1000;
    Host::ResetForTests();
}
BENCHMARK(BM_LayoutRebuild200)->Unit(benchmark::kMicrosecond);

// The drawn scene the frame benchmarks share: a headless window, the graphics, a lit board of
// cubes and the 200-widget window over it. Each benchmark holds one as a local, so it is torn down
// before the next is built.
struct Scene {
    explicit Scene(int width, int height) {
        Host::ResetForTests();
        Application::SetScreen(width, height, 400);
        WindowOptions options;
        options.headless = true;
        std::string error;
        // A constructor has no benchmark state to report an error through, and without a window or
        // graphics there is nothing to measure, so it stops the program.
        if (!Window::Open(options, &error)) std::abort();
        Graphics::Install();
        Graphics::SetDrawing(DrawMode::OnDemand);
        if (!Graphics::EnsureReady(&error)) std::abort();
        Host::Boot();
        RegisterUiTypes();
        auto* cameraObject = GameObject::Create("Camera");
        cameraObject->transform()->SetPosition({0, 2, -26});
        cameraObject->AddComponent<Camera>();
        auto material = std::make_shared<Material>("tile", "Lit");
        MaterialPropertyBlock block;
        // The index splits into three digits for a 10 x 10 x 10 block: i = 0 sits at (-4.95,
        // -4.95, 0) and i = 999 at (4.95, 4.95, 9.9).
        for (int i = 0; i < 1000; ++i) {
            auto* go = GameObject::Create("Tile");
            go->transform()->SetPosition({(i % 10 - 4.5f) * 1.1f, (i / 10 % 10 - 4.5f) * 1.1f, (i / 100) * 1.1f});
            auto* r = go->AddComponent<MeshRenderer>();
            r->SetMeshName("Cube");
            r->SetSharedMaterial(material);
            // The colour goes through a property block, so all cubes keep one shared material
            // while showing ten different reds.
            block.SetColor("_BaseColor", Color(0.3f + 0.07f * (i % 10), 0.4f, 0.8f, 1));
            r->SetPropertyBlock(block);
        }
        BuildWindow(RootCanvas());
        // One frame is run, drawn and finished here, so the first-use costs fall outside the
        // loops.
        Host::RunFrames(1);
        Graphics::DrawFrame();
        Graphics::Finish();
    }
    // Takes things down in reverse: the objects first, then the graphics they use, then the window
    // beneath it.
    ~Scene() {
        Host::ResetForTests();
        Graphics::Uninstall();
        Window::Close();
    }
};

// Times only the canvas update and the batch fill, in that order because the batches are filled
// from what the update leaves. Nothing is drawn in the loop.
void BM_UiCpu200(benchmark::State& state) {
    Scene scene(1080, 1920);
    for (auto _ : state) {
        Canvas::ForceUpdateCanvases();
        detail::FillBatches();
    }
    // The scene makes a single canvas, so the front one holds the window's quads.
    state.counters["quads"] = static_cast<double>(Canvas::AllCanvases().front()->Drawing()->batch.Quads().size());
    state.counters["budget_ms"] = 0.1 * 16.7;
}
BENCHMARK(BM_UiCpu200)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FrameWithWindowCpu(benchmark::State& state) {
    Scene scene(1080, 1920);
    for (auto _ : state) {
        Graphics::DrawFrame();
        // Finishing with the timer stopped keeps the wait for rendering out of the CPU figure, and
        // still empties the queue so that one frame's work doesn't spill into the next.
        state.PauseTiming();
        Graphics::Finish();
        state.ResumeTiming();
    }
    state.counters["budget_ms"] = 0.15 * 16.7;
}
BENCHMARK(BM_FrameWithWindowCpu)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FrameWithWindowToFinish(benchmark::State& state) {
    Scene scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        Graphics::DrawFrame();
        Graphics::Finish();
    }
    // The 1080-wide run is allowed 25.05 ms and the 540-wide one 16.7 ms.
    state.counters["budget_ms"] = (state.range(0) > 540 ? 1.5 : 1.0) * 16.7;
}
BENCHMARK(BM_FrameWithWindowToFinish)->Args({540, 960})->Args({1080, 1920})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Set before any benchmark creates a graphics context, because llvmpipe reads its thread count
    // when it starts; this is why the file has its own main. The last argument 0 keeps a value
    // already in the environment.
    setenv("LP_NUM_THREADS", "8", 0);
    benchmark::Initialize(&argc, argv);
    // Initialize has taken out the flags it knows, so whatever remains is a mistake in the command
    // line.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
