#pragma once
// The ad clients: the base every client shares (unique handle, unit-id mapping, the hop
// to the main thread, payload conversion, the destroy after a failure or a close) and
// its two families per format: "times" clients that serve one request and raise each
// plugin answer as an event, and "single" clients shared by every request of a network
// that keep per unit the waiting load callbacks and the watchers of a shown ad.
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "kinet/event.h"
#include "mediation/clients/ad_client.h"
#include "mediation/clients/ad_records.h"
#include "mediation/core/request.h"
#include "mediation/core/trace.h"

namespace Vendrix::Core::Styles {

// Failures of the contract that callers tell apart by kind.
class NotSupportedException : public std::logic_error {
public:
    explicit NotSupportedException(const std::string& message = "Specified method is not supported.")
        : std::logic_error(message) {}
};
class NullReferenceException : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

using PluginAdPtr = std::shared_ptr<Plugin::IPluginAd>;
using ErrorPtr = std::shared_ptr<Trace::IAdErrorClient>;
using AdValuePtr = std::shared_ptr<Api::Model::AdValue>;
using ExtraParamsPtr = std::shared_ptr<ExtraParams>;
using RewardPtr = std::shared_ptr<Reward>;

class IProxyClient {
public:
    virtual ~IProxyClient() = default;
    // The bridge behind the client; none before the first initialisation.
    virtual std::shared_ptr<IAdClient> GetProxyClient() = 0;
};

class IAdBiddingEvent {
public:
    virtual ~IAdBiddingEvent() = default;
    virtual Kinet::Event<PluginAdPtr>& OnAdBiddingSuccessEvent() = 0;
    virtual Kinet::Event<ErrorPtr>& OnAdBiddingFailureEvent() = 0;
};
class IAdLoadEvent {
public:
    virtual ~IAdLoadEvent() = default;
    virtual Kinet::Event<PluginAdPtr>& OnAdLoadedEvent() = 0;
    virtual Kinet::Event<ErrorPtr>& OnAdFailedToLoadEvent() = 0;
};

}  // namespace Vendrix::Core::Styles

namespace Vendrix::Core::Styles::Core {

class IAdContentEvent {
public:
    virtual ~IAdContentEvent() = default;
    virtual Kinet::Event<AdValuePtr, ExtraParamsPtr>& OnAdPaidEvent() = 0;
    virtual Kinet::Event<>& OnAdImpressionEvent() = 0;
    virtual Kinet::Event<>& OnAdClickedEvent() = 0;
};

}  // namespace Vendrix::Core::Styles::Core

namespace Vendrix::Core::Styles {

class ILoadCallback {
public:
    virtual ~ILoadCallback() = default;
    virtual void OnLoadSuccess(PluginAdPtr pluginAd) = 0;
    virtual void OnLoadFailed(ErrorPtr client) = 0;
};

template <typename T>
class ISingleClient {
public:
    virtual ~ISingleClient() = default;
    virtual void SetLoadCallback(const std::string& unitId, std::shared_ptr<ILoadCallback> callback) = 0;
    virtual void StopLoad(const std::string& unitId, std::shared_ptr<ILoadCallback> callback) = 0;
    virtual void StartWatch(const std::string& unitId, std::shared_ptr<T> callback) = 0;
    virtual void StopWatch(const std::string& unitId, std::shared_ptr<T> callback) = 0;
};

// The facade's revenue event, raised for every paid callback that counts. The facade
// installs its handler; until then payments reach nobody.
class AdRevenueSeam {
public:
    using Handler = std::function<void(const std::string& unitId, Api::Model::AdFormat, Api::Model::Platform,
                                       AdValuePtr, ExtraParamsPtr)>;
    static void Set(Handler handler);
    static void Raise(const std::string& unitId, Api::Model::AdFormat format, Api::Model::Platform platform,
                      AdValuePtr value, ExtraParamsPtr extras);
};

}  // namespace Vendrix::Core::Styles

namespace Vendrix::Core::Styles::Core {

// The unit-id mapping: in test mode the network loads a test unit, and the revenue
// event must name the configured one.
class ISdkUnitMapping {
public:
    virtual ~ISdkUnitMapping() = default;
    virtual void OnInstantUpdate(const Model::RequestParameter* reqParam, const Model::AdParameter* adParam) = 0;
    // None when the mapping knows no configured id for it.
    virtual std::optional<std::string> MappingSdkUnitId(const std::string& reqSdkUnitId) = 0;
};

class BaseAdClient : public IBridgedClient,
                     public IProxyClient,
                     public ::Vendrix::Core::IAdNotifier,
                     public Bidding::IBiddingAdApi,
                     public std::enable_shared_from_this<BaseAdClient> {
public:
    // single: the client is shared (chooses the test-mode mapping).
    explicit BaseAdClient(bool single);
    ~BaseAdClient() override = default;

    // Tests: the shared counter starts again at 1.
    static void ResetUniqueIdsForTests();

    std::int64_t UniqueId() const override { return _uniqueId; }
    Api::Model::AdFormat AdFormat() const { return _adFormat; }
    Api::Model::Platform Platform() const { return _platform; }
    Api::Model::AdFormat ClientAdFormat() const override { return _adFormat; }
    Api::Model::Platform ClientPlatform() const override { return _platform; }
    bool IsSingleAdClient() const { return _single; }
    bool Initialized() const { return _initialized; }

    // IAdClient
    void OnInit(std::shared_ptr<ImmutableConf> immutableConf) override;
    void LoadAd(const std::string& unitId, std::shared_ptr<AdSize> adSize, Api::Model::AdPosition adPosition) override;
    void LoadAd(const std::string& unitId) override;
    void SetExtraParameter(const std::string& unitId, const std::string& key, const std::string& value) override;
    bool IsReady(const std::string& unitId) override;
    void Show(const std::string& unitId) override;
    void Hide(const std::string& unitId) override;
    void Destroy(const std::string& unitId) override;
    bool IsDestroyed() const override { return _isDestroyed; }

    // IAdMappingCallback
    void OnAdBiddingSuccess(const std::string& unitId, const Plugins::Core::Payload& mediationAd) override;
    void OnAdBiddingFailure(const std::string& unitId, const Plugins::Core::Payload& errorClient) override;
    void OnAdLoaded(const std::string& unitId, const Plugins::Core::Payload& mediationAd) override;
    void OnAdFailedToLoad(const std::string& unitId, const Plugins::Core::Payload& errorClient) override;
    void OnAdFailedToShow(const std::string& unitId, const Plugins::Core::Payload& errorClient) override;
    void OnAdImpression(const std::string& unitId) override;
    void OnAdPaid(const std::string& unitId, std::int64_t valueInMicros, const std::string& currencyCode,
                  const Plugins::Core::Payload& jsonExtraParams) override;
    void OnAdClicked(const std::string& unitId) override;
    void OnUserEarnedReward(const std::string& unitId) override;
    void OnAdClosed(const std::string& unitId) override;
    void OnBannerDetailOpened(const std::string& unitId) override;
    void OnBannerDetailClosed(const std::string& unitId) override;

    // The simulated bridges deliver typed records (no JSON round trip).
    void OnAdBiddingSuccess(const std::string& unitId, PluginAdPtr pluginAd);
    void OnAdLoaded(const std::string& unitId, PluginAdPtr pluginAd);
    void OnAdBiddingFailure(const std::string& unitId, ErrorPtr error);
    void OnAdFailedToLoad(const std::string& unitId, ErrorPtr error);
    void OnAdFailedToShow(const std::string& unitId, ErrorPtr error);

    std::shared_ptr<IAdClient> GetProxyClient() override { return _adClientBridge; }
    std::shared_ptr<IAdClientBridge> Bridge() const { return _adClientBridge; }

    void NotifyWin(const std::string& unitId) override;
    void NotifyLoss(const std::string& unitId) override;
    void SetInterceptAdCreativeRequest(const std::string& unitId, bool isIntercept) override;
    bool IsInterceptAdCreativeRequest(const std::string& unitId) override;
    void NotifyLoadAdCreative(const std::string& unitId) override;
    void NotifyNotLoadAdCreative(const std::string& unitId) override;

    void OnInstantUpdate(const Model::RequestParameter* reqParam, const Model::AdParameter* adParam);
    // The configured unit id for the revenue event; the requested id when the mapping
    // knows none.
    std::string MappingSdkUnitId(const std::string& reqSdkUnitId);

protected:
    virtual void DestroyImpl(const std::string& unitId);
    virtual PluginAdPtr ToPluginAdImpl(const std::string& unitId, const Plugins::Core::Payload& mediationAd);

    virtual void OnAdBiddingSuccessImpl(const std::string& unitId, PluginAdPtr pluginAd) = 0;
    virtual void OnAdBiddingFailureImpl(const std::string& unitId, ErrorPtr error) = 0;
    virtual void OnAdLoadedImpl(const std::string& unitId, PluginAdPtr pluginAd) = 0;
    virtual void OnAdFailedToLoadImpl(const std::string& unitId, ErrorPtr error) = 0;
    virtual void OnAdFailedToShowImpl(const std::string& unitId, ErrorPtr error) = 0;
    virtual void OnAdImpressionImpl(const std::string& unitId) = 0;
    virtual void OnAdPaidImpl(const std::string& unitId, AdValuePtr adValue, ExtraParamsPtr extraParams) = 0;
    virtual void OnAdClickedImpl(const std::string& unitId) = 0;
    virtual void OnUserEarnedRewardImpl(const std::string& unitId, RewardPtr reward) = 0;
    virtual void OnAdClosedImpl(const std::string& unitId) = 0;
    virtual void OnBannerDetailOpenedImpl(const std::string& unitId) = 0;
    virtual void OnBannerDetailClosedImpl(const std::string& unitId) = 0;

    // Runs the step on the main thread (at once when already there, else posted in
    // order); a failure is logged as unhandled on the main loop.
    template <typename Step>
    void OnMain(Step&& step) {
        auto self = shared_from_this();
        if (OnMainThread()) {
            // Already there: the step runs in place, without being wrapped for a post.
            try {
                step(*self);
            } catch (...) {
                ReportStepFailure(std::current_exception());
            }
            return;
        }
        PostToMain(std::move(self), std::function<void(BaseAdClient&)>(std::forward<Step>(step)));
    }
    static bool OnMainThread();
    static void ReportStepFailure(const std::exception_ptr& failure);
    static void PostToMain(std::shared_ptr<BaseAdClient> self, std::function<void(BaseAdClient&)> step);
    // Throws NullReferenceException "unitId can not be null or empty." for an empty id.
    static void CheckUnitId(const std::string& unitId);
    // The hook, then the destroy (which runs even when the hook threw).
    void HookThenDestroy(const std::string& unitId, const std::function<void()>& hook);
    // Answers a load at once through the family's failure hook and the destroy after it.
    void FailLoad(const std::string& unitId, ErrorPtr error);
    PluginAdPtr ToPluginAd(const std::string& unitId, const Plugins::Core::Payload& mediationAd);
    bool CanDestroyAd() const;
    void DoDestroy(const std::string& unitId);

private:
    std::unique_ptr<ISdkUnitMapping> CreateSdkUnitMapping() const;

    std::int64_t _uniqueId;
    bool _single;
    Api::Model::AdFormat _adFormat = Api::Model::AdFormat::Banner;
    Api::Model::Platform _platform = Api::Model::Platform::CoreFramework;
    bool _initialized = false;
    std::shared_ptr<IAdClientBridge> _adClientBridge;
    std::unique_ptr<ISdkUnitMapping> _sdkUnitMapping;
    bool _isDestroyed = false;
};

}  // namespace Vendrix::Core::Styles::Core

namespace Vendrix::Core::Styles::FullScreen {

class IFullScreenCallback {
public:
    virtual ~IFullScreenCallback() = default;
    virtual void OnAdFailedToShow(ErrorPtr client) = 0;
    virtual void OnAdPaid(AdValuePtr adValue, ExtraParamsPtr extraParams) = 0;
    virtual void OnAdImpression() = 0;
    virtual void OnAdClicked() = 0;
    virtual void OnAdClosed() = 0;
    virtual void OnUserEarnedReward(RewardPtr reward) = 0;
};

class IFullScreenAdContentEvent : public Core::IAdContentEvent {
public:
    virtual Kinet::Event<ErrorPtr>& OnAdFailedToShowEvent() = 0;
    virtual Kinet::Event<>& OnAdClosedEvent() = 0;
    virtual Kinet::Event<RewardPtr>& OnUserEarnedRewardEvent() = 0;
};

class IFullScreenClient : public IAdBiddingEvent, public IAdLoadEvent, public IFullScreenAdContentEvent {
public:
    virtual IAdClient& AsAdClient() = 0;
};

class ISingleFullScreenClient : public ISingleClient<IFullScreenCallback> {
public:
    virtual IAdClient& AsAdClient() = 0;
    virtual PluginAdPtr GetPluginAd() = 0;
};

}  // namespace Vendrix::Core::Styles::FullScreen

namespace Vendrix::Core::Styles::FullScreen::Client {

class BaseFullscreenClient : public Core::BaseAdClient {
public:
    using BaseAdClient::BaseAdClient;

protected:
    void OnBannerDetailOpenedImpl(const std::string&) override { throw NotSupportedException(); }
    void OnBannerDetailClosedImpl(const std::string&) override { throw NotSupportedException(); }
};

class TimesFullScreenClient : public BaseFullscreenClient, public IFullScreenClient {
public:
    TimesFullScreenClient() : BaseFullscreenClient(false) {}
    IAdClient& AsAdClient() override { return *this; }

    Kinet::Event<PluginAdPtr>& OnAdBiddingSuccessEvent() override { return _onAdBiddingSuccess; }
    Kinet::Event<ErrorPtr>& OnAdBiddingFailureEvent() override { return _onAdBiddingFailure; }
    Kinet::Event<PluginAdPtr>& OnAdLoadedEvent() override { return _onAdLoaded; }
    Kinet::Event<ErrorPtr>& OnAdFailedToLoadEvent() override { return _onAdFailedToLoad; }
    Kinet::Event<ErrorPtr>& OnAdFailedToShowEvent() override { return _onAdFailedToShow; }
    Kinet::Event<>& OnAdClosedEvent() override { return _onAdClosed; }
    Kinet::Event<RewardPtr>& OnUserEarnedRewardEvent() override { return _onUserEarnedReward; }
    Kinet::Event<AdValuePtr, ExtraParamsPtr>& OnAdPaidEvent() override { return _onAdPaid; }
    Kinet::Event<>& OnAdImpressionEvent() override { return _onAdImpression; }
    Kinet::Event<>& OnAdClickedEvent() override { return _onAdClicked; }

protected:
    void OnAdBiddingSuccessImpl(const std::string& unitId, PluginAdPtr pluginAd) override;
    void OnAdBiddingFailureImpl(const std::string& unitId, ErrorPtr error) override;
    void OnAdLoadedImpl(const std::string& unitId, PluginAdPtr pluginAd) override;
    void OnAdFailedToLoadImpl(const std::string& unitId, ErrorPtr error) override;
    void OnAdFailedToShowImpl(const std::string& unitId, ErrorPtr error) override;
    void OnAdImpressionImpl(const std::string& unitId) override;
    void OnAdPaidImpl(const std::string& unitId, AdValuePtr adValue, ExtraParamsPtr extraParams) override;
    void OnAdClickedImpl(const std::string& unitId) override;
    void OnUserEarnedRewardImpl(const std::string& unitId, RewardPtr reward) override;
    void OnAdClosedImpl(const std::string& unitId) override;

private:
    Kinet::Event<PluginAdPtr> _onAdBiddingSuccess;
    Kinet::Event<ErrorPtr> _onAdBiddingFailure;
    Kinet::Event<PluginAdPtr> _onAdLoaded;
    Kinet::Event<ErrorPtr> _onAdFailedToLoad;
    Kinet::Event<ErrorPtr> _onAdFailedToShow;
    Kinet::Event<> _onAdClosed;
    Kinet::Event<RewardPtr> _onUserEarnedReward;
    Kinet::Event<AdValuePtr, ExtraParamsPtr> _onAdPaid;
    Kinet::Event<> _onAdImpression;
    Kinet::Event<> _onAdClicked;
};

// Its plugin ads carry the network's revenue; in test mode with real ads they all
// stand in with one random value drawn when the client is made.
class RevenueTimesFullScreenClient : public TimesFullScreenClient {
public:
    RevenueTimesFullScreenClient();
    double RandomValue() const { return _randomValue; }

protected:
    PluginAdPtr ToPluginAdImpl(const std::string& unitId, const Plugins::Core::Payload& mediationAd) override;

private:
    double _randomValue;
};

class SingleFullScreenClient : public BaseFullscreenClient, public ISingleFullScreenClient {
public:
    SingleFullScreenClient() : BaseFullscreenClient(true) {}
    IAdClient& AsAdClient() override { return *this; }

    PluginAdPtr GetPluginAd() override { return _pluginAd; }
    void SetLoadCallback(const std::string& unitId, std::shared_ptr<ILoadCallback> callback) override;
    void StopLoad(const std::string& unitId, std::shared_ptr<ILoadCallback> callback) override;
    void StartWatch(const std::string& unitId, std::shared_ptr<IFullScreenCallback> callback) override;
    void StopWatch(const std::string& unitId, std::shared_ptr<IFullScreenCallback> callback) override;

protected:
    PluginAdPtr ToPluginAdImpl(const std::string& unitId, const Plugins::Core::Payload& mediationAd) override;
    // Networks with real ads supply their own conversion.
    virtual PluginAdPtr ToPluginAdImpl2(const std::string& unitId, const Plugins::Core::Payload& mediationAd);

    void OnAdBiddingSuccessImpl(const std::string&, PluginAdPtr) override {}
    void OnAdBiddingFailureImpl(const std::string&, ErrorPtr) override {}
    void OnAdLoadedImpl(const std::string& unitId, PluginAdPtr pluginAd) override;
    void OnAdFailedToLoadImpl(const std::string& unitId, ErrorPtr error) override;
    void OnAdFailedToShowImpl(const std::string& unitId, ErrorPtr error) override;
    void OnAdImpressionImpl(const std::string& unitId) override;
    void OnAdPaidImpl(const std::string& unitId, AdValuePtr adValue, ExtraParamsPtr extraParams) override;
    void OnAdClickedImpl(const std::string& unitId) override;
    void OnUserEarnedRewardImpl(const std::string& unitId, RewardPtr reward) override;
    void OnAdClosedImpl(const std::string& unitId) override;

private:
    std::vector<std::shared_ptr<ILoadCallback>> TakeLoads(const std::string& unitId);
    std::vector<std::shared_ptr<IFullScreenCallback>> Watchers(const std::string& unitId, bool take);

    // Weak: a request or ad that is gone needs no answer, and the shared client must not
    // keep it alive.
    std::map<std::string, std::vector<std::weak_ptr<ILoadCallback>>> _loadCallbacks;
    std::map<std::string, std::vector<std::weak_ptr<IFullScreenCallback>>> _eventCallbacks;
    PluginAdPtr _pluginAd;
};

}  // namespace Vendrix::Core::Styles::FullScreen::Client

namespace Vendrix::Core::Styles::Banner {

class IBannerCallback {
public:
    virtual ~IBannerCallback() = default;
    virtual void OnAdPaid(AdValuePtr adValue, ExtraParamsPtr extraParams) = 0;
    virtual void OnAdImpression() = 0;
    virtual void OnAdClicked() = 0;
    virtual void OnAdDetailOpened() = 0;
    virtual void OnAdDetailClosed() = 0;
};

class IBannerAdContentEvent : public Core::IAdContentEvent {
public:
    virtual Kinet::Event<>& OnAdDetailOpenedEvent() = 0;
    virtual Kinet::Event<>& OnAdDetailClosedEvent() = 0;
};

class IBannerClient : public IAdBiddingEvent, public IAdLoadEvent, public IBannerAdContentEvent {
public:
    virtual IAdClient& AsAdClient() = 0;
};

class ISingleBannerClient : public ISingleClient<IBannerCallback> {
public:
    virtual IAdClient& AsAdClient() = 0;
};

}  // namespace Vendrix::Core::Styles::Banner

namespace Vendrix::Core::Styles::Banner::Client {

class BaseBannerClient : public Core::BaseAdClient {
public:
    using BaseAdClient::BaseAdClient;

protected:
    void OnAdFailedToShowImpl(const std::string&, ErrorPtr) override { throw NotSupportedException(); }
    void OnUserEarnedRewardImpl(const std::string&, RewardPtr) override { throw NotSupportedException(); }
    void OnAdClosedImpl(const std::string&) override { throw NotSupportedException(); }
};

class TimesBannerClient : public BaseBannerClient, public IBannerClient {
public:
    TimesBannerClient() : BaseBannerClient(false) {}
    IAdClient& AsAdClient() override { return *this; }

    Kinet::Event<PluginAdPtr>& OnAdBiddingSuccessEvent() override { return _onAdBiddingSuccess; }
    Kinet::Event<ErrorPtr>& OnAdBiddingFailureEvent() override { return _onAdBiddingFailure; }
    Kinet::Event<PluginAdPtr>& OnAdLoadedEvent() override { return _onAdLoaded; }
    Kinet::Event<ErrorPtr>& OnAdFailedToLoadEvent() override { return _onAdFailedToLoad; }
    Kinet::Event<>& OnAdDetailOpenedEvent() override { return _onAdDetailOpened; }
    Kinet::Event<>& OnAdDetailClosedEvent() override { return _onAdDetailClosed; }
    Kinet::Event<AdValuePtr, ExtraParamsPtr>& OnAdPaidEvent() override { return _onAdPaid; }
    Kinet::Event<>& OnAdImpressionEvent() override { return _onAdImpression; }
    Kinet::Event<>& OnAdClickedEvent() override { return _onAdClicked; }

protected:
    void OnAdBiddingSuccessImpl(const std::string& unitId, PluginAdPtr pluginAd) override;
    void OnAdBiddingFailureImpl(const std::string& unitId, ErrorPtr error) override;
    void OnAdLoadedImpl(const std::string& unitId, PluginAdPtr pluginAd) override;
    void OnAdFailedToLoadImpl(const std::string& unitId, ErrorPtr error) override;
    void OnAdImpressionImpl(const std::string& unitId) override;
    void OnAdPaidImpl(const std::string& unitId, AdValuePtr adValue, ExtraParamsPtr extraParams) override;
    void OnAdClickedImpl(const std::string& unitId) override;
    void OnBannerDetailOpenedImpl(const std::string& unitId) override;
    void OnBannerDetailClosedImpl(const std::string& unitId) override;

private:
    Kinet::Event<PluginAdPtr> _onAdBiddingSuccess;
    Kinet::Event<ErrorPtr> _onAdBiddingFailure;
    Kinet::Event<PluginAdPtr> _onAdLoaded;
    Kinet::Event<ErrorPtr> _onAdFailedToLoad;
    Kinet::Event<> _onAdDetailOpened;
    Kinet::Event<> _onAdDetailClosed;
    Kinet::Event<AdValuePtr, ExtraParamsPtr> _onAdPaid;
    Kinet::Event<> _onAdImpression;
    Kinet::Event<> _onAdClicked;
};

class RevenueTimesBannerClient : public TimesBannerClient {
public:
    RevenueTimesBannerClient();
    double RandomValue() const { return _randomValue; }

protected:
    PluginAdPtr ToPluginAdImpl(const std::string& unitId, const Plugins::Core::Payload& mediationAd) override;

private:
    double _randomValue;
};

class SingleBannerClient : public BaseBannerClient, public ISingleBannerClient {
public:
    SingleBannerClient() : BaseBannerClient(true) {}
    IAdClient& AsAdClient() override { return *this; }

    void SetLoadCallback(const std::string& unitId, std::shared_ptr<ILoadCallback> callback) override;
    void StopLoad(const std::string& unitId, std::shared_ptr<ILoadCallback> callback) override;
    void StartWatch(const std::string& unitId, std::shared_ptr<IBannerCallback> callback) override;
    void StopWatch(const std::string& unitId, std::shared_ptr<IBannerCallback> callback) override;

protected:
    void OnAdBiddingSuccessImpl(const std::string&, PluginAdPtr) override {}
    void OnAdBiddingFailureImpl(const std::string&, ErrorPtr) override {}
    void OnAdLoadedImpl(const std::string& unitId, PluginAdPtr pluginAd) override;
    void OnAdFailedToLoadImpl(const std::string& unitId, ErrorPtr error) override;
    void OnAdImpressionImpl(const std::string& unitId) override;
    void OnAdPaidImpl(const std::string& unitId, AdValuePtr adValue, ExtraParamsPtr extraParams) override;
    void OnAdClickedImpl(const std::string& unitId) override;
    void OnBannerDetailOpenedImpl(const std::string& unitId) override;
    void OnBannerDetailClosedImpl(const std::string& unitId) override;

private:
    std::vector<std::shared_ptr<ILoadCallback>> TakeLoads(const std::string& unitId);
    // A copy of the unit's watchers; none when the unit was never shown.
    std::optional<std::vector<std::shared_ptr<IBannerCallback>>> Watchers(const std::string& unitId) const;

    std::map<std::string, std::vector<std::weak_ptr<ILoadCallback>>> _loadCallbacks;
    std::map<std::string, std::vector<std::weak_ptr<IBannerCallback>>> _eventCallbacks;
};

}  // namespace Vendrix::Core::Styles::Banner::Client
