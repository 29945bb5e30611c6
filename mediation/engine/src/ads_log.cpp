// The detailed ad log of interstitial and rewarded loads, and its one-per-frame queue.
#include "mediation/engine/ads_log.h"

#include <algorithm>
#include <atomic>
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

// A ring of entries that grows to the bound and then reuses its slots, so that a queued
// event costs no allocation once the first loads are past.
struct Queue {
    // Guards the ring, the head and the two drop fields, and every change of the count. Actions
    // and sends run outside it, because the mutex is not recursive and an action may queue another
    // entry.
    std::mutex mutex;
    // The size is the number of slots, not of waiting entries; `count` says how many are in use.
    std::vector<Entry> ring;
    // Index of the oldest entry. Entry i sits at (head + i) % ring.size().
    std::size_t head = 0;
    // Changed under the lock; the routine's wait reads it every frame without.
    std::atomic<std::size_t> count{0};
    // A running total that draining the queue does not clear; only the test reset does.
    std::size_t dropped = 0;
    // Set by the first drop and cleared once the queue runs empty, so a long overflow logs one
    // warning instead of one per event.
    bool warned = false;
    // EnsureRoutine reads and writes these two without the lock; both of its callers run the
    // main-thread check first.
    Kinet::Ref<MediationBehavior> owner;
    MediationBehavior* ownerObject = nullptr;  // what `owner` refers to, read only while it lives
};
Queue& TheQueue() {
    static Queue queue;
    return queue;
}

// Holds the routine while there is nothing to send: most frames, and a look at the count
// costs less than a step of the routine.
class WhileNothingQueued final : public Kinet::CustomYieldInstruction {
public:
    // True means keep waiting. The count is only a hint here: the entry itself is taken later
    // under the lock, where the count is tested again.
    bool KeepWaiting() override { return TheQueue().count.load(std::memory_order_acquire) == 0; }
};

// Takes at most one entry per step and then yields, so a burst of 30 events is spread over at
// least 30 frames instead of stalling one.
Kinet::Routine EveryFrame() {
    // One wait object serves the whole life of the routine, so going idle allocates nothing.
    const auto idle = std::make_shared<WhileNothingQueued>();
    while (true) {
        co_yield nullptr;
        // The wait ends in the first frame whose routine step finds an entry, the frame in
        // which a step every frame would have taken it.
        if (idle->KeepWaiting()) co_yield idle;
        AdsLogAnalyticsExecutor::ExecuteOneActionByFrame();
    }
}

// The routine lives with the library's component; a new component (a test's fresh
// engine) gets a new one.
void EnsureRoutine() {
    // The expiry test has to come first: the raw pointer may be followed only while the
    // component's memory is still there. A component that is destroyed but not yet freed also
    // counts as gone, since its routine cannot be relied on.
    auto& queue = TheQueue();
    // Asked at every event, on the main thread, where the component is destroyed and freed:
    // its weak count answers without taking a reference.
    if (!queue.owner.Weak().expired() && !queue.ownerObject->IsDestroyed()) return;
    auto& behavior = MediationBehavior::Instance();
    // Both fields are replaced together, as the raw pointer is only as good as the weak count
    // beside it.
    queue.owner = Kinet::Ref<MediationBehavior>(&behavior);
    queue.ownerObject = &behavior;
    behavior.StartRoutine(EveryFrame());
}

// These run under the queue's lock.
void PopFront(Queue& queue) {
    // Overwriting the slot releases what the entry held, such as captured objects or a handler,
    // now and not when the slot is next used. It also leaves the empty action that PushBack
    // promises.
    queue.ring[queue.head] = Entry();
    // Wraps at the end: with 16 slots, a head of 15 moves to 0.
    queue.head = (queue.head + 1) % queue.ring.size();
    // The queue must not be empty here; the unsigned count would wrap round to a huge number.
    --queue.count;
}

// A slot for one more entry at the back, holding an empty action.
Entry& PushBack(Queue& queue) {
    // At the bound the oldest entry makes room for the new one. The ring is already at its full
    // size then, so after the pop the count is below the slot count and the growth step is
    // skipped.
    if (queue.count == AdsLogAnalyticsExecutor::MaxQueued) {
        PopFront(queue);
        ++queue.dropped;
        if (!queue.warned) {
            queue.warned = true;
            Utils::L::W("The ad log queue is full; the oldest events are dropped");
        }
    }
    if (queue.count == queue.ring.size()) {
        // The first entry makes 16 slots, and each later growth doubles them up to MaxQueued: 0,
        // 16, 32 and so on. The new size always exceeds the count, because a queue at the bound
        // has just lost an entry.
        std::vector<Entry> grown(std::min(std::max<std::size_t>(16, queue.ring.size() * 2), AdsLogAnalyticsExecutor::MaxQueued));
        // Copies in age order, not slot order, so the oldest entry lands in slot 0 and the head
        // can restart there.
        for (std::size_t i = 0; i < queue.count; ++i) grown[i] = std::move(queue.ring[(queue.head + i) % queue.ring.size()]);
        queue.ring = std::move(grown);
        queue.head = 0;
    }
    // The index uses the count before the increment: head 14 with 3 entries in 16 slots gives (14
    // + 3) % 16 = 1. The slot counts as queued from here on, so the caller has to fill it.
    return queue.ring[(queue.head + queue.count++) % queue.ring.size()];
}

// The entry is in the ring before the main-thread check and the start of the routine. Both come
// after the lock is released, so no code of the component runs while it is held.
void Enqueue(Entry entry) {
    auto& queue = TheQueue();
    {
        std::lock_guard lock(queue.mutex);
        PushBack(queue) = std::move(entry);
    }
    CheckMainThread();
    EnsureRoutine();
}

// Builds the parameters only when the analytics module asks for them. The builder refers to the
// event and moves its text out, so it must run during this call and at most once.
void Send(AdsLogEvent& event) {
    Extension::Analytics::MediationAnalyticApi::SendEventLazily(event.name, [&event] {
        AdsLogEvent::Params all;
        // Reserves the exact number of fields: 10 shared, 2 own and an error message make 13.
        all.reserve((event.base ? event.base->Count() : 0) + event.own.Size() + (event.withErrorMessage ? 1 : 0));
        if (event.base) event.base->AppendTo(all);
        event.own.MoveTo(all);
        if (event.withErrorMessage) {
            // A flagged event with a null error still carries `err_msg`, as an empty text.
            all.emplace_back("err_msg", event.error ? Utils::Extensions::ToAnalyticsErrorMessage(*event.error) : std::string());
        }
        return all;
    });
}
}  // namespace

void AdsLogAnalyticsExecutor::Execute(std::function<void()> action) {
    // An empty function would use up a slot and throw std::bad_function_call when its turn came.
    if (!action) return;
    Enqueue(Entry(std::in_place_index<0>, std::move(action)));
}

// Creates the event directly in its slot and lets the caller fill it. The reference points into
// the ring, so it must be filled at once, before another entry is added or taken: growth moves the
// entries and a pop clears them.
AdsLogEvent& AdsLogAnalyticsExecutor::QueueEvent() {
    CheckMainThread();
    EnsureRoutine();
    auto& queue = TheQueue();
    std::lock_guard lock(queue.mutex);
    return PushBack(queue).emplace<1>();
}

// Moves the oldest entry out under the lock and runs it after the lock is released, so an action
// can call Execute without deadlock.
void AdsLogAnalyticsExecutor::ExecuteOneActionByFrame() {
    std::optional<Entry> entry;
    auto& queue = TheQueue();
    {
        std::lock_guard lock(queue.mutex);
        // The count seen by the waiting routine was read without the lock, and other callers may
        // come with nothing queued, so emptiness is settled here.
        if (queue.count == 0) return;
        entry.emplace(std::move(queue.ring[queue.head]));
        PopFront(queue);
        // The burst is over; the next overflow warns again.
        if (queue.count == 0) queue.warned = false;
    }
    // Everything thrown is caught and logged, since an exception leaving this call would end the
    // routine's loop. The failed entry is already off the queue and is not tried again.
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
    return queue.count;
}

std::size_t AdsLogAnalyticsExecutor::Dropped() {
    auto& queue = TheQueue();
    std::lock_guard lock(queue.mutex);
    return queue.dropped;
}

// Forgetting the owner makes the next event look up the component again and start a routine on it.
void AdsLogAnalyticsExecutor::ResetForTests() {
    auto& queue = TheQueue();
    std::lock_guard lock(queue.mutex);
    queue.ring.clear();
    queue.head = 0;
    queue.count = 0;
    queue.dropped = 0;
    queue.warned = false;
    queue.owner = {};
    queue.ownerObject = nullptr;
}

// ---- an event's own fields

AdsLogOwnFields::Field& AdsLogOwnFields::Next(const char* key, Kind kind) {
    // Fields live in a fixed array, so an event's own fields need no allocation for the list.
    // Going past Capacity is a coding error and throws before anything is changed.
    if (_count == Capacity) throw std::logic_error("An ad log event has more own fields than it keeps");
    Field& field = _fields[_count++];
    field.key = key;
    field.kind = kind;
    return field;
}

void AdsLogOwnFields::Add(const char* key, std::int64_t value) { Next(key, Kind::Integer).integer = value; }

void AdsLogOwnFields::Add(const char* key, double value) { Next(key, Kind::Real).real = value; }

void AdsLogOwnFields::Add(const char* key, std::string value) {
    // There is a single text member, so a second text would overwrite the first. The check runs
    // before a field is claimed, and a refused text leaves the set as it was.
    for (std::size_t i = 0; i < _count; ++i) {
        if (_fields[i].kind == Kind::Text) throw std::logic_error("An ad log event keeps one text of its own");
    }
    Next(key, Kind::Text);
    _text = std::move(value);
}

// Writes the fields in the order they were added. The text is moved out, so the set is good for
// one call only.
void AdsLogOwnFields::MoveTo(std::vector<EventParameter>& out) {
    for (std::size_t i = 0; i < _count; ++i) {
        const Field& field = _fields[i];
        switch (field.kind) {
            case Kind::Integer: out.emplace_back(field.key, field.integer); break;
            case Kind::Real: out.emplace_back(field.key, field.real); break;
            case Kind::Text: out.emplace_back(field.key, std::move(_text)); break;
        }
    }
}

// ---- the fields every event of a unit carries

std::size_t AdsLogFields::Count() const {
    // Has to agree with AppendTo: 4 fields for the load, then 5 for the unit, or 6 with a request
    // type. It only sizes a reservation, so a wrong number costs memory or a second allocation,
    // not a field.
    return (load ? 4 : 0) + (requested ? (requestType.empty() ? 5 : 6) : 0);
}

void AdsLogFields::AppendTo(std::vector<EventParameter>& out) const {
    if (load) {
        out.emplace_back("config_id", load->configId);
        out.emplace_back("ad_format", load->adFormat);
        out.emplace_back("load_method", load->loadMethod);
        out.emplace_back("placement_id", load->placementId);
    }
    // Before the unit's request is recorded there is nothing but the load's fields to write.
    if (!requested) return;
    const std::string stepText = std::to_string(step);
    // The unit's own key wins, even an empty one; without it the load's key is used. Key "abc" at
    // step 2 gives "abc_2", and an empty key gives "_2".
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
    // The same unit may appear in another group or at another step, so all three parts identify a
    // request. The group's address is only compared, never followed.
    return Key{group, unit.AdStep, unit.SdkUnitId()};
}

// Searches from the newest request back, with the cheap comparisons before the string. Keys are
// unique, so the direction affects speed only. The returned pointer is into the vector and is lost
// when another handler is added.
std::shared_ptr<SingleAdLogEventHandler>* AdsLogEventHandler::Slot(const IGroupRequest* group, const Model::AdParameter& unit) {
    for (auto it = _handlers.rbegin(); it != _handlers.rend(); ++it) {
        const Key& key = it->first;
        if (key.group == group && key.step == unit.AdStep && key.unit == unit.SdkUnitId()) return &it->second;
    }
    return nullptr;
}

std::shared_ptr<SingleAdLogEventHandler> AdsLogEventHandler::Find(const IGroupRequest* group,
                                                                  const Model::AdParameter* unit) {
    // Returns a copy of the pointer, which keeps the handler alive during the call even if its
    // slot is replaced. An unknown or null unit gives null, and the event is then ignored.
    auto* slot = unit ? Slot(group, *unit) : nullptr;
    return slot ? *slot : nullptr;
}

void AdsLogEventHandler::BeforeGroupRequestListStart(const std::vector<std::shared_ptr<BasicGroupRequest>>& groups) {
    if (!ReqParam || ReqParam->AdFormat == AdFormat::Banner) return;
    // Starts the new load with no handlers. One from an earlier load lives on if its loaded ad
    // still has it in a subscription.
    _handlers.clear();
    // Made once per load and shared by its units. A new load gets a new object, so handlers of the
    // previous one keep their own values.
    auto load = std::make_shared<AdsLogFields::Load>();
    load->configId = ReqParam->Controller.conf_id;
    load->adFormat = static_cast<int>(ReqParam->AdFormat);
    load->loadMethod = ReqParam->Controller.concurrent;
    load->placementId = ReqParam->PlacementId;
    load->requestKey = ReqParam->RequestKey;
    _loadFields = std::move(load);
    // The groups' subscriptions hold this handler weakly; after it is gone their events do
    // nothing.
    std::weak_ptr<AdsLogEventHandler> weak = weak_from_this();
    for (const auto& group : groups) {
        const IGroupRequest* key = group.get();
        group->OnSingleRequestEvent.Subscribe([weak, key](const std::shared_ptr<BaseRequest>& request) {
            auto self = weak.lock();
            if (!self || !request || !request->AdParam()) return;
            const auto& unit = *request->AdParam();
            auto* slot = self->Slot(key, unit);
            // A repeated request for the same key reuses the slot but gets a new handler, so its
            // times start afresh and events still queued from the old one keep their fields.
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
        // Bidding and load failures share one path and differ only in the error type they pass.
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
    // Three cases: no parameters stores an empty key, which stops the fallback to the load's key;
    // a different key is stored; an equal key is left unset and read from the load, which saves a
    // copy.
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
    // The starting point of the durations in the bidding, fill and error events.
    _adLogInfo.RequestTime = Now();
    AdsLogOwnFields own;
    const auto& cs = owner.CsConf_;
    if (cs.CsPlatform == Platform::Admob && unit->Platform() == Platform::Admob) {
        own.Add("admob_cs_tier", static_cast<std::int64_t>(cs.Level));
        const auto& window = cs.OptimizedSelectCsPlatformUnits;
        // The unit's zero-based place in the list, or -1 if it is absent: for a, b, c, unit c
        // gives 2.
        const auto it = std::find(window.begin(), window.end(), unit->SdkUnitId());
        own.Add("cs_order", static_cast<std::int64_t>(it == window.end() ? -1 : it - window.begin()));
    }
    SendEvent("adslog_request", own, nullptr);
}

void SingleAdLogEventHandler::OnSingleBiddingSuccessEvent(const AdPtr& ad) {
    _adLogInfo.BiddingResponseTime = Now();
    AdsLogOwnFields own;
    own.Add("duration", _adLogInfo.BiddingResponseTime - _adLogInfo.RequestTime);
    SendEvent("adslog_bidding_response", own, nullptr);
    // Weak, unlike the fill's subscription: if the handler was replaced meanwhile, the creative
    // request is not logged.
    std::weak_ptr<SingleAdLogEventHandler> weak = weak_from_this();
    ad->OnBiddingCreativeRequestEvent().Subscribe([weak](Bidding::RequestFacebookCreativeReason reason) {
        auto self = weak.lock();
        if (!self) return;
        const char* opportunity = nullptr;
        if (reason == Bidding::RequestFacebookCreativeReason::WinBeforeWaiting) opportunity = "win_before_waiting";
        else if (reason == Bidding::RequestFacebookCreativeReason::AfterWaiting) opportunity = "after_waiting";
        else throw std::invalid_argument("Unknown reason: " + std::to_string(static_cast<int>(reason)));
        // The unit's fields were written at the request, so they are as they stood at the bid.
        AdsLogOwnFields own;
        own.Add("request_opportunity", std::string(opportunity));
        self->SendEvent("adslog_bidding_ad_request", own, nullptr);
    });
}

void SingleAdLogEventHandler::OnAdsError(AdsErrorType type, const ErrorPtr& error) {
    AdsLogOwnFields own;
    // Measured from the request for every error type, so a failed impression also includes the
    // time the ad spent loaded.
    own.Add("duration", Now() - _adLogInfo.RequestTime);
    own.Add("err_type", static_cast<std::int64_t>(type));
    // The message is written out when the event is sent.
    SendEvent("adslog_error", own, nullptr, &error);
}

std::string SingleAdLogEventHandler::Scene(const AdPtr& ad) {
    const auto trigger = ad ? ad->GetTriggerData() : nullptr;
    return trigger ? trigger->Scene : std::string();
}

void SingleAdLogEventHandler::OnSingleLoadedEvent(const AdPtr& ad) {
    _adLogInfo.FillTime = Now();
    AdsLogOwnFields own;
    own.Add("duration", _adLogInfo.FillTime - _adLogInfo.RequestTime);
    SendEvent("adslog_filled", own, ad);
    // The ad owns the subscription and the subscription owns the handler, so the ad itself is held
    // weakly; a strong pointer would make it keep itself alive.
    std::weak_ptr<Styles::IMediationAd> weakAd = ad;
    // Lives with the ad's subscriptions, so a cached ad shown later is still logged.
    auto self = shared_from_this();
    ad->OnCallShowMethodEvent().Subscribe([self, weakAd] { self->OnCallShow(weakAd); });
}

// Subscribes to the show events only when show is called. An ad that is gone by then is ignored,
// and one that is not full screen is a misuse and throws.
void SingleAdLogEventHandler::OnCallShow(const std::weak_ptr<Styles::IMediationAd>& weakAd) {
    auto ad = weakAd.lock();
    if (!ad) return;
    auto full = std::dynamic_pointer_cast<Styles::IFullScreenAd>(ad);
    if (!full) throw std::logic_error("Only support interstitial and reward.");
    auto self = shared_from_this();
    full->OnAdFailedToShowEvent().Subscribe([self](const Styles::ErrorPtr& error) { self->OnAdsError(AdsErrorType::ImpressionError, error); });
    full->OnAdImpressionEvent().Subscribe([self, weakAd] {
        // If the ad is gone, the impression is still logged, with an empty scene and without
        // `upward` or `filled_value`.
        auto shown = weakAd.lock();
        self->_adLogInfo.ImpressionTime = Now();
        AdsLogOwnFields own;
        own.Add("scene", Scene(shown));
        // The time from fill to impression: filled at 1000 and seen at 61000 gives 60000.
        own.Add("duration", self->_adLogInfo.ImpressionTime - self->_adLogInfo.FillTime);
        if (self->_mode == static_cast<int>(Model::ConcurrentMode::CsMax) && shown) {
            own.Add("upward", static_cast<std::int64_t>(shown->GetExtraData().MaxAdImpressionType4CsMax));
        }
        self->SendEvent("adslog_imp", own, shown);
    });
    full->OnAdClickedEvent().Subscribe([self, weakAd] {
        AdsLogOwnFields own;
        own.Add("scene", Scene(weakAd.lock()));
        // A click with no recorded impression has no time to count from and reports -1.
        const std::int64_t duration = self->_adLogInfo.ImpressionTime == 0 ? -1 : Now() - self->_adLogInfo.ImpressionTime;
        own.Add("duration", duration);
        self->SendEvent("adslog_click", own, nullptr);
    });
}

// An aliasing pointer: it points at the fields but shares ownership of the whole handler. Queued
// events thus need no copy, and they read the fields when sent, so the fields must not change
// after the request.
std::shared_ptr<const AdsLogFields> SingleAdLogEventHandler::Fields() {
    return std::shared_ptr<const AdsLogFields>(shared_from_this(), &_fields);
}

// `error` has three states: a null pointer means no error field, a pointer to a null error gives
// an empty message, and otherwise the message is made from the error.
void SingleAdLogEventHandler::SendEvent(const char* name, AdsLogOwnFields& own, const AdPtr& valued, const ErrorPtr* error) {
    // The fill's value as it stands now, not when the event goes out.
    if (valued && valued->AdParam() && valued->AdParam()->Platform() != Platform::Facebook && valued->GetValue() > 0) {
        own.Add("filled_value", valued->GetValue());
    }
    auto base = Fields();
    // Nothing can fail from here on, so no half-made event is left in the queue.
    auto& event = AdsLogAnalyticsExecutor::QueueEvent();
    event.name = name;
    event.base = std::move(base);
    event.own = std::move(own);
    if (error) {
        event.withErrorMessage = true;
        event.error = *error;
    }
}

}  // namespace Vendrix::Core::Engine
