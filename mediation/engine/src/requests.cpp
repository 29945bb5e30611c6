// Unit requests: one unit of one network asked once, within a token linked to its group,
// answered exactly once on the main thread, with a time-out and a fill record per fill.
#include <exception>
#include <stdexcept>

#include "framework/sync_context.h"
#include "kinet/host.h"
#include "kinet/numbers.h"
#include "mediation/clients/editor_ads.h"
#include "mediation/clients/platform_clients.h"
#include "mediation/core/database.h"
#include "mediation/core/mediation.h"
#include "mediation/core/role_cast.h"
#include "mediation/engine/decision.h"
#include "mediation/engine/src/engine_internal.h"

namespace Vendrix::Core::Engine {

using Api::Model::AdFormat;
using Api::Model::Platform;
using Trace::MediationError;
using Trace::SimpleErrorClient;

void CheckMainThread() { Terravel::GameServices::KinetSyncContext::CheckKinetContext(); }

// Rethrows the captured exception to reach its text. Anything not derived from std::exception
// keeps the default "unknown failure", so a line is logged either way and nothing escapes to the
// caller.
void LogFailure(std::string_view where, std::exception_ptr failure) {
    std::string what = "unknown failure";
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    Utils::L::E(std::string(where) + " failed: " + what);
}

namespace {
// Start puts this text in the error it makes when RequestImpl throws, and DestroyAbandoned
// compares against it. Code -1 is also used for "null ad" and "null error", so the text is what
// tells these cases apart.
constexpr const char* LoadFailureMessage = "load failure";
}  // namespace

// ---- tokens

std::shared_ptr<CancelToken> CancelToken::Create(std::initializer_list<std::shared_ptr<CancelToken>> parents) {
    // The token must be owned by a shared_ptr before LinkTo runs, because weak_from_this is empty
    // inside a constructor. That is why linking happens here and not while constructing.
    auto token = std::make_shared<CancelToken>(Key{});
    for (const auto& parent : parents) token->LinkTo(parent);
    return token;
}

std::shared_ptr<CancelToken> CancelToken::Create(const std::shared_ptr<CancelToken>& parent) {
    auto token = std::make_shared<CancelToken>(Key{});
    token->LinkTo(parent);
    return token;
}

// Cancellation flows from parent to child and not back. The parent holds the child weakly, so a
// long-lived group token does not keep finished requests' tokens alive; an entry whose child is
// gone does nothing when run. A null parent leaves the token standing alone.
void CancelToken::LinkTo(const std::shared_ptr<CancelToken>& parent) {
    if (!parent) return;
    Entry link;
    link.child = weak_from_this();
    parent->Add(std::move(link));
}

// An entry takes one of three forms, tested in this order: a free action, a function with a weakly
// held target object, or a weakly held child token. In the last two an expired pointer makes the
// run a no-op.
void CancelToken::Entry::Run() const {
    if (action) {
        action();
    } else if (call) {
        if (auto object = target.lock()) call(object.get());
    } else if (auto token = child.lock()) {
        token->Cancel();
    }
}

// On a token already cancelled the entry runs at once, inside this call, so callers must be ready
// for their handler to run before registration returns. The first entry is stored in the token
// itself, and the vector is touched only from the second on.
void CancelToken::Add(Entry entry) {
    if (_cancelled) {
        entry.Run();
        return;
    }
    if (!_hasFirst) {
        _first = std::move(entry);
        _hasFirst = true;
    } else {
        _more.push_back(std::move(entry));
    }
}

void CancelToken::Register(std::function<void()> action) {
    if (!action) return;
    Entry entry;
    entry.action = std::move(action);
    Add(std::move(entry));
}

void CancelToken::Cancel() {
    if (_cancelled) return;
    // Set before any entry runs: a handler that calls Cancel again returns at the top, and one
    // that adds an entry has it run immediately.
    _cancelled = true;
    // A finished request's token has nothing left to run (a group's cut cancels many).
    if (!_hasFirst && _more.empty()) return;
    const bool hasFirst = _hasFirst;
    // The entries are moved into locals before they run, so a handler that touches this token
    // cannot change the vector being walked below.
    auto first = std::move(_first);
    auto more = std::move(_more);
    _first = {};
    _hasFirst = false;
    _more.clear();
    // A handler may drop the last outside reference to this token. This one keeps it alive until
    // the loop ends.
    auto keep = shared_from_this();
    // Entries run in the order they were added, the in-place one first.
    if (hasFirst) first.Run();
    for (const auto& entry : more) entry.Run();
}

TimerCoroutine::~TimerCoroutine() { Dispose(); }

// The coroutine holds its timer weakly, so a pending wait does not extend the timer's life. The
// wait runs on real time, so a paused or slowed game clock does not delay the time-out.
Kinet::Routine TimerCoroutine::Wait(std::weak_ptr<TimerCoroutine> self, float seconds) {
    co_yield Kinet::WaitForSecondsRealtime(seconds);
    if (auto timer = self.lock()) timer->Expire();
}

void TimerCoroutine::CancelAfter(int milliseconds) {
    // An earlier wait is stopped first, so calling again replaces the deadline instead of adding a
    // second one. With 1500 ms the new wait lasts 1.5 seconds.
    Dispose();
    _cancelCoroutine = MediationBehavior::Instance().StartRoutine(
        Wait(weak_from_this(), static_cast<float>(milliseconds * 0.001)));
}

void TimerCoroutine::Expire() {
    // The handle is dropped before the action runs, because the action can lead back to Dispose,
    // which would otherwise try to stop the very coroutine that is executing.
    _cancelCoroutine = {};
    // Marked before the action, since the action cancels the merged token and the request's
    // handler then asks whether this was a time-out.
    _isTimeout = true;
    if (auto action = _action) action();
}

// Moves the handle out before stopping it, so a nested or repeated call finds nothing to stop.
// Exists is checked before Instance, so a timer destroyed after the behaviour merely lets its
// handle go.
void TimerCoroutine::Dispose() {
    if (_cancelCoroutine.IsValid()) {
        auto handle = std::move(_cancelCoroutine);
        _cancelCoroutine = {};
        if (handle.IsRunning() && MediationBehavior::Exists()) MediationBehavior::Instance().StopRoutine(handle);
    }
}

TimerToken::~TimerToken() { Dispose(); }

// Works like the coroutine timer but on a host timer, and with one difference in its rules: after
// Dispose it cannot be armed again.
void TimerToken::CancelAfter(int milliseconds) {
    if (_isDisposed) return;
    if (_timer) Kinet::Host::CancelTimer(_timer);
    std::weak_ptr<TimerToken> weak = weak_from_this();
    _timer = Kinet::Host::AddTimer(milliseconds * 0.001, true, [weak] {
        auto self = weak.lock();
        if (!self || self->_isDisposed) return;
        // The host timer has fired, so its id is forgotten; a later Dispose then has nothing to
        // cancel.
        self->_timer = 0;
        self->_isTimeout = true;
        if (auto action = self->_action) action();
    });
}

// Sets the flag first, so a callback that still arrives returns without acting. The host is asked
// to cancel only while it is booted, as a token may be destroyed during shutdown.
void TimerToken::Dispose() {
    _isDisposed = true;
    if (_timer && Kinet::Host::IsBooted()) Kinet::Host::CancelTimer(_timer);
    _timer = 0;
}

// The merged token is a child of the outer one. Cancelling the group's token reaches this request,
// while this request's own time-out or Stop leaves its siblings running.
RequestToken::RequestToken(const std::shared_ptr<CancelToken>& outer) : _mergeToken(CancelToken::Create(outer)) {}

RequestToken::~RequestToken() {
    if (_seed) _seed->Dispose();
}

// Arms the time-out, replacing an earlier one. Expiry cancels the merged token, so time-outs and
// outside cancels reach the request by the same path and are told apart by IsTimeout.
void RequestToken::CancelAfter(int milliseconds) {
    if (_seed) _seed->Dispose();
    // Held weakly, so a pending timer does not keep the merged token alive.
    std::weak_ptr<CancelToken> merge = _mergeToken;
    auto action = [merge] {
        if (auto token = merge.lock()) token->Cancel();
    };
    // Waits up to and including the threshold use a coroutine; longer ones use a host timer.
    if (milliseconds > LongTimerThresholdMs) {
        auto timer = std::make_shared<TimerToken>(action);
        _seed = timer;
    } else {
        auto timer = std::make_shared<TimerCoroutine>(action);
        _seed = timer;
    }
    _seed->CancelAfter(milliseconds);
}

void RequestToken::Dispose() {
    _mergeToken->Dispose();
    if (_seed) _seed->Dispose();
}

// ---- the base request

// A throwing group is logged as a throwing event handler would be, and the request's own
// listeners still hear the event.
template <typename F>
void BaseRequest::TellGroup(F&& tell) {
    // The lock keeps the group alive while its handlers run. A request whose group is gone carries
    // on and still serves its own listeners.
    auto group = _owningGroup.lock();
    if (!group) return;
    try {
        tell(*group);
    } catch (const std::exception& e) {
        Kinet::Debug::LogException(e);
    } catch (...) {
        Kinet::Debug::LogError("Unknown exception in an event handler");
    }
}

BaseRequest::BaseRequest(std::shared_ptr<Styles::IAdClient> client, ReqParamPtr reqParam, AdParamPtr adParam,
                         std::shared_ptr<CancelToken> outerToken)
    : _client(std::move(client)), _reqParam(std::move(reqParam)), _adParam(std::move(adParam)),
      _outerToken(std::move(outerToken)) {
    // A null client is accepted here, since EmptyRequest is built with one when a platform offers
    // none. A client that lacks IProxyClient makes the constructor throw, so no request object
    // comes out of it.
    if (_client) {
        auto* proxy = Utils::RoleCast<Styles::IProxyClient>(_client.get());
        if (!proxy) throw std::invalid_argument(std::to_string(_client->UniqueId()) + " must be Implement the interface of IProxyClient!");
        _proxyClient = proxy->GetProxyClient();
    }
    SetApplovinApsParams();
}

BaseRequest::~BaseRequest() {
    if (_mergedToken) _mergedToken->Dispose();
}

// Passes the configured APS unit id to an Applovin client. The loop does not stop at the first
// match, so each pair whose unit_id equals this unit's SDK id is handed over. Missing parameters
// or another platform leave the client untouched.
void BaseRequest::SetApplovinApsParams() {
    if (!_client || !_adParam || !_reqParam || _adParam->Platform() != Platform::Applovin) return;
    for (const auto& pair : _reqParam->AdsGlobalConfig_.ApsUnitId()) {
        if (pair.unit_id == _adParam->SdkUnitId()) _client->SetExtraParameter(Unit(), "aps_unit_id", pair.aps_unit_id);
    }
}

// Hands the current floor price to an Applovin full-screen client just before its load. It applies
// only when the controller's concurrent setting passes the version check, the floor is positive
// and an ad of this format is already cached.
void BaseRequest::TrySupportDynamicBids4Max() {
    if (!_client || !Utils::Utils2::IsCsV10Plus(_reqParam->Controller.concurrent)) return;
    if (_adParam->Platform() != Platform::Applovin || !Mediation::IsFullScreenAdFormat(_reqParam->AdFormat)) return;
    const double floor = _reqParam->FloorPrice.load();
    // Written as a negated comparison so that a NaN floor is turned away too, along with zero and
    // negative values.
    if (!(floor > 0) || AdCacheHolder::GetInstance(_reqParam->AdFormat).CachedCount() == 0) return;
    // The plugin reads the floor culture-invariant, whatever the device's language.
    _client->SetExtraParameter(Unit(), "nT5Jv", Kinet::Numbers::ToString(floor));
}

// Runs on the main thread and once per request; a second call throws std::logic_error. The request
// is announced first, then the token is made and watched, then the load starts, and the time-out
// is armed last.
void BaseRequest::Start() {
    CheckMainThread();
    if (_started) throw std::logic_error("Request had already started!");
    _started = true;
    Utils::L::Do("In", "onAdRequest", _reqParam.get(), _adParam.get(), 0, nullptr, nullptr);
    _isFinished = false;
    // The group hears of the request before the request's own listeners do, as it does for the
    // later events.
    TellGroup([this](BasicGroupRequest& group) { group.OnSingleRequestEvent.Raise(shared_from_this()); });
    SafeRaise("onAdRequest", OnAdRequestEvent);
    // A request starts once, so its token is the one it holds from here on.
    _mergedToken.emplace(_outerToken);
    auto& token = _mergedToken;
    // The handler is registered before the load begins, so a cancel that arrives during
    // RequestImpl is already answered.
    token->RegisterFor<&BaseRequest::OnTokenCancelled>(weak_from_this());
    // An outer token that was cancelled earlier has cancelled the merged one by now, so the
    // network is not asked at all.
    if (token->IsCancellationRequested()) return;
    TrySupportDynamicBids4Max();
    // A throw while starting the load becomes an ordinary failure answer, so listeners still get
    // their result. If the client answered before throwing, OnFailed ignores this second answer.
    try {
        RequestImpl();
    } catch (...) {
        LogFailure("Load of " + Unit(), std::current_exception());
        OnFailed(std::make_shared<SimpleErrorClient>(-1, LoadFailureMessage));
    }
    // A request that has already answered (the client called back at once) has nothing
    // left to time out: a later expiry would only dispose the token again.
    if (!_dispatched) {
        // Mediation platforms get their own limit and single networks another. Expiry arrives in
        // OnTokenCancelled.
        token->CancelAfter(Mediation::IsMediationPlatform(_adParam->Platform()) ? MediationPlatformTimeoutMs : UnitTimeoutMs);
    }
}

// Cancels through the token, so the answer is produced by OnTokenCancelled. Before Start there is
// no token, and the call does nothing.
void BaseRequest::Stop() {
    CheckMainThread();
    if (_mergedToken) _mergedToken->Cancel();
}

// Reached by Stop, by a cancelled group and by the time-out. It gives the unanswered request its
// answer; for one that has already failed it just releases the token.
void BaseRequest::OnTokenCancelled() {
    // The request outlives this call (its token's entry holds it), and so does its token.
    auto& token = _mergedToken;
    if (!token) return;
    if (!_dispatched) {
        // An ad may be ready although no callback came, so the request asks for it before giving
        // up. A time-out can therefore end in success.
        auto [produced, ad] = TryGenerateAd();
        if (produced) {
            OnSuccess(ad);
            return;
        }
        // Read before OnFailed, because finishing the request disposes of the token.
        const bool timeout = token->IsTimeout();
        if (!timeout) _isCanceled = true;
        OnFailed(std::make_shared<SimpleErrorClient>(timeout ? MediationError::ByTimeout : MediationError::ByCancelRequested));
        token->Dispose();
    } else if (!_succeeded) {
        // A successful request is left alone here; Finish disposes of its token once the listeners
        // have heard.
        token->Dispose();
    }
}

// A bidding result is news, not an answer: _dispatched stays false and the request goes on waiting
// for its load. The weak pointer means that a result still queued when the request dies is
// dropped.
void BaseRequest::OnBiddingSuccess(AdPtr ad) {
    std::weak_ptr<BaseRequest> weak = weak_from_this();
    MediationBehavior::RunOnKinetMainThread([weak, ad] {
        auto self = weak.lock();
        if (!self) return;
        Utils::L::Do("In", "OnAdBiddingSuccess", self->_reqParam.get(), self->_adParam.get(), ad ? ad->GetValue() : 0,
                     nullptr, nullptr);
        self->TellGroup([&ad](BasicGroupRequest& group) { group.OnSingleBiddingSuccessEvent.Raise(ad); });
        SafeRaise("OnAdBiddingSuccess", self->OnAdBiddingSuccessEvent, ad);
    });
}

void BaseRequest::OnBiddingFailure(ErrorPtr error) {
    std::weak_ptr<BaseRequest> weak = weak_from_this();
    MediationBehavior::RunOnKinetMainThread([weak, error] {
        auto self = weak.lock();
        if (!self) return;
        Utils::L::Do("In", "OnAdBiddingFailure", self->_reqParam.get(), self->_adParam.get(), 0, nullptr, error.get());
        self->TellGroup([&self, &error](BasicGroupRequest& group) { group.OnSingleBiddingFailureEvent.Raise(self, error); });
        SafeRaise("OnAdBiddingFailure", self->OnAdBiddingFailureEvent, error);
    });
}

// The first answer wins and later ones are ignored. A null ad is turned into a failure before the
// flag is set, as OnFailed would otherwise refuse it as a second answer.
void BaseRequest::OnSuccess(AdPtr ad) {
    if (_dispatched) return;
    if (!ad) {
        OnFailed(std::make_shared<SimpleErrorClient>(-1, "null ad"));
        return;
    }
    // Set here and not in Finish, so a second callback or a time-out arriving before the main
    // thread runs Finish already finds the request answered.
    _dispatched = true;
    _succeeded = true;
    Utils::L::Do("In", "onAdLoaded", _reqParam.get(), _adParam.get(), ad->GetValue(), nullptr, nullptr);
    // Holds the request strongly, unlike the bidding events: an answer must be delivered even if
    // the caller has let the request go.
    MediationBehavior::RunOnKinetMainThread([self = shared_from_this(), ad = std::move(ad)] { self->Finish(true, ad, nullptr); });
}

// Mirrors OnSuccess. A null error is replaced, so the log and the listeners have an object to
// read. Overrides add their client clean-up around this call, so failures should go through the
// virtual method.
void BaseRequest::OnFailed(ErrorPtr error) {
    if (_dispatched) return;
    if (!error) error = std::make_shared<SimpleErrorClient>(-1, "null error");
    _dispatched = true;
    _succeeded = false;
    Utils::L::Do("In", "onAdFailedToLoad", _reqParam.get(), _adParam.get(), 0, nullptr, error.get());
    MediationBehavior::RunOnKinetMainThread([self = shared_from_this(), error = std::move(error)] { self->Finish(false, nullptr, error); });
}

// Delivers the answer on the main thread: the group first, then the request's listeners, then the
// token is released, and completion comes last.
void BaseRequest::Finish(bool success, const AdPtr& ad, const ErrorPtr& error) {
    if (success) {
        TellGroup([this, &ad](BasicGroupRequest& group) { group.UnitLoaded(shared_from_this(), ad); });
        SafeRaise("onAdLoaded", OnAdLoadedEvent, ad);
        // A fill record that cannot be written is logged and must not stop the completion events
        // below.
        try {
            AdLifecycle::In::OnAdLoaded(*ad);
        } catch (...) {
            LogFailure("Fill record", std::current_exception());
        }
    } else {
        TellGroup([this, &error](BasicGroupRequest& group) { group.OnSingleFailToLoadEvent.Raise(shared_from_this(), error); });
        SafeRaise("onAdFailedToLoad", OnAdFailToLoadEvent, error);
    }
    if (_mergedToken) _mergedToken->Dispose();
    // Guards the completion events separately from the answer, so they are raised once per
    // request. Clearing the listeners afterwards frees whatever they captured.
    if (!_isFinished) {
        _isFinished = true;
        TellGroup([](BasicGroupRequest& group) { group.OnUnitFinished(); });
        SafeRaise("onCompleted", OnCompletedEvent);
        OnCompletedEvent.Clear();
    }
}

// Answers at once with a failure, for a unit that no client type can serve. Start then sees the
// request as dispatched and arms no time-out. The fallback format and platform matter only for the
// message text.
void EmptyRequest::RequestImpl() {
    const auto format = ReqParam() ? ReqParam()->AdFormat : AdFormat::Banner;
    const auto platform = AdParam() ? AdParam()->Platform() : Platform::CoreFramework;
    OnFailed(std::make_shared<SimpleErrorClient>(
        -1, std::string(Api::Model::AdFormatName(format)) + " " + Api::Model::PlatformName(platform) + " is not support."));
}

// ---- format requests

namespace {

// The ad's value comes from the plugin ad and the unit's parameters, and the plugin ad is attached
// so that it travels with the built ad.
AdPtr BuildOnceFullScreen(const std::shared_ptr<BaseRequest>& request,
                          const std::shared_ptr<Styles::FullScreen::IFullScreenClient>& client,
                          const Styles::PluginAdPtr& pluginAd) {
    const double value = Styles::AdValueTransformer::Transform(pluginAd, *request->AdParam());
    auto ad = std::make_shared<Styles::OnceFullScreenAd>(request, client, value);
    ad->AttachPluginAd(pluginAd);
    return ad;
}

// Here the plugin ad serves only to work out the value; unlike the full-screen build, it is not
// attached.
AdPtr BuildOnceBanner(const std::shared_ptr<BaseRequest>& request, const std::shared_ptr<Styles::Banner::IBannerClient>& client,
                      const Styles::PluginAdPtr& pluginAd) {
    const double value = Styles::AdValueTransformer::Transform(pluginAd, *request->AdParam());
    return std::make_shared<Styles::OnceBannerAd>(request, client, value);
}

// What a per-request client's four events tell its request. The four handlers share one
// allocation; they hold neither the request nor the client.
template <typename Client, AdPtr (*Build)(const std::shared_ptr<BaseRequest>&, const std::shared_ptr<Client>&,
                                          const Styles::PluginAdPtr&)>
class ClientAnswers {
public:
    ClientAnswers(const std::shared_ptr<BaseRequest>& request, const std::shared_ptr<Client>& client)
        : _request(request), _client(client) {}
    // Its handlers point back at it.
    ClientAnswers(const ClientAnswers&) = delete;
    ClientAnswers& operator=(const ClientAnswers&) = delete;

    // Ties the shared object to the client's events. After this returns, the subscriptions alone
    // keep it alive, so it goes away when the client drops them.
    static void Attach(const std::shared_ptr<BaseRequest>& request, const std::shared_ptr<Client>& client) {
        auto answers = std::make_shared<ClientAnswers>(request, client);
        client->OnAdBiddingSuccessEvent().Subscribe(Share(answers, answers->_bidWon));
        client->OnAdBiddingFailureEvent().Subscribe(Share(answers, answers->_bidFailed));
        client->OnAdLoadedEvent().Subscribe(Share(answers, answers->_loaded));
        client->OnAdFailedToLoadEvent().Subscribe(Share(answers, answers->_failed));
    }

private:
    template <typename Slot>
    static std::shared_ptr<typename Slot::Base> Share(const std::shared_ptr<ClientAnswers>& answers, Slot& slot) {
        // The aliasing constructor: the pointer leads to the member slot, but the reference count
        // is that of the whole object, so no slot can outlive its owner.
        return std::shared_ptr<typename Slot::Base>(answers, &slot);
    }
    // Turns one event into a call of one member function. The raw owner pointer is valid because
    // the slot is itself a member of that owner.
    template <typename Arg, void (ClientAnswers::*Handle)(const Arg&)>
    struct Answer final : Kinet::Event<Arg>::Slot {
        using Base = typename Kinet::Event<Arg>::Slot;
        explicit Answer(ClientAnswers* o) : owner(o) {}
        void Call(const Arg& arg) override { (owner->*Handle)(arg); }
        ClientAnswers* owner;
    };

    // Both locks are needed, as the ad is built from the request and the client. The bid gets an
    // ad object of its own, distinct from the one built when the load succeeds.
    void OnBidWon(const Styles::PluginAdPtr& pluginAd) {
        auto self = _request.lock();
        auto c = _client.lock();
        if (self && c) self->OnBiddingSuccess(Build(self, c, pluginAd));
    }
    void OnBidFailed(const Styles::ErrorPtr& error) {
        if (auto self = _request.lock()) self->OnBiddingFailure(error);
    }
    void OnLoaded(const Styles::PluginAdPtr& pluginAd) {
        auto self = _request.lock();
        auto c = _client.lock();
        // Checked before building, so a late load event does not create an ad that OnSuccess would
        // throw away.
        if (self && c && !self->Dispatched()) self->OnSuccess(Build(self, c, pluginAd));
    }
    void OnFailed(const Styles::ErrorPtr& error) {
        // The virtual call reaches the format's own override, which may also destroy the client.
        if (auto self = _request.lock()) self->OnFailed(error);
    }

    std::weak_ptr<BaseRequest> _request;
    std::weak_ptr<Client> _client;
    Answer<Styles::PluginAdPtr, &ClientAnswers::OnBidWon> _bidWon{this};
    Answer<Styles::ErrorPtr, &ClientAnswers::OnBidFailed> _bidFailed{this};
    Answer<Styles::PluginAdPtr, &ClientAnswers::OnLoaded> _loaded{this};
    Answer<Styles::ErrorPtr, &ClientAnswers::OnFailed> _failed{this};
};

// A per-request client serves nobody once its request gave up on it.
void DestroyAbandoned(Styles::IAdClient* client, const std::string& unit, const ErrorPtr& error) {
    if (!client || client->IsDestroyed() || !error) return;
    // Only endings made on this side count: a time-out, a cancel, or a load that threw. For
    // example, code -1 with "load failure" destroys the client, while code -1 with "null error"
    // does not.
    const int code = error->GetCode();
    const bool ours = code == static_cast<int>(MediationError::ByTimeout) ||
                      code == static_cast<int>(MediationError::ByCancelRequested) ||
                      (code == -1 && error->GetMessage().value_or("") == LoadFailureMessage);
    if (ours) {
        // The request has been answered by now, so a throwing Destroy is logged and goes no
        // further.
        try {
            client->Destroy(unit);
        } catch (...) {
            LogFailure("Destroy of " + unit, std::current_exception());
        }
    }
}

}  // namespace

OnceFullScreenRequest::OnceFullScreenRequest(std::shared_ptr<Styles::FullScreen::IFullScreenClient> client,
                                             std::shared_ptr<Styles::IAdClient> adClient, ReqParamPtr reqParam,
                                             AdParamPtr adParam, std::shared_ptr<CancelToken> outerToken)
    : BaseRequest(std::move(adClient), std::move(reqParam), std::move(adParam), std::move(outerToken)),
      _typed(std::move(client)) {}

// Kept out of the constructor because shared_from_this works only once a shared_ptr owns the
// request. ToRequest calls it right after construction.
void OnceFullScreenRequest::Attach() { ClientAnswers<Styles::FullScreen::IFullScreenClient, BuildOnceFullScreen>::Attach(shared_from_this(), _typed); }

void OnceFullScreenRequest::RequestImpl() { _typed->AsAdClient().LoadAd(Unit()); }

void OnceFullScreenRequest::OnFailed(ErrorPtr error) {
    // Taken before the base call, which sets the flag. A repeated failure then does not try to
    // destroy the client again.
    const bool first = !Dispatched();
    BaseRequest::OnFailed(error);
    if (first) DestroyAbandoned(&_typed->AsAdClient(), Unit(), error);
}

SingleFullScreenRequest::SingleFullScreenRequest(std::shared_ptr<Styles::FullScreen::ISingleFullScreenClient> client,
                                                 std::shared_ptr<Styles::IAdClient> adClient, ReqParamPtr reqParam,
                                                 AdParamPtr adParam, std::shared_ptr<CancelToken> outerToken)
    : BaseRequest(std::move(adClient), std::move(reqParam), std::move(adParam), std::move(outerToken)),
      _typed(std::move(client)) {}

void SingleFullScreenRequest::RequestImpl() {
    // Registered before the load starts, so a client that answers inside LoadAd already finds its
    // listener.
    _typed->SetLoadCallback(Unit(), std::static_pointer_cast<SingleFullScreenRequest>(shared_from_this()));
    _typed->AsAdClient().LoadAd(Unit());
}

void SingleFullScreenRequest::OnLoadSuccess(Styles::PluginAdPtr pluginAd) {
    if (Dispatched()) return;
    const double value = Styles::AdValueTransformer::Transform(pluginAd, *AdParam());
    auto ad = std::make_shared<Styles::SingleFullScreenAd>(shared_from_this(), _typed, value);
    ad->AttachPluginAd(pluginAd);
    OnSuccess(ad);
}

void SingleFullScreenRequest::OnLoadFailed(Styles::ErrorPtr client) { OnFailed(client); }

void SingleFullScreenRequest::OnFailed(ErrorPtr error) {
    // Withdraws this request's callback from the client. It runs before the base class checks for
    // an earlier answer, so it also happens on a repeated failure.
    _typed->StopLoad(Unit(), std::static_pointer_cast<SingleFullScreenRequest>(shared_from_this()));
    BaseRequest::OnFailed(error);
}

// Recovers a ready ad when the request is cancelled or times out. The value is taken directly from
// the plugin ad's revenue, without the transformer; a plugin ad that offers no revenue leaves the
// decision to the base class.
std::pair<bool, AdPtr> SingleFullScreenRequest::TryGenerateAd() {
    if (_typed->AsAdClient().IsReady(Unit())) {
        auto pluginAd = _typed->GetPluginAd();
        if (auto* revenue = Utils::RoleCast<Plugin::IRevenuePluginAd>(pluginAd.get())) {
            auto ad = std::make_shared<Styles::SingleFullScreenAd>(shared_from_this(), _typed, revenue->GetRevenue());
            ad->AttachPluginAd(pluginAd);
            return {true, ad};
        }
    }
    return BaseRequest::TryGenerateAd();
}

OnceBannerRequest::OnceBannerRequest(std::shared_ptr<Styles::Banner::IBannerClient> client,
                                     std::shared_ptr<Styles::IAdClient> adClient, ReqParamPtr reqParam, AdParamPtr adParam,
                                     std::shared_ptr<CancelToken> outerToken)
    : BaseRequest(std::move(adClient), std::move(reqParam), std::move(adParam), std::move(outerToken)),
      _typed(std::move(client)) {}

void OnceBannerRequest::Attach() { ClientAnswers<Styles::Banner::IBannerClient, BuildOnceBanner>::Attach(shared_from_this(), _typed); }

void OnceBannerRequest::RequestImpl() {
    // Parameters that are not banner parameters fall back to the standard banner size at the
    // bottom of the screen.
    auto banner = std::dynamic_pointer_cast<Model::BannerRequestParameter>(ReqParam());
    _typed->AsAdClient().LoadAd(Unit(), banner ? banner->AdSize_ : AdSize::Banner(),
                                banner ? banner->AdPosition : Api::Model::AdPosition::Bottom);
}

void OnceBannerRequest::OnFailed(ErrorPtr error) {
    const bool first = !Dispatched();
    BaseRequest::OnFailed(error);
    if (first) DestroyAbandoned(&_typed->AsAdClient(), Unit(), error);
}

SingleBannerRequest::SingleBannerRequest(std::shared_ptr<Styles::Banner::ISingleBannerClient> client,
                                         std::shared_ptr<Styles::IAdClient> adClient, ReqParamPtr reqParam,
                                         AdParamPtr adParam, std::shared_ptr<CancelToken> outerToken)
    : BaseRequest(std::move(adClient), std::move(reqParam), std::move(adParam), std::move(outerToken)),
      _typed(std::move(client)) {}

void SingleBannerRequest::RequestImpl() {
    // As with full screen, the callback must be in place before LoadAd can answer.
    _typed->SetLoadCallback(Unit(), std::static_pointer_cast<SingleBannerRequest>(shared_from_this()));
    auto banner = std::dynamic_pointer_cast<Model::BannerRequestParameter>(ReqParam());
    _typed->AsAdClient().LoadAd(Unit(), banner ? banner->AdSize_ : AdSize::Banner(),
                                banner ? banner->AdPosition : Api::Model::AdPosition::Bottom);
}

void SingleBannerRequest::OnLoadSuccess(Styles::PluginAdPtr pluginAd) {
    if (Dispatched()) return;
    const double value = Styles::AdValueTransformer::Transform(pluginAd, *AdParam());
    OnSuccess(std::make_shared<Styles::SingleBannerAd>(shared_from_this(), _typed, value));
}

void SingleBannerRequest::OnLoadFailed(Styles::ErrorPtr client) { OnFailed(client); }

void SingleBannerRequest::OnFailed(ErrorPtr error) {
    _typed->StopLoad(Unit(), std::static_pointer_cast<SingleBannerRequest>(shared_from_this()));
    BaseRequest::OnFailed(error);
}

// ---- the transformer

std::shared_ptr<BaseRequest> RequestTransformer::ToRequest(const AdParamPtr& adParam, const std::shared_ptr<CancelToken>& token) {
    // Builds the request in three steps: create and prepare the client, choose the request type by
    // the client's interface, then attach the events. Without a platform client it stays null and
    // the result is an EmptyRequest.
    std::shared_ptr<Styles::IAdClient> client;
    if (adParam->PlatformClient) client = adParam->PlatformClient->CreateAdClient(*_reqParam, *adParam);
    if (client) {
        // The record is only read; the units of one network in a load share one.
        if (!_conf || _conf->Platform != adParam->Platform()) {
            // Just the latest record is remembered. Units of networks A, A, B, A in turn create
            // three records, and the second A reuses the first. A new record replaces the old one
            // without altering it, so earlier clients keep theirs.
            _conf = std::make_shared<Styles::ImmutableConf>(_reqParam->AdFormat, adParam->Platform());
        }
        client->OnInit(_conf);
        if (auto* base = Utils::RoleCast<Styles::Core::BaseAdClient>(client.get())) {
            base->OnInstantUpdate(_reqParam.get(), adParam.get());
            if (auto* editor = Utils::RoleCast<Styles::Editor::BaseEditorAdClientBridge>(base->Bridge().get())) {
                editor->ConfigParams(*_reqParam, *adParam);
            }
        }
    }
    std::shared_ptr<BaseRequest> request;
    const bool banner = !Mediation::IsFullScreenAdFormat(_reqParam->AdFormat);
    if (!banner) {
        // The per-request interface is tested first, so a client offering both is used that way.
        // The client is moved only inside the branch taken; after a failed test it is still intact
        // for the next one.
        if (auto once = Utils::RolePointer<Styles::FullScreen::IFullScreenClient>(client)) {
            request = std::make_shared<OnceFullScreenRequest>(std::move(once), std::move(client), _reqParam, adParam, token);
        } else if (auto single = Utils::RolePointer<Styles::FullScreen::ISingleFullScreenClient>(client)) {
            request = std::make_shared<SingleFullScreenRequest>(std::move(single), std::move(client), _reqParam, adParam, token);
        }
    } else {
        if (auto once = Utils::RolePointer<Styles::Banner::IBannerClient>(client)) {
            request = std::make_shared<OnceBannerRequest>(std::move(once), std::move(client), _reqParam, adParam, token);
        } else if (auto single = Utils::RolePointer<Styles::Banner::ISingleBannerClient>(client)) {
            request = std::make_shared<SingleBannerRequest>(std::move(single), std::move(client), _reqParam, adParam, token);
        }
    }
    // Reached with the client unmoved, or null, when no interface fitted the format. The caller
    // thus gets a request that fails in the normal way and needs no null check.
    if (!request) request = std::make_shared<EmptyRequest>(std::move(client), _reqParam, adParam, token);
    request->Attach();
    return request;
}

}  // namespace Vendrix::Core::Engine
