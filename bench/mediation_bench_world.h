#pragma once
// What the mediation benchmarks share: networks that answer every load at once on the
// main thread (no fill for the units a rule picks, else a fill), a caller's request, a
// booted world over a fresh data folder, and this thread's CPU clock.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "bench/thread_cpu_clock.h"
#include "framework/sync_context.h"
#include "kinet/application.h"
#include "kinet/host.h"
#include "kinet/threads.h"
#include "mediation/clients/ad_clients.h"
#include "mediation/clients/platform_clients.h"
#include "mediation/core/database.h"
#include "mediation/core/mediation.h"

namespace MediationBench {

using namespace Vendrix;
using Api::Model::AdFormat;

using Bench::ThreadCpuMicros;

// A caller's interstitial request for placement "p1".
inline std::shared_ptr<Core::Model::RequestParameter> MakeRequest() {
    return std::make_shared<Core::Model::RequestParameter>(AdFormat::Interstitial, std::string("bench"), "p1",
                                                           Core::Mediation::Instance().MediationApiImplInstance);
}

class NoRecord final : public Core::Plugin::IPluginAd {};

// Answers every load at once: with `noFill` when it has one (a network's no-fill answer
// carries nothing of the load, so one error serves them all), else with a fill.
class InstantClient final : public Core::Styles::IAdClient,
                            public Core::Styles::IProxyClient,
                            public Core::Styles::FullScreen::IFullScreenClient {
public:
    explicit InstantClient(Core::Styles::ErrorPtr noFill = nullptr, bool closeOnShow = false)
        : noFill_(std::move(noFill)), closeOnShow_(closeOnShow) {}
    std::int64_t UniqueId() const override { return 1; }
    void OnInit(std::shared_ptr<Core::Styles::ImmutableConf>) override {}
    void LoadAd(const std::string&, std::shared_ptr<Core::AdSize>, Api::Model::AdPosition) override {}
    void LoadAd(const std::string&) override {
        if (noFill_) failed_.Raise(noFill_);
        else loaded_.Raise(std::make_shared<NoRecord>());
    }
    void SetExtraParameter(const std::string&, const std::string&, const std::string&) override {}
    bool IsReady(const std::string&) override { return true; }
    // A shown ad closes at once when asked to.
    void Show(const std::string&) override {
        if (closeOnShow_) closed_.Raise();
    }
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
    Core::Styles::ErrorPtr noFill_;
    bool closeOnShow_;
    Kinet::Event<Core::Styles::PluginAdPtr> bid_, loaded_;
    Kinet::Event<Core::Styles::ErrorPtr> bidFail_, failed_, showFail_;
    Kinet::Event<> closed_, impression_, clicked_;
    Kinet::Event<Core::Styles::RewardPtr> reward_;
    Kinet::Event<Core::Styles::AdValuePtr, Core::Styles::ExtraParamsPtr> paid_;
};

// Its clients fail the units `fails` picks and fill the others.
class InstantPlatform final : public Platforms::IPlatformClient {
public:
    using Rule = std::function<bool(const Core::Model::AdParameter&)>;
    explicit InstantPlatform(Rule fails)
        : fails_(std::move(fails)), noFill_(std::make_shared<Core::Trace::SimpleErrorClient>(3, "No fill")) {}
    std::optional<std::string> GetTestAppId() override { return std::nullopt; }
    void Initialize(const Core::PlatformInfo&, std::shared_ptr<Plugins::IInitializedCallback>) override {}
    std::shared_ptr<Core::Styles::IAdClient> CreateAdClient(const Core::Model::RequestParameter&,
                                                            const Core::Model::AdParameter& unit) override {
        return std::make_shared<InstantClient>(fails_(unit) ? noFill_ : nullptr);
    }
    std::optional<std::string> GetTestUnitId(AdFormat, const std::string& unitId) override { return unitId; }

private:
    Rule fails_;
    Core::Styles::ErrorPtr noFill_;
};

// A booted host on the virtual clock over a fresh data folder, with the library's
// database open (fill records wait for it otherwise, and pile up frame after frame).
class World {
public:
    World() {
        std::random_device rd;
        folder_ = std::filesystem::temp_directory_path() / ("zorrin-mediation-bench-" + std::to_string(rd()));
        std::filesystem::create_directories(folder_);
        Kinet::Application::SetPersistentDataPath(folder_.string());
        Kinet::Host::ResetForTests();
        Kinet::HostOptions options;
        options.clock = Kinet::ClockMode::Virtual;
        Kinet::Host::Boot(options);
        Terravel::GameServices::KinetSyncContext::Install();
        Core::Mediation::ResetForTests();
        Core::Database::DatabaseHandler::ResetForTests();
        auto& db = Core::Database::DatabaseHandler::GetInstance();
        db.InitAsync();
        Kinet::Host::RunUntilSettled([&] { return db.InitializeCompleted(); }, 6000);
    }
    ~World() {
        Kinet::WorkerPool::WaitIdle();
        Core::Database::DatabaseHandler::ResetForTests();
        Core::Mediation::ResetForTests();
        Kinet::Host::ResetForTests();
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

private:
    std::filesystem::path folder_;
};

}  // namespace MediationBench
