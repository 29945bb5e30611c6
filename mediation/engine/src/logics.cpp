// Decision logics: the groups of one load started in order, the waterfall cut on every
// fill, the decision once every group reported; the load sessions around them.
#include <algorithm>
#include <stdexcept>

#include "mediation/clients/platform_clients.h"
#include "mediation/core/database.h"
#include "mediation/core/mediation.h"
#include "mediation/core/role_cast.h"
#include "mediation/engine/ads_log.h"
#include "mediation/engine/bidding.h"
#include "mediation/engine/cs.h"
#include "mediation/engine/decision.h"
#include "mediation/engine/src/engine_internal.h"

namespace Vendrix::Core::Engine {

using Api::Model::Platform;
using Trace::MediationError;
using Trace::SessionResult;

namespace {
// The static is built on first use and shared by every logic in the process. It stays empty until
// SetObserver fills it.
LogicObserver& Observer() {
    static LogicObserver observer;
    return observer;
}
}  // namespace

// An empty function switches the observer off, because StartGroups tests it before the call. A
// logic reads it in StartGroups, so one set later misses the logics already past that point.
void BaseLogic::SetObserver(LogicObserver observer) { Observer() = std::move(observer); }

BaseLogic::BaseLogic(ReqParamPtr reqParam, std::shared_ptr<RequestTransformer> transformer)
    : _reqParam(std::move(reqParam)), _transformer(std::move(transformer)), _cancellation(CancelToken::Create()) {
    // The member is tested and not the parameter, which was moved from in the initializer list and
    // is empty by now.
    if (!_reqParam) throw std::invalid_argument("reqParam");
    if (!_transformer) _transformer = std::make_shared<RequestTransformer>(_reqParam);
    _adsLog = std::make_shared<AdsLogEventHandler>(_reqParam);
}

BaseLogic::~BaseLogic() = default;

// Turns the configured units into groups. The generators pick in turn from one shared pool, and
// what a group took leaves the pool, so the order of the generators decides which of them gets a
// unit that several would match.
std::vector<std::shared_ptr<BasicGroupRequest>> BaseLogic::GenerateGroupRequestList(
    const std::vector<std::shared_ptr<IGroupRequestGenerator>>& generators) {
    std::vector<std::shared_ptr<BasicGroupRequest>> list;
    const auto& controller = _reqParam->Controller;
    // An empty list is no error here: StartGroups finds no group to wait for and decides at once,
    // with ByEmptyAdConfig as the reason.
    if (!controller.ad || controller.ad->empty()) return list;
    auto& mediation = Mediation::Instance();
    std::vector<Model::PlatformMedium> pool;
    pool.reserve(controller.ad->size());
    for (const auto& unit : *controller.ad) {
        if (mediation.Valid(unit.Platform())) pool.push_back(unit);
    }
    for (const auto& generator : generators) {
        if (!generator) continue;
        const auto matched = generator->FindMatchedPlatformMediums(pool);
        auto group = generator->CreateGroupRequest(matched);
        // This skip comes before the erase below, so units matched for a group that was not built
        // stay in the pool for the next generator.
        if (!group || group->Count() == 0) continue;
        AfterGroupRequestCreated(group);
        list.push_back(group);
        // The matched units usually come in the pool's order: each is looked for where the
        // last one was found before the whole list is searched.
        std::size_t next = 0;
        // With pool A B C D and matched B D, A is searched for and stays, B meets matched[0], C is
        // searched for and stays, and D meets matched[1]; A and C are left for the next generator.
        // Units are compared by value, so an equal copy of a matched unit leaves as well.
        pool.erase(std::remove_if(pool.begin(), pool.end(),
                                  [&](const Model::PlatformMedium& unit) {
                                      if (next < matched.size() && matched[next] == unit) {
                                          ++next;
                                          return true;
                                      }
                                      return std::find(matched.begin(), matched.end(), unit) != matched.end();
                                  }),
                   pool.end());
    }
    return list;
}

// Must be called on the main thread, once, on a logic owned by a shared_ptr; a second call throws.
// Errors in the steps inside the try do not reach the caller but end as a failed session result,
// so listeners have to be subscribed before the call.
void BaseLogic::Start() {
    CheckMainThread();
    if (_started) throw std::logic_error("Logic had already started!");
    _started = true;
    // The logic holds itself while the load runs, so it survives a caller that drops its pointer.
    // Decide gives this reference up, which makes reaching Decide the condition for the logic to
    // be freed.
    _self = shared_from_this();
    try {
        BeforeGroupRequestListCreated();
        _groupRequestList = GenerateGroupRequestList(ProvideGroupRequestGenerators());
        _adParameters.clear();
        for (const auto& group : _groupRequestList) {
            const auto& units = group->GetRequests();
            _adParameters.insert(_adParameters.end(), units.begin(), units.end());
        }
        const bool hasApplovin = std::any_of(_adParameters.begin(), _adParameters.end(),
                                             [](const AdParamPtr& p) { return p && p->Platform() == Platform::Applovin; });
        // Only this combination waits for a floor price from the stored fill records. Every other
        // load goes straight to StartGroups and leaves FloorPrice as it was.
        if (Utils::Utils2::IsCsV10Plus(_reqParam->Controller.concurrent) && hasApplovin) {
            Kinet::Task<double> task;
            // A throw here leaves the task invalid, so control falls through to floor 0 and the
            // load still starts.
            try {
                task = Model::DataLayer::GetInstance().FindHighestValueAdFillRecordFromRecent20Async(
                    static_cast<int>(_reqParam->AdFormat));
            } catch (...) {
                LogFailure("Floor read", std::current_exception());
            }
            if (task.IsValid()) {
                // A weak pointer is enough, since _self keeps the logic alive until it has
                // decided. The task is captured by copy so that its result can be read in the
                // callback.
                std::weak_ptr<BaseLogic> weak = _self;
                task.OnCompleted([weak, task] {
                    auto self = weak.lock();
                    if (!self) return;
                    double floor = 0;
                    if (task.IsCompletedSuccessfully()) {
                        floor = task.Result();
                    } else {
                        Utils::L::E("Floor read failed; the load goes on with floor 0");
                    }
                    // Negative values and NaN both fail the comparison and become 0: 1.5 stays
                    // 1.5, -1 turns into 0.
                    self->_reqParam->FloorPrice = floor > 0 ? floor : 0;
                    self->StartGroups();
                });
                // The callback starts the groups from here on. Falling through would start them a
                // second time.
                return;
            }
            _reqParam->FloorPrice = 0;
        }
        StartGroups();
    } catch (...) {
        LogFailure("Decision logic start", std::current_exception());
        // Besides reporting the failure, this releases the self-reference taken above.
        Decide(MediationError::ByAllPlatformFailed);
    }
}

// Runs either inside Start or later from the floor callback. In the second case the catch in Start
// is long gone, hence the try of its own.
void BaseLogic::StartGroups() {
    if (_decided) return;
    try {
        // The observer sees the logic before its groups have handlers or have started.
        if (auto& observer = Observer()) observer(shared_from_this());
        _logicExt = LogicExt::Create(*this);
        AdCacheHolder::GetInstance(_reqParam->AdFormat).NotifyBeforeGroupRequestListStart(*_reqParam, _adParameters);
        // Its handlers run before the logic's own on every group event.
        _adsLog->BeforeGroupRequestListStart(_groupRequestList);
        // One slot per group, where null means not reported yet. Slots and counter are set before
        // the first group starts because a group may report from inside its own Start.
        _results.assign(_groupRequestList.size(), nullptr);
        _remaining = _groupRequestList.size();
        // Without groups no result event would ever arrive to trigger the decision.
        if (_remaining == 0) {
            Decide(std::nullopt);
            return;
        }
        // The logic owns the groups and the groups own these handlers. A strong pointer in them
        // would close a cycle and keep all of them alive.
        std::weak_ptr<BaseLogic> weak = weak_from_this();
        for (std::size_t index = 0; index < _groupRequestList.size(); ++index) {
            const auto& group = _groupRequestList[index];
            group->OnSingleRequestEvent.Subscribe([weak](const std::shared_ptr<BaseRequest>& request) {
                auto self = weak.lock();
                if (!self) return;
                self->OnSingleRequestEvent.Raise(request);
                if (self->_logicExt) self->_logicExt->OnSingleAdRequest(request);
            });
            group->OnSingleBiddingSuccessEvent.Subscribe([weak](const AdPtr& ad) {
                auto self = weak.lock();
                if (self && self->_logicExt) self->_logicExt->OnSingleAdBiddingSuccess(ad);
            });
            group->OnSingleBiddingFailureEvent.Subscribe([weak](const std::shared_ptr<BaseRequest>& request, const ErrorPtr& error) {
                auto self = weak.lock();
                if (self && self->_logicExt) self->_logicExt->OnSingleAdBiddingFailure(request, error);
            });
            group->OnSingleLoadedEvent.Subscribe([weak](const AdPtr& ad) {
                auto self = weak.lock();
                if (!self) return;
                // Outside listeners hear of the fill first, then the extension, and the waterfall
                // is cut last.
                SafeRaise("single loaded", self->OnSingleLoadedEvent, ad);
                if (self->_logicExt) self->_logicExt->OnSingleAdLoaded(ad);
                self->TryCheckSequence(ad);
            });
            group->OnSingleFailToLoadEvent.Subscribe([weak](const std::shared_ptr<BaseRequest>& request, const ErrorPtr& error) {
                auto self = weak.lock();
                // A single failure does not touch the counter; the group's own result event does
                // that.
                if (self && self->_logicExt) self->_logicExt->OnSingleAdFailToLoad(request, error);
            });
            group->OnResultEvent.Subscribe([weak, index](const std::shared_ptr<Trace::GroupResult>& result) {
                if (auto self = weak.lock()) self->OnGroupResult(index, result);
            });
            try {
                group->Start();
            } catch (...) {
                LogFailure("Group start", std::current_exception());
                // A group that threw before finishing may never report, and the decision would
                // wait for it forever, so a failed result takes its slot. Should it report after
                // all, OnGroupResult drops the second result.
                if (!group->IsFinished()) OnGroupResult(index, Trace::GroupResult::WithFailed(MediationError::ByAllPlatformFailed));
            }
            if (_decided) return;
        }
    } catch (...) {
        LogFailure("Decision logic start", std::current_exception());
        Decide(MediationError::ByAllPlatformFailed);
    }
}

// Called on every fill, whichever group it came from. Each serial group still running is told
// where the filled ad stands among its own requests, going by the order of the configured units,
// and cuts itself there. Groups of other kinds are passed over, as the cast gives null for them.
void BaseLogic::TryCheckSequence(const AdPtr& ad) {
    if (!ad) return;
    const auto& units = _reqParam->Controller.ad;
    if (!units) return;
    for (const auto& group : _groupRequestList) {
        auto* serial = Utils::RoleCast<SerialRequest>(group.get());
        if (!serial || serial->Count() == 0 || serial->IsFinished()) continue;
        serial->CancelWithSequence(GroupCore::FindTargetPosition(*units, serial->GetRequests(), ad), ad);
    }
}

void BaseLogic::OnGroupResult(std::size_t index, std::shared_ptr<Trace::GroupResult> result) {
    // Ignores a result that comes after the decision, one with an index out of range and a second
    // one for the same group. Counting a group twice would decide too early.
    if (_decided || index >= _results.size() || _results[index]) return;
    _results[index] = std::move(result);
    // With three groups the counter goes 3, 2, 1, 0, and the third report decides, in whatever
    // order they come in.
    if (--_remaining == 0) Decide(std::nullopt);
}

// Ends the load exactly once. A forced code skips the search for an ad and reports that failure
// even if some group has already filled.
void BaseLogic::Decide(std::optional<MediationError> forced) {
    if (_decided) return;
    // Set before any handler runs, so a handler that leads back here returns at once.
    _decided = true;
    if (_logicExt) _logicExt->OnLogicDecided();
    std::shared_ptr<SessionResult> result;
    AdPtr best;
    if (!forced) {
        try {
            // If the search throws, best stays null and the load ends as a failure instead of
            // never reporting.
            best = AdFinder::FindBestAd(_results);
        } catch (...) {
            LogFailure("Best ad", std::current_exception());
        }
    }
    if (best) {
        result = SessionResult::WithSuccess(best, _reqParam);
    } else {
        // The most specific reason wins: the forced code, then no groups at all, then a stopped
        // load, then plain failure. Stop does not discard a fill: a load that was stopped but
        // still has a best ad is a success.
        MediationError code = MediationError::ByAllPlatformFailed;
        if (forced) code = *forced;
        else if (_groupRequestList.empty()) code = MediationError::ByEmptyAdConfig;
        else if (_cancellation->IsCancellationRequested()) code = MediationError::ByStopLoadInvalidated;
        result = SessionResult::WithFailed(code, _reqParam);
    }
    // A caller that throws must not take the result of the others with it.
    SafeRaise("session result", OnResultEvent, result);
    // These handlers hold the session, which holds the logic. Clearing them breaks that cycle, and
    // a handler added after this point is never called.
    OnResultEvent.Clear();
    OnSingleLoadedEvent.Clear();
    // This may be the last reference to the logic. Moved into a local, it is dropped when the
    // function returns, after the last use of a member.
    auto keep = std::move(_self);
}

// Only signals the token that the generators were given. The decision still waits until each group
// has reported.
void BaseLogic::Stop() {
    CheckMainThread();
    _cancellation->Cancel();
}

std::vector<std::shared_ptr<IGroupRequestGenerator>> BnbLogic::ProvideGroupRequestGenerators() {
    // The parallel generator picks first and the serial one gets what it left in the pool.
    return {std::make_shared<ParallelGroupRequestGenerator>(weak_from_this(), ReqParam(), Cancellation()),
            std::make_shared<SerialGroupRequestGenerator>(weak_from_this(), ReqParam(), Cancellation())};
}

std::vector<std::shared_ptr<IGroupRequestGenerator>> BnbCsLogic::ProvideGroupRequestGenerators() {
    return {std::make_shared<MaxCsGroupRequestGenerator>(weak_from_this(), ReqParam(), Cancellation()),
            std::make_shared<ParallelGroupRequestGenerator>(weak_from_this(), ReqParam(), Cancellation()),
            std::make_shared<SerialGroupRequestGenerator>(weak_from_this(), ReqParam(), Cancellation())};
}

std::vector<std::shared_ptr<IGroupRequestGenerator>> ParallelLogic::ProvideGroupRequestGenerators() {
    auto parallel = std::make_shared<ParallelGroupRequestGenerator>(weak_from_this(), ReqParam(), Cancellation());
    // This rule accepts every unit. With no serial group in the list, TryCheckSequence has nothing
    // to cut.
    parallel->SetGroupMatchRule([](const Model::PlatformMedium&) { return true; });
    return {parallel};
}

// ---- sessions

MediationAdSession::MediationAdSession(std::shared_ptr<BaseLogic> logic, bool fullScreen)
    : _logic(std::move(logic)), _fullScreen(fullScreen) {
    if (!_logic) throw std::invalid_argument("logic");
}

// Kept apart from the constructor because shared_from_this works only once a shared_ptr owns the
// session. The handlers hold the session strongly, so it lives until the decision even if the
// caller lets go of it.
void MediationAdSession::Bind() {
    auto self = shared_from_this();
    // For other formats the single fills are not forwarded, and handlers given to AddSingleLoaded
    // stay silent.
    if (_fullScreen) {
        _logic->OnSingleLoadedEvent.Subscribe([self](const AdPtr& ad) {
            if (self->_onSingleLoaded.Count() > 0) self->_onSingleLoaded.Raise(ad);
        });
    }
    // The logic clears its handlers once it has decided, which ends this cycle.
    _logic->OnResultEvent.Subscribe([self](const std::shared_ptr<SessionResult>& result) { self->OnResult(result); });
}

void MediationAdSession::AddSingleLoaded(std::function<void(std::shared_ptr<Core::IMediationAd>)> handler) {
    if (handler) _onSingleLoaded.Subscribe(std::move(handler));
}

void MediationAdSession::AddSessionCallback(std::function<void(std::shared_ptr<SessionResult>)> handler) {
    if (handler) _onSessionCallback.Subscribe(std::move(handler));
}

void MediationAdSession::Open() {
    // Captures the logic and not the session, so the queued call stays valid if the session is
    // gone by then. Start insists on the main thread, which is why the call is handed over.
    auto logic = _logic;
    MediationBehavior::RunOnKinetMainThread([logic] { logic->Start(); });
}

void MediationAdSession::Close() {
    auto logic = _logic;
    MediationBehavior::RunOnKinetMainThread([logic] { logic->Stop(); });
}

void MediationAdSession::OnResult(const std::shared_ptr<SessionResult>& result) {
    if (result && result->Success) {
        if (auto ad = Utils::RolePointer<Styles::IMediationAd>(result->GetResult())) {
            // The win notice goes out before the callers get the ad, and a notice that throws does
            // not keep the result from them.
            try {
                ad->NotifyWin(ad->AdParam() ? ad->AdParam()->ReqSdkUnitId : std::string());
            } catch (...) {
                LogFailure("Win notice", std::current_exception());
            }
            if (_fullScreen) ad->SetDispatchSource(DispatchSource::Result);
        }
    }
    SafeRaise("session callback", _onSessionCallback, result);
}

std::shared_ptr<IRequestTransformer> LoadSessionFactory::CreateTransformer(const std::shared_ptr<Model::RequestParameter>& reqParam) {
    return std::make_shared<RequestTransformer>(reqParam);
}

std::shared_ptr<IMediationAdSession> LoadSessionFactory::CreateSession(Api::Model::AdFormat format,
                                                                      std::shared_ptr<IControllerLogic> logic) {
    auto base = std::dynamic_pointer_cast<BaseLogic>(logic);
    // A logic that does not derive from BaseLogic gets no session, so the caller has to expect
    // null.
    if (!base) return nullptr;
    auto session = std::make_shared<MediationAdSession>(base, Mediation::IsFullScreenAdFormat(format));
    // Has to happen before Open, or the decision would find no listener.
    session->Bind();
    return session;
}

void InstallDecisionEngine() {
    auto& mediation = Mediation::Instance();
    mediation.MediationApiImplInstance.SetSessionFactory(std::make_shared<LoadSessionFactory>());
    // An answer for this value is taken as the sign that the producers are in place. A repeated
    // call then only replaces the session factory and does not register them twice.
    if (mediation.ProvidesLogicFor(1024)) return;
    mediation.RegisterLogicProducer(std::make_shared<BnbLogicProducer>());
    mediation.RegisterLogicProducer(std::make_shared<BnbCsLogicProducer>());
    mediation.RegisterLogicProducer(std::make_shared<CsMaxV5LogicProducer>());
    mediation.RegisterLogicProducer(std::make_shared<CsMaxV7LogicProducer>());
    mediation.RegisterLogicProducer(std::make_shared<CsV10LogicProducer>());
    mediation.RegisterLogicProducer(std::make_shared<CsV11LogicProducer>());
    mediation.RegisterLogicProducer(std::make_shared<ParallelLogicProducer>());
}

}  // namespace Vendrix::Core::Engine
