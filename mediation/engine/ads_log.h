#pragma once
// The detailed ad log: "adslog_" events for every unit request of an interstitial or
// rewarded load (request, bid, held creative, fill, errors, impression, click), queued
// and sent one per frame from the library's component.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mediation/core/analytics_gate.h"
#include "mediation/engine/cs.h"

namespace Vendrix::Core::Engine {

enum class AdsErrorType : std::int32_t { LoadError = 0, BiddingError = 1, ImpressionError = 2 };

// One queued ad log event: the unit's shared fields, then the event's own, then (for an
// error) its message, made when the event goes out.
struct AdsLogEvent {
    using Params = std::vector<Extension::Analytics::EventParameter>;
    const char* name = "";
    std::shared_ptr<const Params> base;
    Params own;
    bool withErrorMessage = false;
    ErrorPtr error;
};

class AdsLogAnalyticsExecutor {
public:
    // Enough for the largest load's burst many times over; beyond it the oldest go.
    static constexpr std::size_t MaxQueued = 1024;
    // Queues the action; the first use starts the per-frame routine.
    static void Execute(std::function<void()> action);
    // Queues an event in the same line as the actions; its parameter list is put
    // together when it is sent, and not at all while nothing receives the library's events.
    static void Execute(AdsLogEvent event);
    // Runs the oldest queued action, if any.
    static void ExecuteOneActionByFrame();
    static std::size_t Pending();
    static std::size_t Dropped();
    static void ResetForTests();
};

class AdsLogEventHandler;

class SingleAdLogEventHandler final : public std::enable_shared_from_this<SingleAdLogEventHandler> {
public:
    struct AdLogInfo {
        std::int64_t RequestTime = 0;
        std::int64_t BiddingResponseTime = 0;
        std::int64_t FillTime = 0;
        std::int64_t ImpressionTime = 0;
    };
    explicit SingleAdLogEventHandler(const AdsLogEventHandler& owner);
    void OnSingleRequestEvent(const std::shared_ptr<BaseRequest>& request);
    void OnSingleBiddingSuccessEvent(const AdPtr& ad);
    void OnAdsError(AdsErrorType type, const ErrorPtr& error);
    void OnSingleLoadedEvent(const AdPtr& ad);
    const AdLogInfo& Info() const { return _adLogInfo; }

private:
    using Params = AdsLogEvent::Params;
    void SendEvent(const char* name, Params parameters, const AdPtr& ad, const ErrorPtr* error = nullptr);
    void OnCallShow(const std::weak_ptr<Styles::IMediationAd>& weakAd);
    static std::string Scene(const AdPtr& ad);

    int _mode = 0;
    std::int32_t _csLevel = -1;
    bool _csAdMob = false;
    std::vector<std::string> _csWindow;
    // Complete once the unit's request is logged; every later event shares it.
    std::shared_ptr<Params> _baseParameters;
    AdLogInfo _adLogInfo;
    std::shared_ptr<const Params> _biddingParameters;
};

class AdsLogEventHandler final : public std::enable_shared_from_this<AdsLogEventHandler> {
public:
    explicit AdsLogEventHandler(ReqParamPtr reqParam) : ReqParam(std::move(reqParam)) {}
    ReqParamPtr ReqParam;
    CsConf CsConf_;
    // Subscribes to every group's events; nothing for a banner load.
    void BeforeGroupRequestListStart(const std::vector<std::shared_ptr<BasicGroupRequest>>& groups);
    // One unit request of one group: the group, the unit's step and its unit id.
    struct Key {
        const IGroupRequest* group = nullptr;
        int step = 0;
        std::string unit;
        bool operator<(const Key& other) const {
            if (group != other.group) return std::less<const IGroupRequest*>()(group, other.group);
            if (step != other.step) return step < other.step;
            return unit < other.unit;
        }
    };
    static Key GenerateKey(const IGroupRequest* group, const Model::AdParameter& unit);
    std::size_t HandlerCount() const { return _handlers.size(); }

private:
    std::shared_ptr<SingleAdLogEventHandler> Find(const IGroupRequest* group, const AdPtr& ad) const;
    std::map<Key, std::shared_ptr<SingleAdLogEventHandler>> _handlers;
};

}  // namespace Vendrix::Core::Engine
