/*
 * Ties the install-campaign sources and the revenue SDK to the attribution package. Campaign
 * answers come in from an SDK or from Java after the start and leave through the CampaignEvent of
 * the shared base, as CampaignObj reports; tracking calls go the other way, from the package's
 * events into the Adjust service. A common base gives the services their logging and status. Since
 * answers can come late, several services support shared ownership, and the Java callback holds
 * its service only weakly.
 */
#pragma once
// The attribution package's services: the Firebase and Facebook install-campaign services,
// the Meta install referrer and the Adjust service.
#include <memory>
#include <optional>
#include <string>

#include "analytics/attribution/attribution.h"
#include "kinet/java_interop.h"

namespace Kordane::Analysis::Service {

// The common base: a package service of the attribution package that writes its lines
// through one of the analytics package's platform loggers, behind a prefix.
class AttributionServiceBase : public GS::PackageService<AttributeModule> {
public:
    AttributionServiceBase(AttributeModule& module, std::shared_ptr<GS::ILogger> logger, std::string prefix)
        : PackageService(module), logger_(std::move(logger)), prefix_(std::move(prefix)) {}
    // Adds nothing to the base's behaviour; declared public here so that code outside the class
    // can set the status when a start ends later.
    void SetStatus(GS::Status status) override { PackageService::SetStatus(status); }
    void Log(std::string_view message, GS::LogLevel level) override;

private:
    std::shared_ptr<GS::ILogger> logger_;
    std::string prefix_;
};

// The event is a public member, so it can be passed straight to CampaignExtensions::Cached and
// Return, while subscribers use the two interface methods.
class CampaignServiceBase : public AttributionServiceBase, public ICampaignService {
public:
    using AttributionServiceBase::AttributionServiceBase;
    // Keep the token: it is the only handle for RemoveCampaignEvent. AttributeModule has
    // campaignTokens_ to pair tokens with their services.
    Kinet::Event<const CampaignObj&>::Token AddCampaignEvent(CampaignCallback callback) override {
        return CampaignEvent.Subscribe(std::move(callback));
    }
    void RemoveCampaignEvent(Kinet::Event<const CampaignObj&>::Token token) override {
        CampaignEvent.Unsubscribe(token);
    }
    // Subscribe before an SDK answers: CampaignExtensions::Return neither stores nor reports a
    // campaign while there are no subscribers.
    Kinet::Event<const CampaignObj&> CampaignEvent;
};

// Must be owned by a shared_ptr, or the weak pointer that the referrer callback needs cannot be
// obtained from the object.
class FirebaseCampaignService final : public CampaignServiceBase,
                                      public std::enable_shared_from_this<FirebaseCampaignService> {
public:
    explicit FirebaseCampaignService(AttributeModule& module);
    bool Enable() const override { return true; }
    // The install referrer's answer, on the main thread.
    void OnReferrer(const std::string& referrer);

protected:
    std::string ServiceTag() const override { return "FirebaseCampaignService"; }
    void OnInitializing(AttributeModule& module) override;

private:
    friend struct FirebaseCampaignStart;
    void AfterGate(bool success);
};

// The Java interface com.game.util.firebase.referrer.CallBack.
class FirebaseReferrerCallback final : public Kinet::Java::JavaProxy {
public:
    // Must match the Java interface's full name exactly, since the proxy is made for it by this
    // text.
    static constexpr const char* kInterface = "com.game.util.firebase.referrer.CallBack";
    explicit FirebaseReferrerCallback(std::weak_ptr<FirebaseCampaignService> service)
        : JavaProxy(kInterface), service_(std::move(service)) {}

protected:
    Kinet::Java::Value OnInvoke(std::string_view method, const Kinet::Java::Args& args) override;

private:
    // Weak, so a callback still held by Java does not keep the service alive; it has to be locked
    // and tested before use.
    std::weak_ptr<FirebaseCampaignService> service_;
};

class FacebookCampaignService final : public CampaignServiceBase,
                                      public std::enable_shared_from_this<FacebookCampaignService> {
public:
    explicit FacebookCampaignService(AttributeModule& module);
    bool Enable() const override { return true; }
    // The deferred app link's answer (main thread).
    void OnDeferredAppLink(const std::string& url, const std::string& targetUrl);

protected:
    std::string ServiceTag() const override { return "FacebookCampaignService"; }
    void OnInitializing(AttributeModule& module) override;
};

// Built on the plain base, without ICampaignService, so it has no campaign event and reports no
// CampaignObj.
class FacebookMetaReferrerService final : public AttributionServiceBase {
public:
    explicit FacebookMetaReferrerService(AttributeModule& module);
    bool Enable() const override { return true; }

protected:
    std::string ServiceTag() const override { return "FacebookMetaReferrerService"; }
    void OnInitializing(AttributeModule& module) override;
};

// Works in both directions: it is a campaign source like the others and also takes the package's
// four tracking events.
class AdjustService final : public CampaignServiceBase, public std::enable_shared_from_this<AdjustService> {
public:
    explicit AdjustService(AttributeModule& module);
    // The analytics settings' AdjustSetting.Enable.
    bool Enable() const override;
    bool Started() const { return started_; }

    // These four handlers have the parameters of the matching AttributeModule events, so they can
    // be subscribed through its AddOn methods.
    void OnTrackEvent(IAttribution& sender, const EventToken& record);
    void OnTrackTransaction(IAttribution& sender, const Transaction& record);
    void OnTrackRevenueEvent(IAttribution& sender, const RevenueEvent& record);
    void OnTrackAdRevenue(IAttribution& sender, const std::shared_ptr<const IAdRevenue>& record);

protected:
    std::string ServiceTag() const override { return "AdjustService"; }
    void OnInitializing(AttributeModule& module) override;

private:
    bool started_ = false;
    // Tokens of all four events share one type, so each must go back to the RemoveOn method that
    // matches the AddOn call it came from.
    std::vector<IAttribution::Token> tokens_;
};

}  // namespace Kordane::Analysis::Service
