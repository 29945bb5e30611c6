/*
 * Loads, caches, shows and retries interstitial, rewarded and banner ads, and reports one result
 * for each trigger. A full-screen load runs through StartLoad into one request at a time, whose
 * ads land in the cache holder fetched for the format. A trigger takes an ad from that cache, runs
 * an optional pre-step, and shows the ad while a shared ShowState picks the first of several
 * possible endings. Banners follow another path: the loader keeps one ad and reconciles the
 * visibility the caller wants with the visibility it last announced. Entry points such as Load and
 * Trigger check for the main context, and the loaders must be owned by a shared_ptr because they
 * call shared_from_this.
 */
#include "mediation/engine/loaders.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "framework/sync_context.h"
#include "kinet/application.h"
#include "kinet/async.h"
#include "kinet/time.h"
#include "mediation/clients/plugin_bridge.h"
#include "mediation/core/debugger.h"
#include "mediation/core/mediation.h"
#include "mediation/engine/analytics.h"
#include "mediation/engine/arbiton.h"
#include "mediation/engine/decision.h"
#include "mediation/engine/ump_controller.h"

namespace Vendrix::Api::Loader::Utils {

// Runs the continuation at once if completion has already happened, otherwise stores it for
// NotifyCompletion. An empty function is dropped, so the stored list holds only callable entries.
void VXSyncContextAwaiter::OnCompleted(std::function<void()> continuation) {
    if (!continuation) return;
    if (IsCompleted) {
        continuation();
        return;
    }
    _continuations.push_back(std::move(continuation));
}

void VXSyncContextAwaiter::GetResult() const {
    if (!IsCompleted) throw std::runtime_error("Can not call [GetResult] method before completed.");
}

// Completion is handed to the main thread through a weak reference. If the awaiter has been
// destroyed by the time the task runs, nothing happens and its continuations are never called, so
// a waiter must hold the awaiter. Repeated calls are harmless because the second task finds
// IsCompleted set.
void VXSyncContextAwaiter::NotifyCompletion() {
    std::weak_ptr<VXSyncContextAwaiter> weak = weak_from_this();
    auto complete = [weak] {
        auto self = weak.lock();
        if (!self || self->IsCompleted) return;
        // The flag is set and the list moved out before any continuation runs. A continuation that
        // registers another one therefore gets it run immediately, and the loop never walks a
        // vector that is being changed.
        self->IsCompleted = true;
        auto continuations = std::move(self->_continuations);
        self->_continuations.clear();
        for (auto& continuation : continuations) continuation();
    };
    Core::MediationBehavior::RunOnKinetMainThread(complete);
}

}  // namespace Vendrix::Api::Loader::Utils

namespace Vendrix::Core::Utils {

// Sends one analytics event the next time the app has focus after a show, saying whether focus was
// lost in between. A gain with no earlier loss reports "False"; a loss followed by a gain reports
// "True". The style is -1 when the ad carries no request parameters.
void FocusAnalysisUtils::SendEventWhenFocusAfterShowAd(const std::shared_ptr<Styles::IFullScreenAd>& ad) {
    if (!ad) return;
    const std::int64_t style = ad->ReqParam() ? static_cast<std::int64_t>(ad->ReqParam()->AdFormat) : -1;
    auto& focus = MediationBehavior::Instance().FocusChangedEvent;
    struct State {
        bool switchedAway = false;
        bool done = false;
        Kinet::Event<bool>::Token token = 0;
    };
    // The handler has to unsubscribe itself, but its token exists only once Subscribe returns, so
    // both share this state. The done flag keeps a further focus event from sending a second
    // report.
    auto state = std::make_shared<State>();
    state->token = focus.Subscribe([state, style](bool hasFocus) {
        if (state->done) return;
        if (!hasFocus) {
            state->switchedAway = true;
            return;
        }
        state->done = true;
        MediationBehavior::Instance().FocusChangedEvent.Unsubscribe(state->token);
        Extension::Analytics::MediationAnalyticApi::SendEvent(
            "lib_ad_game_focused",
            {{"ad_style", style}, {"switch_to_ad_activity", std::string(state->switchedAway ? "True" : "False")}});
    });
}

}  // namespace Vendrix::Core::Utils

namespace Vendrix::Aider {

using Core::Trace::MediationError;
using Core::Trace::ShowNotRewardedErrorClient;
using Core::Trace::SimpleErrorClient;
using Core::Utils::L;
using Extension::Analytics::MediationAnalyticApi;

namespace {

// Marks the formats that already have an auto-loading loader. The map is shared by the whole
// process, and the destructor does not clear a mark, so it lasts until ResetForTests empties the
// map.
std::map<Api::Model::AdFormat, bool>& AutoLoadForFormatDict() {
    static std::map<Api::Model::AdFormat, bool> dict;
    return dict;
}

void CheckMainThread() { Terravel::GameServices::KinetSyncContext::CheckKinetContext(); }

// Seconds on the unscaled clock: 2,500,000 microseconds gives 2.5. The fractional part matters
// because the show fallbacks below use waits as short as half a second.
double Now() { return static_cast<double>(Kinet::Time::UnscaledMicros()) / 1e6; }

ErrorPtr Error(MediationError code) { return std::make_shared<SimpleErrorClient>(code); }

bool OnAndroid() { return Kinet::Application::platform() == Kinet::RuntimePlatform::Android; }

}  // namespace

// The cache is looked up by format, not by placement. With autoLoad set, the constructor claims
// the format and throws if it is already claimed; loaders without autoLoad can be created for a
// format in any number.
FullScreenLoader::FullScreenLoader(Api::Model::AdFormat format, std::string placementId, bool autoLoad)
    : AbsAdLoader(format, std::move(placementId)),
      _adCacheHolder(Core::Engine::AdCacheHolder::GetInstance(format)),
      _autoLoad(autoLoad) {
    if (autoLoad) {
        auto& dict = AutoLoadForFormatDict();
        if (dict[format]) throw std::invalid_argument("The same AdFormat only support one autoLoad");
        dict[format] = true;
    }
}

FullScreenLoader::~FullScreenLoader() = default;

void FullScreenLoader::ResetForTests() { AutoLoadForFormatDict().clear(); }

// Starts the load and returns without waiting for it. The caller gets no result here and finds out
// through IsReady or a trigger.
void FullScreenLoader::Load(const std::string& scene) {
    CheckMainThread();
    StartLoad(scene, false);
}

bool FullScreenLoader::IsReady() {
    CheckMainThread();
    return _adCacheHolder.IsReady();
}

FullScreenAdPtr FullScreenLoader::TryGetAd() {
    CheckMainThread();
    return _adCacheHolder.TryGetAd();
}

// Chooses how to load. Nothing happens before successful initialization or while an ad is ready.
// internalRetryCall marks calls made after a show or a failed trigger: without auto-load and with
// no retry loop running, such a call does nothing, so those loaders request only when the user
// calls Load.
Kinet::Task<void> FullScreenLoader::StartLoad(std::string scene, bool internalRetryCall) {
    auto self = std::static_pointer_cast<FullScreenLoader>(shared_from_this());
    if (!Core::Mediation::Instance().IsInitialSucceed()) co_return;
    if (self->_adCacheHolder.IsReady()) co_return;
    // The retry loop may be in a long backoff pause, so a load asked for now makes its own request
    // instead of waiting for the loop to wake. If a request is already running, the single load
    // just waits for it.
    if (self->_isAutoRetrying) {
        auto single = LoadFullScreenAdSingle(self, scene, true);
        co_await single;
    } else if (self->_autoLoad) {
        TryLoadAutoRetry(self, scene);
    } else if (!internalRetryCall) {
        auto single = LoadFullScreenAdSingle(self, scene, true);
        co_await single;
    }
}

// Requests again and again until the cache has an ad. The loop holds only a weak reference across
// its own pauses, so it does not keep an abandoned loader alive: each wake-up locks again and ends
// if the loader is gone. Every exit with a live loader must clear _isAutoRetrying, or no later
// loop could start.
Kinet::Task<void> FullScreenLoader::TryLoadAutoRetry(std::weak_ptr<FullScreenLoader> weak, std::string scene) {
    std::shared_ptr<FullScreenLoader> self = weak.lock();
    if (!self || self->_isAutoRetrying || self->_adCacheHolder.IsReady()) co_return;
    // Set before the first suspension, so a second call made during any of the waits returns at
    // once and two loops never run side by side.
    self->_isAutoRetrying = true;
    self.reset();
    bool callByUser = true;
    int n = 0;
    while (true) {
        if (n > 0) {
            // The first pass skips the pause. After failures the waits are 2, 4, 8, 16, 32 and
            // then 32 seconds again: n stops growing at 6, where 1 << 6 is 64 and min cuts it to
            // 32. Stopping n also keeps the shift from overflowing in a long loop.
            const int seconds = std::min(1 << n, 32);
            // The host's unscaled clock: the game's time scale and pauses do not stretch it.
            auto pause = Kinet::Delay(seconds * 1000, true);
            co_await pause;
            self = weak.lock();
            if (!self) co_return;
            // Another load may have filled the cache during the pause, in which case no further
            // request is needed.
            if (self->_adCacheHolder.IsReady()) {
                self->_isAutoRetrying = false;
                co_return;
            }
            self.reset();
            if (n <= 5) ++n;
        } else {
            n = 1;
        }
        // A request is held back until the network is reported available. Time spent offline does
        // not advance n, so the backoff counts failed requests and not lost connections.
        auto network = std::make_shared<Core::Utils::WaitUntilWithInterval>([] { return Core::Utils::NetworkUtils::NetAvailable(); }, 2.0f);
        Kinet::WaitUntil online([network] { return !network->KeepWaiting(); });
        co_await online;
        self = weak.lock();
        if (!self) co_return;
        auto single = LoadFullScreenAdSingle(self, scene, callByUser);
        self.reset();
        co_await single;
        // Only the first request of the loop is reported as made by the user; the repeats are
        // marked as automatic.
        callByUser = false;
        self = weak.lock();
        if (!self) co_return;
        if (self->_adCacheHolder.IsReady()) {
            self->_isAutoRetrying = false;
            co_return;
        }
        self.reset();
    }
}

// Makes one request and finishes when its session has answered. The coroutine's own self parameter
// keeps the loader alive for that time, which is why the raw pointer used in the wait condition
// stays valid.
Kinet::Task<void> FullScreenLoader::LoadFullScreenAdSingle(std::shared_ptr<FullScreenLoader> self, std::string scene, bool callByUser) {
    const FullScreenLoader* raw = self.get();
    // A second single load while one runs would overlap the first: it waits for that one.
    if (self->_isAdRequesting) {
        Kinet::WaitUntil previous([raw] { return !raw->_isAdRequesting; });
        co_await previous;
        co_return;
    }
    // Raised before the test-mode hold, so other loads also queue behind a paused placement. The
    // session callback is the only place that lowers it, so every LoadAdImpl must end by calling
    // onSession; until then later loads keep waiting.
    self->_isAdRequesting = true;
    const std::string placement = self->PlacementId;
    using Control = Core::Debugger::MediationDebugger::PlacementRequestStateControl;
    // In test mode a paused placement holds its request here until the debugger releases it. A
    // resume-once release lets this request through and then pauses the placement again, so the
    // next one stops here too.
    if (Core::Mediation::Instance().TestMode && Control::IsPauseState(placement)) {
        Kinet::WaitUntil resumed([placement] { return !Control::IsPauseState(placement); });
        co_await resumed;
        if (Control::IsResumeOnceState(placement)) Control::ChangeToPauseState(placement);
    }
    MediationAnalyticApi::CallLoadAdEventSingle(self->AdFormat);
    auto done = std::make_shared<bool>(false);
    std::map<std::string, std::any> extras{{Core::Model::RequestParameter::KeyCallByUser, callByUser}};
    std::weak_ptr<FullScreenLoader> weak = self;
    Core::Engine::AdCacheHolder* cache = &self->_adCacheHolder;
    // The first callback puts each loaded full-screen ad into the cache as it arrives; the second
    // closes the session. An ad of another kind fails the cast and is not cached.
    self->LoadAdImpl(
        scene,
        [cache](std::shared_ptr<Core::IMediationAd> ad) {
            if (auto full = std::dynamic_pointer_cast<Core::Styles::IFullScreenAd>(ad)) cache->Put(full);
        },
        [weak, done](std::shared_ptr<Core::Trace::SessionResult> result) {
            if (result && result->Success) {
                if (auto ad = std::dynamic_pointer_cast<Core::Styles::IMediationAd>(result->GetResult())) {
                    Api::Arbiton::InvokeWinnerAdLoaded(ad);
                }
            }
            if (auto loader = weak.lock()) loader->_isAdRequesting = false;
            *done = true;
        },
        extras);
    Kinet::WaitUntil answered([done] { return *done; });
    co_await answered;
}

std::shared_ptr<Core::Model::TriggerData> FullScreenLoader::NewTriggerData(const std::string& scene,
                                                                           const Api::Model::Params::TriggerParams& params) {
    return std::make_shared<Core::Model::TriggerData>(std::static_pointer_cast<Core::IAdLoader>(shared_from_this()), scene,
                                                      params);
}

// Returns null when a show may start, otherwise the reason for refusal. Initialization is checked
// first; if it is not complete and consent does not yet allow ad requests, the UMP module is
// started as a side effect, so that a later trigger may pass.
ErrorPtr FullScreenLoader::CanTriggerFullscreenAd(const Core::Model::TriggerData& triggerData) {
    auto& mediation = Core::Mediation::Instance();
    if (!mediation.IsInitialComplete()) {
        if (!Extension::Ump::UmpController::CanRequestAds()) mediation.InitializeUmpModule(false);
        return std::make_shared<SimpleErrorClient>(static_cast<std::int32_t>(MediationError::BySdkNotInitializeComplete),
                                                   "BySdkNotInitializeComplete");
    }
    if (!Core::Utils::BackgroundTriggerChecker::CanTrigger(triggerData)) return Error(MediationError::MayBeTriggeredFromBackground);
    // A show on screen keeps its own result: a second trigger is answered at once.
    if (_showInProgress) return std::make_shared<SimpleErrorClient>(-1, "show in progress");
    return nullptr;
}

// Rebuilds the cache counts as they were before the ad was taken, since the caller has already
// removed it. With 0 left in the first level and 1 in the second, an ad whose source is Result
// gives "1_1", and one from any other source gives "0_2". A null ad leaves the counts unchanged.
std::string FullScreenLoader::CacheInfoBeforeTake(const FullScreenAdPtr& ad) {
    int l1 = _adCacheHolder.L1CachedCount();
    int l2 = _adCacheHolder.L2CachedCount();
    if (ad) {
        if (ad->GetDispatchSource() == Core::DispatchSource::Result) {
            ++l1;
        } else {
            ++l2;
        }
    }
    return std::to_string(l1) + "_" + std::to_string(l2);
}

// Wraps a report so that the result is logged before the caller's callback runs. The log reads the
// error through a plain pointer, so it must come before the error is moved on.
FullScreenLoader::Report FullScreenLoader::Logged(std::shared_ptr<Core::Model::TriggerData> triggerData, Report report) {
    return [triggerData = std::move(triggerData), report = std::move(report)](bool success, ErrorPtr error) {
        Core::Utils::FunctionLogUtil::LogTriggerCallback(*triggerData, success, error.get());
        if (report) report(success, std::move(error));
    };
}

// Entry point for the triggers without progress. A refusal is still counted in analytics and still
// runs the pre-step with false, before the failure is reported; an awaiter returned by that
// pre-step is not waited for.
void FullScreenLoader::TriggerInner(const std::string& scene, Report report, PreStep preStep,
                                    const Api::Model::Params::TriggerParams& params) {
    CheckMainThread();
    auto triggerData = NewTriggerData(scene, params);
    auto logged = Logged(triggerData, std::move(report));
    if (auto refusal = CanTriggerFullscreenAd(*triggerData)) {
        MediationAnalyticApi::CallFullScreenTriggerEvent(_adCacheHolder.GetCacheInfo(), _isAutoRetrying || _isAdRequesting,
                                                         triggerData, nullptr);
        if (preStep) preStep(false);
        logged(false, refusal);
        return;
    }
    RunTrigger(std::static_pointer_cast<FullScreenLoader>(shared_from_this()), triggerData, std::move(logged), std::move(preStep));
}

Kinet::Task<void> FullScreenLoader::RunTrigger(std::shared_ptr<FullScreenLoader> self,
                                               std::shared_ptr<Core::Model::TriggerData> triggerData, Report report,
                                               PreStep preStep) {
    // Sampled before anything else, so the analytics event describes the loader as the trigger
    // found it.
    const bool requesting = self->_isAutoRetrying || self->_isAdRequesting;
    // Counted before the take, so the taken ad is counted back into its level.
    const int l1 = self->_adCacheHolder.L1CachedCount();
    const int l2 = self->_adCacheHolder.L2CachedCount();
    FullScreenAdPtr ad = self->_adCacheHolder.TryGetAd();
    const std::string cacheInfo = ad ? std::to_string(l1) + "_" + std::to_string(l2) : self->_adCacheHolder.GetCacheInfo();
    MediationAnalyticApi::CallFullScreenTriggerEvent(cacheInfo, requesting, triggerData, ad);
    // No second trigger may start a show while this one awaits its pre-step.
    if (ad) self->_showInProgress = true;
    std::shared_ptr<Api::Loader::Utils::VXSyncContextAwaiter> awaiter;
    if (preStep) {
        // A pre-step that throws is logged and leaves no awaiter, so the trigger continues as if
        // there were none. This matters because _showInProgress may already be set, and only the
        // show's delivery clears it.
        try {
            awaiter = preStep(ad != nullptr);
        } catch (const std::exception& e) {
            L::E(std::string("Trigger pre-step failed: ") + e.what());
        }
    }
    // The local awaiter keeps the object alive while waiting, which NotifyCompletion needs because
    // it holds only a weak reference. An awaiter already completed costs no wait.
    if (awaiter && !awaiter->IsCompleted) {
        auto resumed = std::make_shared<bool>(false);
        awaiter->OnCompleted([resumed] { *resumed = true; });
        Kinet::WaitUntil completed([resumed] { return *resumed; });
        co_await completed;
    }
    if (ad) {
        self->ShowFullScreenAd(triggerData, ad, std::move(report));
    } else {
        // The failure is reported before the reload begins, so the caller does not wait for a new
        // ad. The reload is an internal call, with the limits StartLoad puts on those.
        report(false, Error(MediationError::ByNoCacheWhenTrigger));
        self->StartLoad(triggerData->Scene, true);
    }
}

namespace {

// The state of one show: the first delivery wins.
struct ShowState {
    std::function<void(bool, ErrorPtr)> action;
    bool delivered = false;
    // For a rewarded ad this turns true when the reward event arrives; for an interstitial it
    // starts true, so a plain close counts as success.
    bool rewarded = false;
    bool answered = false;  // impression, close, failure or focus loss
    std::string scene;
    void Deliver(bool success, ErrorPtr error) {
        if (delivered) return;
        // Set before the action runs, so a callback that leads back into Deliver cannot report
        // twice.
        delivered = true;
        if (action) action(success, std::move(error));
    }
};

// After the app came back: the close that is late or never comes.
Kinet::Task<void> FocusFallback(std::shared_ptr<ShowState> state, double seconds, Api::Model::AdFormat format) {
    // Gives the real close event a short time to arrive first. For a rewarded ad with focus back
    // at second 10, a close at 10.9 delivers normally; with none by 11.5 this fallback decides
    // from the reward flag.
    const double end = Now() + seconds;
    const ShowState* raw = state.get();
    Kinet::WaitUntil waited([raw, end] { return raw->delivered || Now() >= end; });
    co_await waited;
    if (state->delivered) co_return;
    Core::Utils::FunctionLogUtil::LogTriggerCallbackFromFocus(format, state->scene);
    if (state->rewarded) {
        state->Deliver(true, nullptr);
    } else {
        // The error type matters as well as the code: RewardLoader maps ShowNotRewardedErrorClient
        // to ShowNotRewarded and not to ShowFailure.
        state->Deliver(false, std::make_shared<ShowNotRewardedErrorClient>(
                                  static_cast<std::int32_t>(MediationError::DelayOrMissingCloseCallback), "DelayOrMissingCloseCallback"));
    }
}

// A show that never hears back (the plugin ignored Show) still ends with one result.
Kinet::Task<void> ShowAnswerWatch(std::shared_ptr<ShowState> state, std::shared_ptr<Kinet::Event<bool>::Token> token,
                                  std::function<void(const std::string&)> reload) {
    const double end = Now() + FullScreenLoader::ShowAnswerTimeoutSeconds;
    const ShowState* raw = state.get();
    Kinet::WaitUntil waited([raw, end] { return raw->delivered || raw->answered || Now() >= end; });
    co_await waited;
    // Any sign of life from the ad, even an impression or a loss of focus, ends this watch; from
    // then on the close, failure or focus handlers are responsible for the result.
    if (state->delivered || state->answered) co_return;
    // The focus handler is removed before the failure goes out, so a later return of focus does
    // not start a fallback for a show that has already been given up.
    Core::MediationBehavior::Instance().FocusChangedEvent.Unsubscribe(*token);
    state->Deliver(false, std::make_shared<SimpleErrorClient>(-1, "no show callback"));
    reload(state->scene);
}

}  // namespace

// Connects all endings of a show to one ShowState and then starts it. Handlers hold the loader
// weakly, so a pending show does not keep it alive; the result still reaches the caller if the
// loader is gone, but no reload follows.
void FullScreenLoader::ShowFullScreenAd(std::shared_ptr<Core::Model::TriggerData> triggerData, FullScreenAdPtr ad, Report report) {
    auto state = std::make_shared<ShowState>();
    state->scene = triggerData->Scene;
    std::weak_ptr<FullScreenLoader> weak = std::static_pointer_cast<FullScreenLoader>(shared_from_this());
    _showInProgress = true;
    // The in-progress mark is cleared before the report runs, so the caller may trigger the next
    // ad from inside its callback.
    state->action = [weak, report = std::move(report)](bool success, ErrorPtr error) {
        if (auto loader = weak.lock()) loader->_showInProgress = false;
        if (report) report(success, std::move(error));
    };
    // The format the ad was requested with takes precedence; the loader's own format is used only
    // when the ad has no request parameters.
    const Api::Model::AdFormat format = ad->ReqParam() ? ad->ReqParam()->AdFormat : AdFormat;
    if (format == Api::Model::AdFormat::Reward) {
        ad->OnUserEarnedRewardEvent().Subscribe([state](Core::Styles::RewardPtr) { state->rewarded = true; });
    } else if (format == Api::Model::AdFormat::Interstitial) {
        state->rewarded = true;
    } else {
        // The result is delivered before the throw, so the caller gets an answer and the
        // in-progress mark does not stay set.
        state->Deliver(false, std::make_shared<SimpleErrorClient>(-1, "Do not support " + std::string(Api::Model::AdFormatName(format))));
        throw std::invalid_argument("Do not support " + std::string(Api::Model::AdFormatName(format)));
    }
    auto reload = [weak](const std::string& scene) {
        if (auto loader = weak.lock()) loader->StartLoad(scene, true);
    };
    // The reward must arrive before the close to count, since the close settles the result. If a
    // fallback has already delivered, Deliver does nothing here, but the reload still runs.
    ad->OnAdClosedEvent().Subscribe([state, reload] {
        state->answered = true;
        if (state->rewarded) {
            state->Deliver(true, nullptr);
        } else {
            state->Deliver(false, std::make_shared<ShowNotRewardedErrorClient>(-1, "未等待到获取奖励"));
        }
        reload(state->scene);
    });
    // Uses a plain SimpleErrorClient, so a rewarded trigger ends as ShowFailure. A missing error
    // object becomes code -1 with an empty message.
    ad->OnAdFailedToShowEvent().Subscribe([state, reload](Core::Styles::ErrorPtr error) {
        state->answered = true;
        state->Deliver(false, std::make_shared<SimpleErrorClient>(error ? error->GetCode() : -1,
                                                                  error ? error->GetMessage().value_or("") : std::string()));
        reload(state->scene);
    });
    ad->OnAdImpressionEvent().Subscribe([state] { state->answered = true; });
    Core::Utils::FocusAnalysisUtils::SendEventWhenFocusAfterShowAd(ad);
    auto& focus = Core::MediationBehavior::Instance().FocusChangedEvent;
    // Shared for the same reason as in the focus analytics: the handler and the answer watch both
    // need a token that is known only after Subscribe returns.
    auto focusToken = std::make_shared<Kinet::Event<bool>::Token>(0);
    // Seconds to wait for a late close after focus returns. A rewarded ad gets longer, because its
    // reward event may also still be on the way.
    const double fallback = format == Api::Model::AdFormat::Interstitial ? 0.5 : 1.5;
    const bool android = OnAndroid();
    *focusToken = focus.Subscribe([state, focusToken, fallback, android, format](bool hasFocus) {
        if (!hasFocus) {
            state->answered = true;
            return;
        }
        // Only on Android does a return of focus start the fallback; elsewhere the result comes
        // from the ad's own events or the answer watch.
        if (!android) return;
        Core::MediationBehavior::Instance().FocusChangedEvent.Unsubscribe(*focusToken);
        FocusFallback(state, fallback, format);
    });
    ShowAnswerWatch(state, focusToken, reload);
    // Shown last, with all handlers and the watch in place, so an event raised during this call is
    // not missed.
    ad->Show(triggerData);
}

}  // namespace Vendrix::Aider

namespace Vendrix::Api::Loader {

using Aider::ErrorPtr;
using Aider::FullScreenAdPtr;
using Core::Trace::MediationError;
using Core::Trace::SimpleErrorClient;
using Extension::Analytics::MediationAnalyticApi;

namespace {
double Now() { return static_cast<double>(Kinet::Time::UnscaledMicros()) / 1e6; }
ErrorPtr Error(MediationError code) { return std::make_shared<SimpleErrorClient>(code); }
}  // namespace

// ---- interstitial

std::shared_ptr<InterstitialLoader> InterstitialLoader::Create(std::string placementId, bool autoLoad) {
    return std::make_shared<InterstitialLoader>(std::move(placementId), autoLoad);
}

InterstitialLoader::InterstitialLoader(std::string placementId, bool autoLoad)
    : FullScreenLoader(Model::AdFormat::Interstitial, std::move(placementId), autoLoad) {}

void InterstitialLoader::Trigger(const std::string& scene, std::function<void(TriggerResult)> callback,
                                 PreProcessing preProcessingFunc, Model::Params::TriggerParams triggerParams) {
    TriggerInner(
        scene,
        [callback = std::move(callback)](bool success, ErrorPtr) {
            if (callback) callback(success ? TriggerResult::Success : TriggerResult::Failure);
        },
        std::move(preProcessingFunc), triggerParams);
}

void InterstitialLoader::LoadAdImpl(const std::string& scene, Core::SingleLoadedCallback onSingleLoaded,
                                    Core::SessionCallback onSession, const std::map<std::string, std::any>& extraParams) {
    // The parameters go on as a pointer to a map in the LoadFullScreenAdSingle coroutine, which
    // stays in place until the session callback has run.
    Core::Mediation::Instance().LoadInterstitial(scene, PlacementId, std::move(onSingleLoaded), std::move(onSession), &extraParams);
}

// ---- rewarded

std::shared_ptr<RewardLoader> RewardLoader::Create(std::string placementId, bool autoLoad) {
    return std::make_shared<RewardLoader>(std::move(placementId), autoLoad);
}

RewardLoader::RewardLoader(std::string placementId, bool autoLoad)
    : FullScreenLoader(Model::AdFormat::Reward, std::move(placementId), autoLoad) {}

// Splits failures by error type, not by code, since -1 is used for both kinds. A null error fails
// the cast and becomes ShowFailure.
RewardLoader::TriggerResult RewardLoader::TransformResult(bool success, const ErrorPtr& error) {
    if (success) return TriggerResult::ShowAndRewarded;
    if (dynamic_cast<const Core::Trace::ShowNotRewardedErrorClient*>(error.get())) return TriggerResult::ShowNotRewarded;
    return TriggerResult::ShowFailure;
}

void RewardLoader::Trigger(const std::string& scene, std::function<void(TriggerResult)> callback) {
    TriggerInner(
        scene,
        [callback = std::move(callback)](bool success, ErrorPtr error) {
            if (callback) callback(TransformResult(success, error));
        },
        nullptr, {});
}

void RewardLoader::LoadAdImpl(const std::string& scene, Core::SingleLoadedCallback onSingleLoaded,
                              Core::SessionCallback onSession, const std::map<std::string, std::any>& extraParams) {
    Core::Mediation::Instance().LoadReward(scene, PlacementId, std::move(onSingleLoaded), std::move(onSession), &extraParams);
}

RewardLoader::TriggerWithProgressToken::TriggerWithProgressToken() : _cancelToken(Core::Engine::CancelToken::Create()) {}

// Has no effect once the trigger is complete or already cancelled, so callers may keep the token
// and call this at any time.
void RewardLoader::TriggerWithProgressToken::Cancel() {
    if (_isComplete || _cancelToken->IsCancellationRequested()) return;
    _cancelToken->Cancel();
}

bool RewardLoader::TriggerWithProgressToken::IsCancelled() const { return _cancelToken->IsCancellationRequested(); }

void RewardLoader::TriggerWithProgressToken::Register(std::function<void()> action) { _cancelToken->Register(std::move(action)); }

// State of one trigger with progress, shared by the routine and the calls into Finish. The current
// value is remembered so that Finish knows whether the final 1.0 has already been sent.
struct RewardLoader::ProgressState {
    std::shared_ptr<Core::Model::TriggerData> triggerData;
    std::shared_ptr<TriggerWithProgressToken> token;
    std::function<void(float)> progress;
    std::function<void(TriggerResult)> callback;
    float timeout = 0;
    float current = 0;
    bool finished = false;
    void Progress(float value) {
        current = value;
        if (progress) progress(value);
    }
};

// The single exit of a progress trigger, for an ad, a refusal, a time-out or a cancel; only the
// first call counts. Progress is brought to 1.0 and the token is completed before the show or
// failure starts. When an ad is given, the error argument is ignored.
void RewardLoader::Finish(const std::shared_ptr<ProgressState>& state, FullScreenAdPtr ad, ErrorPtr error) {
    if (state->finished) return;
    state->finished = true;
    if (state->current < 1.0f) state->Progress(1.0f);
    state->token->NotifyComplete();
    auto callback = state->callback;
    auto report = Logged(state->triggerData, [callback](bool success, ErrorPtr e) {
        if (callback) callback(TransformResult(success, e));
    });
    if (ad) {
        // The ad has already left the cache by now, so the counts are rebuilt with it included.
        MediationAnalyticApi::CallFullScreenTriggerEvent(CacheInfoBeforeTake(ad), IsAutoRetrying() || IsAdRequesting(),
                                                         state->triggerData, ad);
        ShowFullScreenAd(state->triggerData, ad, std::move(report));
    } else {
        MediationAnalyticApi::CallFullScreenTriggerEvent(_adCacheHolder.GetCacheInfo(), IsAutoRetrying() || IsAdRequesting(),
                                                         state->triggerData, nullptr);
        report(false, std::move(error));
    }
}

// Waits up to timeout seconds for an ad and shows it as soon as one is found. On a refusal or a
// cached ad, Finish runs inside this call, so a failure callback can arrive before the caller has
// received the token.
std::shared_ptr<Utils::ICancelToken> RewardLoader::TriggerWithProgress(const std::string& scene, float timeout,
                                                                      std::function<void(float)> progress,
                                                                      std::function<void(TriggerResult)> callback) {
    Terravel::GameServices::KinetSyncContext::CheckKinetContext();
    auto state = std::make_shared<ProgressState>();
    state->triggerData = NewTriggerData(scene, {});
    state->progress = std::move(progress);
    state->callback = std::move(callback);
    state->timeout = timeout;
    state->token = std::make_shared<TriggerWithProgressToken>();
    state->Progress(0.0f);
    std::weak_ptr<RewardLoader> weak = std::static_pointer_cast<RewardLoader>(shared_from_this());
    // The state owns the token and the token keeps this action, so a strong reference here would
    // form a cycle that never frees either. If the state has already gone, a cancel does nothing.
    std::weak_ptr<ProgressState> weakState = state;
    state->token->Register([weak, weakState] {
        auto self = weak.lock();
        auto state = weakState.lock();
        if (self && state) {
            self->Finish(state, nullptr,
                         std::make_shared<SimpleErrorClient>(static_cast<std::int32_t>(MediationError::ByCancelWithUser),
                                                             "ByCancelWithUser"));
        }
    });
    if (auto refusal = CanTriggerFullscreenAd(*state->triggerData)) {
        Finish(state, nullptr, refusal);
        return state->token;
    }
    if (auto ad = _adCacheHolder.TryGetAd()) {
        Finish(state, ad, nullptr);
        return state->token;
    }
    // An internal call: without auto-load or a running retry loop it starts no request, and the
    // routine only watches the cache for an ad loaded by other means.
    StartLoad(scene, true);
    ProgressRoutine(std::static_pointer_cast<RewardLoader>(shared_from_this()), state);
    return state->token;
}

// Runs once per frame until an ad, the time-out or a cancel ends it. It holds the loader strongly,
// unlike the retry loop, so the loader lives at least until the wait is over.
Kinet::Task<void> RewardLoader::ProgressRoutine(std::shared_ptr<RewardLoader> self, std::shared_ptr<ProgressState> state) {
    // A time-out of 0 or less has no wait: one look into the cache.
    if (state->timeout <= 0) {
        self->Finish(state, self->_adCacheHolder.TryGetAd(), Error(MediationError::ByNoCacheWhenTrigger));
        co_return;
    }
    double elapsed = 0;
    double poll = 0;
    double last = Now();
    while (true) {
        if (state->token->IsCancelled() || state->finished) co_return;
        const double now = Now();
        elapsed += now - last;
        poll += now - last;
        last = now;
        // With a time-out of 5 seconds, 2 seconds elapsed gives 0.4. The clamp keeps a late last
        // frame, say at 5.1 seconds, from reporting more than 1.
        state->Progress(static_cast<float>(std::clamp(elapsed / state->timeout, 0.0, 1.0)));
        // Progress moves each frame, but the cache is asked only after more than a second has
        // built up since the last look.
        if (poll > 1.0) {
            poll = 0;
            if (auto ad = self->_adCacheHolder.TryGetAd()) {
                self->Finish(state, ad, nullptr);
                co_return;
            }
        }
        if (elapsed >= state->timeout) {
            // One last look, because an ad may have arrived since the previous poll.
            auto ad = self->_adCacheHolder.TryGetAd();
            self->Finish(state, ad, ad ? nullptr : Error(MediationError::ByNoCacheWhenTrigger));
            co_return;
        }
        auto frame = Kinet::NextFrame();
        co_await frame;
    }
}

// ---- banners

std::shared_ptr<BannerLoader> BannerLoader::Create(std::string placementId, Model::AdPosition adPosition) {
    return std::make_shared<BannerLoader>(std::move(placementId), adPosition);
}

BannerLoader::BannerLoader(std::string placementId, Model::AdPosition adPosition)
    : AbsAdLoader(Model::AdFormat::Banner, std::move(placementId)), _adPosition(adPosition) {
    // Raising the event is what updates _bannerShown, so each Show or Hide of the ad has to be
    // paired with a Raise, or the flag no longer matches the screen.
    OnBannerVisibilityChanged.Subscribe([this](bool shown) { _bannerShown = shown; });
}

std::shared_ptr<MRecLoader> MRecLoader::Create(std::string placementId, Model::AdPosition adPosition) {
    return std::make_shared<MRecLoader>(std::move(placementId), adPosition);
}

std::shared_ptr<Core::AdSize> MRecLoader::RetrieveAdSize() { return Core::AdSize::MediumRectangle(); }

std::shared_ptr<Core::AdSize> BannerLoader::RetrieveAdSize() {
    return Core::Mediation::Instance().IsPadDevice() ? Core::AdSize::LeaderBoard() : Core::AdSize::Banner();
}

void BannerLoader::Load(const std::string& scene) { Load(scene, RetrieveAdSize()); }

void BannerLoader::Load(const std::string& scene, std::shared_ptr<Core::AdSize> adSize) {
    Terravel::GameServices::KinetSyncContext::CheckKinetContext();
    TryLoadBanner(std::static_pointer_cast<BannerLoader>(shared_from_this()), scene, std::move(adSize));
}

// Loads until the loader has a banner, then applies the visibility asked for meanwhile. Once there
// is an ad, later loads only sync visibility and request nothing. A load made while the loop runs
// is ignored, including its scene and size, since the loop keeps those it started with.
Kinet::Task<void> BannerLoader::TryLoadBanner(std::shared_ptr<BannerLoader> self, std::string scene,
                                              std::shared_ptr<Core::AdSize> adSize) {
    if (self->_bannerAd) {
        self->SyncBannerState();
        co_return;
    }
    if (!Core::Mediation::Instance().IsInitialSucceed() || self->_autoRetrying) co_return;
    self->_autoRetrying = true;
    int n = 1;
    std::weak_ptr<BannerLoader> weak = self;
    // Drops the ownership held by the parameter, so the loop does not keep the loader alive during
    // its waits and ends at the next lock once the loader is gone.
    self.reset();
    while (true) {
        auto done = std::make_shared<bool>(false);
        self = weak.lock();
        if (!self) co_return;
        MediationAnalyticApi::CallLoadAdEventSingle(Model::AdFormat::Banner);
        Core::Mediation::Instance().LoadBanner(scene, self->PlacementId, adSize, self->_adPosition,
                                               [weak, done](std::shared_ptr<Core::Trace::SessionResult> result) {
                                                   auto loader = weak.lock();
                                                   // A success whose result is not a banner leaves
                                                   // _bannerAd null after the cast, so it is retried
                                                   // like a failure.
                                                   if (loader && result && result->Success) {
                                                       loader->_bannerAd = std::dynamic_pointer_cast<Core::Styles::IBannerAd>(result->GetResult());
                                                   }
                                                   *done = true;
                                               });
        self.reset();
        Kinet::WaitUntil answered([done] { return *done; });
        co_await answered;
        self = weak.lock();
        if (!self) co_return;
        if (self->_bannerAd) break;
        self.reset();
        // Waits 2, 4, 8, 16, 32 and then 64 seconds between attempts; n stops at 6, so 64 is the
        // longest pause.
        auto pause = Kinet::Delay(std::min(1 << n, 64) * 1000, true);
        co_await pause;
        self = weak.lock();
        if (!self) co_return;
        if (self->_bannerAd) break;
        self.reset();
        if (n < 6) ++n;
    }
    self->SyncBannerState();
    self->_autoRetrying = false;
}

// Brings the banner in line with the last ShowBanner or HideBanner. A wanted show without an ad
// returns without raising the event, so the difference remains and the sync after loading settles
// it. _triggerData is set whenever a show is wanted, because ShowBanner sets both.
void BannerLoader::SyncBannerState() {
    if (_meanBannerShown == _bannerShown) return;
    if (_meanBannerShown) {
        if (!_bannerAd) return;
        _bannerAd->Show(_triggerData);
    } else if (_bannerAd) {
        _bannerAd->Hide();
    }
    OnBannerVisibilityChanged.Raise(_meanBannerShown);
}

// Records the wish to show even before an ad exists; it does not start a load. If the banner is
// already visible, only the scene in the show record is replaced.
void BannerLoader::ShowBanner(const std::string& scene) {
    Terravel::GameServices::KinetSyncContext::CheckKinetContext();
    _meanBannerShown = true;
    if (!_triggerData) {
        // The loader owns its show record: the record names the loader without owning it.
        std::shared_ptr<Core::IAdLoader> self(std::shared_ptr<void>(), static_cast<Core::IAdLoader*>(this));
        // The pointer passed here is non-null but counts no owner. A counted one would make a
        // cycle of loader, record and loader, and the loader would never be freed.
        _triggerData = std::make_shared<Core::Model::TriggerData>(self, scene, Model::Params::TriggerParams{});
    } else {
        _triggerData->OverrideDataForBanner(scene);
    }
    if (_bannerShown || !_bannerAd) return;
    _bannerAd->Show(_triggerData);
    OnBannerVisibilityChanged.Raise(true);
}

// The wish is cleared first, so a banner still loading stays hidden when it arrives. The event is
// raised only if a visible banner was really hidden.
void BannerLoader::HideBanner() {
    Terravel::GameServices::KinetSyncContext::CheckKinetContext();
    _meanBannerShown = false;
    if (_bannerShown && _bannerAd) {
        _bannerAd->Hide();
        OnBannerVisibilityChanged.Raise(false);
    }
}

void BannerLoader::SetVerticalMargins(int top, int bottom) {
    Vendrix::Plugins::PluginManagerHelper::SetVerticalMargins(*RetrieveAdSize(), top, bottom);
}

}  // namespace Vendrix::Api::Loader
