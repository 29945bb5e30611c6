// bench-libs: zorrin_platform_render
// One frame of a 10 x 10 x 10 board of arrow-textured cubes (1,000 mesh renderers with
// property-block colours, one shared Lit material) under a full-screen 2D batch of 200 blended
// quads standing in for a window, on Mesa's llvmpipe with LP_NUM_THREADS=8 (unless set).
// Budgets: the CPU part (culling, sorting, batching, uploads, submission; the GPU's work is
// waited for outside the timing) 0.15 x 16.7 ms; the whole frame up to glFinish 1.0 x 16.7 ms
// at 540 x 960 and 1.5 x 16.7 ms at 1080 x 1920.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "kinet/application.h"
#include "kinet/batch2d.h"
#include "kinet/camera.h"
#include "kinet/graphics.h"
#include "kinet/host.h"
#include "kinet/renderer.h"
#include "kinet/texture.h"
#include "kinet/window.h"

namespace {

using namespace Kinet;

// An upward arrow, white on grey.
std::shared_ptr<Texture2D> ArrowTexture() {
    constexpr int n = 64;
    auto t = std::make_shared<Texture2D>(n, n, "arrow");
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const bool shaft = x >= 26 && x < 38 && y >= 8 && y < 40;
            const bool head = y >= 40 && y < 58 && std::abs(x - 32) < (58 - y);
            t->SetPixel(x, y, shaft || head ? Color::white() : Color(0.35f, 0.35f, 0.35f, 1));
        }
    t->Apply();
    return t;
}

struct Board {
    std::shared_ptr<Canvas2D> window = std::make_shared<Canvas2D>();

    explicit Board(int width, int height) {
        Host::ResetForTests();
        Application::SetScreen(width, height, 400);
        WindowOptions options;
        options.headless = true;
        std::string error;
        if (!Window::Open(options, &error)) std::abort();
        Graphics::Install();
        Graphics::SetDrawing(DrawMode::OnDemand);  // frames are drawn by the benchmark alone
        if (!Graphics::EnsureReady(&error)) std::abort();
        Host::Boot();

        auto* cameraObject = GameObject::Create("Camera");
        cameraObject->transform()->SetPosition({0, 2, -26});
        auto* camera = cameraObject->AddComponent<Camera>();
        camera->SetBackgroundColor(Color(0.1f, 0.1f, 0.2f, 1));
        auto material = std::make_shared<Material>("tile", "Lit");
        material->SetTexture("_BaseMap", ArrowTexture());
        MaterialPropertyBlock block;
        for (int i = 0; i < 1000; ++i) {
            auto* go = GameObject::Create("Tile");
            go->transform()->SetPosition({(i % 10 - 4.5f) * 1.1f, (i / 10 % 10 - 4.5f) * 1.1f, (i / 100) * 1.1f});
            go->transform()->SetLocalScale(glm::vec3(0.95f));
            auto* r = go->AddComponent<MeshRenderer>();
            r->SetMeshName("Cube");
            r->SetSharedMaterial(material);
            block.SetColor("_BaseColor", Color(0.3f + 0.07f * (i % 10), 0.4f, 1.0f - 0.06f * (i / 10 % 10), 1));
            r->SetPropertyBlock(block);
        }
        // The window: a full-screen dimmer, then 199 panels and buttons over it.
        window->overlay = true;
        const float w = static_cast<float>(width), h = static_cast<float>(height);
        window->batch.AddRect({0, 0}, {w, h}, Color(0, 0, 0, 0.5f));
        for (int i = 0; i < 199; ++i) {
            const float x = (i % 10) * w / 10, y = (i / 10) * h / 20;
            window->batch.AddRect({x + 2, y + 2}, {x + w / 10 - 2, y + h / 20 - 2},
                                  Color(1, 1, 1, 0.25f + 0.003f * i));
        }
        Render2D::AddCanvas(window);
        Host::RunFrames(1);
        Graphics::DrawFrame();  // uploads and first-use costs before timing
        Graphics::Finish();
    }
    ~Board() {
        Host::ResetForTests();
        Graphics::Uninstall();
        Window::Close();
    }
};

void BM_FrameCpu(benchmark::State& state) {
    Board board(1080, 1920);
    for (auto _ : state) {
        Graphics::DrawFrame();
        state.PauseTiming();
        Graphics::Finish();
        state.ResumeTiming();
    }
    state.counters["budget_ms"] = 0.15 * 16.7;
}
BENCHMARK(BM_FrameCpu)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FrameToFinish(benchmark::State& state) {
    Board board(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        Graphics::DrawFrame();
        Graphics::Finish();
    }
    state.counters["budget_ms"] = (state.range(0) > 540 ? 1.5 : 1.0) * 16.7;
}
BENCHMARK(BM_FrameToFinish)->Args({540, 960})->Args({1080, 1920})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    setenv("LP_NUM_THREADS", "8", 0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
