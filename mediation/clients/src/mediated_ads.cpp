/*
 * Implements the ad objects that tie one request and its parameters to a platform client. A show
 * runs in the shared base, which stores the trigger data, fires the first-show signals once and
 * hands platform parameters over, and then reaches the client through the subclass's ShowImpl().
 * The single variants also register themselves as the client's callback for their unit, which has
 * to happen before the client is asked to show. Banner hooks are process-wide state, while
 * timestamps, flags and the attached plugin ad belong to each ad.
 */
#include "mediation/clients/mediated_ads.h"

#include <mutex>

#include <nlohmann/json.hpp>

#include "mediation/clients/platform_clients.h"
#include "mediation/core/debugger.h"
#include "mediation/core/role_cast.h"

namespace Vendrix::Core::Styles {
namespace {

using Api::Model::AdFormat;
using Api::Model::Platform;

// Guards both hooks below. It is held only to swap or copy them, not while one runs.
std::mutex g_hooksMutex;
BannerShowHooks::Hook g_callShowBanner;
BannerShowHooks::Hook g_callShowBannerEveryTime;

// Goes through JSON for the shortest text that reads back as the same double: 0.5 gives "0.5",
// where std::to_string would give "0.500000". NaN comes out as "null".
std::string Number(double value) { return nlohmann::json(value).dump(); }

}  // namespace

void BannerShowHooks::Set(Hook callShowBanner, Hook callShowBannerEveryTime) {
    std::lock_guard lock(g_hooksMutex);
    g_callShowBanner = std::move(callShowBanner);
    g_callShowBannerEveryTime = std::move(callShowBannerEveryTime);
}

void BannerShowHooks::CallShowBanner(const std::shared_ptr<IMediationAd>& ad) {
    Hook hook;
    {
        // Copying under the lock and calling outside it lets a hook call Set() without deadlocking
        // on this non-recursive mutex. A hook replaced in between may therefore still run once.
        std::lock_guard lock(g_hooksMutex);
        hook = g_callShowBanner;
    }
    if (hook) hook(ad);
}

void BannerShowHooks::CallShowBannerEveryTime(const std::shared_ptr<IMediationAd>& ad) {
    Hook hook;
    {
        std::lock_guard lock(g_hooksMutex);
        hook = g_callShowBannerEveryTime;
    }
    if (hook) hook(ad);
}

// The body must read _request, because the parameter request has been moved from by then. With a
// null request both parameter members stay unset, which is why the methods below test them.
MediationAd::MediationAd(std::shared_ptr<IRequest> request, double value) : _value(value), _request(std::move(request)) {
    if (_request) {
        _reqParam = _request->ReqParam();
        _adParam = _request->AdParam();
    }
    _createdTime = Utils::GameTime::GetTimestamps();
}

const std::string& MediationAd::Unit() const {
    // Static, so the returned reference stays valid when there is no ad parameter to point into.
    static const std::string none;
    return _adParam ? _adParam->ReqSdkUnitId : none;
}

// The fallback matches neither Applovin nor Facebook, so an ad without parameters skips their
// special handling.
Platform MediationAd::UnitPlatform() const { return _adParam ? _adParam->Platform() : Platform::CoreFramework; }

bool MediationAd::Invalidate() const {
    // For whole-number timestamps this means age >= limit: with a limit of 1000, an age of 999 is
    // still valid and 1000 is expired.
    return Utils::GameTime::GetTimestamps() - _createdTime > CacheInvalidateTimeInMillSeconds - 1;
}

void MediationAd::SetDispatchSource(DispatchSource source) {
    const auto old = _dispatchSource;
    _dispatchSource = source;
    // Raised only on the move into Result. Setting Result again, or changing to another source,
    // just updates the field.
    if (source == DispatchSource::Result && old != DispatchSource::Result) _onDispatchSourceChanged.Raise(old, source);
}

void MediationAd::Show(std::shared_ptr<Model::TriggerData> triggerData) {
    _triggerData = triggerData;
    const bool banner = _reqParam && _reqParam->AdFormat == AdFormat::Banner;
    // Needs the ad to be owned by a shared_ptr already; otherwise shared_from_this() throws
    // std::bad_weak_ptr.
    auto self = std::dynamic_pointer_cast<IMediationAd>(shared_from_this());
    if (!_callShowEventDispatched) {
        _callShowTime = Utils::GameTime::GetTimestamps();
        // Set before the hook and the event run, so a handler that calls Show() again does not
        // repeat the first-show signals.
        _callShowEventDispatched = true;
        if (banner) BannerShowHooks::CallShowBanner(self);
        _onCallShowMethod.Raise();
    }
    // Runs on each banner show, so the first one triggers both hooks, CallShowBanner first.
    if (banner) BannerShowHooks::CallShowBannerEveryTime(self);
    // These values must reach the client before ShowImpl() starts the show. Without trigger data
    // the scene is still passed, as an empty string.
    if (UnitPlatform() == Platform::Applovin && !banner) {
        Client().SetExtraParameter(Unit(), KeyShowScene, triggerData ? triggerData->Scene : "");
        Client().SetExtraParameter(
            Unit(), KeyCustomData,
            Platforms::Applovin::ApplovinPlatformClient::GetMaxCustomData(triggerData ? triggerData->LocalExtraParams.get() : nullptr));
    }
    ShowImpl();
}

// Uses the caller's unitId, not this ad's Unit(). A Facebook client that lacks the notifier role
// is skipped silently.
void MediationAd::NotifyWin(const std::string& unitId) {
    if (UnitPlatform() != Platform::Facebook) return;
    if (auto* notifier = Utils::RoleCast<::Vendrix::Core::IAdNotifier>(&Client())) notifier->NotifyWin(unitId);
}

void MediationAd::NotifyLoss(const std::string& unitId) {
    if (UnitPlatform() != Platform::Facebook) return;
    if (auto* notifier = Utils::RoleCast<::Vendrix::Core::IAdNotifier>(&Client())) notifier->NotifyLoss(unitId);
}

bool MediationAd::IsInterceptAdCreativeRequest() {
    if (UnitPlatform() != Platform::Facebook) return false;
    auto* api = Utils::RoleCast<Bidding::IBiddingAdApi>(&Client());
    return api && api->IsInterceptAdCreativeRequest(Unit());
}

void MediationAd::NotifyLoadAdCreative(Bidding::RequestFacebookCreativeReason reason) {
    if (UnitPlatform() != Platform::Facebook) return;
    // Raised before the client is told, and also when the client does not offer the bidding
    // interface.
    _onBiddingCreativeRequest.Raise(reason);
    if (auto* api = Utils::RoleCast<Bidding::IBiddingAdApi>(&Client())) api->NotifyLoadAdCreative(Unit());
}

void MediationAd::NotifyNotLoadAdCreative() {
    if (UnitPlatform() != Platform::Facebook) return;
    if (auto* api = Utils::RoleCast<Bidding::IBiddingAdApi>(&Client())) api->NotifyNotLoadAdCreative(Unit());
}

void MediationAd::AttachPluginAd(PluginAdPtr pluginAd) {
    // Stored for all platforms, ahead of the filter below, because the single ads read their
    // dispatch source from it. When the filter returns early, _extraData keeps what it held.
    _pluginAd = pluginAd;
    auto* revenueAd = Utils::RoleCast<Plugin::RevenuePluginAd>(pluginAd.get());
    if (UnitPlatform() != Platform::Applovin || !revenueAd) return;
    _extraData.NetworkId = revenueAd->GetNetworkId(Platform::Applovin);
    _extraData.NetworkName = revenueAd->network_name;
    _extraData.NetworkPlacement = revenueAd->network_placement;
}

std::string MediationAd::ToString() const {
    return "Client: " + std::to_string(Client().UniqueId()) + ", AdParam: " + (_adParam ? _adParam->ToString() : "") +
           ", _value: " + Number(_value);
}

std::string MediationAd::ToSimpleString() const {
    const std::string format = _reqParam ? Api::Model::AdFormatName(_reqParam->AdFormat) : "";
    return "RequestKey: " + (_reqParam ? _reqParam->RequestKey : std::string()) + ",AdFormat: " + format + " " +
           (_adParam ? _adParam->ToSimpleString() : std::string()) + ", _value: " + Number(_value);
}

// ---- once ads

OnceFullScreenAd::OnceFullScreenAd(std::shared_ptr<IRequest> request, std::shared_ptr<FullScreen::IFullScreenClient> client,
                                   double value)
    : AbsFullScreenAd(std::move(request), value), _client(std::move(client)) {}

OnceBannerAd::OnceBannerAd(std::shared_ptr<IRequest> request, std::shared_ptr<Banner::IBannerClient> client, double value)
    : AbsBannerAd(std::move(request), value), _client(std::move(client)) {}

// ---- single ads

SingleFullScreenAd::SingleFullScreenAd(std::shared_ptr<IRequest> request,
                                       std::shared_ptr<FullScreen::ISingleFullScreenClient> client, double value)
    : AbsFullScreenAd(std::move(request), value), _client(std::move(client)) {}

void SingleFullScreenAd::StartWatch() {
    if (_watched) return;
    // Set before registering, so a nested call made during registration returns at once. Further
    // calls do nothing until StopWatch() or Destroy() clears the flag.
    _watched = true;
    _client->StartWatch(Unit(), std::dynamic_pointer_cast<FullScreen::IFullScreenCallback>(shared_from_this()));
}

void SingleFullScreenAd::StopWatch() {
    _client->StopWatch(Unit(), std::dynamic_pointer_cast<FullScreen::IFullScreenCallback>(shared_from_this()));
    _watched = false;
}

void SingleFullScreenAd::ShowImpl() {
    // Registering first lets callbacks raised during the client's Show() reach this ad.
    StartWatch();
    Client().Show(Unit());
}

void SingleFullScreenAd::Destroy() {
    Client().Destroy(Unit());
    // Cleared so that a later show registers with the client again.
    _watched = false;
}

// The source is read from the attached plugin ad, not from the base's _dispatchSource. It is
// Unknown while no revenue plugin ad is attached.
DispatchSource SingleFullScreenAd::GetDispatchSource() const {
    auto revenueAd = std::dynamic_pointer_cast<Plugin::RevenuePluginAd>(_pluginAd);
    return revenueAd ? revenueAd->GetDispatchSource() : DispatchSource::Unknown;
}

void SingleFullScreenAd::SetDispatchSource(DispatchSource source) {
    const auto format = _reqParam ? _reqParam->AdFormat : AdFormat::UnKnown;
    // Checked before the source is looked at, so even a source that would be ignored below throws
    // here. An ad without request parameters counts as UnKnown and throws too.
    if (UnitPlatform() != Platform::Applovin || (format != AdFormat::Reward && format != AdFormat::Banner)) {
        throw NotSupportedException("Need to be compatible with other platforms.");
    }
    if (source != DispatchSource::Result) return;
    auto revenueAd = std::dynamic_pointer_cast<Plugin::RevenuePluginAd>(_pluginAd);
    if (!revenueAd) return;
    // Must be read before the update, since it decides whether the event fires and is passed as
    // its old value.
    const auto previous = revenueAd->GetDispatchSource();
    revenueAd->SetDispatchSource(DispatchSource::Result);
    if (previous != DispatchSource::Result) _onDispatchSourceChanged.Raise(previous, DispatchSource::Result);
}

SingleBannerAd::SingleBannerAd(std::shared_ptr<IRequest> request, std::shared_ptr<Banner::ISingleBannerClient> client,
                               double value)
    : AbsBannerAd(std::move(request), value), _client(std::move(client)) {}

// Follows the same registration protocol as the full-screen single ad, with the banner callback
// interface.
void SingleBannerAd::StartWatch() {
    if (_watched) return;
    _watched = true;
    _client->StartWatch(Unit(), std::dynamic_pointer_cast<Banner::IBannerCallback>(shared_from_this()));
}

void SingleBannerAd::StopWatch() {
    _client->StopWatch(Unit(), std::dynamic_pointer_cast<Banner::IBannerCallback>(shared_from_this()));
    _watched = false;
}

void SingleBannerAd::ShowImpl() {
    StartWatch();
    Client().Show(Unit());
}

void SingleBannerAd::Destroy() {
    Client().Destroy(Unit());
    _watched = false;
}

// Picks the value by precedence: revenue reported by the plugin ad wins, then the monitor's
// returnECpm while monitoring is on, then the configured ECpm(). With reported revenue of 0.02 and
// an ECpm() of 5, the result is 0.02.
double AdValueTransformer::Transform(const PluginAdPtr& pluginAd, const Model::AdParameter& adParam) {
    if (auto* revenue = Utils::RoleCast<Plugin::IRevenuePluginAd>(pluginAd.get()); revenue && revenue->HasRevenue()) {
        return revenue->GetRevenue();
    }
    if (Debugger::AdMonitorHelper::IsMonitorAdOn()) return adParam.Medium.extra_data.returnECpm;
    return adParam.ECpm();
}

}  // namespace Vendrix::Core::Styles
