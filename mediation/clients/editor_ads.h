#pragma once
// Simulated test ads: bridges that stand in for the plugin behind every ad client and
// answer on fixed timings (or the ad monitor's per-unit timings and outcomes), a banner
// view and a full-screen page kept as state records with their timed sequences, the
// editor's network client with its shared clients, and the editor's native factory.
// The records hold what a drawn page shows; drawing them is the UI layer's concern.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kinet/host.h"
#include "mediation/clients/ad_clients.h"
#include "mediation/clients/plugin_bridge.h"

namespace Vendrix::Platforms {
class IPlatformClient;
}

namespace Vendrix::Core::Styles::Editor {

// One unit's simulated timings and outcomes (all zero or false without the monitor).
struct SingleMediumLoadMonitor {
    float BiddingLoadTime = 0;
    bool BiddingSuccess = false;
    bool Success = false;
    float LoadTime = 0;
    float ECpm = 0;
    bool ShowSuccess = false;
    static SingleMediumLoadMonitor From(const Model::AdParameter& adParam);
};

struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    bool operator==(const Color&) const = default;
};

// The placeholder banner ("Prefabs/BannerView"): the clickable banner and its detail page.
struct BannerView {
    static constexpr const char* PrefabPath = "Prefabs/BannerView";
    static const std::array<Color, 5>& Colors();

    bool active = false;
    Color color;
    float width = 0, height = 0;
    float anchorX = 0.5f, anchorY = 0.5f;
    float positionX = 0, positionY = 0;
    bool detailPageShown = false;
    bool closeButtonInteractable = true;
    bool destroyed = false;
};

// The placeholder full-screen page ("Prefabs/FullScreenPage").
struct FullScreenPage {
    static constexpr const char* PrefabPath = "Prefabs/FullScreenPage";

    bool active = false;
    bool destroyed = false;
    Api::Model::AdFormat adFormat = Api::Model::AdFormat::Interstitial;
    Api::Model::Platform platform = Api::Model::Platform::CoreFramework;
    std::string sdkUnitId;
    std::string adContentText;      // "Panel/AdContent"
    std::string adDescriptionText;  // "Panel/AdDescription"
};

class BaseEditorAdClientBridge : public IAdClientBridge, public std::enable_shared_from_this<BaseEditorAdClientBridge> {
public:
    explicit BaseEditorAdClientBridge(std::shared_ptr<Core::BaseAdClient> adClient);

    bool AdClientCreated() const override { return true; }
    std::int64_t UniqueId() const override;
    void OnInit(std::shared_ptr<ImmutableConf>) override {}
    bool IsDestroyed() const override;
    void SetExtraParameter(const std::string& unitId, const std::string& key, const std::string& value) override;
    void NotifyWin(const std::string& unitId) override;
    void NotifyLoss(const std::string& unitId) override;
    void SetInterceptAdCreativeRequest(const std::string& unitId, bool isIntercept) override;
    bool IsInterceptAdCreativeRequest(const std::string& unitId) override;
    void NotifyLoadAdCreative(const std::string& unitId) override;
    void NotifyNotLoadAdCreative(const std::string& unitId) override;

    // The request transformers hand over every unit before its first load.
    void ConfigParams(const Model::RequestParameter& reqParam, const Model::AdParameter& adParam);
    bool Configured(const std::string& unitId) const;
    const Model::AdParameter& AdParam(const std::string& unitId) const;
    SingleMediumLoadMonitor MonitorData(const std::string& unitId) const;
    PluginAdPtr CreatePluginAd(const std::string& unitId) const;
    float GetECpm(const std::string& unitId) const;
    double GetPaid(const std::string& unitId) const { return GetECpm(unitId) * 1000.0; }
    // The paid value of one impression, whole micros.
    std::int64_t PaidMicros(const std::string& unitId) const;
    std::shared_ptr<Core::BaseAdClient> Client() const { return _adClient.lock(); }

protected:
    // Bidding (Meta only), then the creative unless intercepted.
    void StartLoad(const std::string& unitId);
    void LoadCreative(const std::string& unitId);
    // Runs after `seconds` of unscaled time while this bridge lives.
    void After(double seconds, std::function<void(BaseEditorAdClientBridge&)> step);
    virtual bool BuildCreative(const std::string& unitId) = 0;
    Api::Model::Platform ClientPlatform() const;

    std::weak_ptr<Core::BaseAdClient> _adClient;
    std::int64_t _uniqueId;
    std::map<std::string, std::pair<std::shared_ptr<Model::AdParameter>, SingleMediumLoadMonitor>> _paramMapping;
    bool _isInterceptAdCreativeRequest = false;
};

class EditorBannerAdClientBridge final : public BaseEditorAdClientBridge {
public:
    static constexpr double DetailOpenDelay = 0.5833333;
    static constexpr double ImpressionInterval = 10.0;
    using BaseEditorAdClientBridge::BaseEditorAdClientBridge;

    void LoadAd(const std::string& unitId, std::shared_ptr<AdSize> adSize, Api::Model::AdPosition adPosition) override;
    void LoadAd(const std::string& unitId) override;
    bool IsReady(const std::string& unitId) override;
    void Show(const std::string& unitId) override;
    void Hide(const std::string& unitId) override;
    void Destroy(const std::string& unitId) override;

    // The banner the tester sees; none until loaded.
    std::shared_ptr<BannerView> View() const { return _bannerObject; }
    // The tester's presses.
    void ClickBanner(const std::string& unitId);
    void CloseDetailPage(const std::string& unitId);

private:
    bool BuildCreative(const std::string& unitId) override;
    void ReportLoop(const std::string& unitId, std::weak_ptr<BannerView> view);

    std::shared_ptr<BannerView> _bannerObject;
    std::shared_ptr<AdSize> _adSize;
    Api::Model::AdPosition _adPosition = Api::Model::AdPosition::Bottom;
};

class EditorFullScreenAdClientBridge final : public BaseEditorAdClientBridge {
public:
    using BaseEditorAdClientBridge::BaseEditorAdClientBridge;
    ~EditorFullScreenAdClientBridge() override;

    void LoadAd(const std::string& unitId, std::shared_ptr<AdSize> adSize, Api::Model::AdPosition adPosition) override;
    void LoadAd(const std::string& unitId) override;
    bool IsReady(const std::string& unitId) override;
    void Show(const std::string& unitId) override;
    // A full-screen page cannot be hidden; the request is ignored.
    void Hide(const std::string& unitId) override;
    void Destroy(const std::string& unitId) override;

    std::shared_ptr<FullScreenPage> Page() const { return _fullScreenObject; }
    // The tester's presses.
    void PressFailToShow();
    void PressClick();
    void PressClose();

private:
    bool BuildCreative(const std::string& unitId) override;
    void StartCounter();
    void StopCounter();
    void DestroyPage();

    std::shared_ptr<FullScreenPage> _fullScreenObject;
    std::map<std::string, bool> _readyMapping;
    std::vector<Kinet::Host::CallbackId> _counter;
};

// The bridge a client gets while simulated ads are on; throws "Do not support {0}" for
// formats other than banners, interstitials and rewarded ads.
std::shared_ptr<IAdClientBridge> CreateEditorBridge(std::shared_ptr<Core::BaseAdClient> adClient);
std::shared_ptr<Platforms::IPlatformClient> CreateEditorPlatformClient();

}  // namespace Vendrix::Core::Styles::Editor

namespace Vendrix::Plugins::Editor {

// The desktop editor's factory: no plugin; starts succeed at once and ads are simulated.
class NativeClientFactory final : public INativeClientFactory {
public:
    ::Vendrix::Core::Utils::Target Target() const override { return ::Vendrix::Core::Utils::Target::Android; }
    std::vector<std::shared_ptr<Terravel::IO::ILogAdapter>> BuildLogAdapters(const std::string& baseTag,
                                                                             const std::string& separator) override;
    std::shared_ptr<IDeviceMirror> BuildDeviceMirror() override;
    std::shared_ptr<CommandBridge> BuildCommandBridge() override;
    std::shared_ptr<IPluginManager> BuildPluginManager() override;
    std::shared_ptr<IPlatformInitializer> BuildPlatformInitializer() override;
    std::shared_ptr<::Vendrix::Core::Styles::IAdClientBridge> BuildAdClientBridge(
        std::shared_ptr<::Vendrix::Core::Styles::IBridgedClient> adClient) override;
};

}  // namespace Vendrix::Plugins::Editor
