// bench-libs: zorrin_mediation_engine zorrin_mediation_clients zorrin_mediation_core
// The facade's per-show costs. A trigger: the checks, the take from a cache of 16 ads,
// the hooks and the events built, the ad's Show and its close (budget: 1% of a 16.7 ms frame,
// 167 µs). One ad event's parameters with the library's tail (budget: 20 µs).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/mediation_bench_world.h"
#include "framework/sync_context.h"
#include "kinet/host.h"
#include "mediation/core/mediation.h"
#include "mediation/engine/analytics.h"
#include "mediation/engine/decision.h"
#include "mediation/engine/loaders.h"

namespace {

using namespace Vendrix;
using Api::Model::AdFormat;

// The state behind both benchmarks: 16 ad units under one placement and a request that carries
// them. The mediation parts are process-wide singletons, so they are reset on the way in and on
// the way out.
struct World {
    World() {
        Kinet::Host::ResetForTests();
        Kinet::Host::Boot({});
        Terravel::GameServices::KinetSyncContext::Install();
        Core::Mediation::ResetForTests();
        Core::Engine::AdCacheHolder::ResetForTests();
        auto& mediation = Core::Mediation::Instance();
        // The state is set by hand, so no ad network has to be initialised first.
        mediation.SetState(Core::Mediation::MediationState::Initialized);
        mediation.AppId = "10231";
        controller.app_placement_id = "p1";
        controller.ad_style = "1";
        controller.concurrent = 1024;
        controller.conf_id = "c1";
        for (int i = 0; i < 16; ++i) {
            Core::Model::PlatformMedium unit;
            unit.platform_id = 50002;
            unit.placement_id = "u" + std::to_string(i);
            // Each unit gets a different value, falling with its index: unit 0 has 16, unit 15 has
            // 1.
            unit.extra_data.ecpm = static_cast<float>(16 - i);
            unit.Index = i;
            units.push_back(unit);
        }
        controller.ad = units;
        req = MediationBench::MakeRequest();
        req->Controller = controller;
        req->RequestKey = "0123456789ABCDEF0123456789ABCDEF";
    }
    // This body runs before the members are destroyed, so the units and requests still exist while
    // the caches and loaders are cleared.
    ~World() {
        Core::Engine::AdCacheHolder::ResetForTests();
        Aider::FullScreenLoader::ResetForTests();
        Core::Mediation::ResetForTests();
        Kinet::Host::ResetForTests();
    }
    // A loaded ad of unit i, with its own client.
    std::shared_ptr<Core::Styles::OnceFullScreenAd> Ad(int i) {
        // The index is not checked, so i must be from 0 to 15.
        auto param = std::make_shared<Core::Model::AdParameter>(nullptr, units[static_cast<std::size_t>(i)], units[static_cast<std::size_t>(i)].placement_id);
        auto request = std::make_shared<Core::Engine::EmptyRequest>(nullptr, req, param, nullptr);
        // The world keeps its own reference to each request, so the list grows with every ad made
        // and a long loop has to trim it.
        requests.push_back(request);
        // No error means every load is filled, and true makes Show raise the closed event before
        // it returns, which puts the close inside the timed trigger.
        auto client = std::make_shared<MediationBench::InstantClient>(nullptr, true);
        return std::make_shared<Core::Styles::OnceFullScreenAd>(request, client, 1.0 + i);
    }
    Core::Model::MediationController controller;
    std::vector<Core::Model::PlatformMedium> units;
    std::shared_ptr<Core::Model::RequestParameter> req;
    std::vector<std::shared_ptr<Core::Engine::BaseRequest>> requests;
};

// Each pass takes one ad from a full cache and shows it; the refill is done with the timer paused.
void BM_Trigger(benchmark::State& state) {
    World world;
    auto& cache = Core::Engine::AdCacheHolder::GetInstance(AdFormat::Interstitial);
    for (int i = 0; i < 16; ++i) cache.Put(world.Ad(i));
    auto loader = Api::Loader::InterstitialLoader::Create("p1", false);
    int results = 0;
    std::int64_t n = 0;
    for (auto _ : state) {
        loader->Trigger("win", [&results](Api::Loader::InterstitialLoader::TriggerResult r) {
            results += r == Api::Loader::InterstitialLoader::TriggerResult::Success;
        });
        state.PauseTiming();
        // The shown ad closed at once; a new one takes its place, so the cache stays at 16.
        cache.Put(world.Ad(static_cast<int>(n++ % 16)));
        // n has already been incremented, so this first runs after 256 triggers. The frame lets
        // posted work run instead of piling up. By then 16 + 256 = 272 requests are held, and the
        // oldest 240 go, leaving 32, twice the cache size.
        if (n % 256 == 0) {
            Kinet::Host::RunFrames(1);
            if (world.requests.size() > 32) world.requests.erase(world.requests.begin(), world.requests.end() - 32);
        }
        state.ResumeTiming();
    }
    // A trigger that shows nothing would make the timing meaningless, so one missing success fails
    // the benchmark. Nothing here waits for late results: they must have arrived by the end of the
    // loop.
    if (results != static_cast<int>(state.iterations())) {
        state.SkipWithError(("a trigger did not end in Success: " + std::to_string(results) + " of " + std::to_string(state.iterations())).c_str());
    }
}
BENCHMARK(BM_Trigger)->Unit(benchmark::kMicrosecond);

void BM_AdEventParameters(benchmark::State& state) {
    World world;
    // One ad serves every pass, so building it is not timed. It and the world outlive the loop,
    // which passes both on as raw pointers.
    auto ad = world.Ad(3);
    for (auto _ : state) {
        // The two extra parameters are built anew in each pass, so their cost is part of the
        // result.
        auto params = Extension::Analytics::AnalyticsEventHandler::BuildParameters(
            "interstitial_ad_impression", world.req.get(), ad.get(), {{"impression_scene", "win"}, {"ad_storage_time", std::int64_t{1400}}});
        benchmark::DoNotOptimize(params);
    }
}
BENCHMARK(BM_AdEventParameters)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
