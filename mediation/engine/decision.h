#pragma once
// The decision engine: one load of one placement becomes one ad. Unit requests with
// their cancellation tokens and time-outs, the request transformers, group requests
// (waterfall, parallel, AppLovin climb) with their generators and ordering rules, the
// decision logics with their producers, the load sessions, and the full-screen ad cache
// with the best-ad rule. Everything runs on the main thread.
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kinet/event.h"
#include "kinet/routine.h"
#include "mediation/clients/mediated_ads.h"
#include "mediation/core/request.h"
#include "mediation/core/trace.h"

namespace Vendrix::Core::Engine {

using AdPtr = std::shared_ptr<Styles::IMediationAd>;
using FullScreenAdPtr = std::shared_ptr<Styles::IFullScreenAd>;
using ErrorPtr = std::shared_ptr<Trace::IAdErrorClient>;
using AdParamPtr = std::shared_ptr<Model::AdParameter>;
using ReqParamPtr = std::shared_ptr<Model::RequestParameter>;

// Time-outs of one unit request, in milliseconds.
inline constexpr int UnitTimeoutMs = 30000;
inline constexpr int MediationPlatformTimeoutMs = 600000;
// Above this a time-out runs on a host timer instead of a routine.
inline constexpr int LongTimerThresholdMs = 1799999;

// ---- cancellation

// A light main-thread token; cancelling a parent cancels every child, in registration order.
class CancelToken final : public std::enable_shared_from_this<CancelToken> {
    struct Key {
        explicit Key() = default;
    };

public:
    explicit CancelToken(Key) {}
    // Null parents are skipped.
    static std::shared_ptr<CancelToken> Create(std::initializer_list<std::shared_ptr<CancelToken>> parents = {});
    // The same for one parent, which a list would copy.
    static std::shared_ptr<CancelToken> Create(const std::shared_ptr<CancelToken>& parent);
    bool IsCancellationRequested() const { return _cancelled; }
    // Runs the action at once when already cancelled.
    void Register(std::function<void()> action);
    // The same for a member of an object held elsewhere: called while the object lives,
    // with no callable to allocate.
    template <auto Action, typename T>
    void RegisterFor(std::weak_ptr<T> target) {
        Entry entry;
        entry.target = std::move(target);
        entry.call = [](void* object) { (static_cast<T*>(object)->*Action)(); };
        Add(std::move(entry));
    }
    void Cancel();
    // Room for this many registrations beyond the first (a group's units link to its token).
    void Reserve(std::size_t count) { _more.reserve(count); }
    // Forgets the registered actions; the flag stays.
    void Dispose() {
        _first = {};
        _hasFirst = false;
        _more.clear();
    }

private:
    // An action, a member of a target, or a linked child; the last two need no callable.
    struct Entry {
        std::function<void()> action;
        std::weak_ptr<void> target;
        void (*call)(void*) = nullptr;
        std::weak_ptr<CancelToken> child;
        void Run() const;
    };
    void Add(Entry entry);
    void LinkTo(const std::shared_ptr<CancelToken>& parent);
    bool _cancelled = false;
    // Most tokens see a single registration, which then needs no list.
    bool _hasFirst = false;
    Entry _first;
    std::vector<Entry> _more;
};

class ITimerSeed {
public:
    virtual ~ITimerSeed() = default;
    virtual void CancelAfter(int milliseconds) = 0;
    virtual bool IsTimeout() const = 0;
    virtual void Dispose() = 0;
};

// A routine on the library's engine component over the unscaled clock.
class TimerCoroutine final : public ITimerSeed, public std::enable_shared_from_this<TimerCoroutine> {
public:
    explicit TimerCoroutine(std::function<void()> action) : _action(std::move(action)) {}
    ~TimerCoroutine() override;
    void CancelAfter(int milliseconds) override;
    bool IsTimeout() const override { return _isTimeout; }
    void Dispose() override;

private:
    static Kinet::Routine Wait(std::weak_ptr<TimerCoroutine> self, float seconds);
    void Expire();
    Kinet::RoutineHandle _cancelCoroutine;
    std::function<void()> _action;
    bool _isTimeout = false;
};

// A host timer that ignores the time scale, for delays too long for a routine.
class TimerToken final : public ITimerSeed, public std::enable_shared_from_this<TimerToken> {
public:
    explicit TimerToken(std::function<void()> action) : _action(std::move(action)) {}
    ~TimerToken() override;
    void CancelAfter(int milliseconds) override;
    bool IsTimeout() const override { return _isTimeout; }
    void Dispose() override;

private:
    std::function<void()> _action;
    std::uint64_t _timer = 0;
    bool _isTimeout = false;
    bool _isDisposed = false;
};

// Held in place by its request, the one owner it has.
class RequestToken final {
public:
    explicit RequestToken(const std::shared_ptr<CancelToken>& outer);
    ~RequestToken();
    RequestToken(const RequestToken&) = delete;
    RequestToken& operator=(const RequestToken&) = delete;
    void Register(std::function<void()> action) { _mergeToken->Register(std::move(action)); }
    template <auto Action, typename T>
    void RegisterFor(std::weak_ptr<T> target) {
        _mergeToken->RegisterFor<Action>(std::move(target));
    }
    bool IsCancellationRequested() const { return _mergeToken->IsCancellationRequested(); }
    void Cancel() { _mergeToken->Cancel(); }
    void CancelAfter(int milliseconds);
    bool IsTimeout() const { return _seed && _seed->IsTimeout(); }
    void Dispose();

private:
    std::shared_ptr<CancelToken> _mergeToken;
    std::shared_ptr<ITimerSeed> _seed;
};

// ---- unit requests

class IGroupRequest;
class BasicGroupRequest;

class BaseRequest : public Styles::IRequest, public std::enable_shared_from_this<BaseRequest> {
public:
    BaseRequest(std::shared_ptr<Styles::IAdClient> client, ReqParamPtr reqParam, AdParamPtr adParam,
                std::shared_ptr<CancelToken> outerToken);
    ~BaseRequest() override;

    Kinet::Event<> OnAdRequestEvent;
    Kinet::Event<AdPtr> OnAdBiddingSuccessEvent;
    Kinet::Event<ErrorPtr> OnAdBiddingFailureEvent;
    Kinet::Event<AdPtr> OnAdLoadedEvent;
    Kinet::Event<ErrorPtr> OnAdFailToLoadEvent;
    Kinet::Event<> OnCompletedEvent;

    const ReqParamPtr& ReqParam() const override { return _reqParam; }
    const AdParamPtr& AdParam() const override { return _adParam; }
    void Start() override;
    void Stop() override;
    bool IsCanceled() const override { return _isCanceled; }
    bool IsFinished() const override { return _isFinished; }
    std::shared_ptr<Styles::IAdClient> GetProxyClient() override { return _proxyClient; }
    std::shared_ptr<Styles::IAdClient> Client() const { return _client; }
    bool Dispatched() const { return _dispatched; }

    void OnBiddingSuccess(AdPtr ad);
    void OnBiddingFailure(ErrorPtr error);
    void OnSuccess(AdPtr ad);
    virtual void OnFailed(ErrorPtr error);

    void AttachGroupRequest(std::weak_ptr<IGroupRequest> group) { _groupRequest = std::move(group); }
    std::shared_ptr<IGroupRequest> GetGroupRequest() const { return _groupRequest.lock(); }
    // Subscriptions that need the request's own handle; the transformers call it once.
    virtual void Attach() {}

protected:
    virtual std::pair<bool, AdPtr> TryGenerateAd() { return {false, nullptr}; }
    virtual void RequestImpl() = 0;
    const std::string& Unit() const { return _adParam->ReqSdkUnitId; }

    std::shared_ptr<Styles::IAdClient> _client;

private:
    friend class BasicGroupRequest;
    // The group that made this request hears each of its events before any subscriber,
    // through a direct call instead of five subscriptions per request.
    template <typename F>
    void TellGroup(F&& tell);
    void SetApplovinApsParams();
    void TrySupportDynamicBids4Max();
    // The cancel action of the request's own token.
    void OnTokenCancelled();
    void Finish(bool success, const AdPtr& ad, const ErrorPtr& error);

    std::shared_ptr<Styles::IAdClient> _proxyClient;
    ReqParamPtr _reqParam;
    AdParamPtr _adParam;
    std::shared_ptr<CancelToken> _outerToken;
    std::optional<RequestToken> _mergedToken;
    std::weak_ptr<IGroupRequest> _groupRequest;
    std::weak_ptr<BasicGroupRequest> _owningGroup;
    bool _started = false;
    bool _isCanceled = false;
    bool _isFinished = false;
    bool _dispatched = false;
    bool _succeeded = false;
};

class EmptyRequest final : public BaseRequest {
public:
    using BaseRequest::BaseRequest;

protected:
    void RequestImpl() override;
};

class OnceFullScreenRequest final : public BaseRequest {
public:
    OnceFullScreenRequest(std::shared_ptr<Styles::FullScreen::IFullScreenClient> client,
                          std::shared_ptr<Styles::IAdClient> adClient, ReqParamPtr reqParam, AdParamPtr adParam,
                          std::shared_ptr<CancelToken> outerToken);
    void Attach() override;
    void OnFailed(ErrorPtr error) override;

protected:
    void RequestImpl() override;

private:
    std::shared_ptr<Styles::FullScreen::IFullScreenClient> _typed;
};

class SingleFullScreenRequest final : public BaseRequest, public Styles::ILoadCallback {
public:
    SingleFullScreenRequest(std::shared_ptr<Styles::FullScreen::ISingleFullScreenClient> client,
                            std::shared_ptr<Styles::IAdClient> adClient, ReqParamPtr reqParam, AdParamPtr adParam,
                            std::shared_ptr<CancelToken> outerToken);
    void OnFailed(ErrorPtr error) override;
    void OnLoadSuccess(Styles::PluginAdPtr pluginAd) override;
    void OnLoadFailed(Styles::ErrorPtr client) override;

protected:
    void RequestImpl() override;
    std::pair<bool, AdPtr> TryGenerateAd() override;

private:
    std::shared_ptr<Styles::FullScreen::ISingleFullScreenClient> _typed;
};

class OnceBannerRequest final : public BaseRequest {
public:
    OnceBannerRequest(std::shared_ptr<Styles::Banner::IBannerClient> client, std::shared_ptr<Styles::IAdClient> adClient,
                      ReqParamPtr reqParam, AdParamPtr adParam, std::shared_ptr<CancelToken> outerToken);
    void Attach() override;
    void OnFailed(ErrorPtr error) override;

protected:
    void RequestImpl() override;

private:
    std::shared_ptr<Styles::Banner::IBannerClient> _typed;
};

class SingleBannerRequest final : public BaseRequest, public Styles::ILoadCallback {
public:
    SingleBannerRequest(std::shared_ptr<Styles::Banner::ISingleBannerClient> client,
                        std::shared_ptr<Styles::IAdClient> adClient, ReqParamPtr reqParam, AdParamPtr adParam,
                        std::shared_ptr<CancelToken> outerToken);
    void OnFailed(ErrorPtr error) override;
    void OnLoadSuccess(Styles::PluginAdPtr pluginAd) override;
    void OnLoadFailed(Styles::ErrorPtr client) override;

protected:
    void RequestImpl() override;

private:
    std::shared_ptr<Styles::Banner::ISingleBannerClient> _typed;
};

// Turns one unit of a load into a unit request of the load's format.
class RequestTransformer : public IRequestTransformer {
public:
    explicit RequestTransformer(ReqParamPtr reqParam) : _reqParam(std::move(reqParam)) {}
    std::shared_ptr<BaseRequest> ToRequest(const AdParamPtr& adParam, const std::shared_ptr<CancelToken>& token);
    const ReqParamPtr& RequestParam() const { return _reqParam; }

private:
    ReqParamPtr _reqParam;
    std::shared_ptr<Styles::ImmutableConf> _conf;
};
using FullScreenRequestTransformer = RequestTransformer;
using BannerRequestTransformer = RequestTransformer;

// ---- group requests

class IGroupRequest {
public:
    virtual ~IGroupRequest() = default;
    Kinet::Event<std::shared_ptr<BaseRequest>> OnSingleRequestEvent;
    Kinet::Event<AdPtr> OnSingleBiddingSuccessEvent;
    Kinet::Event<std::shared_ptr<BaseRequest>, ErrorPtr> OnSingleBiddingFailureEvent;
    Kinet::Event<AdPtr> OnSingleLoadedEvent;
    Kinet::Event<std::shared_ptr<BaseRequest>, ErrorPtr> OnSingleFailToLoadEvent;
    Kinet::Event<std::shared_ptr<Trace::GroupResult>> OnResultEvent;
    virtual int Count() const = 0;
    virtual const std::vector<AdParamPtr>& GetRequests() const = 0;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual bool IsFinished() const = 0;
};

class BaseLogic;

class BasicGroupRequest : public IGroupRequest, public std::enable_shared_from_this<BasicGroupRequest> {
public:
    BasicGroupRequest(std::weak_ptr<BaseLogic> logic, std::vector<AdParamPtr> requests,
                      const std::shared_ptr<CancelToken>& token);
    int Count() const override { return static_cast<int>(_requests.size()); }
    const std::vector<AdParamPtr>& GetRequests() const override { return _requests; }
    void Start() override;
    void Stop() override;
    bool IsFinished() const override { return _isFinish; }
    bool IsCanceled() const { return _mergedToken->IsCancellationRequested(); }
    // "serial", "parallel", "maxcs".
    virtual const char* Kind() const = 0;

protected:
    virtual void StartGroupRequest() = 0;
    std::shared_ptr<BaseRequest> ToRequest(const AdParamPtr& unit);
    // A unit's fill, after the group's listeners heard of it; called from the group's one
    // subscription on the unit, so a kind that keeps fills needs none of its own.
    virtual void OnUnitLoaded(const AdPtr&) {}
    // A unit's completion, before the unit's own listeners hear of it.
    virtual void OnUnitFinished() {}
    void DispatchLoadResult(AdPtr ad);
    void DispatchFailedResult(Trace::MediationError code);
    void OverriderRequests(std::vector<AdParamPtr> requests) { _requests = std::move(requests); }
    // A fill of a unit request made by ToRequest, told before the unit's own listeners.
    void UnitLoaded(const std::shared_ptr<BaseRequest>& request, const AdPtr& ad);
    friend class BaseRequest;
    // Runs a strategy step; a failure is logged and ends the group with 30000.
    template <typename F>
    void Guard(F&& step) {
        try {
            step();
        } catch (...) {
            OnStepFailed(std::current_exception());
        }
    }
    void OnStepFailed(std::exception_ptr failure);

    std::weak_ptr<BaseLogic> ControllerLogic;
    std::vector<AdParamPtr> _requests;
    std::shared_ptr<RequestTransformer> _transformer;
    // The group's live unit requests (a request answers only while someone holds it).
    std::vector<std::shared_ptr<BaseRequest>> _unitRequests;

private:
    std::shared_ptr<CancelToken> _mergedToken;
    bool _started = false;
    bool _isFinish = false;
};

class SerialRequest final : public BasicGroupRequest {
public:
    using BasicGroupRequest::BasicGroupRequest;
    const char* Kind() const override { return "serial"; }
    // cause: the loaded ad that asks for the cut, when known.
    void CancelWithSequence(int target, const AdPtr& cause = nullptr);
    int TargetSequence() const { return _targetSequence; }
    int CurrentSequence() const { return _currentSequence; }
    // Raised when a cut set a new target (the target and the ad that asked for it).
    Kinet::Event<int, AdPtr> OnCutEvent;

protected:
    void StartGroupRequest() override;
    void OnUnitLoaded(const AdPtr& ad) override { _kept = ad; }
    void OnUnitFinished() override;

private:
    void Next();
    void OnUnitCompleted();
    int _currentSequence = -1;
    int _targetSequence = -1;
    AdPtr _kept;
    bool _starting = false;
    bool _nextAsked = false;
};

class ParallaxRequest : public BasicGroupRequest {
public:
    using BasicGroupRequest::BasicGroupRequest;
    const char* Kind() const override { return "parallel"; }

protected:
    void StartGroupRequest() override;

private:
    static Kinet::Routine StartUnits(std::shared_ptr<ParallaxRequest> self);
    void OnUnitCompleted();
    int _completed = 0;
    std::vector<AdPtr> _loaded;
};

enum class MaxAdImpressionType4CsMax : std::int32_t {
    NotUpwardBecauseTime = 0,
    NotUpwardBecauseValue = 1,
    Upwarding = 2,
    UpwardFailure = 3,
    UpwardSuccess = 4
};

class MaxCsRequest final : public BasicGroupRequest {
public:
    MaxCsRequest(std::weak_ptr<BaseLogic> logic, std::vector<AdParamPtr> requests, const std::shared_ptr<CancelToken>& token,
                 const Model::AdsGlobalConfig& global);
    const char* Kind() const override { return "maxcs"; }
    const std::vector<double>& PrefabValues() const { return _prefabValues; }

protected:
    void StartGroupRequest() override;

private:
    void OnFirstCompleted();
    void OnUpwardCompleted();
    std::vector<double> _prefabValues;
    AdPtr _firstAd;
    AdPtr _upwardAd;
};

// ---- ordering rules

class GroupCore {
public:
    using ValueProvider = std::function<double(const Model::PlatformMedium&)>;
    static double DefaultAdValue(const Model::PlatformMedium& unit) { return static_cast<double>(unit.extra_data.ecpm); }
    static ValueProvider AdValueProviderWithTarget(const AdPtr& target);
    static std::vector<Model::PlatformMedium> SortByPriority(const std::vector<Model::PlatformMedium>& units,
                                                             const ValueProvider& provider);
    static std::vector<Model::PlatformMedium> SortByPriority4Serial(const std::vector<Model::PlatformMedium>& units) {
        return SortByPriority(units, DefaultAdValue);
    }
    // The position the ad takes among the serial group's units; -1 when it has none.
    static int FindTargetPosition(const std::vector<Model::PlatformMedium>& placementUnits,
                                  const std::vector<AdParamPtr>& serialUnits, const AdPtr& ad);
};

// ---- generators

class IGroupRequestGenerator {
public:
    virtual ~IGroupRequestGenerator() = default;
    virtual std::vector<Model::PlatformMedium> FindMatchedPlatformMediums(const std::vector<Model::PlatformMedium>& pool);
    virtual std::shared_ptr<BasicGroupRequest> CreateGroupRequest(const std::vector<Model::PlatformMedium>& units) = 0;
    virtual bool IsMatched(const Model::PlatformMedium& unit) = 0;
};

class AbsGroupRequestGenerator : public IGroupRequestGenerator {
public:
    AbsGroupRequestGenerator(std::weak_ptr<BaseLogic> logic, ReqParamPtr reqParam, std::shared_ptr<CancelToken> token)
        : ControllerLogic(std::move(logic)), ReqParam(std::move(reqParam)), Token(std::move(token)) {}
    static std::vector<AdParamPtr> PlatformMediums2AdParameters(const Model::RequestParameter& reqParam,
                                                                const std::vector<Model::PlatformMedium>& units);

protected:
    std::weak_ptr<BaseLogic> ControllerLogic;
    ReqParamPtr ReqParam;
    std::shared_ptr<CancelToken> Token;
};

class SerialGroupRequestGenerator final : public AbsGroupRequestGenerator {
public:
    using AbsGroupRequestGenerator::AbsGroupRequestGenerator;
    std::shared_ptr<BasicGroupRequest> CreateGroupRequest(const std::vector<Model::PlatformMedium>& units) override;
    bool IsMatched(const Model::PlatformMedium&) override { return true; }
};

using GroupMatchRule = std::function<bool(const Model::PlatformMedium&)>;

class ParallelGroupRequestGenerator final : public AbsGroupRequestGenerator {
public:
    using AbsGroupRequestGenerator::AbsGroupRequestGenerator;
    std::shared_ptr<BasicGroupRequest> CreateGroupRequest(const std::vector<Model::PlatformMedium>& units) override;
    bool IsMatched(const Model::PlatformMedium& unit) override;
    void SetGroupMatchRule(GroupMatchRule rule) { _rule = std::move(rule); }

private:
    GroupMatchRule _rule;
};

class MaxCsGroupRequestGenerator final : public AbsGroupRequestGenerator {
public:
    using AbsGroupRequestGenerator::AbsGroupRequestGenerator;
    std::shared_ptr<BasicGroupRequest> CreateGroupRequest(const std::vector<Model::PlatformMedium>& units) override;
    bool IsMatched(const Model::PlatformMedium& unit) override {
        return unit.Platform() == Api::Model::Platform::Applovin;
    }
};

// ---- decision logics

class LogicExt;
class AdsLogEventHandler;

// Watches every logic as it starts (the simulation's trace); set once, main thread.
using LogicObserver = std::function<void(const std::shared_ptr<BaseLogic>&)>;

class BaseLogic : public IControllerLogic, public std::enable_shared_from_this<BaseLogic> {
public:
    BaseLogic(ReqParamPtr reqParam, std::shared_ptr<RequestTransformer> transformer);
    ~BaseLogic() override;

    Kinet::Event<std::shared_ptr<BaseRequest>> OnSingleRequestEvent;
    Kinet::Event<AdPtr> OnSingleLoadedEvent;
    Kinet::Event<std::shared_ptr<Trace::SessionResult>> OnResultEvent;

    const ReqParamPtr& ReqParam() const { return _reqParam; }
    const std::shared_ptr<RequestTransformer>& ReqTransformer() const { return _transformer; }
    void Start();
    void Stop();
    bool Decided() const { return _decided; }
    const std::vector<std::shared_ptr<BasicGroupRequest>>& GetGroupRequestList() const { return _groupRequestList; }
    const std::vector<AdParamPtr>& GetAdParameterList() const { return _adParameters; }
    const std::shared_ptr<CancelToken>& Cancellation() const { return _cancellation; }
    // The load's detailed ad log and the extension built at its start (none before).
    const std::shared_ptr<AdsLogEventHandler>& AdsLog() const { return _adsLog; }
    const std::shared_ptr<LogicExt>& Ext() const { return _logicExt; }

    static void SetObserver(LogicObserver observer);

protected:
    virtual std::vector<std::shared_ptr<IGroupRequestGenerator>> ProvideGroupRequestGenerators() = 0;
    virtual void BeforeGroupRequestListCreated() {}
    virtual void AfterGroupRequestCreated(const std::shared_ptr<BasicGroupRequest>&) {}

private:
    std::vector<std::shared_ptr<BasicGroupRequest>> GenerateGroupRequestList(
        const std::vector<std::shared_ptr<IGroupRequestGenerator>>& generators);
    void StartGroups();
    void TryCheckSequence(const AdPtr& ad);
    void OnGroupResult(std::size_t index, std::shared_ptr<Trace::GroupResult> result);
    void Decide(std::optional<Trace::MediationError> forced);

    ReqParamPtr _reqParam;
    std::shared_ptr<RequestTransformer> _transformer;
    std::shared_ptr<CancelToken> _cancellation;
    std::vector<std::shared_ptr<BasicGroupRequest>> _groupRequestList;
    std::vector<AdParamPtr> _adParameters;
    std::vector<std::shared_ptr<Trace::GroupResult>> _results;
    std::shared_ptr<AdsLogEventHandler> _adsLog;
    std::shared_ptr<LogicExt> _logicExt;
    std::size_t _remaining = 0;
    bool _started = false;
    bool _decided = false;
    // Holds the logic alive until its result is out.
    std::shared_ptr<BaseLogic> _self;
};

class BnbLogic final : public BaseLogic {
public:
    using BaseLogic::BaseLogic;

protected:
    std::vector<std::shared_ptr<IGroupRequestGenerator>> ProvideGroupRequestGenerators() override;
};

class BnbCsLogic final : public BaseLogic {
public:
    using BaseLogic::BaseLogic;

protected:
    std::vector<std::shared_ptr<IGroupRequestGenerator>> ProvideGroupRequestGenerators() override;
};

class ParallelLogic final : public BaseLogic {
public:
    using BaseLogic::BaseLogic;

protected:
    std::vector<std::shared_ptr<IGroupRequestGenerator>> ProvideGroupRequestGenerators() override;
};

template <typename L, int M>
class LogicProducer final : public ILogicProducer {
public:
    int Mode() const override { return M; }
    std::shared_ptr<IControllerLogic> Create(std::shared_ptr<Model::RequestParameter> reqParam,
                                             std::shared_ptr<IRequestTransformer> transformer) override {
        return std::make_shared<L>(std::move(reqParam), std::dynamic_pointer_cast<RequestTransformer>(transformer));
    }
};
using BnbLogicProducer = LogicProducer<BnbLogic, 1024>;
using BnbCsLogicProducer = LogicProducer<BnbCsLogic, 1025>;
using ParallelLogicProducer = LogicProducer<ParallelLogic, 1033>;

// ---- load sessions

class MediationAdSession : public IMediationAdSession, public std::enable_shared_from_this<MediationAdSession> {
public:
    MediationAdSession(std::shared_ptr<BaseLogic> logic, bool fullScreen);
    void AddSingleLoaded(std::function<void(std::shared_ptr<Core::IMediationAd>)> handler) override;
    void AddSessionCallback(std::function<void(std::shared_ptr<Trace::SessionResult>)> handler) override;
    void Open() override;
    void Close() override;
    // Subscribes to the logic; called once after construction.
    void Bind();

private:
    void OnResult(const std::shared_ptr<Trace::SessionResult>& result);
    std::shared_ptr<BaseLogic> _logic;
    bool _fullScreen;
    Kinet::Event<std::shared_ptr<Core::IMediationAd>> _onSingleLoaded;
    Kinet::Event<std::shared_ptr<Trace::SessionResult>> _onSessionCallback;
};

class LoadSessionFactory final : public ILoadSessionFactory {
public:
    std::shared_ptr<IRequestTransformer> CreateTransformer(const std::shared_ptr<Model::RequestParameter>& reqParam) override;
    std::shared_ptr<IMediationAdSession> CreateSession(Api::Model::AdFormat format,
                                                       std::shared_ptr<IControllerLogic> logic) override;
};

// Registers the producers (1024, 1025, 1030, 1032, 1026, 1028, 1033, in this order) and
// the session factory on the core object.
void InstallDecisionEngine();

// ---- the ad cache and the best-ad rule

class AdFinder {
public:
    static double VirtualAdStep(const Styles::IMediationAd& ad);
    static AdPtr FindBestAd(const std::vector<AdPtr>& ads);
    static AdPtr FindBestAd(const std::vector<std::shared_ptr<Trace::GroupResult>>& results);
    // The best ready ad that satisfies the condition, taken out of the list.
    static FullScreenAdPtr FindBestAd4Cache(std::vector<FullScreenAdPtr>& ads,
                                            const std::function<bool(const FullScreenAdPtr&)>& condition = nullptr);
};

class AdCacheHolder {
public:
    static constexpr std::size_t MaxCachedAds = 16;

    static AdCacheHolder& GetInstance(Api::Model::AdFormat format);
    static bool Contains(const std::shared_ptr<Core::IMediationAd>& ad);
    static void ResetForTests();

    explicit AdCacheHolder(Api::Model::AdFormat format) : _adFormat(format) {}
    void Put(const FullScreenAdPtr& ad);
    FullScreenAdPtr TryGetAd();
    // Takes this ad out when it is cached.
    bool Remove(const std::shared_ptr<Core::IMediationAd>& ad);
    bool IsReady();
    int CachedCount();
    int L1CachedCount();
    int L2CachedCount();
    std::string GetCacheInfo();
    std::vector<std::string> GetCachedAdMobUnits();
    void NotifyBeforeGroupRequestListStart(const Model::RequestParameter& reqParam, const std::vector<AdParamPtr>& units);
    bool SingleFormatAndOnlySinglePlatformRequest() const { return _isSingleFormatAndOnlySinglePlatformRequest; }
    std::size_t Size() const { return _cachedAds.size(); }

private:
    void RemoveAndDisposeInvalidateAd();
    std::vector<FullScreenAdPtr> _cachedAds;
    Api::Model::AdFormat _adFormat;
    bool _isSingleFormatAndOnlySinglePlatformRequest = false;
};

}  // namespace Vendrix::Core::Engine
