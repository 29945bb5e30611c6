/*
 * Wraps the result of one successful unit request as an ad object: calls on the ad become calls on
 * its client naming the ad's unit, and client events come back through the ad. MediationAd holds
 * the common state, and subclasses supply the client and the showing step. A once ad returns its
 * client's own event objects, and disposing it destroys the unit on that client. A single ad acts
 * as a callback for the shared client and raises its own events, and disposing it only ends the
 * watch.
 */
#pragma once
// Loaded ads: what one successful unit request produces, ready to show. "Once" ads sit
// on a client that serves only their request and forward its events; "single" ads sit on
// a shared client and watch their unit while shown.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "kinet/event.h"
#include "mediation/clients/ad_clients.h"
#include "mediation/core/trigger_data.h"

namespace Vendrix::Core::Bidding {

// Tells the listeners of a bidding creative request which point led to loading the creative. The
// same value is given to NotifyLoadAdCreative.
enum class RequestFacebookCreativeReason : std::int32_t { WinBeforeWaiting = 0, AfterWaiting = 1 };

}  // namespace Vendrix::Core::Bidding

namespace Vendrix::Core::Styles {

class IMediationAd;

// One unit request, as a loaded ad sees it (the decision engine implements it).
class IRequest : public IProxyClient {
public:
    // Set once, at construction: what a caller keeps past the object's life it copies.
    virtual const std::shared_ptr<Model::RequestParameter>& ReqParam() const = 0;
    // The reference points into the request, so copy the shared pointer to keep the parameters
    // after the request is gone.
    virtual const std::shared_ptr<Model::AdParameter>& AdParam() const = 0;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual bool IsCanceled() const = 0;
    virtual bool IsFinished() const = 0;
};

// Per-ad details for analytics.
class ExtraData {
public:
    std::int32_t MaxAdImpressionType4CsMax = 0;
    // Empty optionals mean the detail is not known, which stays distinct from an empty string.
    std::optional<std::string> NetworkId;
    std::optional<std::string> NetworkName;
    std::optional<std::string> NetworkPlacement;
};

// The leading :: on the first base is needed: inside this namespace the plain name means this very
// interface, not the core one it extends.
class IMediationAd : public ::Vendrix::Core::IMediationAd, public ::Vendrix::Core::IAdNotifier {
public:
    virtual Kinet::Event<>& OnCallShowMethodEvent() = 0;
    virtual Kinet::Event<Bidding::RequestFacebookCreativeReason>& OnBiddingCreativeRequestEvent() = 0;
    // Both arguments have the same type, so the compiler cannot catch a handler that swaps them.
    virtual Kinet::Event<DispatchSource, DispatchSource>& OnDispatchSourceChanged() = 0;
    // Returns a shared pointer by value, so a caller that keeps it also keeps the request alive.
    virtual std::shared_ptr<IRequest> GetRequest() const = 0;
    // Gives write access to the ad's own record; the reference is valid only while the ad lives.
    virtual ExtraData& GetExtraData() = 0;
    virtual bool IsReady() = 0;
    virtual std::int64_t GetCreatedTime() const = 0;
    virtual std::int64_t GetCallShowTime() const = 0;
    // A question despite its verb: it reports whether the ad has expired, and changes nothing a
    // caller can see.
    virtual bool Invalidate() const = 0;
    virtual DispatchSource GetDispatchSource() const = 0;
    virtual void SetDispatchSource(DispatchSource source) = 0;
    virtual std::shared_ptr<Model::TriggerData> GetTriggerData() const = 0;
    virtual std::string ToSimpleString() const = 0;
    // IAdController
    virtual void Show(std::shared_ptr<Model::TriggerData> triggerData) = 0;
    virtual void Hide() = 0;
    // What is given up depends on the ad: a once ad destroys the unit on its client, while a
    // single ad only stops watching and leaves the shared client's unit to others.
    virtual void Dispose() = 0;
    virtual void Destroy() = 0;
    // IBiddingAdController
    virtual bool IsInterceptAdCreativeRequest() = 0;
    // Where creative requests are intercepted, the creative waits after bidding for one of two
    // answers: this one to load it, or NotifyNotLoadAdCreative to decline it.
    virtual void NotifyLoadAdCreative(Bidding::RequestFacebookCreativeReason reason) = 0;
    virtual void NotifyNotLoadAdCreative() = 0;
};

// Inheritance is virtual here and in MediationAd so that a concrete ad has a single IMediationAd
// part, which MediationAd's overrides then implement. Without it the interface's copy would stay
// abstract and conversions to IMediationAd would be ambiguous.
class IFullScreenAd : public virtual IMediationAd, public FullScreen::IFullScreenAdContentEvent {};
class IBannerAd : public virtual IMediationAd, public Banner::IBannerAdContentEvent {};

// Where a banner ad's shows are reported (the analytics decorator installs them).
class BannerShowHooks {
public:
    using Hook = std::function<void(const std::shared_ptr<IMediationAd>&)>;
    // The hooks are static, so one pair serves all banner ads. Both have the same type, so
    // swapping the arguments compiles and mixes up the two kinds of report.
    static void Set(Hook callShowBanner, Hook callShowBannerEveryTime);
    static void CallShowBanner(const std::shared_ptr<IMediationAd>& ad);
    static void CallShowBannerEveryTime(const std::shared_ptr<IMediationAd>& ad);
};

// shared_from_this works only once a shared_ptr owns the ad, so ads must be created through shared
// pointers, and constructors must not call it.
class MediationAd : public virtual IMediationAd, public std::enable_shared_from_this<MediationAd> {
public:
    static constexpr const char* KeyShowScene = "show_scene";
    static constexpr const char* KeyCustomData = "custom_data";
    // 1,800,000 ms, so creation time and the current time must both be in milliseconds. An ad
    // created at 1,000,000 is still good at 2,799,999 and expired at 2,800,000.
    static constexpr std::int64_t CacheInvalidateTimeInMillSeconds = 30 * 60 * 1000;

    MediationAd(std::shared_ptr<IRequest> request, double value);

    Kinet::Event<>& OnCallShowMethodEvent() override { return _onCallShowMethod; }
    Kinet::Event<Bidding::RequestFacebookCreativeReason>& OnBiddingCreativeRequestEvent() override {
        return _onBiddingCreativeRequest;
    }
    Kinet::Event<DispatchSource, DispatchSource>& OnDispatchSourceChanged() override { return _onDispatchSourceChanged; }
    std::shared_ptr<IRequest> GetRequest() const override { return _request; }
    const std::shared_ptr<Model::RequestParameter>& ReqParam() const override { return _reqParam; }
    const std::shared_ptr<Model::AdParameter>& AdParam() const override { return _adParam; }
    ExtraData& GetExtraData() override { return _extraData; }
    std::int64_t GetCreatedTime() const override { return _createdTime; }
    std::int64_t GetCallShowTime() const override { return _callShowTime; }
    // Expired from 30 minutes of age on.
    bool Invalidate() const override;
    double GetValue() const override { return _value; }
    DispatchSource GetDispatchSource() const override { return _dispatchSource; }
    void SetDispatchSource(DispatchSource source) override;
    std::shared_ptr<Model::TriggerData> GetTriggerData() const override { return _triggerData; }
    std::string ToSimpleString() const override;
    std::string ToString() const;

    void Show(std::shared_ptr<Model::TriggerData> triggerData) override;
    void NotifyWin(const std::string& unitId) override;
    void NotifyLoss(const std::string& unitId) override;
    bool IsInterceptAdCreativeRequest() override;
    void NotifyLoadAdCreative(Bidding::RequestFacebookCreativeReason reason) override;
    void NotifyNotLoadAdCreative() override;

    // For a single full-screen ad, attach the unit's shared record and not a copy, because its
    // dispatch source is kept there.
    void AttachPluginAd(PluginAdPtr pluginAd);
    PluginAdPtr PluginAd() const { return _pluginAd; }
    // The unit every client call names.
    const std::string& Unit() const;

    // Links the common code to each subclass's typed client. The subclass holds that client by
    // shared pointer, so the reference is good for as long as the ad is.
    virtual IAdClient& Client() const = 0;

protected:
    // The part of showing that differs by kind: once ads just call the client's Show, while single
    // ads have their own version because they also watch the unit.
    virtual void ShowImpl() = 0;
    Api::Model::Platform UnitPlatform() const;

    std::int64_t _createdTime = 0;
    std::int64_t _callShowTime = 0;
    bool _callShowEventDispatched = false;
    double _value = 0;
    std::shared_ptr<Model::TriggerData> _triggerData;
    Kinet::Event<> _onCallShowMethod;
    Kinet::Event<Bidding::RequestFacebookCreativeReason> _onBiddingCreativeRequest;
    Kinet::Event<DispatchSource, DispatchSource> _onDispatchSourceChanged;
    // A strong reference: the request lives at least as long as the ad. If the request also holds
    // the ad strongly, neither is freed until one lets go.
    std::shared_ptr<IRequest> _request;
    // Held beside the request because ReqParam() returns a reference to this member, which
    // therefore stays valid for the ad's life.
    std::shared_ptr<Model::RequestParameter> _reqParam;
    std::shared_ptr<Model::AdParameter> _adParam;
    ExtraData _extraData;
    PluginAdPtr _pluginAd;
    // Not the value SingleFullScreenAd reports, since that class overrides both accessors. Shared
    // code should call GetDispatchSource() instead of reading this field.
    DispatchSource _dispatchSource = DispatchSource::Unknown;
};

class AbsFullScreenAd : public MediationAd, public IFullScreenAd {
public:
    using MediationAd::MediationAd;
    // Full-screen ads cannot be hidden, so the call is accepted and never reaches the client.
    void Hide() override {}
};

// Forwarding the client's events directly works because that client serves no other request, so
// whatever it raises concerns this ad. Handlers are attached to the client, not to this object.
class OnceFullScreenAd final : public AbsFullScreenAd {
public:
    OnceFullScreenAd(std::shared_ptr<IRequest> request, std::shared_ptr<FullScreen::IFullScreenClient> client, double value);
    IAdClient& Client() const override { return _client->AsAdClient(); }
    // Asks the client on each call and does not look at age, so an expired ad can still answer
    // true; check Invalidate() as well.
    bool IsReady() override { return Client().IsReady(Unit()); }
    // Nothing else uses this client, so giving up the ad can destroy its unit.
    void Dispose() override { Destroy(); }
    void Destroy() override { Client().Destroy(Unit()); }

    Kinet::Event<ErrorPtr>& OnAdFailedToShowEvent() override { return _client->OnAdFailedToShowEvent(); }
    Kinet::Event<AdValuePtr, ExtraParamsPtr>& OnAdPaidEvent() override { return _client->OnAdPaidEvent(); }
    Kinet::Event<>& OnAdImpressionEvent() override { return _client->OnAdImpressionEvent(); }
    Kinet::Event<>& OnAdClickedEvent() override { return _client->OnAdClickedEvent(); }
    Kinet::Event<>& OnAdClosedEvent() override { return _client->OnAdClosedEvent(); }
    Kinet::Event<RewardPtr>& OnUserEarnedRewardEvent() override { return _client->OnUserEarnedRewardEvent(); }

protected:
    void ShowImpl() override { Client().Show(Unit()); }

private:
    std::shared_ptr<FullScreen::IFullScreenClient> _client;
};

// The ad is itself the callback for its unit on the shared client, and passes each call on to
// events of its own. Handlers of one ad are thus kept apart from those of other ads on the same
// client.
class SingleFullScreenAd final : public AbsFullScreenAd, public FullScreen::IFullScreenCallback {
public:
    SingleFullScreenAd(std::shared_ptr<IRequest> request, std::shared_ptr<FullScreen::ISingleFullScreenClient> client,
                       double value);
    IAdClient& Client() const override { return _client->AsAdClient(); }
    bool IsReady() override { return Client().IsReady(Unit()); }
    // Does not call the client's Destroy, since other ads may depend on the shared client.
    void Dispose() override { StopWatch(); }
    void Destroy() override;
    // Kept in the unit's shared plugin ad, so every ad of the unit's load sees one value.
    DispatchSource GetDispatchSource() const override;
    // Must stay paired with the getter above: overriding only one would write the source in one
    // place and read it from another.
    void SetDispatchSource(DispatchSource source) override;
    bool Watched() const { return _watched; }

    Kinet::Event<ErrorPtr>& OnAdFailedToShowEvent() override { return _onAdFailedToShowEvent; }
    Kinet::Event<AdValuePtr, ExtraParamsPtr>& OnAdPaidEvent() override { return _onAdPaidEvent; }
    Kinet::Event<>& OnAdImpressionEvent() override { return _onAdImpressionEvent; }
    Kinet::Event<>& OnAdClickedEvent() override { return _onAdClickedEvent; }
    Kinet::Event<>& OnAdClosedEvent() override { return _onAdClosedEvent; }
    Kinet::Event<RewardPtr>& OnUserEarnedRewardEvent() override { return _onRewardEvent; }

    // The argument is the error, in spite of the parameter's name; it is passed on unchanged.
    void OnAdFailedToShow(ErrorPtr client) override { _onAdFailedToShowEvent.Raise(client); }
    void OnAdPaid(AdValuePtr adValue, ExtraParamsPtr extraParams) override { _onAdPaidEvent.Raise(adValue, extraParams); }
    void OnAdImpression() override { _onAdImpressionEvent.Raise(); }
    void OnAdClicked() override { _onAdClickedEvent.Raise(); }
    void OnAdClosed() override { _onAdClosedEvent.Raise(); }
    void OnUserEarnedReward(RewardPtr reward) override { _onRewardEvent.Raise(reward); }

protected:
    void ShowImpl() override;

private:
    void StartWatch();
    void StopWatch();
    std::shared_ptr<FullScreen::ISingleFullScreenClient> _client;
    Kinet::Event<ErrorPtr> _onAdFailedToShowEvent;
    Kinet::Event<AdValuePtr, ExtraParamsPtr> _onAdPaidEvent;
    Kinet::Event<> _onAdImpressionEvent;
    Kinet::Event<> _onAdClickedEvent;
    Kinet::Event<> _onAdClosedEvent;
    Kinet::Event<RewardPtr> _onRewardEvent;
    bool _watched = false;
};

// Leaves Hide to the concrete classes, because a banner, unlike a full-screen ad, really can be
// hidden through its client.
class AbsBannerAd : public MediationAd, public IBannerAd {
public:
    using MediationAd::MediationAd;
};

class OnceBannerAd final : public AbsBannerAd {
public:
    OnceBannerAd(std::shared_ptr<IRequest> request, std::shared_ptr<Banner::IBannerClient> client, double value);
    IAdClient& Client() const override { return _client->AsAdClient(); }
    bool IsReady() override { return Client().IsReady(Unit()); }
    // Only the client is told; the ad keeps its unit and client, so hiding is not the same as
    // disposing.
    void Hide() override { Client().Hide(Unit()); }
    void Dispose() override { Destroy(); }
    void Destroy() override { Client().Destroy(Unit()); }

    Kinet::Event<AdValuePtr, ExtraParamsPtr>& OnAdPaidEvent() override { return _client->OnAdPaidEvent(); }
    Kinet::Event<>& OnAdImpressionEvent() override { return _client->OnAdImpressionEvent(); }
    Kinet::Event<>& OnAdClickedEvent() override { return _client->OnAdClickedEvent(); }
    Kinet::Event<>& OnAdDetailOpenedEvent() override { return _client->OnAdDetailOpenedEvent(); }
    Kinet::Event<>& OnAdDetailClosedEvent() override { return _client->OnAdDetailClosedEvent(); }

protected:
    void ShowImpl() override { Client().Show(Unit()); }

private:
    std::shared_ptr<Banner::IBannerClient> _client;
};

// Follows the same watch scheme as SingleFullScreenAd but keeps the base's dispatch source, so
// here the source belongs to each ad and is not shared across the unit's load.
class SingleBannerAd final : public AbsBannerAd, public Banner::IBannerCallback {
public:
    SingleBannerAd(std::shared_ptr<IRequest> request, std::shared_ptr<Banner::ISingleBannerClient> client, double value);
    IAdClient& Client() const override { return _client->AsAdClient(); }
    bool IsReady() override { return Client().IsReady(Unit()); }
    void Hide() override { Client().Hide(Unit()); }
    // Issues no Hide or Destroy to the client itself, so a caller that wants the banner off the
    // screen should call Hide.
    void Dispose() override { StopWatch(); }
    void Destroy() override;
    bool Watched() const { return _watched; }

    Kinet::Event<AdValuePtr, ExtraParamsPtr>& OnAdPaidEvent() override { return _onAdPaidEvent; }
    Kinet::Event<>& OnAdImpressionEvent() override { return _onAdImpression; }
    Kinet::Event<>& OnAdClickedEvent() override { return _onAdClickedEvent; }
    Kinet::Event<>& OnAdDetailOpenedEvent() override { return _onAdDetailOpened; }
    Kinet::Event<>& OnAdDetailClosedEvent() override { return _onAdDetailClosed; }

    void OnAdPaid(AdValuePtr adValue, ExtraParamsPtr extraParams) override { _onAdPaidEvent.Raise(adValue, extraParams); }
    void OnAdImpression() override { _onAdImpression.Raise(); }
    void OnAdClicked() override { _onAdClickedEvent.Raise(); }
    void OnAdDetailOpened() override { _onAdDetailOpened.Raise(); }
    void OnAdDetailClosed() override { _onAdDetailClosed.Raise(); }

protected:
    void ShowImpl() override;

private:
    void StartWatch();
    void StopWatch();
    std::shared_ptr<Banner::ISingleBannerClient> _client;
    Kinet::Event<AdValuePtr, ExtraParamsPtr> _onAdPaidEvent;
    Kinet::Event<> _onAdClickedEvent;
    Kinet::Event<> _onAdImpression;
    Kinet::Event<> _onAdDetailOpened;
    Kinet::Event<> _onAdDetailClosed;
    bool _watched = false;
};

// The value an ad ranks by: the network's revenue, else the monitor's "returnECpm"
// while the monitor is on, else the configured eCPM.
class AdValueTransformer {
public:
    // The first source that applies wins. A reported revenue of -1 counts as unusable, so with the
    // monitor off and a configured eCPM of 2.5 the ad ranks at 2.5.
    static double Transform(const PluginAdPtr& pluginAd, const Model::AdParameter& adParam);
};

}  // namespace Vendrix::Core::Styles
