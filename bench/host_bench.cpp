// bench-libs: zorrin_platform_host
// The engine host's hot paths: main-thread posts and one frame of updating components.
#include <benchmark/benchmark.h>

#include "kinet/kinet.h"

namespace {

void BM_PostAndDrain(benchmark::State& state) {
    auto& queue = Kinet::MainThreadQueue::Instance();
    std::int64_t ran = 0;
    const auto batch = state.range(0);
    for (auto _ : state) {
        for (std::int64_t i = 0; i < batch; ++i) queue.Post([&ran] { ++ran; });
        queue.Drain();
    }
    benchmark::DoNotOptimize(ran);
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_PostAndDrain)->Arg(1000);

class Spinner : public Kinet::Component {
protected:
    void Update() override {
        transform()->SetLocalPosition(transform()->LocalPosition() +
                                      glm::vec3(0.0f, 0.0f, Kinet::Time::deltaTime()));
    }
};

void BM_FrameWithUpdatingComponents(benchmark::State& state) {
    Kinet::Host::ResetForTests();
    Kinet::Host::Boot();
    for (std::int64_t i = 0; i < state.range(0); ++i)
        Kinet::GameObject::Create("spinner")->AddComponent<Spinner>();
    Kinet::Host::RunFrames(1);  // Start
    for (auto _ : state) Kinet::Host::RunFrames(1);
    state.SetItemsProcessed(state.iterations() * state.range(0));
    Kinet::Host::ResetForTests();
}
BENCHMARK(BM_FrameWithUpdatingComponents)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
