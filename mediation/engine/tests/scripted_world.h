/*
 * Plays the part of ad clients in tests: a load is answered by a script looked up by unit id, and
 * the answer is raised as events from host timers. The platform makes a client for each request
 * and files it in the world, and the client writes its load and show counts back there. Platform
 * and clients hold the world by raw pointer, so it must outlive them and any load or show made on
 * them. Scripts must be in place before the load, because the client copies its script when the
 * load begins.
 */
#pragma once
// An in-process world of scripted ad networks: each unit answers a load as its script
// says, on host timers, and a shown ad answers as the world's show script says.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "kinet/host.h"
#include "mediation/clients/ad_clients.h"
#include "mediation/clients/platform_clients.h"

namespace ScriptedWorld {

using namespace Vendrix;
using Api::Model::AdFormat;

// How a scripted unit answers a load.
struct Script {
    // Never counts the load and raises nothing; Throw throws out of LoadAd itself, after the
    // count. BidThenFill raises the bid event and then the loaded event with the same record, in
    // one timer step.
    enum Kind { Fill, NoFill, Never, Throw, BidThenFill } kind = Fill;
    int frames = 1;
    double revenue = 1.0;
    // A second answer this many frames after the first (a late or repeated answer).
    int lateFrames = -1;
};

class ScriptedClient;
struct World {
    std::map<std::string, Script> scripts;
    // The platform files each client in both lists. An entry here expires only after alive has let
    // go of the client and no other owner is left, which is how a test can see a leaked client.
    std::vector<std::weak_ptr<ScriptedClient>> clients;
    std::vector<std::shared_ptr<ScriptedClient>> alive;
    int loadCalls = 0;
    int showCalls = 0;
    // What a shown ad does (nothing: the show never answers).
    std::function<void(ScriptedClient&)> onShow;
};

class NullRevenueAd final : public Core::Plugin::IPluginAd {};

// A per-request client that answers on host timers as its unit's script says.
class ScriptedClient final : public Core::Styles::IAdClient,
                             public Core::Styles::IProxyClient,
                             public Core::Styles::FullScreen::IFullScreenClient,
                             public std::enable_shared_from_this<ScriptedClient> {
public:
    explicit ScriptedClient(World* world) : world_(world) {}
    std::int64_t UniqueId() const override { return 1; }
    void OnInit(std::shared_ptr<Core::Styles::ImmutableConf>) override {}
    void LoadAd(const std::string& unitId, std::shared_ptr<Core::AdSize>, Api::Model::AdPosition) override { LoadAd(unitId); }
    void LoadAd(const std::string& unitId) override {
        ++world_->loadCalls;
        // A unit with no script gets a default one from operator[], so it fills after one frame.
        // The copy keeps answers already scheduled independent of later edits to the map.
        const Script script = world_->scripts[unitId];
        if (script.kind == Script::Throw) throw std::runtime_error("java.lang.IllegalStateException");
        if (script.kind == Script::Never) return;
        Answer(script, script.frames);
        // With frames 2 and lateFrames 3 the answers fall at frames 2 and 5. Only a filling script
        // can answer twice, since a NoFill answer marks the client destroyed and the second timer
        // then returns early.
        if (script.lateFrames >= 0) Answer(script, script.frames + script.lateFrames);
    }
    void SetExtraParameter(const std::string&, const std::string& key, const std::string& value) override { extras[key] = value; }
    // Showing does not clear loaded, so a client stays ready after a show until it is destroyed.
    bool IsReady(const std::string&) override { return loaded && !destroyed; }
    void Show(const std::string&) override {
        ++world_->showCalls;
        // The handler runs inside Show and receives the client, so it can raise the closed, reward
        // or paid events before Show returns.
        if (world_->onShow) world_->onShow(*this);
    }
    void Hide(const std::string&) override {}
    void Destroy(const std::string&) override { destroyed = true; }
    bool IsDestroyed() const override { return destroyed; }
    std::shared_ptr<Core::Styles::IAdClient> GetProxyClient() override { return nullptr; }
    Core::Styles::IAdClient& AsAdClient() override { return *this; }
    Kinet::Event<Core::Styles::PluginAdPtr>& OnAdBiddingSuccessEvent() override { return bid_; }
    Kinet::Event<Core::Styles::ErrorPtr>& OnAdBiddingFailureEvent() override { return bidFail_; }
    Kinet::Event<Core::Styles::PluginAdPtr>& OnAdLoadedEvent() override { return loaded_; }
    Kinet::Event<Core::Styles::ErrorPtr>& OnAdFailedToLoadEvent() override { return failed_; }
    Kinet::Event<Core::Styles::ErrorPtr>& OnAdFailedToShowEvent() override { return failedToShow_; }
    Kinet::Event<>& OnAdClosedEvent() override { return closed_; }
    Kinet::Event<Core::Styles::RewardPtr>& OnUserEarnedRewardEvent() override { return reward_; }
    Kinet::Event<Core::Styles::AdValuePtr, Core::Styles::ExtraParamsPtr>& OnAdPaidEvent() override { return paid_; }
    Kinet::Event<>& OnAdImpressionEvent() override { return impression_; }
    Kinet::Event<>& OnAdClickedEvent() override { return clicked_; }

    bool loaded = false;
    bool destroyed = false;
    std::map<std::string, std::string> extras;

private:
    void Answer(const Script& script, int frames) {
        // The weak pointer keeps a pending timer from holding the client alive. shared_from_this
        // needs a shared_ptr owner, so clients must be made with make_shared, as CreateAdClient
        // does.
        std::weak_ptr<ScriptedClient> weak = shared_from_this();
        // Frames, as the plugin's answers land in a frame's timer step.
        Kinet::Host::AddTimer(frames / 60.0 - 0.001, true, [weak, script] {
            auto self = weak.lock();
            if (!self || self->destroyed) return;
            if (script.kind == Script::NoFill) {
                self->failed_.Raise(std::make_shared<Core::Trace::SimpleErrorClient>(3, "No fill"));
                // Set after the raise, so a failure handler still sees IsDestroyed() as false.
                self->destroyed = true;  // as the clients destroy themselves after a failure
                return;
            }
            auto record = std::make_shared<NullRevenueAd>();
            if (script.kind == Script::BidThenFill) self->bid_.Raise(record);
            // Set before the raise, so a loaded handler that asks IsReady gets true; during the
            // bid event it is still false.
            self->loaded = true;
            self->loaded_.Raise(record);
        });
    }
    World* world_;
    Kinet::Event<Core::Styles::PluginAdPtr> bid_, loaded_;
    Kinet::Event<Core::Styles::ErrorPtr> bidFail_, failed_, failedToShow_;
    Kinet::Event<> closed_, impression_, clicked_;
    Kinet::Event<Core::Styles::RewardPtr> reward_;
    Kinet::Event<Core::Styles::AdValuePtr, Core::Styles::ExtraParamsPtr> paid_;
};

class ScriptedPlatform final : public Platforms::IPlatformClient {
public:
    explicit ScriptedPlatform(World* world) : world_(world) {}
    std::optional<std::string> GetTestAppId() override { return std::nullopt; }
    // The callback is dropped, so nothing that waits for this platform's initialization will hear
    // from it.
    void Initialize(const Core::PlatformInfo&, std::shared_ptr<Plugins::IInitializedCallback>) override {}
    std::shared_ptr<Core::Styles::IAdClient> CreateAdClient(const Core::Model::RequestParameter&,
                                                            const Core::Model::AdParameter&) override {
        auto client = std::make_shared<ScriptedClient>(world_);
        world_->clients.push_back(client);
        world_->alive.push_back(client);
        return client;
    }
    // Handing the id back unchanged keeps the keys of the world's scripts valid when test units
    // are asked for.
    std::optional<std::string> GetTestUnitId(AdFormat, const std::string& unitId) override { return unitId; }

private:
    World* world_;
};

}  // namespace ScriptedWorld
