#pragma once
// The library's own ad analytics: the load decorator, the hooks the loaders and the ad
// objects call, and the handler that turns each into an event with the library's tail.
// Other parts of the library send their events through MediationAnalyticApi::SendEvent,
// which is the gate of mediation/core/analytics_gate.h.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mediation/clients/mediated_ads.h"
#include "mediation/core/analytics_gate.h"
#include "mediation/core/request.h"
#include "mediation/core/trace.h"
#include "mediation/core/trigger_data.h"

namespace Vendrix::Extension::Analytics {

using AdPtr = std::shared_ptr<Core::Styles::IMediationAd>;
using FullScreenAdPtr = std::shared_ptr<Core::Styles::IFullScreenAd>;
using ReqParamPtr = std::shared_ptr<Core::Model::RequestParameter>;

class IEventHandler {
public:
    virtual ~IEventHandler() = default;
    virtual void OnLoadAdSingle(Api::Model::AdFormat format) = 0;
    virtual void OnAdRequest(const ReqParamPtr& reqParam) = 0;
    virtual void OnAdLoaded(const AdPtr& ad, std::int64_t costTimeMs) = 0;
    virtual void OnAdLoadFailed(const ReqParamPtr& reqParam, std::int64_t costTimeMs,
                                const std::shared_ptr<Core::Trace::IAdErrorClient>& error) = 0;
    virtual void OnFullScreenTrigger(const std::string& cacheInfo, bool requesting,
                                     const std::shared_ptr<Core::Model::TriggerData>& triggerData, const FullScreenAdPtr& ad) = 0;
    virtual void OnAdShow(const AdPtr& ad) = 0;
    virtual void OnAdDisplayFailed(const AdPtr& ad, const std::shared_ptr<Core::Trace::IAdErrorClient>& error) = 0;
    virtual void OnAdImpression(const AdPtr& ad) = 0;
    virtual void OnAdClick(const AdPtr& ad) = 0;
    virtual void OnAdPaid(const AdPtr& ad, const std::shared_ptr<Api::Model::AdValue>& adValue,
                          const std::shared_ptr<Core::Styles::ExtraParams>& extraParams) = 0;
    virtual void OnRewardOver(const AdPtr& ad, bool rewarded) = 0;
    virtual void OnAdClose(const AdPtr& ad) = 0;
};

struct AdLastActionTime {
    std::int64_t LastReqTime = 0;
    std::int64_t LastTriggerTime = 0;
    std::int64_t LastImpTime = 0;
};

class AnalyticsEventHandler final : public IEventHandler {
public:
    static constexpr const char* EventNameAfterTriggerRegex =
        "^.*_ad_(trigger|show|display_faile|display_failed|paid|impression|click|over|closed)$";
    static constexpr std::int64_t SdkVersionCode = 2191;
    static constexpr const char* SdkVersionName = "7.1.9";

    // "<format>_ad_<action>"; the rewarded display failure keeps its short spelling.
    static std::string GenerateEventName(Api::Model::AdFormat format, std::string_view action);
    // The Meta revenue estimate from the neighbours' eCPMs (negative for none).
    static double EstimateMetaValue(double higher, double lower, double own);
    static AdLastActionTime& LastActionTime(Api::Model::AdFormat format);
    static void ResetForTests();

    void OnLoadAdSingle(Api::Model::AdFormat format) override;
    void OnAdRequest(const ReqParamPtr& reqParam) override;
    void OnAdLoaded(const AdPtr& ad, std::int64_t costTimeMs) override;
    void OnAdLoadFailed(const ReqParamPtr& reqParam, std::int64_t costTimeMs,
                        const std::shared_ptr<Core::Trace::IAdErrorClient>& error) override;
    void OnFullScreenTrigger(const std::string& cacheInfo, bool requesting,
                             const std::shared_ptr<Core::Model::TriggerData>& triggerData, const FullScreenAdPtr& ad) override;
    void OnAdShow(const AdPtr& ad) override;
    void OnAdDisplayFailed(const AdPtr& ad, const std::shared_ptr<Core::Trace::IAdErrorClient>& error) override;
    void OnAdImpression(const AdPtr& ad) override;
    void OnAdClick(const AdPtr& ad) override;
    void OnAdPaid(const AdPtr& ad, const std::shared_ptr<Api::Model::AdValue>& adValue,
                  const std::shared_ptr<Core::Styles::ExtraParams>& extraParams) override;
    void OnRewardOver(const AdPtr& ad, bool rewarded) override;
    void OnAdClose(const AdPtr& ad) override;

    // The event's own parameters, then the tail: request, ad, library.
    static std::vector<EventParameter> BuildParameters(const std::string& name, const Core::Model::RequestParameter* reqParam,
                                                       Core::Styles::IMediationAd* ad, std::vector<EventParameter> own);
    static void SendEvent(const std::string& name, const Core::Model::RequestParameter* reqParam,
                          Core::Styles::IMediationAd* ad, std::vector<EventParameter> own);

private:
    void OnBiAdEvent(const AdPtr& ad, bool impression);
};

// The load API's analytics decorator and the hooks of the loaders and the ads.
class MediationAnalyticApi final : public Core::MergeMediationApi {
public:
    explicit MediationAnalyticApi(Core::IMediationApi* originApi) : Core::MergeMediationApi(originApi) {}

    static IEventHandler& Handler();
    // Puts a decorator over the core object's current load API and installs the banner
    // show hooks.
    static void Proxy();

    void LoadBanner(std::shared_ptr<Core::Model::BannerRequestParameter> reqParam,
                    Core::SessionCallback onSessionCallback) override;
    void LoadInterstitial(std::shared_ptr<Core::Model::RequestParameter> reqParam,
                          Core::SingleLoadedCallback onSingleLoadedEvent, Core::SessionCallback onSessionCallback) override;
    void LoadReward(std::shared_ptr<Core::Model::RequestParameter> reqParam, Core::SingleLoadedCallback onSingleLoadedEvent,
                    Core::SessionCallback onSessionCallback) override;

    static void CallLoadAdEventSingle(Api::Model::AdFormat format);
    static void CallFullScreenTriggerEvent(const std::string& cacheInfo, bool requesting,
                                           const std::shared_ptr<Core::Model::TriggerData>& triggerData,
                                           const FullScreenAdPtr& ad);
    static void CallShowBanner(const AdPtr& ad);
    static void CallShowBannerEveryTime(const AdPtr& ad);
    static void TrackAdBehaviorOnCallShow(const AdPtr& ad);

    // The library's one way to analytics (Firebase only), for every event of the library:
    // returns at once, callable from any thread.
    static void SendEvent(const std::string& name, std::vector<EventParameter> parameters);
    // The same, the parameters made by `build` only when the event reaches someone.
    static void SendEventLazily(const std::string& name, const AnalysisModule::Builder& build);

private:
    Core::SessionCallback Wrap(ReqParamPtr reqParam, Core::SessionCallback onSessionCallback);
};

}  // namespace Vendrix::Extension::Analytics
