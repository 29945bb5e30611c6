// bench-libs: zorrin_mediation_engine zorrin_mediation_clients zorrin_mediation_core
// The CS strategies' hot paths. Budgets: the CS configuration of 20 AdMob units under
// 10 µs; one bidding check under 5 µs; a mode-1026 decision over 10 AdMob, 2 Meta and 8
// AppLovin units that answer at once (in-process bridge) under 100 µs of CPU, the 3 s and
// 7 s checkpoints not waited for.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

#include "framework/sync_context.h"
#include "kinet/application.h"
#include "kinet/host.h"
#include "kinet/threads.h"
#include "mediation/clients/ad_clients.h"
#include "mediation/clients/ad_records.h"
#include "mediation/clients/platform_clients.h"
#include "mediation/core/database.h"
#include "mediation/core/mediation.h"
#include "bench/mediation_bench_world.h"
#include "mediation/engine/ads_log.h"
#include "mediation/engine/bidding.h"
#include "mediation/engine/cs.h"

namespace {

using namespace Vendrix;
using Api::Model::AdFormat;
using Api::Model::Platform;

// Answers every load at once; a Meta unit bids its eCPM and holds its creative when asked.
class InstantClient final : public Core::Styles::IAdClient,
                            public Core::Styles::IProxyClient,
                            public Core::Styles::FullScreen::IFullScreenClient,
                            public Core::Bidding::IBiddingAdApi,
                            public std::enable_shared_from_this<InstantClient> {
public:
    explicit InstantClient(double bid) : bid_(bid) {}
    std::int64_t UniqueId() const override { return 1; }
    void OnInit(std::shared_ptr<Core::Styles::ImmutableConf>) override {}
    void LoadAd(const std::string&, std::shared_ptr<Core::AdSize>, Api::Model::AdPosition) override {}
    void LoadAd(const std::string&) override {
        if (bid_ > 0) {
            bidEvent_.Raise(std::make_shared<Core::Plugin::RevenuePluginAd>(bid_));
            if (intercept_) {
                held_ = true;
                return;
            }
        }
        loaded_.Raise(std::make_shared<Core::Plugin::RevenuePluginAd>());
    }
    void SetExtraParameter(const std::string&, const std::string&, const std::string&) override {}
    bool IsReady(const std::string&) override { return true; }
    void Show(const std::string&) override {}
    void Hide(const std::string&) override {}
    void Destroy(const std::string&) override {}
    bool IsDestroyed() const override { return false; }
    std::shared_ptr<Core::Styles::IAdClient> GetProxyClient() override { return shared_from_this(); }
    Core::Styles::IAdClient& AsAdClient() override { return *this; }
    void SetInterceptAdCreativeRequest(const std::string&, bool isIntercept) override { intercept_ = isIntercept; }
    bool IsInterceptAdCreativeRequest(const std::string&) override { return held_; }
    void NotifyLoadAdCreative(const std::string&) override {
        if (!held_) return;
        held_ = false;
        loaded_.Raise(std::make_shared<Core::Plugin::RevenuePluginAd>(bid_));
    }
    void NotifyNotLoadAdCreative(const std::string&) override {
        if (!held_) return;
        held_ = false;
        failed_.Raise(std::make_shared<Core::Trace::SimpleErrorClient>(-1, "creative not loaded"));
    }
    void Hold() { held_ = true; }
    Kinet::Event<Core::Styles::PluginAdPtr>& OnAdBiddingSuccessEvent() override { return bidEvent_; }
    Kinet::Event<Core::Styles::ErrorPtr>& OnAdBiddingFailureEvent() override { return bidFail_; }
    Kinet::Event<Core::Styles::PluginAdPtr>& OnAdLoadedEvent() override { return loaded_; }
    Kinet::Event<Core::Styles::ErrorPtr>& OnAdFailedToLoadEvent() override { return failed_; }
    Kinet::Event<Core::Styles::ErrorPtr>& OnAdFailedToShowEvent() override { return showFail_; }
    Kinet::Event<>& OnAdClosedEvent() override { return closed_; }
    Kinet::Event<Core::Styles::RewardPtr>& OnUserEarnedRewardEvent() override { return reward_; }
    Kinet::Event<Core::Styles::AdValuePtr, Core::Styles::ExtraParamsPtr>& OnAdPaidEvent() override { return paid_; }
    Kinet::Event<>& OnAdImpressionEvent() override { return impression_; }
    Kinet::Event<>& OnAdClickedEvent() override { return clicked_; }

private:
    double bid_;
    bool intercept_ = false;
    bool held_ = false;
    Kinet::Event<Core::Styles::PluginAdPtr> bidEvent_, loaded_;
    Kinet::Event<Core::Styles::ErrorPtr> bidFail_, failed_, showFail_;
    Kinet::Event<> closed_, impression_, clicked_;
    Kinet::Event<Core::Styles::RewardPtr> reward_;
    Kinet::Event<Core::Styles::AdValuePtr, Core::Styles::ExtraParamsPtr> paid_;
};

class InstantPlatform final : public Platforms::IPlatformClient {
public:
    explicit InstantPlatform(bool bids) : bids_(bids) {}
    std::optional<std::string> GetTestAppId() override { return std::nullopt; }
    void Initialize(const Core::PlatformInfo&, std::shared_ptr<Plugins::IInitializedCallback>) override {}
    std::shared_ptr<Core::Styles::IAdClient> CreateAdClient(const Core::Model::RequestParameter&,
                                                            const Core::Model::AdParameter& unit) override {
        return std::make_shared<InstantClient>(bids_ ? unit.ECpm() : 0.0);
    }
    std::optional<std::string> GetTestUnitId(AdFormat, const std::string& unitId) override { return unitId; }

private:
    bool bids_;
};

using MediationBench::World;

Core::Model::PlatformMedium Unit(Platform platform, const std::string& id, double ecpm, int index) {
    Core::Model::PlatformMedium unit;
    unit.platform_id = static_cast<int>(platform);
    unit.placement_id = id;
    unit.extra_data.ecpm = static_cast<float>(ecpm);
    unit.Index = index;
    return unit;
}

void BM_GenerateCsConf(benchmark::State& state) {
    World world;
    auto req = MediationBench::MakeRequest();
    req->Controller.concurrent = 1026;
    std::vector<Core::Engine::AdParamPtr> units;
    for (int i = 0; i < 20; ++i) {
        const auto medium = Unit(Platform::Admob, "ca-app-pub-0000000000000000/10" + std::to_string(i), 20 - i, i);
        units.push_back(std::make_shared<Core::Model::AdParameter>(nullptr, medium, medium.placement_id));
    }
    for (auto _ : state) {
        auto conf = Core::Engine::CsConfProvider::GenerateCsConf(req, units, Platform::Admob, {});
        benchmark::DoNotOptimize(conf);
    }
}
BENCHMARK(BM_GenerateCsConf)->Unit(benchmark::kMicrosecond);

void BM_BiddingCheck(benchmark::State& state) {
    World world;
    auto req = MediationBench::MakeRequest();
    std::vector<Core::Engine::AdParamPtr> units;
    units.push_back(std::make_shared<Core::Model::AdParameter>(nullptr, Unit(Platform::Facebook, "fb0", 1, 0), "fb0"));
    units.push_back(std::make_shared<Core::Model::AdParameter>(nullptr, Unit(Platform::Facebook, "fb1", 1, 1), "fb1"));
    // A competitor worth more is still requesting, so every check runs to its end and waits.
    for (int i = 0; i < 18; ++i) {
        units.push_back(std::make_shared<Core::Model::AdParameter>(
            nullptr, Unit(i % 2 ? Platform::Applovin : Platform::Admob, "c" + std::to_string(i), 10 + i, i + 2), "c"));
    }
    Core::Engine::BiddingWinRateOptimization optimisation(req, units);
    std::vector<std::shared_ptr<Core::Engine::BaseRequest>> requests;
    for (int i = 0; i < 2; ++i) {
        auto request = std::make_shared<Core::Engine::EmptyRequest>(nullptr, req, units[static_cast<std::size_t>(i)], nullptr);
        requests.push_back(request);
        auto client = std::make_shared<InstantClient>(3.0);
        client->Hold();
        optimisation.OnSingleAdBiddingSuccess(std::make_shared<Core::Styles::OnceFullScreenAd>(request, client, 3.0 + i));
    }
    for (auto _ : state) optimisation.TryNotifyWhetherToLoadAdCreative();
    optimisation.OnLogicDecided();
}
BENCHMARK(BM_BiddingCheck)->Unit(benchmark::kMicrosecond);

// The mode-1026 world: 10 AdMob, 2 Meta (bidding) and 8 AppLovin units that answer at once.
class CsWorld : public World {
public:
    CsWorld() {
        auto& mediation = Core::Mediation::Instance();
        mediation.SetSupportedPlatform(Platform::Admob, std::make_shared<InstantPlatform>(false));
        mediation.SetSupportedPlatform(Platform::Applovin, std::make_shared<InstantPlatform>(false));
        mediation.SetSupportedPlatform(Platform::Facebook, std::make_shared<InstantPlatform>(true));
        Core::Engine::InstallDecisionEngine();
        controller_.app_placement_id = "p1";
        controller_.ad_style = "1";
        controller_.concurrent = 1026;
        std::vector<Core::Model::PlatformMedium> units;
        for (int i = 0; i < 10; ++i) units.push_back(Unit(Platform::Admob, "a" + std::to_string(i), 10 - i * 0.5, i));
        for (int i = 0; i < 2; ++i) units.push_back(Unit(Platform::Facebook, "f" + std::to_string(i), 50 + i, 10 + i));
        for (int i = 0; i < 8; ++i) units.push_back(Unit(Platform::Applovin, "m" + std::to_string(i), 4 - i * 0.25, 12 + i));
        controller_.ad = units;
        auto& api = mediation.MediationApiImplInstance;
        api.TestMediationControllerProvider = [this](const std::string&) { return controller_; };
    }
    // One decision, frame by frame until its session callback; returns the frames it took.
    // The parallel group starts one unit a frame; the floor is read on a worker the first
    // time, then comes from the fill history's memory. Between two frames the workers' jobs
    // settle off the clock, as they do in the game's wait for the next frame (the main
    // thread never waits for them within one). A timed decision leaves
    // the clock stopped at its callback; the rest of that frame adds to `teardown`.
    int Decide(benchmark::State* timed, int& fills, std::shared_ptr<Core::Model::RequestParameter> req,
               double* teardown = nullptr) {
        auto& api = Core::Mediation::Instance().MediationApiImplInstance;
        bool done = false;
        double decided = 0;
        api.LoadInterstitial(std::move(req), nullptr, [&](std::shared_ptr<Core::Trace::SessionResult> r) {
            if (timed) timed->PauseTiming();
            fills += r && r->Success;
            done = true;
            decided = MediationBench::ThreadCpuMicros();
        });
        int frames = 0;
        for (; !done && frames < 600; ++frames) WaitThenFrame(timed);
        if (!done && timed) timed->PauseTiming();
        if (done && teardown) *teardown += MediationBench::ThreadCpuMicros() - decided;
        return frames;
    }
    // The clock stops only when a worker has something to finish: stopping and restarting it
    // reads the thread's CPU time twice, a system call each.
    static void WaitThenFrame(benchmark::State* timed) {
        if (!Kinet::WorkerPool::IsIdle()) {
            if (timed) timed->PauseTiming();
            Kinet::WorkerPool::WaitIdle();
            if (timed) timed->ResumeTiming();
        }
        Kinet::Host::RunFrames(1);
    }
    // What the load left for later frames (the ad log's one event a frame, the fills' batch
    // write a second after the first, the workers' jobs) is not the decision's: it runs
    // between decisions, off the clock.
    static void Settle() {
        auto& db = Core::Database::DatabaseHandler::GetInstance();
        Kinet::Host::RunUntilSettled(
            [&db] { return Core::Engine::AdsLogAnalyticsExecutor::Pending() == 0 && db.PendingCount() == 0; }, 6000);
        Kinet::WorkerPool::WaitIdle();
    }

private:
    Core::Model::MediationController controller_;
};

// Main-thread CPU from LoadInterstitial to the session callback, the frames between
// included (the benchmark's CPU column is this thread's). The request parameter is the
// caller's, made before the call; what the callback's frame frees after it is
// "teardown_us". The host's own cost of those frames is BM_CsV10IdleFrames; the
// decision's is the difference.
void BM_CsV10Decision(benchmark::State& state) {
    CsWorld world;
    int fills = 0;
    long long frames = 0;
    double teardown = 0;
    auto req = MediationBench::MakeRequest();
    for (auto _ : state) {
        frames += world.Decide(&state, fills, std::move(req), &teardown);
        CsWorld::Settle();
        req = MediationBench::MakeRequest();
        state.ResumeTiming();
    }
    if (fills != static_cast<int>(state.iterations())) state.SkipWithError("a decision did not fill");
    state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
    state.counters["teardown_us"] = benchmark::Counter(teardown, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CsV10Decision)->Unit(benchmark::kMicrosecond);

// The same number of frames with no load in flight, in the same world.
void BM_CsV10IdleFrames(benchmark::State& state) {
    CsWorld world;
    int fills = 0;
    const int frames = world.Decide(nullptr, fills, MediationBench::MakeRequest());
    CsWorld::Settle();
    for (auto _ : state) {
        for (int i = 0; i < frames; ++i) CsWorld::WaitThenFrame(&state);
    }
    state.counters["frames"] = frames;
}
BENCHMARK(BM_CsV10IdleFrames)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
