/*
 * Simulates ads in the editor, from loading to closing, without a real network. A client
 * configures a unit, then loads and shows it; the bridge answers through timers and client
 * callbacks for bidding, loading, impressions, payment, clicks and closing. Monitor settings, when
 * switched on, decide delays and outcomes. The bridge keeps a record of the visible ad, and its
 * active and destroyed flags steer both the drawn view and the repeating reports. The rest
 * supplies the editor's ad clients, shared or new, and simple in-memory services for the plugin
 * layer.
 */
#include "mediation/clients/editor_ads.h"

#include <cmath>
#include <mutex>

#include "framework/skrivo_adapters.h"
#include "framework/sync_context.h"
#include "kinet/random.h"
#include "kinet/type_registry.h"
#include "mediation/clients/command_bridge.h"
#include "mediation/clients/editor_ad_views.h"
#include "mediation/clients/platform_clients.h"
#include "mediation/core/debugger.h"
#include "mediation/core/mediation.h"

namespace Vendrix::Core::Styles::Editor {
namespace {

using Api::Model::AdFormat;
using Api::Model::AdPosition;
using Api::Model::Platform;
using Terravel::GameServices::KinetSyncContext;

// Every simulated failure uses code -1, so only the message tells them apart.
ErrorPtr Monitor(std::string message) { return std::make_shared<Trace::SimpleErrorClient>(-1, std::move(message)); }

constexpr const char* kNotConfigured = "Monitor unit not configured";

}  // namespace

// Takes a snapshot when the unit is configured. With the monitor off the defaults are returned,
// and switching it on later does not fill them in until ConfigParams runs again.
SingleMediumLoadMonitor SingleMediumLoadMonitor::From(const Model::AdParameter& adParam) {
    SingleMediumLoadMonitor m;
    if (!Debugger::AdMonitorHelper::IsMonitorAdOn()) return m;
    const auto& e = adParam.Medium.extra_data;
    m.BiddingLoadTime = e.biddingLoadTime;
    m.BiddingSuccess = e.biddingMonitorSuccess;
    m.Success = e.monitorSuccess;
    m.LoadTime = e.loadTime;
    m.ECpm = e.returnECpm;
    m.ShowSuccess = e.showSuccess;
    return m;
}

const std::array<Color, 5>& BannerView::Colors() {
    static const std::array<Color, 5> colors{Color{1, 0, 0, 1}, Color{1, 0.92156863f, 0.015686275f, 1}, Color{0, 0, 1, 1},
                                             Color{0, 1, 0, 1}, Color{0.5f, 0.5f, 0.5f, 1}};
    return colors;
}

// ---- the shared bridge

BaseEditorAdClientBridge::BaseEditorAdClientBridge(std::shared_ptr<Core::BaseAdClient> adClient)
    : _adClient(adClient), _uniqueId(adClient ? adClient->UniqueId() : 0) {}

// The id is taken at construction, so it can still be asked for after the client is gone. A bridge
// made without a client has id 0.
std::int64_t BaseEditorAdClientBridge::UniqueId() const { return _uniqueId; }

// A client that no longer exists counts as destroyed.
bool BaseEditorAdClientBridge::IsDestroyed() const {
    auto client = Client();
    return !client || client->IsDestroyed();
}

Platform BaseEditorAdClientBridge::ClientPlatform() const {
    auto client = Client();
    // CoreFramework is the fallback once the client is gone; it matches none of the platform
    // checks below, so no Facebook path is taken then.
    return client ? client->Platform() : Platform::CoreFramework;
}

void BaseEditorAdClientBridge::SetExtraParameter(const std::string& unitId, const std::string& key, const std::string& value) {
    KinetSyncContext::CheckKinetContext();
    // The value is only logged, as the simulation has no network to pass it to.
    Utils::L::D(Kinet::TypeRegistry::NameOf(*this) + "#SetExtraParameter  =>  unitId:" + unitId + ", key:" + key +
                ", value:" + value);
}

void BaseEditorAdClientBridge::NotifyWin(const std::string&) { KinetSyncContext::CheckKinetContext(); }
void BaseEditorAdClientBridge::NotifyLoss(const std::string&) { KinetSyncContext::CheckKinetContext(); }

// One flag serves the whole bridge and the unit id is ignored, so intercepting one unit intercepts
// all units of this bridge.
void BaseEditorAdClientBridge::SetInterceptAdCreativeRequest(const std::string&, bool isIntercept) {
    _isInterceptAdCreativeRequest = isIntercept;
}

bool BaseEditorAdClientBridge::IsInterceptAdCreativeRequest(const std::string&) { return _isInterceptAdCreativeRequest; }

// Second half of an intercepted load: StartLoad stops after bidding while the flag is set, and
// this call goes on to the creative.
void BaseEditorAdClientBridge::NotifyLoadAdCreative(const std::string& unitId) {
    KinetSyncContext::CheckKinetContext();
    LoadCreative(unitId);
}

void BaseEditorAdClientBridge::NotifyNotLoadAdCreative(const std::string& unitId) {
    KinetSyncContext::CheckKinetContext();
    // The caller has declined the creative, so the pending load is closed with a failure and does
    // not stay open without a result.
    if (auto client = Client()) client->OnAdFailedToLoad(unitId, Monitor("Monitor NotifyNotLoadAdCreative"));
}

// Must run before a load of the unit, which otherwise fails as not configured. The parameters are
// copied, so later changes by the caller have no effect, and a second call for the same unit
// replaces the first.
void BaseEditorAdClientBridge::ConfigParams(const Model::RequestParameter&, const Model::AdParameter& adParam) {
    _paramMapping[adParam.ReqSdkUnitId] = {std::make_shared<Model::AdParameter>(adParam), SingleMediumLoadMonitor::From(adParam)};
}

bool BaseEditorAdClientBridge::Configured(const std::string& unitId) const { return _paramMapping.count(unitId) > 0; }

const Model::AdParameter& BaseEditorAdClientBridge::AdParam(const std::string& unitId) const {
    // at() throws for an unknown unit, so check Configured first; the same holds for MonitorData,
    // GetECpm and PaidMicros.
    return *_paramMapping.at(unitId).first;
}

SingleMediumLoadMonitor BaseEditorAdClientBridge::MonitorData(const std::string& unitId) const {
    return _paramMapping.at(unitId).second;
}

float BaseEditorAdClientBridge::GetECpm(const std::string& unitId) const {
    const auto& entry = _paramMapping.at(unitId);
    // The switch is read at each call, so turning the monitor on or off between two calls changes
    // which figure is reported.
    return Debugger::AdMonitorHelper::IsMonitorAdOn() ? entry.second.ECpm : entry.first->ECpm();
}

std::int64_t BaseEditorAdClientBridge::PaidMicros(const std::string& unitId) const {
    // An eCPM is the price of a thousand impressions, so one impression is worth eCPM / 1000
    // units, or eCPM * 1000 micros: 2.5 gives 2500. Fractions are cut off, not rounded.
    return static_cast<std::int64_t>(std::trunc(static_cast<double>(GetECpm(unitId)) * 1000.0));
}

PluginAdPtr BaseEditorAdClientBridge::CreatePluginAd(const std::string& unitId) const {
    const auto platform = ClientPlatform();
    // Ads of these three platforms carry a revenue record; for the others the shared empty ad is
    // returned and no revenue is attached.
    if (platform == Platform::Facebook || platform == Platform::Applovin || platform == Platform::Adx) {
        return std::make_shared<Plugin::RevenuePluginAd>(static_cast<double>(GetECpm(unitId)));
    }
    return Plugin::EmptyPluginAd::Instance();
}

// Runs a step later, provided the bridge still exists. The timer id is not kept, so a step cannot
// be cancelled and has to check the current state itself. The bridge must be owned by a
// shared_ptr, or shared_from_this throws.
void BaseEditorAdClientBridge::After(double seconds, std::function<void(BaseEditorAdClientBridge&)> step) {
    std::weak_ptr<BaseEditorAdClientBridge> weak = shared_from_this();
    Kinet::Host::AddTimer(seconds, true, [weak, step = std::move(step)] {
        if (auto self = weak.lock()) step(*self);
    });
}

// Runs the bidding stage where there is one and then the creative. An unconfigured unit fails at
// once, inside this call, while the other results of the creative stage arrive later from a timer.
void BaseEditorAdClientBridge::StartLoad(const std::string& unitId) {
    auto client = Client();
    if (!client) return;
    if (!Configured(unitId)) {
        client->OnAdFailedToLoad(unitId, Monitor(kNotConfigured));
        return;
    }
    auto afterBidding = [unitId](BaseEditorAdClientBridge& self) {
        if (self._isInterceptAdCreativeRequest) return;  // NotifyLoadAdCreative loads it later
        self.LoadCreative(unitId);
    };
    // Only Facebook has a separate bidding stage here; other platforms go straight to the
    // creative.
    if (ClientPlatform() != Platform::Facebook) return afterBidding(*this);
    // Without the monitor bidding succeeds immediately, so the client gets OnAdBiddingSuccess
    // before its load call returns.
    if (!Debugger::AdMonitorHelper::IsMonitorAdOn()) {
        client->OnAdBiddingSuccess(unitId, CreatePluginAd(unitId));
        return afterBidding(*this);
    }
    // The two waits add up: a bidding time of 2 and a load time of 3 report the ad as loaded 5
    // seconds after the call.
    After(MonitorData(unitId).BiddingLoadTime, [unitId, afterBidding](BaseEditorAdClientBridge& self) {
        auto c = self.Client();
        if (!c) return;
        // Read again when the timer fires, so a ConfigParams call made during the wait decides the
        // outcome.
        if (!self.MonitorData(unitId).BiddingSuccess) {
            // A lost bid also ends the load, so the client hears both the bidding failure and the
            // load failure.
            c->OnAdBiddingFailure(unitId, Monitor("Monitor biddingMonitorSuccess : false"));
            c->OnAdFailedToLoad(unitId, Monitor("Monitor biddingMonitorSuccess : false"));
            return;
        }
        c->OnAdBiddingSuccess(unitId, self.CreatePluginAd(unitId));
        afterBidding(self);
    });
}

void BaseEditorAdClientBridge::LoadCreative(const std::string& unitId) {
    // Checked again because NotifyLoadAdCreative gets here without passing through StartLoad.
    if (!Configured(unitId)) {
        if (auto client = Client()) client->OnAdFailedToLoad(unitId, Monitor(kNotConfigured));
        return;
    }
    // The monitor state is fixed for this load, so the delay and the success check follow the same
    // mode even if the switch changes during the wait. With the monitor off the wait is one second
    // and the load is not made to fail.
    const bool monitor = Debugger::AdMonitorHelper::IsMonitorAdOn();
    const double wait = monitor ? MonitorData(unitId).LoadTime : 1.0;
    After(wait, [unitId, monitor](BaseEditorAdClientBridge& self) {
        auto client = self.Client();
        if (!client) return;
        if (monitor && !self.MonitorData(unitId).Success) {
            client->OnAdFailedToLoad(unitId, Monitor("Monitor loadSuccess : false"));
            return;
        }
        // The creative is built only once the wait is over and the monitor allows success, so a
        // failing load leaves an existing ad untouched.
        if (!self.BuildCreative(unitId)) {
            client->OnAdFailedToLoad(unitId, Monitor("Monitor game object is null"));
            return;
        }
        client->OnAdLoaded(unitId, self.CreatePluginAd(unitId));
    });
}

// ---- banners

void EditorBannerAdClientBridge::LoadAd(const std::string& unitId, std::shared_ptr<AdSize> adSize, AdPosition adPosition) {
    KinetSyncContext::CheckKinetContext();
    // A null size becomes the standard banner, which BuildCreative relies on when it dereferences
    // _adSize.
    _adSize = adSize ? adSize : AdSize::Banner();
    _adPosition = adPosition;
    StartLoad(unitId);
}

// Banners need a size and a position, so the overload without them is refused; full-screen ads
// refuse the other one.
void EditorBannerAdClientBridge::LoadAd(const std::string&) { throw NotSupportedException(); }

bool EditorBannerAdClientBridge::BuildCreative(const std::string& unitId) {
    // Without prefab ads there is nothing to show, and LoadCreative turns this false into a load
    // failure.
    if (!Debugger::AdMonitorHelper::UsePrefabAd()) return false;
    // Marking the old record makes its follower remove the old view and its report loop stop, so
    // only the new banner is left.
    if (_bannerObject) _bannerObject->destroyed = true;
    auto view = std::make_shared<BannerView>();
    const auto& colors = BannerView::Colors();
    view->color = colors[static_cast<std::size_t>(Kinet::Random::Range(0, static_cast<int>(colors.size())))];
    const bool pad = Mediation::Instance().IsPadDevice();
    const AdSize& size = *_adSize;
    // An adaptive banner or leaderboard gets a width of 1080 in place of its own; its height still
    // comes from the size.
    const float widthDp = size.IsBannerOrLeaderBoard() && Plugins::PluginManagerHelper::AdaptiveBanner()
                              ? 1080.0f
                              : static_cast<float>(size.Width);
    view->width = Utils::Utils2::Dp2CanvasDimension(widthDp, pad);
    view->height = Utils::Utils2::Dp2CanvasDimension(static_cast<float>(size.Height), pad);
    const auto [topDp, bottomDp] = Plugins::PluginManagerHelper::GetVerticalMargins(size);
    const float top = Utils::Utils2::Dp2CanvasDimension(static_cast<float>(topDp), pad);
    const float bottom = Utils::Utils2::Dp2CanvasDimension(static_cast<float>(bottomDp), pad);
    const float h = view->height;
    // All three offsets are worked out for the banner's lower edge. With top margin 40, bottom
    // margin 60 and height 150, Top gives -40 - 150 = -190 from the upper edge, Center gives 20 -
    // 75 = -55 from the middle, and Bottom gives 60 from the lower edge.
    switch (_adPosition) {
        case AdPosition::Top:
            view->anchorX = 0.5f, view->anchorY = 1.0f;
            view->positionY = -top - h;
            break;
        case AdPosition::Center:
            view->anchorX = 0.5f, view->anchorY = 0.5f;
            view->positionY = (bottom - top) - h * 0.5f;
            break;
        case AdPosition::Bottom:
            view->anchorX = 0.5f, view->anchorY = 0.0f;
            view->positionY = bottom;
            break;
        default: throw std::out_of_range("adPosition");
    }
    _bannerObject = view;
    // The record alone is enough for events and state, so the simulation also runs with views
    // disabled.
    if (EditorAdViews::Enabled()) {
        EditorAdViews::BindBanner(view, std::static_pointer_cast<EditorBannerAdClientBridge>(shared_from_this()), unitId);
    }
    return true;
}

bool EditorBannerAdClientBridge::IsReady(const std::string&) {
    KinetSyncContext::CheckKinetContext();
    // True even before a load; Show is the one that checks whether a banner exists and returns
    // quietly if not.
    return true;
}

void EditorBannerAdClientBridge::Show(const std::string& unitId) {
    KinetSyncContext::CheckKinetContext();
    if (!_bannerObject) return;
    if (Debugger::AdMonitorHelper::IsMonitorAdOn() && Configured(unitId) && !MonitorData(unitId).ShowSuccess) {
        // The monitor asks for a failed show; the banner stays hidden.
        Utils::L::W("Banner ShowSuccess must be true");
        return;
    }
    // The flag has to be set before the loop starts, because ReportLoop returns at once for an
    // inactive view.
    _bannerObject->active = true;
    ReportLoop(unitId, _bannerObject);
}

// Reports an impression now and then again after each ImpressionInterval for as long as this view
// is shown. The weak view ties the loop to one banner: once that is hidden, destroyed or replaced,
// the next round ends without reporting.
void EditorBannerAdClientBridge::ReportLoop(const std::string& unitId, std::weak_ptr<BannerView> weakView) {
    auto view = weakView.lock();
    if (!view || view->destroyed || !view->active) return;
    auto client = Client();
    if (!client) return;
    client->OnAdImpression(unitId);
    // Facebook banners report impressions but no payment. The Configured check guards PaidMicros,
    // which throws for an unknown unit.
    if (ClientPlatform() != Platform::Facebook && Configured(unitId)) {
        client->OnAdPaid(unitId, PaidMicros(unitId), "USD", std::nullopt);
    }
    After(ImpressionInterval, [unitId, weakView](BaseEditorAdClientBridge& self) {
        static_cast<EditorBannerAdClientBridge&>(self).ReportLoop(unitId, weakView);
    });
}

void EditorBannerAdClientBridge::Hide(const std::string&) {
    KinetSyncContext::CheckKinetContext();
    // Only the flag changes: the follower hides the instance at its next update, and the report
    // loop ends if its timer finds the view inactive. The record stays, so Show can bring the
    // banner back without a new load.
    if (_bannerObject) _bannerObject->active = false;
}

void EditorBannerAdClientBridge::Destroy(const std::string& unitId) {
    KinetSyncContext::CheckKinetContext();
    // Marked before the pointer is dropped, so that anyone else still holding the record sees that
    // it has ended.
    if (_bannerObject) _bannerObject->destroyed = true;
    _bannerObject.reset();
    // Reported whether or not the detail page was open, so the client cannot be left waiting for
    // it to close.
    if (auto client = Client()) client->OnBannerDetailClosed(unitId);
}

void EditorBannerAdClientBridge::ClickBanner(const std::string& unitId) {
    if (!_bannerObject) return;
    // The close button stays locked until the opened event has gone out, so the client cannot see
    // the page close before it opens.
    _bannerObject->closeButtonInteractable = false;
    _bannerObject->detailPageShown = true;
    if (auto client = Client()) client->OnAdClicked(unitId);
    // The timer unlocks the view that was clicked. If a new banner has replaced it by then, that
    // one is left alone, though the opened event is still reported.
    std::weak_ptr<BannerView> weakView = _bannerObject;
    After(DetailOpenDelay, [unitId, weakView](BaseEditorAdClientBridge& self) {
        if (auto client = self.Client()) client->OnBannerDetailOpened(unitId);
        if (auto view = weakView.lock()) view->closeButtonInteractable = true;
    });
}

void EditorBannerAdClientBridge::CloseDetailPage(const std::string& unitId) {
    // The lock is tested here as well as in the view, so a direct call made too early is ignored
    // too.
    if (!_bannerObject || !_bannerObject->closeButtonInteractable) return;
    _bannerObject->detailPageShown = false;
    if (auto client = Client()) client->OnBannerDetailClosed(unitId);
}

// ---- full-screen ads

EditorFullScreenAdClientBridge::~EditorFullScreenAdClientBridge() { StopCounter(); }

void EditorFullScreenAdClientBridge::LoadAd(const std::string&, std::shared_ptr<AdSize>, AdPosition) {
    throw NotSupportedException();
}

void EditorFullScreenAdClientBridge::LoadAd(const std::string& unitId) {
    KinetSyncContext::CheckKinetContext();
    StartLoad(unitId);
}

// Loading only marks the unit as ready; the page itself is made in Show.
bool EditorFullScreenAdClientBridge::BuildCreative(const std::string& unitId) {
    _readyMapping[unitId] = true;
    return true;
}

bool EditorFullScreenAdClientBridge::IsReady(const std::string& unitId) {
    KinetSyncContext::CheckKinetContext();
    auto it = _readyMapping.find(unitId);
    // A unit that was never loaded is not ready, and looking it up adds no entry.
    return it != _readyMapping.end() && it->second;
}

void EditorFullScreenAdClientBridge::Show(const std::string& unitId) {
    KinetSyncContext::CheckKinetContext();
    // Readiness is used up first, whatever happens next, so even a failed show needs a new load
    // before the unit is ready again.
    _readyMapping[unitId] = false;
    auto client = Client();
    if (!client) return;
    if (!Configured(unitId)) {
        client->OnAdFailedToShow(unitId, Monitor(kNotConfigured));
        return;
    }
    if (Debugger::AdMonitorHelper::IsMonitorAdOn() && !MonitorData(unitId).ShowSuccess) {
        client->OnAdFailedToShow(unitId, Monitor("Monitor showSuccess : false"));
        return;
    }
    // The page is made on the first show and kept until DestroyPage. Its format and platform are
    // taken from the client here and later steer the countdown.
    if (!_fullScreenObject && Debugger::AdMonitorHelper::UsePrefabAd()) {
        auto page = std::make_shared<FullScreenPage>();
        page->adFormat = client->AdFormat();
        page->platform = client->Platform();
        page->sdkUnitId = unitId;
        page->adContentText = std::string(page->adFormat == AdFormat::Reward ? "激励视频广告" : "插屏广告") +
                              "\n广告平台：" + Api::Model::PlatformName(page->platform) + "\n广告单元：" + unitId;
        _fullScreenObject = page;
        if (EditorAdViews::Enabled()) {
            EditorAdViews::BindPage(page, std::static_pointer_cast<EditorFullScreenAdClientBridge>(shared_from_this()));
        }
    }
    // Reached when there is no page and prefab ads are switched off; the client gets a failure in
    // place of silence.
    if (!_fullScreenObject) {
        client->OnAdFailedToShow(unitId, Monitor("Monitor game object is null"));
        return;
    }
    // The unit must be set before StartCounter, which copies it into its timers.
    _fullScreenObject->sdkUnitId = unitId;
    _fullScreenObject->active = true;
    StartCounter();
}

// Schedules the whole life of a shown page, each time counted from this call. The impression comes
// at 4 seconds. On Facebook the ad is complete at that point; elsewhere the payment follows at 8
// seconds and completes it. Starting again first cancels the previous schedule.
void EditorFullScreenAdClientBridge::StartCounter() {
    StopCounter();
    std::weak_ptr<BaseEditorAdClientBridge> weak = shared_from_this();
    auto at = [&](double seconds, std::function<void(EditorFullScreenAdClientBridge&)> step) {
        // Ids are kept so that StopCounter can cancel whatever is still pending. The timer holds
        // the bridge weakly and the step by value, as both outlive this function call.
        _counter.push_back(Kinet::Host::AddTimer(seconds, true, [weak, step] {
            if (auto self = weak.lock()) step(static_cast<EditorFullScreenAdClientBridge&>(*self));
        }));
    };
    auto text = [](std::string t) {
        return [t](EditorFullScreenAdClientBridge& b) {
            if (b._fullScreenObject) b._fullScreenObject->adDescriptionText = t;
        };
    };
    const auto unit = _fullScreenObject->sdkUnitId;
    const bool meta = _fullScreenObject->platform == Platform::Facebook;
    const bool reward = _fullScreenObject->adFormat == AdFormat::Reward;
    // Completes the ad: a reward ad grants its reward, and the page then tells the user that it
    // can be closed. An interstitial gets only the text.
    auto end = [unit, reward](EditorFullScreenAdClientBridge& b) {
        if (reward) {
            if (auto c = b.Client()) c->OnUserEarnedReward(unit);
        }
        if (b._fullScreenObject) b._fullScreenObject->adDescriptionText = "点击右上角关闭";
    };
    at(1, text("3秒后回调展示记录"));
    at(2, text("2秒后回调展示记录"));
    at(3, text("1秒后回调展示记录"));
    at(4, [unit, meta, end](EditorFullScreenAdClientBridge& b) {
        if (auto c = b.Client()) c->OnAdImpression(unit);
        if (meta) end(b);
    });
    // No payment is simulated for Facebook, as in the banner loop, so the second countdown is left
    // out.
    if (meta) return;
    at(5, text("3秒后回调赚调预估"));
    at(6, text("2秒后回调赚调预估"));
    at(7, text("1秒后回调赚调预估"));
    at(8, [unit, end](EditorFullScreenAdClientBridge& b) {
        // The amount is worked out when the timer fires, so it reflects the monitor state and
        // parameters of that moment.
        if (auto c = b.Client()) c->OnAdPaid(unit, b.PaidMicros(unit), "USD", std::nullopt);
        end(b);
    });
}

// Without this a page that has been closed would go on to report impressions, payments or rewards.
void EditorFullScreenAdClientBridge::StopCounter() {
    for (auto id : _counter) Kinet::Host::CancelTimer(id);
    _counter.clear();
}

void EditorFullScreenAdClientBridge::DestroyPage() {
    // The timers go first, then the record is marked for its follower and dropped. The next Show
    // finds no page and builds a new one.
    StopCounter();
    if (_fullScreenObject) {
        _fullScreenObject->active = false;
        _fullScreenObject->destroyed = true;
    }
    _fullScreenObject.reset();
}

// Does nothing: a full-screen page goes away through its close or fail button, or through Destroy.
void EditorFullScreenAdClientBridge::Hide(const std::string&) {}

void EditorFullScreenAdClientBridge::Destroy(const std::string&) {
    KinetSyncContext::CheckKinetContext();
    DestroyPage();
}

void EditorFullScreenAdClientBridge::PressFailToShow() {
    if (!_fullScreenObject || !_fullScreenObject->active) return;
    // The unit is copied out because DestroyPage drops the page. The client is told last, so a
    // handler that shows another ad at once does not have its new page destroyed here.
    const auto unit = _fullScreenObject->sdkUnitId;
    DestroyPage();
    if (auto c = Client()) c->OnAdFailedToShow(unit, Monitor("Monitor click fail to show"));
}

void EditorFullScreenAdClientBridge::PressClick() {
    // Presses count only while a page is active; a click leaves the page open and its countdown
    // running.
    if (!_fullScreenObject || !_fullScreenObject->active) return;
    if (auto c = Client()) c->OnAdClicked(_fullScreenObject->sdkUnitId);
}

void EditorFullScreenAdClientBridge::PressClose() {
    if (!_fullScreenObject || !_fullScreenObject->active) return;
    const auto unit = _fullScreenObject->sdkUnitId;
    // Closing cancels the pending timers, so a reward ad closed before second 8, or before second
    // 4 on Facebook, grants no reward.
    DestroyPage();
    if (auto c = Client()) c->OnAdClosed(unit);
}

std::shared_ptr<IAdClientBridge> CreateEditorBridge(std::shared_ptr<Core::BaseAdClient> adClient) {
    // Refused here because the format is read from the client on the next line.
    if (!adClient) throw std::invalid_argument("adClient can not be null.");
    switch (adClient->AdFormat()) {
        case AdFormat::Banner: return std::make_shared<EditorBannerAdClientBridge>(adClient);
        case AdFormat::Interstitial:
        // Interstitial and reward ads share one bridge; the differences in text and reward are
        // settled from the page's format.
        case AdFormat::Reward: return std::make_shared<EditorFullScreenAdClientBridge>(adClient);
        default:
            throw NotSupportedException(std::string("Do not support ") + Api::Model::AdFormatName(adClient->AdFormat()));
    }
}

std::shared_ptr<Platforms::IPlatformClient> CreateEditorPlatformClient() {
    return std::make_shared<Platforms::PlatformClientEditor>();
}

}  // namespace Vendrix::Core::Styles::Editor

namespace Vendrix::Platforms {
namespace {

// One client for each kind of single ad, shared by all callers. Ordinary and medium-rectangle
// banners have separate ones, so both kinds can exist side by side.
struct EditorShared {
    std::shared_ptr<Core::Styles::Banner::Client::SingleBannerClient> banner =
        std::make_shared<Core::Styles::Banner::Client::SingleBannerClient>();
    std::shared_ptr<Core::Styles::Banner::Client::SingleBannerClient> mrec =
        std::make_shared<Core::Styles::Banner::Client::SingleBannerClient>();
    std::shared_ptr<Core::Styles::FullScreen::Client::SingleFullScreenClient> interstitial =
        std::make_shared<Core::Styles::FullScreen::Client::SingleFullScreenClient>();
    std::shared_ptr<Core::Styles::FullScreen::Client::SingleFullScreenClient> reward =
        std::make_shared<Core::Styles::FullScreen::Client::SingleFullScreenClient>();
};

std::mutex& EditorMutex() {
    // Never freed, so the mutex can still be locked during shutdown; the slot below is kept in the
    // same way.
    static auto* m = new std::mutex();
    return *m;
}
std::unique_ptr<EditorShared>& EditorSlot() {
    static auto* slot = new std::unique_ptr<EditorShared>();
    return *slot;
}
EditorShared& Shared() {
    // The lock covers creating the set, not the use of the returned reference. References from the
    // getters become invalid when ResetForTests runs, so none may be held across it.
    std::lock_guard lock(EditorMutex());
    auto& slot = EditorSlot();
    if (!slot) slot = std::make_unique<EditorShared>();
    return *slot;
}

}  // namespace

const std::shared_ptr<Core::Styles::Banner::Client::SingleBannerClient>& PlatformClientEditor::SingleBannerClient() {
    return Shared().banner;
}
const std::shared_ptr<Core::Styles::Banner::Client::SingleBannerClient>& PlatformClientEditor::SingleMRecClient() {
    return Shared().mrec;
}
const std::shared_ptr<Core::Styles::FullScreen::Client::SingleFullScreenClient>& PlatformClientEditor::SingleInterstitialClient() {
    return Shared().interstitial;
}
const std::shared_ptr<Core::Styles::FullScreen::Client::SingleFullScreenClient>& PlatformClientEditor::SingleRewardClient() {
    return Shared().reward;
}
void PlatformClientEditor::ResetForTests() {
    std::lock_guard lock(EditorMutex());
    // Drops the whole set; the next getter call creates new clients. Callers that copied a
    // shared_ptr keep their old client alive.
    EditorSlot().reset();
}

std::shared_ptr<Core::Styles::IAdClient> PlatformClientEditor::CreateAdClientImpl(const Core::Model::RequestParameter& reqParam,
                                                                                  const Core::Model::AdParameter& adParam) {
    using Api::Model::AdFormat;
    const auto format = reqParam.AdFormat;
    // Single ads get the shared client of their format, others a new client for each call. Formats
    // outside the three known ones give null in both branches.
    if (Core::Mediation::IsSingleAd(adParam.Platform(), format)) {
        switch (format) {
            case AdFormat::Reward: return SingleRewardClient();
            case AdFormat::Interstitial: return SingleInterstitialClient();
            case AdFormat::Banner: {
                // The cast gives null when the request is not a banner request, and a missing size
                // is tested too; both cases fall back to the ordinary banner client.
                const auto* banner = dynamic_cast<const Core::Model::BannerRequestParameter*>(&reqParam);
                if (banner && banner->AdSize_ && banner->AdSize_->IsMediumRectangle()) return SingleMRecClient();
                return SingleBannerClient();
            }
            default: return nullptr;
        }
    }
    switch (format) {
        case AdFormat::Banner: return std::make_shared<Core::Styles::Banner::Client::TimesBannerClient>();
        case AdFormat::Interstitial:
        case AdFormat::Reward: return std::make_shared<Core::Styles::FullScreen::Client::TimesFullScreenClient>();
        default: return nullptr;
    }
}

}  // namespace Vendrix::Platforms

namespace Vendrix::Plugins::Editor {
namespace {

// The editor keeps the plugin store in memory.
class EditorPluginManager final : public IPluginManager {
public:
    void Initialize(bool, bool, std::shared_ptr<IInitializedCallback> callback) override {
        // Success is reported before Initialize returns, so the caller must be ready for the
        // callback before making the call.
        if (callback) callback->OnInitialized(true);
    }
    void SetExtraParameter(const std::string& groupId, const std::string& key, const std::string& value) override {
        std::lock_guard lock(_mutex);
        // The line break keeps the two parts apart: group ab with key c and group a with key bc
        // would otherwise share one entry.
        _store[groupId + "\n" + key] = value;
    }
    std::optional<std::string> GetExtraParameter(const std::string& groupId, const std::string& key) override {
        std::lock_guard lock(_mutex);
        auto it = _store.find(groupId + "\n" + key);
        if (it == _store.end()) return std::nullopt;
        return it->second;
    }

private:
    std::mutex _mutex;
    std::map<std::string, std::string> _store;
};

class EditorPlatformInitializer final : public IPlatformInitializer {
public:
    void Initialize(const IPlatformStartInfo&, std::shared_ptr<IInitializedCallback> callback) override {
        // There is no platform to start in the editor, so this too reports success within the
        // call.
        if (callback) callback->OnInitialized(true);
    }
};

}  // namespace

std::vector<std::shared_ptr<Terravel::IO::ILogAdapter>> NativeClientFactory::BuildLogAdapters(const std::string& baseTag,
                                                                                              const std::string&) {
    return {std::make_shared<Terravel::IO::KinetPlayerLogAdapter>(baseTag)};
}

std::shared_ptr<IDeviceMirror> NativeClientFactory::BuildDeviceMirror() {
    return std::make_shared<Android::DeviceMirror>(std::nullopt);
}

// The plain bridge is enough here, as commands sent out get no answer beyond the loopback echo.
std::shared_ptr<CommandBridge> NativeClientFactory::BuildCommandBridge() { return std::make_shared<CommandBridge>(); }

std::shared_ptr<IPluginManager> NativeClientFactory::BuildPluginManager() { return std::make_shared<EditorPluginManager>(); }

std::shared_ptr<IPlatformInitializer> NativeClientFactory::BuildPlatformInitializer() {
    return std::make_shared<EditorPlatformInitializer>();
}

std::shared_ptr<::Vendrix::Core::Styles::IAdClientBridge> NativeClientFactory::BuildAdClientBridge(
    std::shared_ptr<::Vendrix::Core::Styles::IBridgedClient> adClient) {
    // A client that is not a BaseAdClient becomes null in this cast, and CreateEditorBridge then
    // throws invalid_argument.
    auto base = std::dynamic_pointer_cast<::Vendrix::Core::Styles::Core::BaseAdClient>(adClient);
    return ::Vendrix::Core::Styles::Editor::CreateEditorBridge(base);
}

}  // namespace Vendrix::Plugins::Editor
