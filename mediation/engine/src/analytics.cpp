/*
 * Turns the steps of an ad's life, from request to close, into named analytics events. Proxy puts
 * a decorator in front of the mediation API; it reports each load, wraps the session callback to
 * report a fill or failure with its elapsed time, and passes the call on. From the trigger on,
 * TrackAdBehaviorOnCallShow subscribes to the ad's own events when show is called and forwards
 * them to one shared handler. The handler collects the fields of each event, and BuildParameters
 * adds the common ones when the analytics module asks for them. The last action times per format
 * are shared state that a trigger reads before it overwrites its own.
 */
#include "mediation/engine/analytics.h"

#include <algorithm>
#include <cmath>
#include <regex>
#include <stdexcept>

#include "mediation/core/mediation.h"
#include "mediation/core/utils.h"
#include "mediation/engine/arbiton.h"
#include "mediation/engine/decision.h"
#include "mediation/engine/loaders.h"
#include "mediation/engine/ump_controller.h"

namespace Vendrix::Extension::Analytics {

using Api::Model::AdFormat;
using Api::Model::Platform;
using Core::Utils::GameTime;
using Core::Utils::L;

namespace {

// Seeded with the three formats that have events. LastActionTime uses operator[], so another
// format, such as UnKnown, gets an entry on first use.
std::map<AdFormat, AdLastActionTime>& ActionTimes() {
    static std::map<AdFormat, AdLastActionTime> times{
        {AdFormat::Banner, {}}, {AdFormat::Interstitial, {}}, {AdFormat::Reward, {}}};
    return times;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
    // The length test comes first because substr throws when the subtraction wraps round for a
    // text shorter than the suffix.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The regular expression of the events of a triggered or shown ad, as a suffix test.
bool IsAfterTriggerEvent(std::string_view name) {
    // Both spellings of the display failure are listed, since GenerateEventName shortens the one
    // for rewarded ads.
    static const char* const actions[] = {"trigger", "show", "display_faile", "display_failed", "paid",
                                          "impression", "click", "over", "closed"};
    // Takes what follows the last "_ad_": "reward_ad_trigger" has it at 6, so the action starts at
    // 10 and is "trigger". "interstitial_ad_fill" gives "fill", which is not in the list.
    // "bi_ad_impression" passes too.
    const auto marker = name.rfind("_ad_");
    if (marker == std::string_view::npos) return false;
    const auto action = name.substr(marker + 4);
    return std::any_of(std::begin(actions), std::end(actions), [action](const char* a) { return action == a; });
}

// A controller equal to a default-made one counts as not set, and the request's `load_method` and
// `conf_id` are then left out.
bool HasController(const Core::Model::RequestParameter& reqParam) {
    return !(reqParam.Controller == Core::Model::MediationController{});
}

void AppendRequest(std::vector<EventParameter>& out, const Core::Model::RequestParameter& reqParam) {
    out.emplace_back("request_key", reqParam.RequestKey);
    out.emplace_back("placement_id", reqParam.PlacementId);
    if (HasController(reqParam)) {
        out.emplace_back("load_method", std::int64_t{reqParam.Controller.concurrent});
        if (!reqParam.Controller.conf_id.empty()) out.emplace_back("conf_id", reqParam.Controller.conf_id);
    }
}

std::string Scene(const Core::Styles::IMediationAd& ad) {
    auto trigger = ad.GetTriggerData();
    return trigger ? trigger->Scene : std::string();
}

// Time since the ad was created, that is, how long it has been kept.
std::int64_t StorageTime(const Core::Styles::IMediationAd& ad) { return GameTime::GetTimestamps() - ad.GetCreatedTime(); }
// Counted from the call to show, not from the impression, although the events send it as
// `impression_time`.
std::int64_t ImpressionTime(const Core::Styles::IMediationAd& ad) { return GameTime::GetTimestamps() - ad.GetCallShowTime(); }

std::string CacheInfo(AdFormat format) {
    return Core::Engine::AdCacheHolder::GetInstance(format).GetCacheInfo();
}

// Consent matters here only until initialization is complete; after that the answer is false
// without asking.
bool UmpNotAllowed() {
    auto& mediation = Core::Mediation::Instance();
    return !mediation.IsInitialComplete() && !Ump::UmpController::CanRequestAds();
}

std::string PlacementOf(const std::shared_ptr<Core::Model::TriggerData>& triggerData) {
    if (!triggerData) return {};
    // Only loaders derived from AbsAdLoader carry a placement. A null or other loader gives an
    // empty text.
    if (auto* loader = dynamic_cast<Aider::AbsAdLoader*>(triggerData->AdLoader.get())) return loader->PlacementId;
    return {};
}

// The units just above and below a Meta unit in the priority order of `units`.
struct ValueScope {
    // A missing neighbour is an empty unit with a value of -1. EstimateMetaValue depends on that
    // negative sign to tell "none" from a real value.
    std::optional<std::string> higherUnit;
    double higherEcpm = -1;
    std::optional<std::string> lowerUnit;
    double lowerEcpm = -1;
};

// Sorts the units as the engine ranks them, finds the ad's own unit and reads the entries on both
// sides. No units, no ad or no ad parameters leaves both sides missing.
ValueScope FindFbValueScope(const std::vector<Core::Model::PlatformMedium>& units, const AdPtr& ad) {
    ValueScope scope;
    if (units.empty() || !ad || !ad->AdParam()) return scope;
    const auto sorted = Core::Engine::GroupCore::SortByPriority(units, Core::Engine::GroupCore::AdValueProviderWithTarget(ad));
    int index = -1;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        // The platform is compared as well as the id, so an equal id on another platform does not
        // match.
        if (sorted[i].Platform() == ad->AdParam()->Platform() && sorted[i].placement_id == ad->AdParam()->SdkUnitId()) {
            index = static_cast<int>(i);
            break;
        }
    }
    // With the order A, own, B the index is 1, so A is the higher unit and B the lower. At index 0
    // nothing ranks above, and the higher side stays missing.
    if (index > 0) {
        scope.higherUnit = sorted[static_cast<std::size_t>(index - 1)].placement_id;
        scope.higherEcpm = sorted[static_cast<std::size_t>(index - 1)].extra_data.ecpm;
    }
    // The last unit has nothing below it, so the lower side stays missing.
    if (index + 1 < static_cast<int>(sorted.size())) {
        scope.lowerUnit = sorted[static_cast<std::size_t>(index + 1)].placement_id;
        scope.lowerEcpm = sorted[static_cast<std::size_t>(index + 1)].extra_data.ecpm;
    }
    return scope;
}

// Selects what a Meta ad is compared with: AdMob units plus the ad's own unit, which must be in
// the list for its neighbours to be found. The ad and its parameters must not be null; OnBiAdEvent
// checks this.
std::vector<Core::Model::PlatformMedium> MetaComparisonList(const AdPtr& ad) {
    std::vector<Core::Model::PlatformMedium> list;
    auto reqParam = ad->ReqParam();
    if (!reqParam || !reqParam->Controller.ad) return list;
    const auto& units = *reqParam->Controller.ad;
    const auto& own = *ad->AdParam();
    auto isOwn = [&own](const Core::Model::PlatformMedium& unit) {
        return unit.Platform() == own.Platform() && unit.placement_id == own.SdkUnitId();
    };
    // With the switch "on" or "off" all AdMob units of the controller take part. With another
    // value, or none, only those requested in the ad's own group do.
    const auto adxSwitch = reqParam->AdsGlobalConfig_.adx_switch.value_or("");
    if (adxSwitch == "on" || adxSwitch == "off") {
        for (const auto& unit : units) {
            if (unit.Platform() == Platform::Admob || isOwn(unit)) list.push_back(unit);
        }
        return list;
    }
    std::shared_ptr<Core::Engine::IGroupRequest> group;
    if (auto request = std::dynamic_pointer_cast<Core::Engine::BaseRequest>(ad->GetRequest())) group = request->GetGroupRequest();
    // Without a group or its requests there is nothing to compare, and the empty list ends up as
    // "highest" and "lowest" in the event.
    if (!group || group->GetRequests().empty()) return list;
    std::vector<std::string> admob;
    for (const auto& unit : group->GetRequests()) {
        if (unit && unit->Platform() == Platform::Admob) admob.push_back(unit->SdkUnitId());
    }
    for (const auto& unit : units) {
        // The group supplies only the ids; the entries come from the controller's list, because
        // those hold the eCPM that the comparison needs.
        const bool inGroup = unit.Platform() == Platform::Admob &&
                             std::find(admob.begin(), admob.end(), unit.placement_id) != admob.end();
        if (inGroup || isOwn(unit)) list.push_back(unit);
    }
    return list;
}

}  // namespace

// ---- the handler

std::string AnalyticsEventHandler::GenerateEventName(AdFormat format, std::string_view action) {
    // Joins format and action: Interstitial with "fill" gives "interstitial_ad_fill". A format
    // outside the three throws, and so does an ad without request parameters, whose format is
    // UnKnown.
    std::string word;
    switch (format) {
        case AdFormat::Banner: word = "banner"; break;
        case AdFormat::Interstitial: word = "interstitial"; break;
        case AdFormat::Reward: word = "reward"; break;
        default: throw std::invalid_argument("The adFormat [" + std::string(Api::Model::AdFormatName(format)) + "] is not support.");
    }
    std::string act(action);
    // Rewarded ads send "reward_ad_display_faile"; the other formats keep the full word.
    // IsAfterTriggerEvent has to know both.
    if (format == AdFormat::Reward && act == "display_failed") act = "display_faile";
    return word + "_ad_" + act;
}

// Estimates a value from the neighbours: higher 10 and lower 8 give (6 + 10) * 0.5 = 8, higher 10
// alone gives 5, and lower 8 alone gives 17. A negative number means no neighbour. If both are
// missing or either is zero, the unit's own value is returned.
double AnalyticsEventHandler::EstimateMetaValue(double higher, double lower, double own) {
    double v = own;
    if (higher > 0 && lower > 0) {
        v = (0.75 * lower + higher) * 0.5;
    } else if (higher > 0 && lower < 0) {
        v = higher * 0.5;
    } else if (higher < 0 && lower > 0) {
        v = lower * 2.125;
    } else {
        return own;
    }
    return v > 0 ? v : own;
}

// The reference points into a static map, whose entries do not move when others are added, so a
// caller may hold it while it writes.
AdLastActionTime& AnalyticsEventHandler::LastActionTime(AdFormat format) { return ActionTimes()[format]; }

void AnalyticsEventHandler::ResetForTests() {
    for (auto& entry : ActionTimes()) entry.second = {};
}

// Puts the event's own fields first, then the request's, the ad's and the library's. Both pointers
// may be null, and their fields are then left out.
std::vector<EventParameter> AnalyticsEventHandler::BuildParameters(const std::string& name,
                                                                   const Core::Model::RequestParameter* reqParam,
                                                                   Core::Styles::IMediationAd* ad,
                                                                   std::vector<EventParameter> own) {
    std::vector<EventParameter> out = std::move(own);
    // Room for the request, unit and library fields, so the list grows once.
    out.reserve(out.size() + 16);
    if (reqParam) AppendRequest(out, *reqParam);
    if (ad) {
        const auto adParam = ad->AdParam();
        if (adParam) {
            out.emplace_back("unit_id", adParam->SdkUnitId());
            out.emplace_back("platform", static_cast<std::int64_t>(adParam->Platform()));
            out.emplace_back("step", std::int64_t{adParam->AdStep});
        }
        // A trigger is sent without request parameters, so the load method and configuration are
        // taken from the ad's request here. Other events get them from AppendRequest.
        const bool trigger = EndsWith(name, "_ad_trigger");
        if (trigger) {
            if (auto adReq = ad->ReqParam()) {
                out.emplace_back("load_method", std::int64_t{adReq->Controller.concurrent});
                if (!adReq->Controller.conf_id.empty()) out.emplace_back("conf_id", adReq->Controller.conf_id);
            }
        }
        if (IsAfterTriggerEvent(name)) {
            // An ad without a request has the format UnKnown, which is not Banner, so its network
            // fields are still considered.
            const auto reqFormat = ad->ReqParam() ? ad->ReqParam()->AdFormat : AdFormat::UnKnown;
            // Paid events are left out because OnAdPaid adds the network fields itself, from the
            // data that came with the payment; adding them here would send them twice.
            if (reqFormat != AdFormat::Banner && adParam && Core::Mediation::IsMediationPlatform(adParam->Platform()) &&
                !EndsWith(name, "_ad_paid")) {
                const auto& extra = ad->GetExtraData();
                if (!Core::Utils::Extensions::IsNullOrEmpty(extra.NetworkId)) out.emplace_back("network_id", *extra.NetworkId);
                if (!Core::Utils::Extensions::IsNullOrEmpty(extra.NetworkName)) out.emplace_back("network_name", *extra.NetworkName);
                if (!Core::Utils::Extensions::IsNullOrEmpty(extra.NetworkPlacement)) {
                    out.emplace_back("network_placement", *extra.NetworkPlacement);
                }
            }
            // OnFullScreenTrigger has already put the local extra fields into its own list, so
            // adding them for a trigger would repeat them.
            if (!trigger) {
                auto triggerData = ad->GetTriggerData();
                if (triggerData && triggerData->LocalExtraParams) {
                    for (auto& field : triggerData->LocalExtraParams->BuildDataForAnalytics()) out.push_back(std::move(field));
                }
            }
        }
    }
    out.emplace_back("app_id", Core::Mediation::Instance().AppId);
    out.emplace_back("sdk_vcode", SdkVersionCode);
    out.emplace_back("sdk_vname", SdkVersionName);
    return out;
}

void AnalyticsEventHandler::SendEvent(const std::string& name, const Core::Model::RequestParameter* reqParam,
                                      Core::Styles::IMediationAd* ad, std::vector<EventParameter> own) {
    // The builder refers to this call's arguments and moves `own` out, so it must run before the
    // call returns and only once.
    MediationAnalyticApi::SendEventLazily(name, [&] { return BuildParameters(name, reqParam, ad, std::move(own)); });
}

void AnalyticsEventHandler::OnLoadAdSingle(AdFormat format) {
    // Sends nothing; the time shows up as `last_req_time` in the next trigger event of the format.
    LastActionTime(format).LastReqTime = GameTime::GetTimestamps();
}

void AnalyticsEventHandler::OnAdRequest(const ReqParamPtr& reqParam) {
    if (!reqParam) return;
    std::vector<EventParameter> own{{"request_scene", reqParam->GetScene()}};
    // Cache information exists for full-screen formats only, so a banner request goes out without
    // it.
    if (Core::Mediation::IsFullScreenAdFormat(reqParam->AdFormat)) own.emplace_back("cache", CacheInfo(reqParam->AdFormat));
    SendEvent(GenerateEventName(reqParam->AdFormat, "request"), reqParam.get(), nullptr, std::move(own));
}

void AnalyticsEventHandler::OnAdLoaded(const AdPtr& ad, std::int64_t costTimeMs) {
    if (!ad || !ad->ReqParam()) return;
    const auto& reqParam = ad->ReqParam();
    // Banner fills are not reported here, and neither are banner load failures in OnAdLoadFailed.
    if (!Core::Mediation::IsFullScreenAdFormat(reqParam->AdFormat)) return;
    SendEvent(GenerateEventName(reqParam->AdFormat, "fill"), reqParam.get(), ad.get(),
              {{"request_scene", reqParam->GetScene()}, {"request_time", costTimeMs}});
}

void AnalyticsEventHandler::OnAdLoadFailed(const ReqParamPtr& reqParam, std::int64_t costTimeMs,
                                           const std::shared_ptr<Core::Trace::IAdErrorClient>& error) {
    if (!reqParam || !Core::Mediation::IsFullScreenAdFormat(reqParam->AdFormat)) return;
    // A failure without an error object is still sent, with an empty message.
    const std::string text = error ? Core::Utils::Extensions::ToAnalyticsErrorMessage(*error) : std::string();
    SendEvent(GenerateEventName(reqParam->AdFormat, "failed"), reqParam.get(), nullptr,
              {{"request_scene", reqParam->GetScene()}, {"request_time", costTimeMs}, {"error_massage", text}});
}

// Reports an attempt to show, even when there is no ad. The event then has the cache state, the
// scene and the placement, but no request key or storage time.
void AnalyticsEventHandler::OnFullScreenTrigger(const std::string& cacheInfo, bool requesting,
                                                const std::shared_ptr<Core::Model::TriggerData>& triggerData,
                                                const FullScreenAdPtr& ad) {
    // The loader's format is preferred, as it is known without an ad; the ad's request is the
    // fallback. With neither, the format is UnKnown and making the event name throws.
    const AdFormat format = triggerData && triggerData->AdLoader ? triggerData->AdLoader->GetAdFormat()
                                                                 : (ad && ad->ReqParam() ? ad->ReqParam()->AdFormat : AdFormat::UnKnown);
    auto& times = LastActionTime(format);
    // A copy, because the next statement overwrites the trigger time; without it
    // `last_trigger_time` would always be the present trigger.
    const AdLastActionTime before = times;
    times.LastTriggerTime = GameTime::GetTimestamps();
    const std::string scene = triggerData ? triggerData->Scene : std::string();
    std::vector<EventParameter> own{{"cache", cacheInfo}, {"requesting", std::string(requesting ? "true" : "false")}};
    own.emplace_back("impression_scene", scene);
    if (ad) {
        // Added by hand because the event is sent without request parameters. The placement comes
        // from the loader that was triggered, not from the request that loaded the ad.
        own.emplace_back("request_key", ad->ReqParam() ? ad->ReqParam()->RequestKey : std::string());
        own.emplace_back("placement_id", PlacementOf(triggerData));
        own.emplace_back("ad_storage_time", StorageTime(*ad));
    } else {
        own.emplace_back("placement_id", PlacementOf(triggerData));
    }
    // Zero means the action has not happened yet for this format, and the field is left out
    // instead of sent as 0.
    if (before.LastReqTime > 0) own.emplace_back("last_req_time", before.LastReqTime);
    if (before.LastTriggerTime > 0) own.emplace_back("last_trigger_time", before.LastTriggerTime);
    if (before.LastImpTime > 0) own.emplace_back("last_imp_time", before.LastImpTime);
    if (UmpNotAllowed()) own.emplace_back("UMP_not_allowed", "TRUE");
    if (triggerData && triggerData->LocalExtraParams) {
        for (auto& field : triggerData->LocalExtraParams->BuildDataForAnalytics()) own.push_back(std::move(field));
    }
    // Passing the request parameters here would repeat the key and the placement added above.
    SendEvent(GenerateEventName(format, "trigger"), nullptr, ad.get(), std::move(own));
}

namespace {
AdFormat FormatOf(const AdPtr& ad) { return ad && ad->ReqParam() ? ad->ReqParam()->AdFormat : AdFormat::UnKnown; }
}  // namespace

void AnalyticsEventHandler::OnAdShow(const AdPtr& ad) {
    if (!ad) return;
    AnalyticsEventHandler::SendEvent(GenerateEventName(FormatOf(ad), "show"), ad->ReqParam().get(), ad.get(),
                                     {{"impression_scene", Scene(*ad)}, {"ad_storage_time", StorageTime(*ad)}});
}

void AnalyticsEventHandler::OnAdDisplayFailed(const AdPtr& ad, const std::shared_ptr<Core::Trace::IAdErrorClient>& error) {
    if (!ad) return;
    const std::string text = error ? Core::Utils::Extensions::ToAnalyticsErrorMessage(*error) : std::string();
    SendEvent(GenerateEventName(FormatOf(ad), "display_failed"), ad->ReqParam().get(), ad.get(),
              {{"impression_scene", Scene(*ad)}, {"error_massage", text}});
}

void AnalyticsEventHandler::OnAdImpression(const AdPtr& ad) {
    if (!ad) return;
    // Stored for `last_imp_time` in the format's next trigger event.
    LastActionTime(FormatOf(ad)).LastImpTime = GameTime::GetTimestamps();
    SendEvent(GenerateEventName(FormatOf(ad), "impression"), ad->ReqParam().get(), ad.get(),
              {{"impression_scene", Scene(*ad)}, {"ad_storage_time", StorageTime(*ad)}});
    // Comes after the ordinary event; for a Meta impression it also sends a paid event.
    OnBiAdEvent(ad, true);
}

void AnalyticsEventHandler::OnAdClick(const AdPtr& ad) {
    if (!ad) return;
    SendEvent(GenerateEventName(FormatOf(ad), "click"), ad->ReqParam().get(), ad.get(),
              {{"impression_scene", Scene(*ad)}, {"impression_time", ImpressionTime(*ad)}});
    OnBiAdEvent(ad, false);
}

void AnalyticsEventHandler::OnAdPaid(const AdPtr& ad, const std::shared_ptr<Api::Model::AdValue>& adValue,
                                     const std::shared_ptr<Core::Styles::ExtraParams>& extraParams) {
    if (!ad) return;
    // A payment without a value is still reported, as revenue 0 in the currency "unknown".
    std::vector<EventParameter> own{{"impression_scene", Scene(*ad)},
                                    {"revenue", adValue ? adValue->Value : std::int64_t{0}},
                                    {"currency", adValue ? adValue->CurrencyCode : std::string("unknown")}};
    const auto adParam = ad->AdParam();
    // Only mediation platforms get network fields, and only if the payment brought extra data.
    // Empty names are left out.
    if (extraParams && adParam && Core::Mediation::IsMediationPlatform(adParam->Platform())) {
        own.emplace_back("network_id", std::to_string(extraParams->NetworkId(Platform::Applovin)));
        const auto name = extraParams->NetworkName();
        if (!Core::Utils::Extensions::IsNullOrEmpty(name)) own.emplace_back("network_name", *name);
        const auto placement = extraParams->NetworkPlacement();
        if (!Core::Utils::Extensions::IsNullOrEmpty(placement)) own.emplace_back("network_placement", *placement);
    }
    SendEvent(GenerateEventName(FormatOf(ad), "paid"), ad->ReqParam().get(), ad.get(), std::move(own));
}

void AnalyticsEventHandler::OnRewardOver(const AdPtr& ad, bool rewarded) {
    if (!ad) return;
    // Sends "True" or "False" with a capital, unlike the lower-case `requesting` field of the
    // trigger event.
    SendEvent(GenerateEventName(FormatOf(ad), "over"), ad->ReqParam().get(), ad.get(),
              {{"impression_scene", Scene(*ad)},
               {"impression_time", ImpressionTime(*ad)},
               {"rewarded", std::string(rewarded ? "True" : "False")}});
}

void AnalyticsEventHandler::OnAdClose(const AdPtr& ad) {
    if (!ad) return;
    SendEvent(GenerateEventName(FormatOf(ad), "closed"), ad->ReqParam().get(), ad.get(),
              {{"impression_scene", Scene(*ad)}, {"impression_time", ImpressionTime(*ad)}});
}

// Sends the second impression or click event for AdMob and Facebook ads under controllers that
// pass IsCsV10Plus. The ad must not be null; both callers check it first.
void AnalyticsEventHandler::OnBiAdEvent(const AdPtr& ad, bool impression) {
    auto reqParam = ad->ReqParam();
    auto adParam = ad->AdParam();
    if (!reqParam || !adParam || !Core::Utils::Utils2::IsCsV10Plus(reqParam->Controller.concurrent)) return;
    const auto platform = adParam->Platform();
    const std::int64_t style = static_cast<std::int64_t>(reqParam->AdFormat);
    const std::string name = impression ? "bi_ad_impression" : "bi_ad_click";
    std::vector<EventParameter> own{{"impression_scene", Scene(*ad)}};
    if (impression) {
        own.emplace_back("ad_storage_time", StorageTime(*ad));
    } else {
        own.emplace_back("impression_time", ImpressionTime(*ad));
    }
    own.emplace_back("ad_style", style);
    // AdMob needs no comparison with its neighbours, so its event goes out as it is.
    if (platform == Platform::Admob) {
        SendEvent(name, reqParam.get(), ad.get(), std::move(own));
        return;
    }
    if (platform != Platform::Facebook) return;
    const auto scope = FindFbValueScope(MetaComparisonList(ad), ad);
    // A missing neighbour is sent as a word: a unit at the top reports "highest" and one at the
    // bottom "lowest".
    own.emplace_back("value_higher", scope.higherUnit.value_or("highest"));
    own.emplace_back("value_lower", scope.lowerUnit.value_or("lowest"));
    if (impression) {
        // A Meta impression is given an estimated value made from its neighbours' eCPM, or from
        // its own when they do not help.
        const double v = EstimateMetaValue(scope.higherEcpm, scope.lowerEcpm, static_cast<double>(adParam->ECpm()));
        // An eCPM is the price of a thousand impressions, so one impression in millionths is the
        // eCPM times 1000: 8 gives 8000. A negative estimate counts as 0.
        const auto micros = static_cast<std::int64_t>(std::nearbyint(std::max(v, 0.0) * 1000.0));
        Api::Arbiton::OnAdPaidEvent(adParam->SdkUnitId(), reqParam->AdFormat, Platform::Facebook,
                                    std::make_shared<Api::Model::AdValue>(micros, "USD"), nullptr);
        // The estimate goes to Arbiton only; the analytics paid event carries -1 as its revenue.
        OnAdPaid(ad, std::make_shared<Api::Model::AdValue>(-1, "USD"), nullptr);
    }
    SendEvent(name, reqParam.get(), ad.get(), std::move(own));
}

// ---- the decorator and the hooks

IEventHandler& MediationAnalyticApi::Handler() {
    // One handler serves the decorator, the banner hooks and the ad subscriptions. It is made on
    // first use and outlives the lambdas' captures, which therefore need not hold it.
    static AnalyticsEventHandler handler;
    return handler;
}

void MediationAnalyticApi::Proxy() {
    auto& mediation = Core::Mediation::Instance();
    // The decorator is given the address of the API in use at this moment and forwards each load
    // to it, so that API has to outlive the decorator.
    mediation.SetApiDelegate(std::make_shared<MediationAnalyticApi>(&mediation.Api()));
    // The first hook subscribes to the banner's events and the second reports a show, so repeated
    // shows can be counted without subscribing again.
    Core::Styles::BannerShowHooks::Set([](const AdPtr& ad) { CallShowBanner(ad); },
                                       [](const AdPtr& ad) { CallShowBannerEveryTime(ad); });
}

// The clock starts when the callback is wrapped, just before the load is passed on, so the elapsed
// time covers the whole session.
Core::SessionCallback MediationAnalyticApi::Wrap(ReqParamPtr reqParam, Core::SessionCallback onSessionCallback) {
    const std::int64_t start = GameTime::GetTimestamps();
    return [reqParam = std::move(reqParam), start, callback = std::move(onSessionCallback)](
               std::shared_ptr<Core::Trace::SessionResult> result) {
        const std::int64_t elapsed = GameTime::GetTimestamps() - start;
        // An analytics error is logged and goes no further, so the caller still gets its result.
        try {
            if (result && result->Success) {
                // A result that is not an ad becomes null in the cast, and OnAdLoaded ignores
                // null.
                Handler().OnAdLoaded(std::dynamic_pointer_cast<Core::Styles::IMediationAd>(result->GetResult()), elapsed);
            } else {
                Handler().OnAdLoadFailed(reqParam, elapsed, result ? result->GetError() : nullptr);
            }
        } catch (const std::exception& e) {
            L::E(std::string("Analytic error:") + e.what());
        }
        // Outside the try, so an exception from the caller's own callback is not taken for an
        // analytics error.
        if (callback) callback(result);
    };
}

void MediationAnalyticApi::LoadBanner(std::shared_ptr<Core::Model::BannerRequestParameter> reqParam,
                                      Core::SessionCallback onSessionCallback) {
    Handler().OnAdRequest(reqParam);
    // Wrap gets its own copy of the request pointer, because the next call moves the original away
    // and a failure report needs it later.
    auto wrapped = Wrap(reqParam, std::move(onSessionCallback));
    OriginApi->LoadBanner(std::move(reqParam), std::move(wrapped));
}

void MediationAnalyticApi::LoadInterstitial(std::shared_ptr<Core::Model::RequestParameter> reqParam,
                                            Core::SingleLoadedCallback onSingleLoadedEvent, Core::SessionCallback onSessionCallback) {
    Handler().OnAdRequest(reqParam);
    auto wrapped = Wrap(reqParam, std::move(onSessionCallback));
    // The per-ad callback is passed on unwrapped; fills and failures are reported once, from the
    // session's result.
    OriginApi->LoadInterstitial(std::move(reqParam), std::move(onSingleLoadedEvent), std::move(wrapped));
}

void MediationAnalyticApi::LoadReward(std::shared_ptr<Core::Model::RequestParameter> reqParam,
                                      Core::SingleLoadedCallback onSingleLoadedEvent, Core::SessionCallback onSessionCallback) {
    Handler().OnAdRequest(reqParam);
    auto wrapped = Wrap(reqParam, std::move(onSessionCallback));
    OriginApi->LoadReward(std::move(reqParam), std::move(onSingleLoadedEvent), std::move(wrapped));
}

void MediationAnalyticApi::CallLoadAdEventSingle(AdFormat format) { Handler().OnLoadAdSingle(format); }

void MediationAnalyticApi::CallFullScreenTriggerEvent(const std::string& cacheInfo, bool requesting,
                                                      const std::shared_ptr<Core::Model::TriggerData>& triggerData,
                                                      const FullScreenAdPtr& ad) {
    // The trigger is reported before the subscription is made, so it precedes the show event. A
    // null ad is fine: the trigger is still sent and tracking does nothing.
    Handler().OnFullScreenTrigger(cacheInfo, requesting, triggerData, ad);
    TrackAdBehaviorOnCallShow(ad);
}

void MediationAnalyticApi::CallShowBanner(const AdPtr& ad) { TrackAdBehaviorOnCallShow(ad); }

void MediationAnalyticApi::CallShowBannerEveryTime(const AdPtr& ad) {
    // Reports banners only, the format that the subscription in TrackAdBehaviorOnCallShow skips,
    // so a show is not counted twice.
    if (FormatOf(ad) == AdFormat::Banner) Handler().OnAdShow(ad);
}

void MediationAnalyticApi::TrackAdBehaviorOnCallShow(const AdPtr& ad) {
    if (!ad) return;
    // The lambdas are stored in the ad's own events, so a strong pointer would keep the ad alive
    // for good.
    std::weak_ptr<Core::Styles::IMediationAd> weak = ad;
    // Shared by all copies of the lambda. It lets only the first call to show subscribe; a second
    // one would otherwise double each impression, click and payment.
    auto done = std::make_shared<bool>(false);
    ad->OnCallShowMethodEvent().Subscribe([weak, done] {
        if (*done) return;
        *done = true;
        auto self = weak.lock();
        if (!self) return;
        const AdFormat format = FormatOf(self);
        // A banner's shows come through the hook for every show, so they are left out here.
        if (format != AdFormat::Banner) Handler().OnAdShow(self);
        // Both casts may fail: an ad takes part only in the events that its interfaces offer.
        auto* content = dynamic_cast<Core::Styles::Core::IAdContentEvent*>(self.get());
        if (content) {
            content->OnAdImpressionEvent().Subscribe([weak] {
                if (auto ad = weak.lock()) Handler().OnAdImpression(ad);
            });
            content->OnAdClickedEvent().Subscribe([weak] {
                if (auto ad = weak.lock()) Handler().OnAdClick(ad);
            });
            content->OnAdPaidEvent().Subscribe([weak](Core::Styles::AdValuePtr value, Core::Styles::ExtraParamsPtr extras) {
                if (auto ad = weak.lock()) Handler().OnAdPaid(ad, value, extras);
            });
        }
        if (auto* full = dynamic_cast<Core::Styles::FullScreen::IFullScreenAdContentEvent*>(self.get())) {
            full->OnAdFailedToShowEvent().Subscribe([weak](Core::Styles::ErrorPtr error) {
                if (auto ad = weak.lock()) Handler().OnAdDisplayFailed(ad, error);
            });
            // Closing an interstitial sends "closed", while closing a rewarded ad sends "over"
            // with the reward's outcome.
            if (format == AdFormat::Interstitial) {
                full->OnAdClosedEvent().Subscribe([weak] {
                    if (auto ad = weak.lock()) Handler().OnAdClose(ad);
                });
            } else if (format == AdFormat::Reward) {
                // Set by the reward event and read at closing, so "over" reports what had been
                // earned by then. It is shared because two separate lambdas use it.
                auto rewarded = std::make_shared<bool>(false);
                full->OnUserEarnedRewardEvent().Subscribe([rewarded](Core::Styles::RewardPtr) { *rewarded = true; });
                full->OnAdClosedEvent().Subscribe([weak, rewarded] {
                    if (auto ad = weak.lock()) Handler().OnRewardOver(ad, *rewarded);
                });
            }
        }
    });
    if (Core::Mediation::IsShowLog()) {
        L::Do("Out", "CallShowAd", ad->ReqParam().get(), ad->AdParam().get(), ad->GetValue(), nullptr, nullptr);
    }
}

void MediationAnalyticApi::SendEvent(const std::string& name, std::vector<EventParameter> parameters) {
    // Errors from the analytics module are logged and dropped, so reporting does not disturb the
    // caller.
    try {
        AnalysisModule::SendEvent(name, std::move(parameters));
    } catch (const std::exception& e) {
        L::E(std::string("Analytic error:") + e.what());
    }
}

// Separates two kinds of failure: one from the analytics module is logged and dropped, while one
// from the builder goes back to the caller.
void MediationAnalyticApi::SendEventLazily(const std::string& name, const AnalysisModule::Builder& build) {
    // A failure to make the parameters is the sender's, as when it makes them itself.
    std::exception_ptr buildFailure;
    // Notes the builder's exception and throws it on, so the module still sees the failure. Both
    // captures are references to locals, so the module must call it before SendEventLazily
    // returns.
    const AnalysisModule::Builder guarded = [&build, &buildFailure] {
        try {
            return build();
        } catch (...) {
            buildFailure = std::current_exception();
            throw;
        }
    };
    try {
        AnalysisModule::SendEventLazily(name, guarded);
    } catch (const std::exception& e) {
        // Rethrows the builder's own exception, even if the module turned it into another one. If
        // the module swallows it, this handler is not reached and nothing is thrown.
        if (buildFailure) std::rethrow_exception(buildFailure);
        L::E(std::string("Analytic error:") + e.what());
    }
}

}  // namespace Vendrix::Extension::Analytics
