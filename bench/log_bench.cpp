// bench-libs: zorrin_logcache
// What a captured-log line costs: the stack capture a line pushed without one pays, and the
// whole push with it.
#include <benchmark/benchmark.h>

#include "debugconsole/logcache/log_cache.h"
#include "kinet/stack_trace.h"

namespace {

void StackCapture(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Kinet::StackTrace::Capture(JXB::Box::kPipelineFrames));
}
BENCHMARK(StackCapture);

void PushWithoutStack(benchmark::State& state) {
    JXB::Box::LogCache::ResetForTests();
    JXB::Box::LogCache::SetIsEnable(true);
    JXB::Box::LogCache::SetMaxCacheSize(1000);
    for (auto _ : state) JXB::Box::LogCache::PushLog(JXB::Box::Log::Info, "bench", "a line");
    JXB::Box::LogCache::ResetForTests();
}
BENCHMARK(PushWithoutStack);

void PushWithStack(benchmark::State& state) {
    JXB::Box::LogCache::ResetForTests();
    JXB::Box::LogCache::SetIsEnable(true);
    JXB::Box::LogCache::SetMaxCacheSize(1000);
    const std::optional<std::string> stack = std::string("given");
    for (auto _ : state) JXB::Box::LogCache::PushLog(JXB::Box::Log::Info, "bench", "a line", stack);
    JXB::Box::LogCache::ResetForTests();
}
BENCHMARK(PushWithStack);

}  // namespace

BENCHMARK_MAIN();
