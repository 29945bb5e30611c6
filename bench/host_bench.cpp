// bench-libs: zorrin_platform_host
// The engine host's hot paths: main-thread posts and one frame of updating components;
// and what the main thread pays to hand a job to a sleeping worker or Java thread, which
// the ad library's decisions pay once for each such hand-off.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/thread_cpu_clock.h"
#include "kinet/java_interop.h"
#include "kinet/kinet.h"

namespace {

using Bench::ThreadCpuMicros;

// Long enough for a thread that has just finished its job to be asleep again (the Java
// thread polls a while before it sleeps).
void LetThreadsFallAsleep() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(500);
    while (std::chrono::steady_clock::now() < until) {
    }
}

// Main-thread CPU of one hand-off, as the counter "handoff_us": the reading of the thread's
// clock around it (a system call each) is measured around nothing and taken off. The time
// columns hold the whole iteration, most of it waiting for the thread to fall asleep.
// `settle` waits for the previous job, and its first call starts the thread off the clock.
template <typename HandOff, typename Settle>
void MeasureHandOff(benchmark::State& state, HandOff handOff, Settle settle) {
    double spent = 0;
    double clock = 0;
    for (auto _ : state) {
        settle();
        LetThreadsFallAsleep();
        const double before = ThreadCpuMicros();
        handOff();
        const double after = ThreadCpuMicros();
        const double empty = ThreadCpuMicros();
        clock += ThreadCpuMicros() - empty;
        spent += after - before;
    }
    state.counters["handoff_us"] = benchmark::Counter(spent - clock, benchmark::Counter::kAvgIterations);
}

// Queues an empty job for a sleeping worker; the main thread goes on at once.
void BM_HandOffToSleepingWorker(benchmark::State& state) {
    MeasureHandOff(state, [] { Kinet::WorkerPool::Enqueue([] {}); }, [] { Kinet::WorkerPool::WaitIdle(); });
}
BENCHMARK(BM_HandOffToSleepingWorker)->Iterations(2000);

// Queues an empty job for the sleeping Java thread, as a Java-side callback is queued; the
// main thread goes on at once. (A job the caller waits for runs on the caller when the
// thread is idle, so it hands nothing over.)
void BM_HandOffToSleepingJavaThread(benchmark::State& state) {
    MeasureHandOff(state, [] { Kinet::Java::Bridge::RunOnJavaThread([] {}); },
                   [] { Kinet::Java::Bridge::WaitForJavaThread(); });
}
BENCHMARK(BM_HandOffToSleepingJavaThread)->Iterations(2000);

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
