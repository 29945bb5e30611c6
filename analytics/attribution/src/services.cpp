/*
 * Connects the Firebase, Facebook, Meta referrer and Adjust SDKs to the attribution module. The
 * campaign services first report the stored campaign and later the SDK's answer, both through
 * CampaignExtensions, and send what they learn as analytics events. Firebase and Facebook wait for
 * their SDK gate, while Adjust starts at once and also subscribes to the module's tracking events,
 * which it turns into SDK calls. SDK callbacks hold their service weakly and do nothing once it is
 * gone. Java callbacks are moved to the main thread before they touch a service.
 */
#include "analytics/attribution/services.h"

#include <string>

#include "analytics/analysis/analysis.h"
#include "analytics/analysis/analysis_service.h"
#include "analytics/analysis/platform_loggers.h"
#include "analytics/core/firebase_util.h"
#include "analytics/core/k.h"
#include "framework/sync_context.h"
#include "kinet/console.h"
#include "kinet/format.h"
#include "kinet/sdk/adjust.h"
#include "kinet/sdk/facebook.h"
#include "kinet/sdk/facebook_app_link.h"
#include "kinet/sdk/java_side.h"
#include "kinet/sdk/messaging.h"
#include "kinet/uri.h"

namespace Kordane::Analysis::Service {
namespace {

using Core::Utils::FirebaseUtil;
using Core::Utils::PlatformLoggers;
namespace AdjustSdk = Kinet::Sdk::Adjust;

constexpr const char* kCampaignPrefix = "|[Attribution-Campaign]:";

// If K resolves no IAnalysis, the event is dropped without a log.
void sendEvent(const std::string& name, std::vector<EventParameter> parameters) {
    if (auto analysis = K::Resolve<IAnalysis>()) analysis->SendEvent(name, false, std::move(parameters));
}

// Absent becomes the text null while an empty string stays empty, so the two remain distinct in
// the sent event.
std::string orNull(const std::optional<std::string>& text) { return text ? *text : std::string("null"); }

}  // namespace

void AttributionServiceBase::Log(std::string_view message, GS::LogLevel level) {
    if (logger_ && GS::Passes(level, logger_->Mask())) logger_->Log(prefix_ + std::string(message), level);
}

// ---- Firebase campaign -------------------------------------------------------------

FirebaseCampaignService::FirebaseCampaignService(AttributeModule& module)
    : CampaignServiceBase(module, PlatformLoggers::FirebaseLogger(), kCampaignPrefix) {}

// The callback gets no result, so it asks Initialize again for the gate and reads the outcome
// there. A gate that did not complete successfully counts as failed.
void FirebaseCampaignService::OnInitializing(AttributeModule&) {
    // A callback on the gate's task, not a waiting coroutine: a gate that never answers
    // leaves nothing behind.
    FirebaseUtil::Instance().Initialize().OnCompleted([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        const auto gate = FirebaseUtil::Instance().Initialize();
        self->AfterGate(gate.IsCompletedSuccessfully() && gate.Result() == GS::InitResult::Success);
    });
}

// Reports the stored campaign first and the SDK's answer second, so GetCampaignDirectly prefers
// the stored one. A failed gate still ends in an SdkReturned report without a campaign, which lets
// waitForCampaign move past Firebase.
void FirebaseCampaignService::AfterGate(bool success) {
    SetStatus(success ? GS::Status::Initialized : GS::Status::InitializeFailed);
    CampaignExtensions::Cached(CampaignEvent, AttributionPlatform::Firebase);
    std::optional<std::string> campaign;
    if (InitSucceed()) {
        try {
            Kinet::Java::JavaObject manager(Kinet::Sdk::kReferrerManagerClass);
            (void)manager;
            // Two separate requests: the referrer arrives through the callback and ends in
            // OnReferrer, while getCampaign answers right here. A Java exception from the first
            // skips the second, and the campaign stays absent.
            Kinet::Java::JavaClass(Kinet::Sdk::kReferrerManagerClass)
                .CallStatic("getReferrer", {std::make_shared<FirebaseReferrerCallback>(weak_from_this())});
            const auto answer = Kinet::Java::JavaClass(Kinet::Sdk::kCampaignClientClass).CallStatic("getCampaign");
            if (const auto* text = std::get_if<std::string>(&answer)) campaign = *text;
        } catch (const Kinet::Java::JavaException& e) {
            Kinet::Debug::LogError(std::string("ANDROID_CALLBACK : Error   : ") + e.what());
        }
        Log("get campaign =>" + (campaign && !campaign->empty() ? Kinet::EscapeForLog(*campaign) : std::string("NULL")),
            GS::LogLevel::Info);
    }
    CampaignExtensions::Return(CampaignEvent, AttributionPlatform::Firebase, campaign);
}

// Sends the referrer as one event with numbered parameters: 250 ASCII letters become referrer_0,
// referrer_1 and referrer_2 with 100, 100 and 50. An empty referrer still sends the event, without
// a referrer parameter. Campaign reports are not touched.
void FirebaseCampaignService::OnReferrer(const std::string& referrer) {
    const auto cut = CutReferrer(referrer);
    if (cut.truncated) {
        Log(Kinet::Format("install referrer of {0} units kept in {1} pieces", cut.units, cut.pieces.size()),
            GS::LogLevel::Warn);
    }
    std::vector<EventParameter> parameters;
    for (std::size_t i = 0; i < cut.pieces.size(); ++i) {
        parameters.emplace_back(Kinet::Format("referrer_{0}", i), cut.pieces[i]);
    }
    sendEvent("analysis_referrer", std::move(parameters));
}

// Accepts onSuccess and onError with exactly one argument that is a string or null. A null success
// becomes an empty referrer. Other calls are thrown back as a missing method.
Kinet::Java::Value FirebaseReferrerCallback::OnInvoke(std::string_view method, const Kinet::Java::Args& args) {
    const auto* text = args.size() == 1 ? std::get_if<std::string>(&args[0]) : nullptr;
    const bool isNull = args.size() == 1 && std::holds_alternative<std::monostate>(args[0]);
    if (method == "onSuccess" && (text || isNull)) {
        // Called on a Java thread: everything else happens on the main thread.
        GS::KinetSyncContext::Post([service = service_, referrer = text ? *text : std::string()] {
            if (auto alive = service.lock()) alive->OnReferrer(referrer);
        });
        return {};
    }
    if (method == "onError" && (text || isNull)) {
        Kinet::Debug::LogError("ANDROID_CALLBACK : Error   : " + Kinet::EscapeForLog(text ? *text : "null"));
        return {};
    }
    throw Kinet::Java::JavaException("java.lang.NoSuchMethodError: " + std::string(method) + " in " + InterfaceName());
}

// ---- Facebook campaign -------------------------------------------------------------

FacebookCampaignService::FacebookCampaignService(AttributeModule& module)
    : CampaignServiceBase(module, PlatformLoggers::FacebookLogger(), kCampaignPrefix) {}

// The cached report goes out before the link is requested, so it precedes the SDK's answer in the
// module's list. A failed gate sets the status and sends no report, and a GetCampaign that awaits
// Facebook then runs to its time limit.
void FacebookCampaignService::OnInitializing(AttributeModule&) {
    FacebookUtils::Instance()->Initialize().OnCompleted([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        const auto gate = FacebookUtils::Instance()->Initialize();
        if (!gate.IsCompletedSuccessfully() || gate.Result() != GS::InitResult::Success) {
            self->SetStatus(GS::Status::InitializeFailed);
            return;
        }
        self->SetStatus(GS::Status::Initialized);
        CampaignExtensions::Cached(self->CampaignEvent, AttributionPlatform::Facebook);
        Kinet::Sdk::Facebook::FetchDeferredAppLinkData([weak](const Kinet::Sdk::Facebook::AppLinkResult& result) {
            if (auto alive = weak.lock()) alive->OnDeferredAppLink(result.Url, result.TargetUrl);
        });
    });
}

// Turns the deferred link into one campaign report, plus a traffic event when scheme and host
// match. An empty link, an overlong one or one for another destination reports no campaign.
void FacebookCampaignService::OnDeferredAppLink(const std::string& url, const std::string& targetUrl) {
    // Outside input: logged escaped, an overlong link counts as none.
    Log("Fetch DeferredAppLink Data [Url]" + Kinet::EscapeForLog(url), GS::LogLevel::Info);
    Log("Fetch DeferredAppLink Data [TargetUrl]" + Kinet::EscapeForLog(targetUrl), GS::LogLevel::Info);
    if (!targetUrl.empty() && targetUrl.size() <= kMaxDeepLinkBytes) {
        const auto uri = Kinet::Uri::TryCreate(targetUrl);
        if (!uri) return;  // not an absolute URI: no report, no event
        if (uri->Scheme() == "analysis" && uri->Host() == "authority") {
            const auto query = Kinet::QueryCollection::Parse(uri->Query());
            // Parameter names match in either case and repeated values are joined:
            // Campaign=x&CAMPAIGN=y gives x,y.
            CampaignExtensions::Return(CampaignEvent, AttributionPlatform::Facebook, query.Get("campaign"));
            sendEvent("trafficsource", {{"campaign", orNull(query.Get("campaign"))},
                                        {"adset", orNull(query.Get("adset"))},
                                        {"ad", orNull(query.Get("ad"))}});
            return;
        }
    } else if (targetUrl.size() > kMaxDeepLinkBytes) {
        Log(Kinet::Format("deferred link of {0} bytes ignored", targetUrl.size()), GS::LogLevel::Warn);
    }
    // Tells a waiting GetCampaign that Facebook has answered, so it goes on to the next platform.
    CampaignExtensions::Return(CampaignEvent, AttributionPlatform::Facebook, std::nullopt);
}

// ---- Meta install referrer ---------------------------------------------------------

FacebookMetaReferrerService::FacebookMetaReferrerService(AttributeModule& module)
    : AttributionServiceBase(module, PlatformLoggers::FacebookLogger(), "|[Attribution-MetaReferrer]:") {}

// Starts the Meta referrer lookup on the Java side and reads no answer from it. Initialized
// therefore means that the call went through, not that a referrer was found. An app id that is
// empty or 0 fails before Java is called.
void FacebookMetaReferrerService::OnInitializing(AttributeModule&) {
    const std::string appId = Kinet::Sdk::Facebook::FB::AppId();
    if (appId.empty() || appId == "0") {
        SetStatus(GS::Status::InitializeFailed);
        return;
    }
    try {
        Kinet::Java::JavaClass(Kinet::Sdk::kMetaInstallReferrerClass).CallStatic("getInstallReferrer", {appId});
    } catch (const Kinet::Java::JavaException& e) {
        Kinet::Debug::LogError(std::string("ANDROID_CALLBACK : Error   : ") + e.what());
        SetStatus(GS::Status::InitializeFailed);
        return;
    }
    SetStatus(GS::Status::Initialized);
}

// ---- Adjust ------------------------------------------------------------------------

AdjustService::AdjustService(AttributeModule& module)
    : CampaignServiceBase(module, PlatformLoggers::AdjustLogger(), "|[Attribution]:") {}

// AttributeModule::Start asks this before Init, and OnInitializing relies on it: there Setting and
// AdjustSetting are dereferenced without a further check.
bool AdjustService::Enable() const {
    const auto settings = PlatformLoggers::Setting();
    return settings && settings->AdjustSetting && settings->AdjustSetting->Enable;
}

void AdjustService::OnInitializing(AttributeModule& module) {
    // A second pass would start the SDK again and subscribe the track handlers twice, sending
    // events in duplicate.
    if (started_) return;
    CampaignExtensions::Cached(CampaignEvent, AttributionPlatform::Adjust);
    const auto setting = PlatformLoggers::Setting()->AdjustSetting;
    // Both casts go through int, so the settings enums and the SDK enums have to keep the same
    // numeric values.
    const auto level = static_cast<AdjustSdk::AdjustLogLevel>(static_cast<int>(setting->AdjustLogLevel));
    const auto environment = static_cast<AdjustSdk::AdjustEnvironment>(static_cast<int>(setting->AdjustEnvironment));
    // The last argument is true for the Suppress level alone.
    AdjustSdk::AdjustConfig config(setting->AppToken, environment, level == AdjustSdk::AdjustLogLevel::Suppress);
    config.setLogLevel(level);
    config.setSendInBackground(true);
    config.setEventBufferingEnabled(false);
    config.setLaunchDeferredDeeplink(true);
    // Runs when the SDK delivers an attribution: the campaign is first stored and reported, then
    // logged and sent as an event. An empty campaign is reported and sent as empty text, logged as
    // null, and does not replace the stored one.
    config.setAttributionChangedDelegate(
        [weak = weak_from_this()](const AdjustSdk::AdjustAttribution& attribution) {
            auto self = weak.lock();
            if (!self) return;
            CampaignExtensions::Return(self->CampaignEvent, AttributionPlatform::Adjust, attribution.campaign);
            const bool has = attribution.campaign && !attribution.campaign->empty();
            self->Log(Kinet::Format("{0} get campaign =>{1}", "Adjust",
                                    has ? Kinet::EscapeForLog(*attribution.campaign) : std::string("null")),
                      GS::LogLevel::Info);
            sendEvent("adjust_deeplink", {{"network", orNull(attribution.network)},
                                          {"campaign", orNull(attribution.campaign)},
                                          {"adgroup", orNull(attribution.adgroup)},
                                          {"creative", orNull(attribution.creative)},
                                          {"trackerName", orNull(attribution.trackerName)},
                                          {"trackerToken", orNull(attribution.trackerToken)}});
        },
        "Adjust");
    AdjustSdk::Adjust::start(config);
    started_ = true;

    const std::weak_ptr<AdjustService> weak = weak_from_this();
    // The handlers hold the service weakly, so the module's event lists do not keep it alive.
    tokens_.push_back(module.AddOnTrackEvent([weak](IAttribution& s, const EventToken& r) {
        if (auto self = weak.lock()) self->OnTrackEvent(s, r);
    }));
    tokens_.push_back(module.AddOnTrackTransaction([weak](IAttribution& s, const Transaction& r) {
        if (auto self = weak.lock()) self->OnTrackTransaction(s, r);
    }));
    tokens_.push_back(module.AddOnTrackRevenueEvent([weak](IAttribution& s, const RevenueEvent& r) {
        if (auto self = weak.lock()) self->OnTrackRevenueEvent(s, r);
    }));
    tokens_.push_back(module.AddOnTrackAdjustAdRevenue([weak](IAttribution& s, const std::shared_ptr<const IAdRevenue>& r) {
        if (auto self = weak.lock()) self->OnTrackAdRevenue(s, r);
    }));
    // Set without waiting for an attribution or the push token, which arrive later.
    SetStatus(GS::Status::Initialized);

    // The push token: after the Firebase gate, from Firebase Messaging; any failure ends it silently.
    FirebaseUtil::Instance().Initialize().OnCompleted([] {
        const auto gate = FirebaseUtil::Instance().Initialize();
        if (!gate.IsCompletedSuccessfully() || gate.Result() != GS::InitResult::Success) return;
        Kinet::Sdk::Firebase::FirebaseMessaging::GetToken([](std::optional<std::string> token) {
            if (token) AdjustSdk::Adjust::setDeviceToken(*token);
        });
    });
}

// Adjust identifies an event by its token, so a record without one is dropped. The event name goes
// into the log and not to the SDK.
void AdjustService::OnTrackEvent(IAttribution&, const EventToken& record) {
    if (record.Token.empty()) return;
    Log("TRACK_EVENT : " + record.ToString(), GS::LogLevel::Debug);
    AdjustSdk::Adjust::trackEvent(AdjustSdk::AdjustEvent(record.Token));
}

// Adds revenue, currency and the transaction id, which Adjust uses to recognise a repeated
// purchase.
void AdjustService::OnTrackTransaction(IAttribution&, const Transaction& record) {
    if (record.EventToken.empty()) return;
    Log("TRACK_TRANSACTION : " + record.ToString(), GS::LogLevel::Debug);
    AdjustSdk::AdjustEvent event(record.EventToken);
    event.setRevenue(record.Revenue, record.Currency);
    event.setTransactionId(record.TransactionId);
    AdjustSdk::Adjust::trackEvent(event);
}

// Sent without a transaction id, so nothing ties two equal records together.
void AdjustService::OnTrackRevenueEvent(IAttribution&, const RevenueEvent& record) {
    if (record.EventToken.empty()) return;
    Log("TRACK_REVENUE_EVENT : " + record.ToString(), GS::LogLevel::Debug);
    AdjustSdk::AdjustEvent event(record.EventToken);
    event.setRevenue(record.Value, record.Currency);
    AdjustSdk::Adjust::trackEvent(event);
}

// A null record is dropped. The amount test is written as "not at least zero" so that NaN is
// refused along with negative amounts; zero passes.
void AdjustService::OnTrackAdRevenue(IAttribution&, const std::shared_ptr<const IAdRevenue>& record) {
    if (!record) return;
    // The SDK would report a negative amount as paid revenue; nothing was earned, so nothing is sent.
    if (const double amount = record->RevenueAmount(); !(amount >= 0)) {
        Log("Ad revenue " + std::to_string(amount) + " from " + record->Source() + " is not sent to Adjust",
            GS::LogLevel::Warn);
        return;
    }
    Log("Track ad adRevenue by adjust!", GS::LogLevel::Debug);
    AdjustSdk::AdjustAdRevenue revenue(record->Source());
    revenue.setRevenue(record->RevenueAmount(), record->RevenueCurrency());
    revenue.setAdRevenueNetwork(record->RevenueNetworkName());
    revenue.setAdRevenueUnit(record->RevenueUnit());
    revenue.setAdRevenuePlacement(record->Placement());
    AdjustSdk::Adjust::trackAdRevenue(revenue);
}

}  // namespace Kordane::Analysis::Service
