// bench-libs: zorrin_mediation_clients zorrin_mediation_sim
// A plugin callback's road to the client hook: posted from the Java thread through the
// client bridge, hopped to the main thread, its ad JSON parsed into a plug-in ad and its
// event raised. Budget: under 10 µs of main-thread time per callback (0.06% of a 16.7 ms
// frame); only the main thread's drain is timed.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "framework/sync_context.h"
#include "kinet/application.h"
#include "kinet/host.h"
#include "kinet/java_interop.h"
#include "mediation/clients/ad_clients.h"
#include "mediation/clients/plugin_bridge.h"

namespace {

using namespace Vendrix;

void BM_PluginCallbackToClientHook(benchmark::State& state) {
    const int perFrame = static_cast<int>(state.range(0));
    Kinet::Host::ResetForTests();
    Kinet::Host::Boot({});
    Terravel::GameServices::KinetSyncContext::Install();
    Kinet::Application::SetPlatform(Kinet::RuntimePlatform::Android);
    Kinet::Application::SetIsEditor(false);
    Kinet::Java::Bridge::Reset();
    Kinet::Java::Bridge::Define("com.kinet3d.ads.plugins.AndroidBridge")
        .Static("Platform_CreateClient", [](const Kinet::Java::Args&) { return Kinet::Java::Value(true); });
    Plugins::NativeClients::SetFactory(std::make_shared<Plugins::Android::NativeClientFactory>());

    auto client = std::make_shared<Core::Styles::FullScreen::Client::RevenueTimesFullScreenClient>();
    client->OnInit(std::make_shared<Core::Styles::ImmutableConf>(Api::Model::AdFormat::Interstitial, Api::Model::Platform::Adx));
    auto proxy = std::dynamic_pointer_cast<Kinet::Java::JavaProxy>(client->Bridge());
    std::int64_t received = 0;
    const std::string ad =
        R"({"id":"ad-1","revenue":0.0123,"network_id":"50025","network_name":"Google Ad Manager","network_placement":"p"})";
    for (auto _ : state) {
        state.PauseTiming();
        // A times client answers one load; keep a handler for each callback of the frame.
        for (int i = 0; i < perFrame; ++i) {
            client->OnAdLoadedEvent().Subscribe([&received](Core::Styles::PluginAdPtr) { ++received; });
            Kinet::Java::JavaProxy::InvokeFromJava(proxy, "OnAdLoaded", {std::string("unit"), ad});
        }
        Kinet::Java::Bridge::WaitForJavaThread();
        state.ResumeTiming();
        Kinet::Host::RunFrames(1);  // the post drain runs every hop
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * perFrame);
    state.counters["callbacks"] = static_cast<double>(received);
    state.counters["us_per_callback"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * perFrame, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    Plugins::NativeClients::SetFactory(nullptr);
    Kinet::Java::Bridge::Reset();
    Kinet::Host::ResetForTests();
}
BENCHMARK(BM_PluginCallbackToClientHook)->Arg(1)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
