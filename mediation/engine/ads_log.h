#pragma once
// The detailed ad log: "adslog_" events for every unit request of an interstitial or
// rewarded load (request, bid, held creative, fill, errors, impression, click), queued
// and sent one per frame from the library's component.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "mediation/core/analytics_gate.h"
#include "mediation/engine/cs.h"

namespace Vendrix::Core::Engine {

enum class AdsErrorType : std::int32_t { LoadError = 0, BiddingError = 1, ImpressionError = 2 };

// What every event of one unit request carries before its own fields: the load's four,
// then the unit's six (the request type only when there is one), in this order. Written
// once at the unit's request and only read after, so its events share it and the
// parameter list is put together only for an event that goes out.
struct AdsLogFields {
    struct Load {
        std::string configId;
        std::int64_t adFormat = 0;
        std::int64_t loadMethod = 0;
        std::string placementId;
        std::string requestKey;
    };
    std::shared_ptr<const Load> load;
    bool requested = false;
    // The unit's "request_id" is its request key and its step: the load's key, unless the
    // unit's request parameters carry another (or none).
    std::optional<std::string> requestKey;
    std::int64_t platform = 0;
    std::int64_t step = 0;
    std::string sdkAppId;
    std::string sdkUnitId;
    std::string requestType;

    std::size_t Count() const;
    void AppendTo(std::vector<Extension::Analytics::EventParameter>& out) const;
};

// An event's own fields, kept as their values until the event goes out: a few numbers and
// at most one text, so that queueing an event allocates nothing.
class AdsLogOwnFields {
public:
    // The most any event has: an impression's scene, duration, upward and value.
    static constexpr std::size_t Capacity = 4;
    // Keys are the log's literals, which outlive every event. Beyond the capacity, or a
    // second text, is a mistake of the log's and throws std::logic_error.
    void Add(const char* key, std::int64_t value);
    void Add(const char* key, double value);
    void Add(const char* key, std::string value);
    std::size_t Size() const { return _count; }
    // Appends them in the order they were added; the text is moved out.
    void MoveTo(std::vector<Extension::Analytics::EventParameter>& out);

private:
    enum class Kind : std::uint8_t { Integer, Real, Text };
    struct Field {
        const char* key;
        Kind kind;
        union {
            std::int64_t integer;
            double real;
        };
    };
    Field& Next(const char* key, Kind kind);

    std::array<Field, Capacity> _fields{};
    std::size_t _count = 0;
    std::string _text;
};

// One queued ad log event: the unit's shared fields, then the event's own, then (for an
// error) its message, made when the event goes out.
struct AdsLogEvent {
    using Params = std::vector<Extension::Analytics::EventParameter>;
    const char* name = "";
    std::shared_ptr<const AdsLogFields> base;
    AdsLogOwnFields own;
    bool withErrorMessage = false;
    ErrorPtr error;
};

class AdsLogAnalyticsExecutor {
public:
    // Enough for the largest load's burst many times over; beyond it the oldest go.
    static constexpr std::size_t MaxQueued = 1024;
    // Queues the action; the first use starts the per-frame routine.
    static void Execute(std::function<void()> action);
    // Queues an event in the same line as the actions, made in its place: the caller fills
    // it in at once, on the main thread, where the queue runs. Its parameter list is put
    // together when it is sent, and not at all while nothing receives the library's events.
    static AdsLogEvent& QueueEvent();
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
    // Once, for the one request the handler is made for; the load's CS window and fields
    // are read from its handler then.
    void OnSingleRequestEvent(const AdsLogEventHandler& owner, const std::shared_ptr<BaseRequest>& request);
    void OnSingleBiddingSuccessEvent(const AdPtr& ad);
    void OnAdsError(AdsErrorType type, const ErrorPtr& error);
    void OnSingleLoadedEvent(const AdPtr& ad);
    const AdLogInfo& Info() const { return _adLogInfo; }

private:
    // An event whose fill value is sent with it (a fill's, an impression's) passes its ad.
    void SendEvent(const char* name, AdsLogOwnFields& own, const AdPtr& valued, const ErrorPtr* error = nullptr);
    void OnCallShow(const std::weak_ptr<Styles::IMediationAd>& weakAd);
    static std::string Scene(const AdPtr& ad);

    // Its events share its fields through this handler, which a request makes for itself.
    std::shared_ptr<const AdsLogFields> Fields();

    int _mode = 0;
    AdsLogFields _fields;
    AdLogInfo _adLogInfo;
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
    };
    static Key GenerateKey(const IGroupRequest* group, const Model::AdParameter& unit);
    std::size_t HandlerCount() const { return _handlers.size(); }
    // The load's fields of every unit's events, made when its groups start.
    const std::shared_ptr<const AdsLogFields::Load>& LoadFields() const { return _loadFields; }

private:
    std::shared_ptr<SingleAdLogEventHandler>* Slot(const IGroupRequest* group, const Model::AdParameter& unit);
    std::shared_ptr<SingleAdLogEventHandler> Find(const IGroupRequest* group, const Model::AdParameter* unit);
    // A load has a few dozen unit requests at most, and a unit's events come soon after its
    // request: a list searched from its end costs less than a tree of keys.
    std::vector<std::pair<Key, std::shared_ptr<SingleAdLogEventHandler>>> _handlers;
    std::shared_ptr<const AdsLogFields::Load> _loadFields;
};

}  // namespace Vendrix::Core::Engine
