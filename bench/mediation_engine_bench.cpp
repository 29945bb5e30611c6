// bench-libs: zorrin_mediation_engine zorrin_mediation_clients zorrin_mediation_core
// One decision over a 20-unit waterfall whose networks answer at once on the main
// thread, from MediationApiImpl::LoadInterstitial to the session callback. Budget: at
// most 50 µs of CPU per decision, whether the first unit fills or 19 fail before a fill.
// The caller's request parameter is made before the call, and what the call frees after
// the callback (the logic, its groups and requests) is reported apart as "teardown_us",
// main-thread CPU per call. The fill records go to an open database (on the workers), and
// what the decision leaves for later frames (the ad log's one event a frame) runs between
// two decisions, off the clock, so no iteration pays for an earlier one's leftovers.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "framework/sync_context.h"
#include "kinet/host.h"
#include "mediation/clients/ad_clients.h"
#include "mediation/clients/platform_clients.h"
#include "mediation/core/mediation.h"
#include "mediation/engine/ads_log.h"
#include "mediation/engine/decision.h"
#include "bench/mediation_bench_world.h"

namespace {

using namespace Vendrix;
using Api::Model::AdFormat;

using MediationBench::InstantPlatform;

void BM_WaterfallDecision(benchmark::State& state) {
    const int noFills = static_cast<int>(state.range(0));
    MediationBench::World world;
    auto& mediation = Core::Mediation::Instance();
    // The first `noFills` units of the waterfall fail.
    mediation.SetSupportedPlatform(Api::Model::Platform::Admob, std::make_shared<InstantPlatform>(
                                                                    [noFills](const Core::Model::AdParameter& unit) { return unit.AdStep < noFills; }));
    Core::Engine::InstallDecisionEngine();
    Core::Model::MediationController controller;
    controller.app_placement_id = "p1";
    controller.ad_style = "1";
    controller.concurrent = 1024;
    std::vector<Core::Model::PlatformMedium> units;
    for (int i = 0; i < 20; ++i) {
        Core::Model::PlatformMedium unit;
        unit.platform_id = 50002;
        unit.placement_id = "u" + std::to_string(i);
        unit.extra_data.ecpm = static_cast<float>(20 - i);
        unit.Index = i;
        units.push_back(unit);
    }
    controller.ad = units;
    auto& api = mediation.MediationApiImplInstance;
    api.TestMediationControllerProvider = [&controller](const std::string&) { return controller; };
    int results = 0;
    double teardown = 0;
    auto req = MediationBench::MakeRequest();
    for (auto _ : state) {
        double decided = -1;
        api.LoadInterstitial(req, nullptr, [&](std::shared_ptr<Core::Trace::SessionResult> r) {
            state.PauseTiming();
            results += r && r->Success;
            decided = MediationBench::ThreadCpuMicros();
        });
        if (decided < 0) state.PauseTiming();
        else teardown += MediationBench::ThreadCpuMicros() - decided;
        req.reset();
        Kinet::Host::RunUntilSettled([] { return Core::Engine::AdsLogAnalyticsExecutor::Pending() == 0; }, 600);
        req = MediationBench::MakeRequest();
        state.ResumeTiming();
    }
    if (results != static_cast<int>(state.iterations())) state.SkipWithError("a decision did not fill");
    state.counters["teardown_us"] = benchmark::Counter(teardown, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_WaterfallDecision)->Arg(0)->Arg(19)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
