/*
 * Ad clients that sit between callers and an ad bridge: load, show and destroy calls go down to
 * the bridge, and its callbacks come back up to registered listeners. The base class checks the
 * unit id, wraps the work in a step for OnMain and ends in a virtual Impl hook that a client
 * family overrides. OnInit has to run first, because it creates the bridge the other calls use.
 * Times clients raise events, while Single clients keep weak callback lists per unit id. A client
 * built with the single flag refuses to be destroyed; others go after a failed load, a failed show
 * or a close. Payments also reach one process-wide revenue handler.
 */
#include "mediation/clients/ad_clients.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "framework/sync_context.h"
#include "kinet/console.h"
#include "kinet/java_interop.h"
#include "kinet/random.h"
#include "mediation/clients/editor_ads.h"
#include "mediation/clients/plugin_bridge.h"
#include "mediation/core/debugger.h"
#include "mediation/core/flags.h"

namespace Vendrix::Core::Styles {
namespace {

// Guards g_revenue, which may be set and raised from different threads.
std::mutex g_revenueMutex;
AdRevenueSeam::Handler g_revenue;

std::atomic<std::int64_t> g_nextUniqueId{1};

// The shared counter: 1, 2, 3, ... and after the largest value 1 again.
std::int64_t NextUniqueId() {
    // On a failed exchange, compare_exchange_weak writes the value it found into current, so the
    // loop retries with fresh data and needs no second load. The caller gets the old value: with
    // the counter at 7 it returns 7 and leaves 8, and at INT64_MAX it returns that and leaves 1.
    // Two threads cannot receive the same value from one pass through the range.
    std::int64_t current = g_nextUniqueId.load();
    for (;;) {
        const std::int64_t next = current == INT64_MAX ? 1 : current + 1;
        if (g_nextUniqueId.compare_exchange_weak(current, next)) return current;
    }
}

// Rethrows the stored exception to get its type back, so that it ends in the log instead of at the
// caller. The pointer must not be null, as std::rethrow_exception requires a real exception; the
// callers here pass one taken inside a catch block.
void ReportUnhandled(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        Kinet::Debug::LogException(e);
    } catch (...) {
        Kinet::Debug::LogException(std::string_view("unknown failure in an ad client"));
    }
}

ErrorPtr ToError(const Plugins::Core::Payload& payload) {
    return std::make_shared<Trace::AdErrorClient>(Trace::AdErrorClient::FromPayload(payload));
}

ErrorPtr Simple(std::int32_t code, std::string message) {
    return std::make_shared<Trace::SimpleErrorClient>(code, std::move(message));
}

// Removes a single matching entry, so a callback registered twice needs two removals. The item
// must not be null: an expired weak pointer also locks to null and would match it. The Stop
// methods below check for that before they call.
template <typename T>
void RemoveFirst(std::vector<std::weak_ptr<T>>& list, const std::shared_ptr<T>& item) {
    auto it = std::find_if(list.begin(), list.end(), [&](const std::weak_ptr<T>& w) { return w.lock() == item; });
    if (it != list.end()) list.erase(it);
}

// The live entries, in order.
template <typename T>
std::vector<std::shared_ptr<T>> Live(const std::vector<std::weak_ptr<T>>& list) {
    // The strong pointers returned here keep the callbacks alive while a caller loops over them,
    // even if their owner lets go in the middle. Expired entries are skipped but stay in the
    // source list.
    std::vector<std::shared_ptr<T>> out;
    out.reserve(list.size());
    for (const auto& w : list) {
        if (auto p = w.lock()) out.push_back(std::move(p));
    }
    return out;
}

}  // namespace

// There is one handler, so a second Set replaces the first, and an empty handler turns reporting
// off. A Raise that has already copied the old handler may still call it after Set returns.
void AdRevenueSeam::Set(Handler handler) {
    std::lock_guard lock(g_revenueMutex);
    g_revenue = std::move(handler);
}

void AdRevenueSeam::Raise(const std::string& unitId, Api::Model::AdFormat format, Api::Model::Platform platform,
                          AdValuePtr value, ExtraParamsPtr extras) {
    // The handler is copied under the lock and called after the lock is released. Called inside
    // it, a handler that uses Set would deadlock on this non-recursive mutex, and a slow one would
    // hold up other threads.
    Handler handler;
    {
        std::lock_guard lock(g_revenueMutex);
        handler = g_revenue;
    }
    if (handler) handler(unitId, format, platform, std::move(value), std::move(extras));
}

}  // namespace Vendrix::Core::Styles

namespace Vendrix::Core::Styles::Core {
namespace {

// Identity mapping outside test mode: the requested id is also the id reported, and parameter
// updates are ignored.
class ReleaseSdkUnitMapping final : public ISdkUnitMapping {
public:
    void OnInstantUpdate(const Model::RequestParameter*, const Model::AdParameter*) override {}
    std::optional<std::string> MappingSdkUnitId(const std::string& id) override { return id; }
};

// Test-mode mapping for a client without the single flag. It remembers one id and gives it for
// whatever id is asked: after an update with SdkUnitId "b", both "a" and "c" map to "b". Before
// the first update with a non-null adParam it has no answer, and MappingSdkUnitId then falls back
// to the requested id.
class TestModeTimesSdkUnitMapping final : public ISdkUnitMapping {
public:
    void OnInstantUpdate(const Model::RequestParameter*, const Model::AdParameter* adParam) override {
        // A null adParam leaves the earlier id in place.
        if (adParam) _sdkUnitId = adParam->SdkUnitId();
    }
    std::optional<std::string> MappingSdkUnitId(const std::string&) override { return _sdkUnitId; }

private:
    std::optional<std::string> _sdkUnitId;
};

// Test-mode mapping for a client that serves several units, so it keeps one entry per requested
// id. After an update with ReqSdkUnitId "a" and SdkUnitId "b", "a" maps to "b", while "c" gives
// nullopt. A later update for "a" overwrites the entry.
class TestModeSingleSdkUnitMapping final : public ISdkUnitMapping {
public:
    void OnInstantUpdate(const Model::RequestParameter*, const Model::AdParameter* adParam) override {
        if (adParam) _sdkUnitIdMapping[adParam->ReqSdkUnitId] = adParam->SdkUnitId();
    }
    std::optional<std::string> MappingSdkUnitId(const std::string& id) override {
        auto it = _sdkUnitIdMapping.find(id);
        if (it == _sdkUnitIdMapping.end()) return std::nullopt;
        return it->second;
    }

private:
    std::map<std::string, std::string> _sdkUnitIdMapping;
};

}  // namespace

// The mapping is picked in the body because the choice depends on _single. The bridge cannot be
// made here as well: it needs shared_from_this, which works only once a shared_ptr owns the
// object.
BaseAdClient::BaseAdClient(bool single) : _uniqueId(NextUniqueId()), _single(single) {
    _sdkUnitMapping = CreateSdkUnitMapping();
}

// The next client built after this gets id 1 again, so ids may repeat those of clients that are
// still alive.
void BaseAdClient::ResetUniqueIdsForTests() { g_nextUniqueId = 1; }

// Test mode is read once, at construction. Switching the flag later does not change the mapping of
// an existing client.
std::unique_ptr<ISdkUnitMapping> BaseAdClient::CreateSdkUnitMapping() const {
    if (!MediationFlags::TestMode()) return std::make_unique<ReleaseSdkUnitMapping>();
    if (_single) return std::make_unique<TestModeSingleSdkUnitMapping>();
    return std::make_unique<TestModeTimesSdkUnitMapping>();
}

// Throws instead of returning a flag. Methods that return a value let the exception reach their
// caller, while the void ones catch it and send it to the log.
void BaseAdClient::CheckUnitId(const std::string& unitId) {
    if (unitId.empty()) throw NullReferenceException("unitId can not be null or empty.");
}

bool BaseAdClient::OnMainThread() { return Terravel::GameServices::KinetSyncContext::IsKinetThread(); }

void BaseAdClient::ReportStepFailure(const std::exception_ptr& failure) { ReportUnhandled(failure); }

// The queued step owns a shared pointer to the client, so the client outlives the wait even if
// everyone else drops it. Exceptions are caught inside the posted function because the code that
// asked for the step is no longer on the stack to receive them.
void BaseAdClient::PostToMain(std::shared_ptr<BaseAdClient> self, std::function<void(BaseAdClient&)> step) {
    Terravel::GameServices::KinetSyncContext::Post([self = std::move(self), step = std::move(step)] {
        try {
            step(*self);
        } catch (...) {
            ReportUnhandled(std::current_exception());
        }
    });
}

// Runs its work once per client; a repeated call returns at the flag, so a second bridge is not
// created. The client must already be held by a shared_ptr. Without a configuration, the format
// and platform keep their initial values.
void BaseAdClient::OnInit(std::shared_ptr<ImmutableConf> immutableConf) {
    OnMain([immutableConf](BaseAdClient& c) {
        if (c._initialized) return;
        // Set before the bridge is created, so a nested OnInit cannot start over. It also means
        // that a failed creation is not retried: the bridge stays null, and later loads are
        // answered with an error.
        c._initialized = true;
        if (immutableConf) {
            // Format and platform are stored before the bridge exists, so a callback it makes
            // during its own start already sees them. LoadAd, IsReady and OnAdPaid branch on these
            // values.
            c._adFormat = immutableConf->AdFormat;
            c._platform = immutableConf->Platform;
        }
        if (::Vendrix::Core::Debugger::AdMonitorHelper::UsePrefabAd()) {
            c._adClientBridge = Editor::CreateEditorBridge(c.shared_from_this());
        } else {
            c._adClientBridge = Plugins::NativeClients::Factory()->BuildAdClientBridge(c.shared_from_this());
        }
        if (c._adClientBridge) c._adClientBridge->OnInit(immutableConf);
    });
}

// Goes straight to the Impl hook instead of through OnAdFailedToLoad, which would reject an empty
// unit id and only log it. With this route the waiting side still hears of the failure. A refused
// load therefore also ends a client that can be destroyed.
void BaseAdClient::FailLoad(const std::string& unitId, ErrorPtr error) {
    HookThenDestroy(unitId, [&] { OnAdFailedToLoadImpl(unitId, error); });
}

// Banner load. The checks run from the arguments to the client's state, and the first that fails
// decides the error. Single clients answer the callbacks registered at that moment, so
// SetLoadCallback has to come before this call.
void BaseAdClient::LoadAd(const std::string& unitId, std::shared_ptr<AdSize> adSize, Api::Model::AdPosition adPosition) {
    OnMain([unitId, adSize, adPosition](BaseAdClient& c) {
        // A refused load still answers, so the waiting request does not sit out its timeout.
        if (unitId.empty()) return c.FailLoad(unitId, Simple(-1, "unitId can not be null or empty."));
        if (c._adFormat != Api::Model::AdFormat::Banner) {
            return c.FailLoad(unitId, Simple(-1, std::string("Do not support ") + Api::Model::AdFormatName(c._adFormat)));
        }
        if (!adSize) return c.FailLoad(unitId, Simple(-1, "adSize can not be null."));
        // A missing bridge covers both a client without OnInit and a failed creation. When the
        // client is destroyed, that error wins over the creation error, since a destroyed client
        // may still hold its bridge.
        if (!c._adClientBridge || !c._adClientBridge->AdClientCreated() || c._isDestroyed) {
            const auto& e = c._isDestroyed ? Trace::SimpleErrorClient::DestroyedErrorClient()
                                           : Trace::SimpleErrorClient::AdClientCreateFailureErrorClient();
            return c.FailLoad(unitId, std::make_shared<Trace::SimpleErrorClient>(e));
        }
        try {
            // A Java exception from the bridge becomes an ordinary load failure. Other exception
            // types are not turned into an answer here and leave the step.
            c._adClientBridge->LoadAd(unitId, adSize, adPosition);
        } catch (const Kinet::Java::JavaException& e) {
            c.FailLoad(unitId, Simple(-1, e.what()));
        }
    });
}

// Load for formats other than banner; it mirrors the overload above, without size and position. A
// banner sent here is refused through the same failure path.
void BaseAdClient::LoadAd(const std::string& unitId) {
    OnMain([unitId](BaseAdClient& c) {
        if (unitId.empty()) return c.FailLoad(unitId, Simple(-1, "unitId can not be null or empty."));
        if (c._adFormat == Api::Model::AdFormat::Banner) return c.FailLoad(unitId, Simple(-1, "Do not support Banner"));
        if (!c._adClientBridge || !c._adClientBridge->AdClientCreated() || c._isDestroyed) {
            const auto& e = c._isDestroyed ? Trace::SimpleErrorClient::DestroyedErrorClient()
                                           : Trace::SimpleErrorClient::AdClientCreateFailureErrorClient();
            return c.FailLoad(unitId, std::make_shared<Trace::SimpleErrorClient>(e));
        }
        try {
            c._adClientBridge->LoadAd(unitId);
        } catch (const Kinet::Java::JavaException& e) {
            c.FailLoad(unitId, Simple(-1, e.what()));
        }
    });
}

// Bad arguments are logged at once on the calling thread and nothing is forwarded. On a destroyed
// client, or one without a bridge, the value is dropped without a message.
void BaseAdClient::SetExtraParameter(const std::string& unitId, const std::string& key, const std::string& value) {
    try {
        CheckUnitId(unitId);
        if (key.empty()) throw NullReferenceException("key can not be null or empty.");
    } catch (...) {
        return ReportUnhandled(std::current_exception());
    }
    OnMain([unitId, key, value](BaseAdClient& c) {
        if (!c._isDestroyed && c._adClientBridge) c._adClientBridge->SetExtraParameter(unitId, key, value);
    });
}

// Answers directly instead of through OnMain, because the caller needs the result now. That is why
// it checks the context first, and why a bad id or a banner throws here. Once destroyed, or before
// a bridge exists, the answer is false.
bool BaseAdClient::IsReady(const std::string& unitId) {
    CheckUnitId(unitId);
    Terravel::GameServices::KinetSyncContext::CheckKinetContext();
    if (_adFormat == Api::Model::AdFormat::Banner) throw NotSupportedException("Banner not support isReady");
    if (_isDestroyed || !_adClientBridge) return false;
    return _adClientBridge->IsReady(unitId);
}

void BaseAdClient::Show(const std::string& unitId) {
    try {
        CheckUnitId(unitId);
    } catch (...) {
        return ReportUnhandled(std::current_exception());
    }
    OnMain([unitId](BaseAdClient& c) {
        // With no usable bridge the show ends here without a callback, unlike a load, which is
        // answered in the same situation.
        if (c._isDestroyed || !c._adClientBridge) return;
        try {
            c._adClientBridge->Show(unitId);
        } catch (const Kinet::Java::JavaException& e) {
            // The plugin refused the show: answer it as a show failure.
            c.OnAdFailedToShow(unitId, Simple(-1, e.what()));
        }
    });
}

// Shared body for calls that merely pass on to the bridge method of the same name. It needs a
// parameter called unitId in the enclosing method. The [=] capture copies the parameters, so the
// step stays valid when it runs after the caller has returned.
#define VENDRIX_FORWARD_TO_BRIDGE(Name, ...)                                                 \
    try {                                                                                    \
        CheckUnitId(unitId);                                                                 \
    } catch (...) {                                                                          \
        return ReportUnhandled(std::current_exception());                                    \
    }                                                                                        \
    OnMain([=](BaseAdClient& c) {                                                            \
        if (!c._isDestroyed && c._adClientBridge) c._adClientBridge->Name(__VA_ARGS__);      \
    });

void BaseAdClient::Hide(const std::string& unitId) { VENDRIX_FORWARD_TO_BRIDGE(Hide, unitId) }
void BaseAdClient::NotifyWin(const std::string& unitId) { VENDRIX_FORWARD_TO_BRIDGE(NotifyWin, unitId) }
void BaseAdClient::NotifyLoss(const std::string& unitId) { VENDRIX_FORWARD_TO_BRIDGE(NotifyLoss, unitId) }
void BaseAdClient::SetInterceptAdCreativeRequest(const std::string& unitId, bool isIntercept) {
    VENDRIX_FORWARD_TO_BRIDGE(SetInterceptAdCreativeRequest, unitId, isIntercept)
}
void BaseAdClient::NotifyLoadAdCreative(const std::string& unitId) { VENDRIX_FORWARD_TO_BRIDGE(NotifyLoadAdCreative, unitId) }
void BaseAdClient::NotifyNotLoadAdCreative(const std::string& unitId) {
    VENDRIX_FORWARD_TO_BRIDGE(NotifyNotLoadAdCreative, unitId)
}

#undef VENDRIX_FORWARD_TO_BRIDGE

// Returns a value, so it cannot be deferred like the setter: an empty id throws to the caller, and
// a destroyed or bridgeless client reports false.
bool BaseAdClient::IsInterceptAdCreativeRequest(const std::string& unitId) {
    CheckUnitId(unitId);
    if (_isDestroyed || !_adClientBridge) return false;
    return _adClientBridge->IsInterceptAdCreativeRequest(unitId);
}

// This check is what keeps a single client alive: its load failures, show failures and closes
// reach DoDestroy like the others, but stop here. The warning is written in debug mode only.
bool BaseAdClient::CanDestroyAd() const {
    if (!_single) return true;
    if (Utils::L::DebugMode()) Utils::L::W("SingleAdClient can not be destroy.");
    return false;
}

// Repeated calls are harmless, and callers rely on that: a full-screen close calls it from the
// hook and again from HookThenDestroy.
void BaseAdClient::DoDestroy(const std::string& unitId) {
    if (!CanDestroyAd() || _isDestroyed) return;
    // Marked before the bridge is told, so a callback that comes back during the destroy cannot
    // enter a second time. If the bridge throws, the client still counts as destroyed.
    _isDestroyed = true;
    DestroyImpl(unitId);
}

void BaseAdClient::Destroy(const std::string& unitId) {
    try {
        CheckUnitId(unitId);
    } catch (...) {
        return ReportUnhandled(std::current_exception());
    }
    OnMain([unitId](BaseAdClient& c) { c.DoDestroy(unitId); });
}

void BaseAdClient::DestroyImpl(const std::string& unitId) {
    if (_adClientBridge) _adClientBridge->Destroy(unitId);
}

// Default for families without an ad object of their own: the payload is ignored and the shared
// empty ad is returned.
PluginAdPtr BaseAdClient::ToPluginAdImpl(const std::string&, const Plugins::Core::Payload&) {
    return Plugin::EmptyPluginAd::Instance();
}

PluginAdPtr BaseAdClient::ToPluginAd(const std::string& unitId, const Plugins::Core::Payload& mediationAd) {
    return ToPluginAdImpl(unitId, mediationAd);
}

// Runs a terminal callback and then destroys the client, even when a listener threw. The first
// exception is kept and rethrown at the end, so a failure in the destroy does not hide the
// listener's. If just the destroy fails, that exception is the one passed on.
void BaseAdClient::HookThenDestroy(const std::string& unitId, const std::function<void()>& hook) {
    std::exception_ptr failure;
    try {
        // Must stand before the catch-all, which would otherwise swallow this type and go on to
        // destroy the client.
        hook();
    } catch (const NotSupportedException&) {
        // A callback this family does not take (a close reaching a banner): the client stays.
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // The plugin-side client goes even when the hook failed, so it does not leak.
    try {
        DoDestroy(unitId);
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    if (failure) std::rethrow_exception(failure);
}

// Feeds the mapping that MappingSdkUnitId reads later. Outside test mode this has no effect.
void BaseAdClient::OnInstantUpdate(const Model::RequestParameter* reqParam, const Model::AdParameter* adParam) {
    _sdkUnitMapping->OnInstantUpdate(reqParam, adParam);
}

std::string BaseAdClient::MappingSdkUnitId(const std::string& reqSdkUnitId) {
    auto mapped = _sdkUnitMapping->MappingSdkUnitId(reqSdkUnitId);
    if (!mapped) {
        Utils::L::W("MappingSdkUnitId: no configured unit for " + reqSdkUnitId + ", using the requested id");
        return reqSdkUnitId;
    }
    return *mapped;
}

// ---- plugin callbacks

void BaseAdClient::OnAdBiddingSuccess(const std::string& unitId, const Plugins::Core::Payload& mediationAd) {
    try { CheckUnitId(unitId); } catch (...) { return ReportUnhandled(std::current_exception()); }
    // The payload is converted inside the step, not on the plugin's calling thread, so the
    // overrides that store the ad in the client do so there. The overload below takes an ad that
    // is already converted.
    OnMain([unitId, mediationAd](BaseAdClient& c) { c.OnAdBiddingSuccessImpl(unitId, c.ToPluginAd(unitId, mediationAd)); });
}

void BaseAdClient::OnAdBiddingSuccess(const std::string& unitId, PluginAdPtr pluginAd) {
    try { CheckUnitId(unitId); } catch (...) { return ReportUnhandled(std::current_exception()); }
    OnMain([unitId, pluginAd](BaseAdClient& c) { c.OnAdBiddingSuccessImpl(unitId, pluginAd); });
}

// The payload is turned into an error on the calling thread, before the unit id is checked in the
// overload below.
void BaseAdClient::OnAdBiddingFailure(const std::string& unitId, const Plugins::Core::Payload& errorClient) {
    OnAdBiddingFailure(unitId, ToError(errorClient));
}

void BaseAdClient::OnAdBiddingFailure(const std::string& unitId, ErrorPtr error) {
    try { CheckUnitId(unitId); } catch (...) { return ReportUnhandled(std::current_exception()); }
    // A private copy goes into the step, so changes the caller makes to its error afterwards do
    // not show up in it. The error is dereferenced and must not be null; the load and show
    // failures below follow the same rule.
    auto copy = std::make_shared<Trace::AdErrorClient>(*error);
    OnMain([unitId, copy](BaseAdClient& c) { c.OnAdBiddingFailureImpl(unitId, copy); });
}

void BaseAdClient::OnAdLoaded(const std::string& unitId, const Plugins::Core::Payload& mediationAd) {
    try { CheckUnitId(unitId); } catch (...) { return ReportUnhandled(std::current_exception()); }
    OnMain([unitId, mediationAd](BaseAdClient& c) { c.OnAdLoadedImpl(unitId, c.ToPluginAd(unitId, mediationAd)); });
}

void BaseAdClient::OnAdLoaded(const std::string& unitId, PluginAdPtr pluginAd) {
    try { CheckUnitId(unitId); } catch (...) { return ReportUnhandled(std::current_exception()); }
    OnMain([unitId, pluginAd](BaseAdClient& c) { c.OnAdLoadedImpl(unitId, pluginAd); });
}

void BaseAdClient::OnAdFailedToLoad(const std::string& unitId, const Plugins::Core::Payload& errorClient) {
    OnAdFailedToLoad(unitId, ToError(errorClient));
}

void BaseAdClient::OnAdFailedToLoad(const std::string& unitId, ErrorPtr error) {
    try { CheckUnitId(unitId); } catch (...) { return ReportUnhandled(std::current_exception()); }
    auto copy = std::make_shared<Trace::AdErrorClient>(*error);
    // Listeners are told first and the client is destroyed after them. Single clients pass through
    // the same code, but their DoDestroy returns without effect.
    OnMain([unitId, copy](BaseAdClient& c) { c.HookThenDestroy(unitId, [&] { c.OnAdFailedToLoadImpl(unitId, copy); }); });
}

void BaseAdClient::OnAdFailedToShow(const std::string& unitId, const Plugins::Core::Payload& errorClient) {
    OnAdFailedToShow(unitId, ToError(errorClient));
}

void BaseAdClient::OnAdFailedToShow(const std::string& unitId, ErrorPtr error) {
    try { CheckUnitId(unitId); } catch (...) { return ReportUnhandled(std::current_exception()); }
    auto copy = std::make_shared<Trace::AdErrorClient>(*error);
    OnMain([unitId, copy](BaseAdClient& c) { c.HookThenDestroy(unitId, [&] { c.OnAdFailedToShowImpl(unitId, copy); }); });
}

void BaseAdClient::OnAdImpression(const std::string& unitId) {
    try { CheckUnitId(unitId); } catch (...) { return ReportUnhandled(std::current_exception()); }
    OnMain([unitId](BaseAdClient& c) { c.OnAdImpressionImpl(unitId); });
}

// Sends a payment to the client's own listeners first and then to the revenue handler. A negative
// amount stops before both, whereas 0 is delivered. The callbacks here do not test _isDestroyed,
// so a payment arriving after a close is still passed on.
void BaseAdClient::OnAdPaid(const std::string& unitId, std::int64_t valueInMicros, const std::string& currencyCode,
                            const Plugins::Core::Payload& jsonExtraParams) {
    // Meta Audience Network payments are estimated elsewhere.
    if (_platform == Api::Model::Platform::Facebook) return;
    try { CheckUnitId(unitId); } catch (...) { return ReportUnhandled(std::current_exception()); }
    OnMain([unitId, valueInMicros, currencyCode, jsonExtraParams](BaseAdClient& c) {
        if (valueInMicros < 0) {
            Utils::L::W("OnAdPaid: negative value " + std::to_string(valueInMicros) + " for " + unitId + " dropped");
            return;
        }
        auto value = std::make_shared<Api::Model::AdValue>(valueInMicros, currencyCode);
        // Stays null when the payload is missing or empty, so receivers must expect a null
        // pointer.
        ExtraParamsPtr extras;
        if (jsonExtraParams && !jsonExtraParams->empty()) extras = ExtraParams::Parse(*jsonExtraParams);
        c.OnAdPaidImpl(unitId, value, extras);
        // Banner hooks raise the seam themselves, since a single banner first checks for a watcher
        // entry. Dropping this condition would count banner payments twice.
        if (c._adFormat != Api::Model::AdFormat::Banner) {
            AdRevenueSeam::Raise(c.MappingSdkUnitId(unitId), c._adFormat, c._platform, value, extras);
        }
    });
}

void BaseAdClient::OnAdClicked(const std::string& unitId) {
    try { CheckUnitId(unitId); } catch (...) { return ReportUnhandled(std::current_exception()); }
    OnMain([unitId](BaseAdClient& c) { c.OnAdClickedImpl(unitId); });
}

void BaseAdClient::OnUserEarnedReward(const std::string& unitId) {
    try { CheckUnitId(unitId); } catch (...) { return ReportUnhandled(std::current_exception()); }
    // The callback carries no reward details, so listeners get the fixed Reward::KReward().
    OnMain([unitId](BaseAdClient& c) { c.OnUserEarnedRewardImpl(unitId, Reward::KReward()); });
}

void BaseAdClient::OnAdClosed(const std::string& unitId) {
    try { CheckUnitId(unitId); } catch (...) { return ReportUnhandled(std::current_exception()); }
    OnMain([unitId](BaseAdClient& c) { c.HookThenDestroy(unitId, [&] { c.OnAdClosedImpl(unitId); }); });
}

void BaseAdClient::OnBannerDetailOpened(const std::string& unitId) {
    try { CheckUnitId(unitId); } catch (...) { return ReportUnhandled(std::current_exception()); }
    OnMain([unitId](BaseAdClient& c) { c.OnBannerDetailOpenedImpl(unitId); });
}

void BaseAdClient::OnBannerDetailClosed(const std::string& unitId) {
    try { CheckUnitId(unitId); } catch (...) { return ReportUnhandled(std::current_exception()); }
    OnMain([unitId](BaseAdClient& c) { c.OnBannerDetailClosedImpl(unitId); });
}

}  // namespace Vendrix::Core::Styles::Core

// ---- full-screen clients

namespace Vendrix::Core::Styles::FullScreen::Client {

// Bidding handlers are kept after the raise, unlike the load handlers below and the bidding
// handlers of the Times banner client.
void TimesFullScreenClient::OnAdBiddingSuccessImpl(const std::string&, PluginAdPtr pluginAd) {
    _onAdBiddingSuccess.Raise(pluginAd);
}
void TimesFullScreenClient::OnAdBiddingFailureImpl(const std::string&, ErrorPtr error) { _onAdBiddingFailure.Raise(error); }
void TimesFullScreenClient::OnAdLoadedImpl(const std::string&, PluginAdPtr pluginAd) {
    _onAdLoaded.Raise(pluginAd);
    // A load ends in success or failure, so both lists are cleared after either one. A later
    // repeat of the load callback then finds no handlers left.
    _onAdLoaded.Clear();
    _onAdFailedToLoad.Clear();
}
void TimesFullScreenClient::OnAdFailedToLoadImpl(const std::string&, ErrorPtr error) {
    _onAdFailedToLoad.Raise(error);
    _onAdLoaded.Clear();
    _onAdFailedToLoad.Clear();
}
void TimesFullScreenClient::OnAdFailedToShowImpl(const std::string& unitId, ErrorPtr error) {
    _onAdFailedToShow.Raise(error);
    // HookThenDestroy calls this again after the hook, which the destroyed flag turns into a
    // no-op. If the raise throws, this line is skipped and that outer call does the work. The
    // close hook below works the same way.
    DoDestroy(unitId);
}
void TimesFullScreenClient::OnAdImpressionImpl(const std::string&) { _onAdImpression.Raise(); }
void TimesFullScreenClient::OnAdPaidImpl(const std::string&, AdValuePtr adValue, ExtraParamsPtr extraParams) {
    _onAdPaid.Raise(adValue, extraParams);
}
void TimesFullScreenClient::OnAdClickedImpl(const std::string&) { _onAdClicked.Raise(); }
void TimesFullScreenClient::OnUserEarnedRewardImpl(const std::string&, RewardPtr reward) { _onUserEarnedReward.Raise(reward); }
void TimesFullScreenClient::OnAdClosedImpl(const std::string& unitId) {
    _onAdClosed.Raise();
    DoDestroy(unitId);
}

// The random value is drawn once per client, so the ads it converts for bidding and for loading
// carry the same number.
RevenueTimesFullScreenClient::RevenueTimesFullScreenClient() : _randomValue(Kinet::Random::Range(1, 100)) {}

PluginAdPtr RevenueTimesFullScreenClient::ToPluginAdImpl(const std::string&, const Plugins::Core::Payload& mediationAd) {
    auto ad = Plugin::RevenuePluginAd::FromPayload(mediationAd);
    ad->SetRandomValue(_randomValue);
    return ad;
}

// Keeps the most recently converted ad. Bidding and load results for different units go through
// here, and each conversion replaces the one before.
PluginAdPtr SingleFullScreenClient::ToPluginAdImpl(const std::string& unitId, const Plugins::Core::Payload& mediationAd) {
    _pluginAd = ToPluginAdImpl2(unitId, mediationAd);
    return _pluginAd;
}

PluginAdPtr SingleFullScreenClient::ToPluginAdImpl2(const std::string&, const Plugins::Core::Payload&) {
    throw std::logic_error("The method or operation is not implemented.");
}

// Registers a callback for the next load result of the unit. The list holds weak pointers, so the
// caller must keep the callback alive; the lambda holds it just until the step has run. A null
// callback is ignored.
void SingleFullScreenClient::SetLoadCallback(const std::string& unitId, std::shared_ptr<ILoadCallback> callback) {
    OnMain([unitId, callback](Core::BaseAdClient& base) {
        auto& c = static_cast<SingleFullScreenClient&>(base);
        // An empty id is answered here because it gets no entry in the map, so the refused LoadAd
        // for the same id would find nobody to tell.
        if (unitId.empty()) {
            if (callback) callback->OnLoadFailed(std::make_shared<Trace::SimpleErrorClient>(-1, "unitId is null"));
            return;
        }
        if (callback) c._loadCallbacks[unitId].push_back(callback);
    });
}

void SingleFullScreenClient::StopLoad(const std::string& unitId, std::shared_ptr<ILoadCallback> callback) {
    if (unitId.empty() || !callback) return;
    OnMain([unitId, callback](Core::BaseAdClient& base) {
        auto& c = static_cast<SingleFullScreenClient&>(base);
        auto it = c._loadCallbacks.find(unitId);
        if (it != c._loadCallbacks.end()) RemoveFirst(it->second, callback);
    });
}

// The same callback may be added twice and is then called twice per event; one StopWatch takes
// away one of the two. Watching ends by itself after a close or a failed show.
void SingleFullScreenClient::StartWatch(const std::string& unitId, std::shared_ptr<IFullScreenCallback> callback) {
    if (unitId.empty()) return;
    OnMain([unitId, callback](Core::BaseAdClient& base) {
        if (callback) static_cast<SingleFullScreenClient&>(base)._eventCallbacks[unitId].push_back(callback);
    });
}

void SingleFullScreenClient::StopWatch(const std::string& unitId, std::shared_ptr<IFullScreenCallback> callback) {
    if (unitId.empty()) return;
    OnMain([unitId, callback](Core::BaseAdClient& base) {
        if (!callback) return;
        auto& c = static_cast<SingleFullScreenClient&>(base);
        auto it = c._eventCallbacks.find(unitId);
        if (it != c._eventCallbacks.end()) RemoveFirst(it->second, callback);
    });
}

// The entry is erased before the callbacks run. A callback that registers again from within its
// result starts a new list and waits for the next load, instead of being erased with the old one.
std::vector<std::shared_ptr<ILoadCallback>> SingleFullScreenClient::TakeLoads(const std::string& unitId) {
    auto it = _loadCallbacks.find(unitId);
    if (it == _loadCallbacks.end()) return {};
    auto list = Live(it->second);
    _loadCallbacks.erase(it);
    return list;
}

// Events that end a show pass take as true, which removes the unit's watchers, so StartWatch is
// needed again before the next show. Impression, click, payment and reward pass false and leave
// them in place.
std::vector<std::shared_ptr<IFullScreenCallback>> SingleFullScreenClient::Watchers(const std::string& unitId, bool take) {
    auto it = _eventCallbacks.find(unitId);
    if (it == _eventCallbacks.end()) return {};
    // A copy: watchers may start or stop watching while they are called.
    auto list = Live(it->second);
    if (take) _eventCallbacks.erase(it);
    return list;
}

void SingleFullScreenClient::OnAdLoadedImpl(const std::string& unitId, PluginAdPtr pluginAd) {
    // One result answers every load waiting for this unit: with three live callbacks, all three
    // get the same ad, and a second result right after finds none.
    for (auto& cb : TakeLoads(unitId)) cb->OnLoadSuccess(pluginAd);
}
void SingleFullScreenClient::OnAdFailedToLoadImpl(const std::string& unitId, ErrorPtr error) {
    for (auto& cb : TakeLoads(unitId)) cb->OnLoadFailed(error);
}
void SingleFullScreenClient::OnAdFailedToShowImpl(const std::string& unitId, ErrorPtr error) {
    for (auto& w : Watchers(unitId, true)) w->OnAdFailedToShow(error);
}
void SingleFullScreenClient::OnAdClosedImpl(const std::string& unitId) {
    for (auto& w : Watchers(unitId, true)) w->OnAdClosed();
}
void SingleFullScreenClient::OnAdPaidImpl(const std::string& unitId, AdValuePtr adValue, ExtraParamsPtr extraParams) {
    for (auto& w : Watchers(unitId, false)) w->OnAdPaid(adValue, extraParams);
}
void SingleFullScreenClient::OnAdImpressionImpl(const std::string& unitId) {
    for (auto& w : Watchers(unitId, false)) w->OnAdImpression();
}
void SingleFullScreenClient::OnAdClickedImpl(const std::string& unitId) {
    for (auto& w : Watchers(unitId, false)) w->OnAdClicked();
}
void SingleFullScreenClient::OnUserEarnedRewardImpl(const std::string& unitId, RewardPtr reward) {
    for (auto& w : Watchers(unitId, false)) w->OnUserEarnedReward(reward);
}

}  // namespace Vendrix::Core::Styles::FullScreen::Client

// ---- banner clients

namespace Vendrix::Core::Styles::Banner::Client {

void TimesBannerClient::OnAdBiddingSuccessImpl(const std::string&, PluginAdPtr pluginAd) {
    // Bidding also has a single answer here, so its success and failure handlers are cleared
    // together, as for loading.
    _onAdBiddingSuccess.Raise(pluginAd);
    _onAdBiddingSuccess.Clear();
    _onAdBiddingFailure.Clear();
}
void TimesBannerClient::OnAdBiddingFailureImpl(const std::string&, ErrorPtr error) {
    _onAdBiddingFailure.Raise(error);
    _onAdBiddingSuccess.Clear();
    _onAdBiddingFailure.Clear();
}
void TimesBannerClient::OnAdLoadedImpl(const std::string&, PluginAdPtr pluginAd) {
    _onAdLoaded.Raise(pluginAd);
    _onAdLoaded.Clear();
    _onAdFailedToLoad.Clear();
}
void TimesBannerClient::OnAdFailedToLoadImpl(const std::string&, ErrorPtr error) {
    _onAdFailedToLoad.Raise(error);
    _onAdLoaded.Clear();
    _onAdFailedToLoad.Clear();
}
void TimesBannerClient::OnAdPaidImpl(const std::string& unitId, AdValuePtr adValue, ExtraParamsPtr extraParams) {
    _onAdPaid.Raise(adValue, extraParams);
    // The banner's report to the revenue handler, which the base OnAdPaid leaves out for this
    // format. It runs after the client's own handlers.
    AdRevenueSeam::Raise(MappingSdkUnitId(unitId), AdFormat(), Platform(), adValue, extraParams);
}
void TimesBannerClient::OnAdImpressionImpl(const std::string&) { _onAdImpression.Raise(); }
void TimesBannerClient::OnAdClickedImpl(const std::string&) { _onAdClicked.Raise(); }
void TimesBannerClient::OnBannerDetailOpenedImpl(const std::string&) { _onAdDetailOpened.Raise(); }
void TimesBannerClient::OnBannerDetailClosedImpl(const std::string&) { _onAdDetailClosed.Raise(); }

// Fixed for the life of the client, so its bidding ad and its loaded ad can be matched by the same
// number.
RevenueTimesBannerClient::RevenueTimesBannerClient() : _randomValue(Kinet::Random::Range(1, 100)) {}

PluginAdPtr RevenueTimesBannerClient::ToPluginAdImpl(const std::string&, const Plugins::Core::Payload& mediationAd) {
    auto ad = Plugin::RevenuePluginAd::FromPayload(mediationAd);
    ad->SetRandomValue(_randomValue);
    return ad;
}

// Same contract as the full-screen version: weak storage, one answer per registration, and an
// immediate failure for an empty unit id.
void SingleBannerClient::SetLoadCallback(const std::string& unitId, std::shared_ptr<ILoadCallback> callback) {
    OnMain([unitId, callback](Core::BaseAdClient& base) {
        auto& c = static_cast<SingleBannerClient&>(base);
        if (unitId.empty()) {
            if (callback) callback->OnLoadFailed(std::make_shared<Trace::SimpleErrorClient>(-1, "unitId is null or empty."));
            return;
        }
        if (callback) c._loadCallbacks[unitId].push_back(callback);
    });
}

void SingleBannerClient::StopLoad(const std::string& unitId, std::shared_ptr<ILoadCallback> callback) {
    if (unitId.empty() || !callback) return;
    OnMain([unitId, callback](Core::BaseAdClient& base) {
        auto& c = static_cast<SingleBannerClient&>(base);
        auto it = c._loadCallbacks.find(unitId);
        if (it != c._loadCallbacks.end()) RemoveFirst(it->second, callback);
    });
}

// Banner watchers stay through repeated events until StopWatch removes them or their owner
// releases them; no banner event clears the list.
void SingleBannerClient::StartWatch(const std::string& unitId, std::shared_ptr<IBannerCallback> callback) {
    if (unitId.empty() || !callback) return;
    OnMain([unitId, callback](Core::BaseAdClient& base) {
        static_cast<SingleBannerClient&>(base)._eventCallbacks[unitId].push_back(callback);
    });
}

void SingleBannerClient::StopWatch(const std::string& unitId, std::shared_ptr<IBannerCallback> callback) {
    if (unitId.empty() || !callback) return;
    OnMain([unitId, callback](Core::BaseAdClient& base) {
        auto& c = static_cast<SingleBannerClient&>(base);
        auto it = c._eventCallbacks.find(unitId);
        // Removing the last watcher leaves an empty list under the unit id. The entry still counts
        // as watched in OnAdPaidImpl.
        if (it != c._eventCallbacks.end()) RemoveFirst(it->second, callback);
    });
}

std::vector<std::shared_ptr<ILoadCallback>> SingleBannerClient::TakeLoads(const std::string& unitId) {
    auto it = _loadCallbacks.find(unitId);
    if (it == _loadCallbacks.end()) return {};
    auto list = Live(it->second);
    _loadCallbacks.erase(it);
    return list;
}

// Tells two cases apart: nullopt means the unit was never watched, and an empty vector means it
// was, but no watcher is alive now. The list is a copy, so watchers may stop watching while they
// are being called.
std::optional<std::vector<std::shared_ptr<IBannerCallback>>> SingleBannerClient::Watchers(const std::string& unitId) const {
    auto it = _eventCallbacks.find(unitId);
    if (it == _eventCallbacks.end()) return std::nullopt;
    return Live(it->second);
}

void SingleBannerClient::OnAdLoadedImpl(const std::string& unitId, PluginAdPtr pluginAd) {
    for (auto& cb : TakeLoads(unitId)) cb->OnLoadSuccess(pluginAd);
}
void SingleBannerClient::OnAdFailedToLoadImpl(const std::string& unitId, ErrorPtr error) {
    for (auto& cb : TakeLoads(unitId)) cb->OnLoadFailed(error);
}
void SingleBannerClient::OnAdPaidImpl(const std::string& unitId, AdValuePtr adValue, ExtraParamsPtr extraParams) {
    auto watchers = Watchers(unitId);
    // A unit never shown: nobody hears of the payment.
    if (!watchers) return;
    // With three live watchers there are three OnAdPaid calls but one report to the revenue
    // handler. With an entry whose watchers are all gone, the loop does nothing and the payment is
    // still reported.
    for (auto& w : *watchers) w->OnAdPaid(adValue, extraParams);
    AdRevenueSeam::Raise(MappingSdkUnitId(unitId), AdFormat(), Platform(), adValue, extraParams);
}
void SingleBannerClient::OnAdImpressionImpl(const std::string& unitId) {
    // Both an unwatched unit and one with no live watchers end quietly here; the difference
    // matters for payments alone.
    if (auto w = Watchers(unitId)) for (auto& x : *w) x->OnAdImpression();
}
void SingleBannerClient::OnAdClickedImpl(const std::string& unitId) {
    if (auto w = Watchers(unitId)) for (auto& x : *w) x->OnAdClicked();
}
void SingleBannerClient::OnBannerDetailOpenedImpl(const std::string& unitId) {
    if (auto w = Watchers(unitId)) for (auto& x : *w) x->OnAdDetailOpened();
}
void SingleBannerClient::OnBannerDetailClosedImpl(const std::string& unitId) {
    if (auto w = Watchers(unitId)) for (auto& x : *w) x->OnAdDetailClosed();
}

}  // namespace Vendrix::Core::Styles::Banner::Client
