// bench-libs: zorrin_mediation_engine zorrin_mediation_clients zorrin_mediation_core
// One decision over a 20-unit waterfall whose networks answer at once on the main
// thread, from MediationApiImpl::LoadInterstitial to the session callback. Budget: at
// most 50 µs of CPU per decision, whether the first unit fills or 19 fail before a fill.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

#include "framework/sync_context.h"
#include "kinet/host.h"
#include "mediation/clients/ad_clients.h"
#include "mediation/clients/platform_clients.h"
#include "mediation/core/mediation.h"
#include "mediation/engine/decision.h"

namespace {

using namespace Vendrix;
using Api::Model::AdFormat;

class NoRecord final : public Core::Plugin::IPluginAd {};

// Answers every load at once: no fill for units in `failing`, else a fill.
class InstantClient final : public Core::Styles::IAdClient,
                            public Core::Styles::IProxyClient,
                            public Core::Styles::FullScreen::IFullScreenClient {
public:
    explicit InstantClient(const std::map<std::string, bool>* failing) : failing_(failing) {}
    std::int64_t UniqueId() const override { return 1; }
    void OnInit(std::shared_ptr<Core::Styles::ImmutableConf>) override {}
    void LoadAd(const std::string&, std::shared_ptr<Core::AdSize>, Api::Model::AdPosition) override {}
    void LoadAd(const std::string& unitId) override {
        if (failing_->count(unitId)) failed_.Raise(std::make_shared<Core::Trace::SimpleErrorClient>(3, "No fill"));
        else loaded_.Raise(std::make_shared<NoRecord>());
    }
    void SetExtraParameter(const std::string&, const std::string&, const std::string&) override {}
    bool IsReady(const std::string&) override { return true; }
    void Show(const std::string&) override {}
    void Hide(const std::string&) override {}
    void Destroy(const std::string&) override {}
    bool IsDestroyed() const override { return false; }
    std::shared_ptr<Core::Styles::IAdClient> GetProxyClient() override { return nullptr; }
    Core::Styles::IAdClient& AsAdClient() override { return *this; }
    Kinet::Event<Core::Styles::PluginAdPtr>& OnAdBiddingSuccessEvent() override { return bid_; }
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
    const std::map<std::string, bool>* failing_;
    Kinet::Event<Core::Styles::PluginAdPtr> bid_, loaded_;
    Kinet::Event<Core::Styles::ErrorPtr> bidFail_, failed_, showFail_;
    Kinet::Event<> closed_, impression_, clicked_;
    Kinet::Event<Core::Styles::RewardPtr> reward_;
    Kinet::Event<Core::Styles::AdValuePtr, Core::Styles::ExtraParamsPtr> paid_;
};

class InstantPlatform final : public Platforms::IPlatformClient {
public:
    explicit InstantPlatform(const std::map<std::string, bool>* failing) : failing_(failing) {}
    std::optional<std::string> GetTestAppId() override { return std::nullopt; }
    void Initialize(const Core::PlatformInfo&, std::shared_ptr<Plugins::IInitializedCallback>) override {}
    std::shared_ptr<Core::Styles::IAdClient> CreateAdClient(const Core::Model::RequestParameter&,
                                                            const Core::Model::AdParameter&) override {
        return std::make_shared<InstantClient>(failing_);
    }
    std::optional<std::string> GetTestUnitId(AdFormat, const std::string& unitId) override { return unitId; }

private:
    const std::map<std::string, bool>* failing_;
};

void BM_WaterfallDecision(benchmark::State& state) {
    const int noFills = static_cast<int>(state.range(0));
    Kinet::Host::ResetForTests();
    Kinet::Host::Boot({});
    Terravel::GameServices::KinetSyncContext::Install();
    Core::Mediation::ResetForTests();
    auto& mediation = Core::Mediation::Instance();
    std::map<std::string, bool> failing;
    mediation.SetSupportedPlatform(Api::Model::Platform::Admob, std::make_shared<InstantPlatform>(&failing));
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
        if (i < noFills) failing[unit.placement_id] = true;
    }
    controller.ad = units;
    auto& api = mediation.MediationApiImplInstance;
    api.TestMediationControllerProvider = [&controller](const std::string&) { return controller; };
    int results = 0;
    for (auto _ : state) {
        auto req = std::make_shared<Core::Model::RequestParameter>(AdFormat::Interstitial, std::string("bench"), "p1", api);
        api.LoadInterstitial(req, nullptr, [&results](std::shared_ptr<Core::Trace::SessionResult> r) { results += r && r->Success; });
    }
    if (results != static_cast<int>(state.iterations())) state.SkipWithError("a decision did not fill");
    Core::Mediation::ResetForTests();
    Kinet::Host::ResetForTests();
}
BENCHMARK(BM_WaterfallDecision)->Arg(0)->Arg(19)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
