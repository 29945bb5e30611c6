// The detailed ad log of interstitial and rewarded loads, and its one-per-frame queue.
#include "mediation/engine/ads_log.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <variant>

#include "kinet/objects.h"
#include "mediation/core/mediation.h"
#include "mediation/engine/analytics.h"
#include "mediation/engine/src/engine_internal.h"

namespace Vendrix::Core::Engine {

using Api::Model::AdFormat;
using Api::Model::Platform;
using Extension::Analytics::EventParameter;

// ---- the queue

namespace {
using Entry = std::variant<std::function<void()>, AdsLogEvent>;

struct Queue {
    std::mutex mutex;
    std::deque<Entry> actions;
    std::size_t dropped = 0;
    bool warned = false;
    Kinet::Ref<MediationBehavior> owner;
};
Queue& TheQueue() {
    static Queue queue;
    return queue;
}

Kinet::Routine EveryFrame() {
    while (true) {
        co_yield nullptr;
        AdsLogAnalyticsExecutor::ExecuteOneActionByFrame();
    }
}

// The routine lives with the library's component; a new component (a test's fresh
// engine) gets a new one.
void EnsureRoutine() {
    auto& queue = TheQueue();
    if (queue.owner.IsAlive()) return;
    auto& behavior = MediationBehavior::Instance();
    queue.owner = Kinet::Ref<MediationBehavior>(&behavior);
    behavior.StartRoutine(EveryFrame());
}

// Makes room for one more entry; under the queue's lock.
void MakeRoom(Queue& queue) {
    if (queue.actions.size() < AdsLogAnalyticsExecutor::MaxQueued) return;
    queue.actions.pop_front();
    ++queue.dropped;
    if (!queue.warned) {
        queue.warned = true;
        Utils::L::W("The ad log queue is full; the oldest events are dropped");
    }
}

void Enqueue(Entry entry) {
    auto& queue = TheQueue();
    {
        std::lock_guard lock(queue.mutex);
        MakeRoom(queue);
        queue.actions.push_back(std::move(entry));
    }
    CheckMainThread();
    EnsureRoutine();
}

void Send(AdsLogEvent& event) {
    Extension::Analytics::MediationAnalyticApi::SendEventLazily(event.name, [&event] {
        AdsLogEvent::Params all;
        all.reserve((event.base ? event.base->Count() : 0) + event.own.size() + (event.withErrorMessage ? 1 : 0));
        if (event.base) event.base->AppendTo(all);
        all.insert(all.end(), std::make_move_iterator(event.own.begin()), std::make_move_iterator(event.own.end()));
        if (event.withErrorMessage) {
            all.emplace_back("err_msg", event.error ? Utils::Extensions::ToAnalyticsErrorMessage(*event.error) : std::string());
        }
        return all;
    });
}
}  // namespace

void AdsLogAnalyticsExecutor::Execute(std::function<void()> action) {
    if (!action) return;
    Enqueue(Entry(std::in_place_index<0>, std::move(action)));
}

AdsLogEvent& AdsLogAnalyticsExecutor::QueueEvent() {
    CheckMainThread();
    EnsureRoutine();
    auto& queue = TheQueue();
    std::lock_guard lock(queue.mutex);
    MakeRoom(queue);
    return std::get<1>(queue.actions.emplace_back(std::in_place_index<1>));
}

void AdsLogAnalyticsExecutor::ExecuteOneActionByFrame() {
    std::optional<Entry> entry;
    auto& queue = TheQueue();
    {
        std::lock_guard lock(queue.mutex);
        if (queue.actions.empty()) {
            // The burst is over; the next overflow warns again.
            queue.warned = false;
            return;
        }
        entry.emplace(std::move(queue.actions.front()));
        queue.actions.pop_front();
    }
    try {
        if (auto* action = std::get_if<0>(&*entry)) {
            (*action)();
        } else {
            Send(std::get<1>(*entry));
        }
    } catch (...) {
        LogFailure("Ad log event", std::current_exception());
    }
}

std::size_t AdsLogAnalyticsExecutor::Pending() {
    auto& queue = TheQueue();
    std::lock_guard lock(queue.mutex);
    return queue.actions.size();
}

std::size_t AdsLogAnalyticsExecutor::Dropped() {
    auto& queue = TheQueue();
    std::lock_guard lock(queue.mutex);
    return queue.dropped;
}

void AdsLogAnalyticsExecutor::ResetForTests() {
    auto& queue = TheQueue();
    std::lock_guard lock(queue.mutex);
    queue.actions.clear();
    queue.dropped = 0;
    queue.warned = false;
    queue.owner = {};
}

// ---- the fields every event of a unit carries

std::size_t AdsLogFields::Count() const {
    return (load ? 4 : 0) + (requested ? (requestType.empty() ? 5 : 6) : 0);
}

void AdsLogFields::AppendTo(std::vector<EventParameter>& out) const {
    if (load) {
        out.emplace_back("config_id", load->configId);
        out.emplace_back("ad_format", load->adFormat);
        out.emplace_back("load_method", load->loadMethod);
        out.emplace_back("placement_id", load->placementId);
    }
    if (!requested) return;
    const std::string stepText = std::to_string(step);
    std::string requestId = requestKey ? *requestKey : load ? load->requestKey : std::string();
    requestId.reserve(requestId.size() + 1 + stepText.size());
    requestId += '_';
    requestId += stepText;
    out.emplace_back("request_id", std::move(requestId));
    out.emplace_back("platform", platform);
    out.emplace_back("step", step);
    out.emplace_back("sdk_app_id", sdkAppId);
    out.emplace_back("sdk_unit_id", sdkUnitId);
    if (!requestType.empty()) out.emplace_back("request_type", requestType);
}

// ---- the load's handler

AdsLogEventHandler::Key AdsLogEventHandler::GenerateKey(const IGroupRequest* group, const Model::AdParameter& unit) {
    return Key{group, unit.AdStep, unit.SdkUnitId()};
}

std::shared_ptr<SingleAdLogEventHandler>* AdsLogEventHandler::Slot(const IGroupRequest* group, const Model::AdParameter& unit) {
    for (auto it = _handlers.rbegin(); it != _handlers.rend(); ++it) {
        const Key& key = it->first;
        if (key.group == group && key.step == unit.AdStep && key.unit == unit.SdkUnitId()) return &it->second;
    }
    return nullptr;
}

std::shared_ptr<SingleAdLogEventHandler> AdsLogEventHandler::Find(const IGroupRequest* group,
                                                                  const Model::AdParameter* unit) {
    auto* slot = unit ? Slot(group, *unit) : nullptr;
    return slot ? *slot : nullptr;
}

void AdsLogEventHandler::BeforeGroupRequestListStart(const std::vector<std::shared_ptr<BasicGroupRequest>>& groups) {
    if (!ReqParam || ReqParam->AdFormat == AdFormat::Banner) return;
    _handlers.clear();
    auto load = std::make_shared<AdsLogFields::Load>();
    load->configId = ReqParam->Controller.conf_id;
    load->adFormat = static_cast<int>(ReqParam->AdFormat);
    load->loadMethod = ReqParam->Controller.concurrent;
    load->placementId = ReqParam->PlacementId;
    load->requestKey = ReqParam->RequestKey;
    _loadFields = std::move(load);
    std::weak_ptr<AdsLogEventHandler> weak = weak_from_this();
    for (const auto& group : groups) {
        const IGroupRequest* key = group.get();
        group->OnSingleRequestEvent.Subscribe([weak, key](const std::shared_ptr<BaseRequest>& request) {
            auto self = weak.lock();
            if (!self || !request || !request->AdParam()) return;
            const auto& unit = *request->AdParam();
            auto* slot = self->Slot(key, unit);
            if (!slot) {
                if (self->_handlers.empty()) self->_handlers.reserve(16);
                slot = &self->_handlers.emplace_back(GenerateKey(key, unit), nullptr).second;
            }
            *slot = std::make_shared<SingleAdLogEventHandler>(*self);
            (*slot)->OnSingleRequestEvent(*self, request);
        });
        group->OnSingleBiddingSuccessEvent.Subscribe([weak, key](const AdPtr& ad) {
            auto self = weak.lock();
            if (auto single = self && ad ? self->Find(key, ad->AdParam().get()) : nullptr) single->OnSingleBiddingSuccessEvent(ad);
        });
        group->OnSingleBiddingFailureEvent.Subscribe([weak, key](const std::shared_ptr<BaseRequest>& request, const ErrorPtr& error) {
            auto self = weak.lock();
            if (auto single = self && request ? self->Find(key, request->AdParam().get()) : nullptr) {
                single->OnAdsError(AdsErrorType::BiddingError, error);
            }
        });
        group->OnSingleLoadedEvent.Subscribe([weak, key](const AdPtr& ad) {
            auto self = weak.lock();
            if (auto single = self && ad ? self->Find(key, ad->AdParam().get()) : nullptr) single->OnSingleLoadedEvent(ad);
        });
        group->OnSingleFailToLoadEvent.Subscribe([weak, key](const std::shared_ptr<BaseRequest>& request, const ErrorPtr& error) {
            auto self = weak.lock();
            if (auto single = self && request ? self->Find(key, request->AdParam().get()) : nullptr) {
                single->OnAdsError(AdsErrorType::LoadError, error);
            }
        });
    }
}

// ---- one unit request

namespace {
std::int64_t Now() { return Utils::GameTime::GetTimestamps(); }
}  // namespace

SingleAdLogEventHandler::SingleAdLogEventHandler(const AdsLogEventHandler& owner)
    : _mode(owner.ReqParam ? owner.ReqParam->Controller.concurrent : 0) {}

void SingleAdLogEventHandler::OnSingleRequestEvent(const AdsLogEventHandler& owner, const std::shared_ptr<BaseRequest>& request) {
    const auto& unit = request->AdParam();
    const auto& req = request->ReqParam();
    _fields.load = owner.LoadFields();
    _fields.requested = true;
    if (!req) {
        _fields.requestKey.emplace();
    } else if (!_fields.load || req->RequestKey != _fields.load->requestKey) {
        _fields.requestKey = req->RequestKey;
    }
    _fields.platform = unit->Medium.platform_id;
    _fields.step = unit->AdStep;
    _fields.sdkAppId = unit->SdkAppID();
    _fields.sdkUnitId = unit->SdkUnitId();
    _fields.requestType = unit->RequestType;
    _adLogInfo.RequestTime = Now();
    Params own;
    const auto& cs = owner.CsConf_;
    if (cs.CsPlatform == Platform::Admob && unit->Platform() == Platform::Admob) {
        own.reserve(2);
        own.emplace_back("admob_cs_tier", static_cast<std::int64_t>(cs.Level));
        const auto& window = cs.OptimizedSelectCsPlatformUnits;
        const auto it = std::find(window.begin(), window.end(), unit->SdkUnitId());
        own.emplace_back("cs_order", static_cast<std::int64_t>(it == window.end() ? -1 : it - window.begin()));
    }
    SendEvent("adslog_request", std::move(own), nullptr);
}

void SingleAdLogEventHandler::OnSingleBiddingSuccessEvent(const AdPtr& ad) {
    _adLogInfo.BiddingResponseTime = Now();
    SendEvent("adslog_bidding_response", {EventParameter("duration", _adLogInfo.BiddingResponseTime - _adLogInfo.RequestTime)}, nullptr);
    std::weak_ptr<SingleAdLogEventHandler> weak = weak_from_this();
    ad->OnBiddingCreativeRequestEvent().Subscribe([weak](Bidding::RequestFacebookCreativeReason reason) {
        auto self = weak.lock();
        if (!self) return;
        const char* opportunity = nullptr;
        if (reason == Bidding::RequestFacebookCreativeReason::WinBeforeWaiting) opportunity = "win_before_waiting";
        else if (reason == Bidding::RequestFacebookCreativeReason::AfterWaiting) opportunity = "after_waiting";
        else throw std::invalid_argument("Unknown reason: " + std::to_string(static_cast<int>(reason)));
        // The unit's fields were written at the request, so they are as they stood at the bid.
        self->SendEvent("adslog_bidding_ad_request", {EventParameter("request_opportunity", std::string(opportunity))}, nullptr);
    });
}

void SingleAdLogEventHandler::OnAdsError(AdsErrorType type, const ErrorPtr& error) {
    Params own;
    own.reserve(2);
    own.emplace_back("duration", Now() - _adLogInfo.RequestTime);
    own.emplace_back("err_type", static_cast<std::int64_t>(type));
    // The message is written out when the event is sent.
    SendEvent("adslog_error", std::move(own), nullptr, &error);
}

std::string SingleAdLogEventHandler::Scene(const AdPtr& ad) {
    const auto trigger = ad ? ad->GetTriggerData() : nullptr;
    return trigger ? trigger->Scene : std::string();
}

void SingleAdLogEventHandler::OnSingleLoadedEvent(const AdPtr& ad) {
    _adLogInfo.FillTime = Now();
    Params own;
    own.reserve(2);  // and the fill's value
    own.emplace_back("duration", _adLogInfo.FillTime - _adLogInfo.RequestTime);
    SendEvent("adslog_filled", std::move(own), ad);
    std::weak_ptr<Styles::IMediationAd> weakAd = ad;
    // Lives with the ad's subscriptions, so a cached ad shown later is still logged.
    auto self = shared_from_this();
    ad->OnCallShowMethodEvent().Subscribe([self, weakAd] { self->OnCallShow(weakAd); });
}

void SingleAdLogEventHandler::OnCallShow(const std::weak_ptr<Styles::IMediationAd>& weakAd) {
    auto ad = weakAd.lock();
    if (!ad) return;
    auto full = std::dynamic_pointer_cast<Styles::IFullScreenAd>(ad);
    if (!full) throw std::logic_error("Only support interstitial and reward.");
    auto self = shared_from_this();
    full->OnAdFailedToShowEvent().Subscribe([self](const Styles::ErrorPtr& error) { self->OnAdsError(AdsErrorType::ImpressionError, error); });
    full->OnAdImpressionEvent().Subscribe([self, weakAd] {
        auto shown = weakAd.lock();
        self->_adLogInfo.ImpressionTime = Now();
        Params own;
        own.emplace_back("scene", Scene(shown));
        own.emplace_back("duration", self->_adLogInfo.ImpressionTime - self->_adLogInfo.FillTime);
        if (self->_mode == static_cast<int>(Model::ConcurrentMode::CsMax) && shown) {
            own.emplace_back("upward", static_cast<std::int64_t>(shown->GetExtraData().MaxAdImpressionType4CsMax));
        }
        self->SendEvent("adslog_imp", std::move(own), shown);
    });
    full->OnAdClickedEvent().Subscribe([self, weakAd] {
        Params own;
        own.emplace_back("scene", Scene(weakAd.lock()));
        const std::int64_t duration = self->_adLogInfo.ImpressionTime == 0 ? -1 : Now() - self->_adLogInfo.ImpressionTime;
        own.emplace_back("duration", duration);
        self->SendEvent("adslog_click", std::move(own), nullptr);
    });
}

std::shared_ptr<const AdsLogFields> SingleAdLogEventHandler::Fields() {
    return std::shared_ptr<const AdsLogFields>(shared_from_this(), &_fields);
}

void SingleAdLogEventHandler::SendEvent(const char* name, Params parameters, const AdPtr& ad, const ErrorPtr* error) {
    // The fill's value as it stands now, not when the event goes out.
    if (ad && (std::strcmp(name, "adslog_filled") == 0 || std::strcmp(name, "adslog_imp") == 0) && ad->AdParam() &&
        ad->AdParam()->Platform() != Platform::Facebook && ad->GetValue() > 0) {
        parameters.emplace_back("filled_value", ad->GetValue());
    }
    auto base = Fields();
    // Nothing can fail from here on, so no half-made event is left in the queue.
    auto& event = AdsLogAnalyticsExecutor::QueueEvent();
    event.name = name;
    event.base = std::move(base);
    event.own = std::move(parameters);
    if (error) {
        event.withErrorMessage = true;
        event.error = *error;
    }
}

}  // namespace Vendrix::Core::Engine
