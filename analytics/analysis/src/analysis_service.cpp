/*
 * Delivers events and user properties to Firebase and Facebook, holding them until the SDK
 * concerned has started. Each service starts its SDK through an asynchronous gate whose result
 * becomes the service's status. Success flushes the two waiting queues, properties first; failure
 * empties them and later sends are only counted. The Facebook gate is one shared object: it waits
 * for the first frame, starts the SDK once and gives its callers the same result, which comes from
 * the SDK's callback or from a poll.
 */
#include "analytics/analysis/analysis_service.h"

#include "analytics/analysis/analysis_module.h"
#include "analytics/analysis/platform_loggers.h"
#include "analytics/analysis/privacy.h"
#include "analytics/core/firebase_util.h"
#include "framework/manifest.h"
#include "framework/sync_context.h"
#include "kinet/console.h"
#include "kinet/sdk/facebook.h"
#include "kinet/sdk/firebase.h"
#include "kinet/time.h"

namespace Kordane::Analysis::Service {
namespace {

using Core::Utils::PlatformLoggers;
using GS::LogLevel;
using GS::Status;
using Terravel::Initializer::IContext;
namespace Firebase = Kinet::Sdk::Firebase;
namespace Facebook = Kinet::Sdk::Facebook;

constexpr const char* kQueued =
    "The event has been added to the waiting queue and will be sent after initialization";
constexpr const char* kPropertyQueued =
    "The user property has been added to the waiting queue and will be sent after initialization";

// Runs on the main thread: now when already there.
void onMain(std::function<void()> action) {
    // With no context to post to, the action runs directly on the calling thread.
    if (GS::KinetSyncContext::Context() != nullptr) {
        GS::KinetSyncContext::Post(std::move(action));
    } else {
        action();
    }
}

Firebase::Parameter toFirebase(const EventParameter& p) {
    if (const auto* i = std::get_if<std::int64_t>(&p.Value)) return {p.Key, *i};
    if (const auto* d = std::get_if<double>(&p.Value)) return {p.Key, *d};
    if (const auto* s = std::get_if<std::string>(&p.Value)) return {p.Key, *s};
    // A parameter without a value still goes out under its key, as the text null.
    return {p.Key, std::string("null")};
}

Facebook::Value toFacebook(const EventParameter& p) {
    if (const auto* i = std::get_if<std::int64_t>(&p.Value)) return *i;
    if (const auto* d = std::get_if<double>(&p.Value)) return *d;
    if (const auto* s = std::get_if<std::string>(&p.Value)) return *s;
    // Here an empty value stays empty instead of becoming text as it does for Firebase.
    return std::monostate{};
}

}  // namespace

// ---- the base ----

void AnalysisServiceBase::StartAfterGate(std::function<Kinet::Task<GS::InitResult>()> gate) {
    RunGate(weak_from_this(), std::move(gate));
}

// The gate is taken by value so that it lives in the coroutine's frame while the task is pending.
// The service is held weakly and may be destroyed before the result arrives.
Kinet::FireAndForget AnalysisServiceBase::RunGate(std::weak_ptr<AnalysisServiceBase> weak,
                                                  std::function<Kinet::Task<GS::InitResult>()> gate) {
    // Failure is the starting value, so a gate that throws ends in InitializeFailed and the queues
    // are emptied rather than kept waiting.
    GS::InitResult result = GS::InitResult::Failure;
    try {
        Kinet::Task<GS::InitResult> task = gate();
        result = co_await task;
    } catch (const Kinet::OperationCanceledException&) {
        co_return;  // the process ends: the service stays as it is
    } catch (const std::exception& e) {
        Kinet::Debug::LogException(e);
    }
    if (auto self = weak.lock()) {
        self->SetStatus(result == GS::InitResult::Success ? Status::Initialized : Status::InitializeFailed);
    }
}

// Without a logger nothing is logged. Callers ask this before building a line, which spares the
// escaping and joining when the level is masked.
bool AnalysisServiceBase::Logs(LogLevel level) const {
    const auto& logger = Logger();
    return logger && GS::Passes(level, logger->Mask());
}

void AnalysisServiceBase::Log(std::string_view message, LogLevel level) {
    if (!Logs(level)) return;
    std::string line = "|[Analytics]:";
    line += message;
    Logger()->Log(line, level);
}

// Compares the status before and after the base call, so only a real change flushes or empties the
// queues and setting the same status again does nothing.
void AnalysisServiceBase::SetStatus(Status status) {
    const Status before = CurrentStatus();
    PackageService::SetStatus(status);
    const Status after = CurrentStatus();
    if (after == before) return;
    // The posted action may run after the service is gone, hence the weak pointer.
    std::weak_ptr<AnalysisServiceBase> weak = weak_from_this();
    if (after == Status::Initialized) {
        onMain([weak] {
            if (auto self = weak.lock()) self->OnInitSucceed();
        });
    } else if (after == Status::InitializeFailed) {
        onMain([weak] {
            if (auto self = weak.lock()) self->DropQueues();
        });
    }
}

// The status decides the path: send when initialized, drop after a failure, and wait in the queue
// in any other state. A null event is ignored.
void AnalysisServiceBase::OnSendEvent(Module::AnalysisModule&, const EventPtr& info) {
    if (!info) return;
    switch (CurrentStatus()) {
        case Status::Initialized: Send(*info); return;
        case Status::InitializeFailed: Drop("event", info->EventName); return;
        default: break;
    }
    if (Logs(LogLevel::Warn)) {
        Log("EVENT_NO_SEND : " + Kinet::EscapeForLog(info->EventName) + " => " + kQueued, LogLevel::Warn);
    }
    Enqueue(eventWaitQueue_, info, kMaxWaitingEvents, "events");
}

void AnalysisServiceBase::OnSetUserProperty(Module::AnalysisModule&, const PropertyPtr& info) {
    if (!info) return;
    switch (CurrentStatus()) {
        case Status::Initialized: SetProperty(*info); return;
        case Status::InitializeFailed: Drop("user property", info->Key); return;
        default: break;
    }
    // The check avoids building the text when warnings are masked.
    if (Logs(LogLevel::Warn)) {
        Log("USER_PROPERTY_NO_SET : " + Kinet::EscapeForLog(info->Key) + " => " + kPropertyQueued, LogLevel::Warn);
    }
    Enqueue(propertyWaitQueue_, info, kMaxWaitingProperties, "user properties");
}

// Adds to the back and, when full, gives up the front. With a bound of 3 and a, b, c waiting,
// adding d leaves b, c, d and raises dropped_ by one.
template <typename T>
void AnalysisServiceBase::Enqueue(std::deque<T>& queue, const T& item, std::size_t bound, const char* what) {
    if (queue.size() >= bound) {
        queue.pop_front();
        ++dropped_;
        // One line per burst: the frame's sends that overflow.
        if (overflowWarnedFrame_ != Kinet::Time::frameCount()) {
            overflowWarnedFrame_ = Kinet::Time::frameCount();
            Log("The waiting queue is full (" + std::to_string(bound) + " " + what + "): the oldest are dropped.",
                LogLevel::Warn);
        }
    }
    queue.push_back(item);
}

void AnalysisServiceBase::Send(const EventInfo& info) {
    // Privacy is checked at the moment of sending, not when the event is queued, so a refusal
    // given while a sensitive event waits still stops it.
    if (info.IsSensitivity && PrivacyModule::IsPrivacyRefused()) {
        if (Logs(LogLevel::Warn)) {
            Log("EVENT_NO_SEND : " + Kinet::EscapeForLog(info.EventName) + " => User disagrees with privacy",
                LogLevel::Warn);
        }
        return;
    }
    if (Logs(LogLevel::Info)) Log("EVENT_SEND : " + info.ToString(), LogLevel::Info);
    OnSendEvent(info.EventName, info.IsSensitivity, info.Parameters);
}

void AnalysisServiceBase::SetProperty(const PropertyInfo& info) {
    if (Logs(LogLevel::Info)) Log("USER_PROPERTY_SET : " + info.ToString(), LogLevel::Info);
    OnSetUserProperty(info.Key, info.Value);
}

void AnalysisServiceBase::OnInitSucceed() {
    // Taken whole first: a send made by a handler meanwhile goes out directly.
    auto properties = std::move(propertyWaitQueue_);
    // A moved-from deque is valid but its content is unspecified, so it is cleared explicitly
    // before anything new can join it.
    propertyWaitQueue_.clear();
    auto events = std::move(eventWaitQueue_);
    eventWaitQueue_.clear();
    // Properties go first, so the SDK has them before the waiting events arrive.
    for (const auto& p : properties) SetProperty(*p);
    for (const auto& e : events) Send(*e);
}

// Counts each loss but logs only the first after the failure and then one in kDropReportEvery, so
// a busy sender does not flood the log.
void AnalysisServiceBase::Drop(const char* what, const std::string& name) {
    ++dropped_;
    ++droppedAfterFailure_;
    if (droppedAfterFailure_ == 1) {
        Log(std::string("The SDK failed to initialize: this ") + what + " (" + Kinet::EscapeForLog(name) +
                ") and every later one are dropped.", LogLevel::Warn);
    } else if (droppedAfterFailure_ % kDropReportEvery == 0) {
        // This total also includes what overflowed the queues and what was waiting when the SDK
        // failed.
        Log(std::to_string(dropped_) + " events and user properties dropped so far.", LogLevel::Warn);
    }
}

void AnalysisServiceBase::DropQueues() {
    const std::size_t waiting = eventWaitQueue_.size() + propertyWaitQueue_.size();
    eventWaitQueue_.clear();
    propertyWaitQueue_.clear();
    // Nothing waiting means nothing to report. droppedAfterFailure_ is left alone, so the first
    // send after the failure still gets its own warning from Drop.
    if (waiting == 0) return;
    dropped_ += waiting;
    Log("The SDK failed to initialize: " + std::to_string(waiting) +
            " waiting events and user properties are dropped, and every later one.", LogLevel::Warn);
}

// ---- Firebase ----

FirebaseService::FirebaseService(Module::AnalysisModule& module)
    : AnalysisServiceBase(module, PlatformLoggers::FirebaseLogger()) {}

bool FirebaseService::Enable() const {
    const auto& setting = MainModule().PackageSettings();
    // Missing settings at either level count as disabled.
    return setting && setting->FirebaseSetting && setting->FirebaseSetting->Enable;
}

void FirebaseService::OnInitializing(Module::AnalysisModule&) {
    if (CurrentStatus() == Status::Initialized) return;
    // Returns before the SDK is ready; the status changes when the gate's task ends, and sends
    // wait until then.
    StartAfterGate([] { return Core::Utils::FirebaseUtil::Instance().Initialize(); });
}

// Parameters keep their order and repeated keys are passed on as they are, unlike for Facebook.
void FirebaseService::OnSendEvent(const std::string& eventName, bool, const std::vector<EventParameter>& parameters) {
    std::vector<Firebase::Parameter> converted;
    converted.reserve(parameters.size());
    for (const auto& p : parameters) converted.push_back(toFirebase(p));
    Firebase::FirebaseAnalytics::LogEvent(eventName, std::move(converted));
}

void FirebaseService::OnSetUserProperty(const std::string& key, const std::string& value) {
    Firebase::FirebaseAnalytics::SetUserProperty(key, value);
}

// ---- Facebook ----

FacebookService::FacebookService(Module::AnalysisModule& module)
    : AnalysisServiceBase(module, PlatformLoggers::FacebookLogger()) {}

bool FacebookService::Enable() const {
    const auto& setting = MainModule().PackageSettings();
    return setting && setting->FacebookSetting && setting->FacebookSetting->Enable;
}

void FacebookService::OnInitializing(Module::AnalysisModule&) {
    if (CurrentStatus() == Status::Initialized) return;
    StartAfterGate([] { return FacebookUtils::Instance()->Initialize(); });
}

void FacebookService::OnSendEvent(const std::string& eventName, bool, const std::vector<EventParameter>& parameters) {
    // This is a plain list of pairs that would accept a repeated key, so each parameter is
    // compared with those already added. The cost is quadratic in the number of parameters.
    Facebook::Parameters map;
    map.reserve(parameters.size());
    for (const auto& p : parameters) {
        for (const auto& [key, value] : map) {
            if (key == p.Key) {
                // Facebook takes one value per key: the event is not sent there.
                Log("The event[" + Kinet::EscapeForLog(eventName) + "] repeats the parameter " +
                        Kinet::EscapeForLog(p.Key) + ", so it is not sent to Facebook.",
                    LogLevel::Warn);
                return;
            }
        }
        map.emplace_back(p.Key, toFacebook(p));
    }
    std::optional<float> valueToSum;
    // valueToSum is looked up second and so overrides value: with value 2.5 and valueToSum 4.0,
    // both Doubles, the sum is 4.0. Only Doubles count, so an Int64 value of 3 leaves the sum
    // unset. The parameter itself also stays in the list sent.
    for (const char* key : {"value", "valueToSum"}) {
        for (const auto& p : parameters) {
            if (p.Key != key) continue;
            if (const auto* d = std::get_if<double>(&p.Value)) {
                valueToSum = static_cast<float>(*d);
                Log("The event[" + Kinet::EscapeForLog(eventName) + "] contains a parameter named " + key +
                        ", valueToSum has been added",
                    LogLevel::Info);
            }
            // Keys are unique by now, so the first match is the only one, whatever its type.
            break;
        }
    }
    // Purchases have their own SDK call, which takes the amount and currency apart from the list.
    // Without a usable sum the amount is 0, and a currency that is not a string is passed as
    // absent.
    if (eventName == "fb_mobile_purchase") {
        std::optional<std::string> currency;
        for (const auto& p : parameters) {
            if (p.Key != "currency") continue;
            if (const auto* s = std::get_if<std::string>(&p.Value)) currency = *s;
            break;
        }
        Facebook::FB::LogPurchase(valueToSum.value_or(0.0f), std::move(currency), std::move(map));
        return;
    }
    Facebook::FB::LogAppEvent(eventName, valueToSum, std::move(map));
}

// ---- the Facebook gate ----

namespace {
std::shared_ptr<FacebookUtils>& facebookSlot() {
    static std::shared_ptr<FacebookUtils> slot;
    return slot;
}
}  // namespace

std::shared_ptr<FacebookUtils> FacebookUtils::Instance() {
    auto& slot = facebookSlot();
    if (!slot) {
        // The slot is filled before Start runs, so a nested call to Instance finds this object
        // instead of creating another.
        slot.reset(new FacebookUtils());
        slot->Start();
    }
    return slot;
}

void FacebookUtils::ResetForTests() {
    // The slot is emptied before the waiters are cancelled, so code that calls Instance from here
    // on gets a new gate, not the one being closed.
    auto previous = std::move(facebookSlot());
    facebookSlot().reset();
    if (!previous) return;
    // Waiters end with a cancellation rather than hang on a source nobody holds.
    previous->environmentTask_.TrySetCanceled();
    if (previous->facebookInitSource_) previous->facebookInitSource_->TrySetCanceled();
    // Removing the update event ends the polling of the old gate.
    if (previous->pollToken_) IContext::KinetContext::Instance().RemoveUpdateEvent(*previous->pollToken_);
}

void FacebookUtils::Start() {
    // The callback holds a copy of the source rather than this object.
    auto environment = environmentTask_;
    // Runs at once when the first frame has passed.
    IContext::KinetContext::Instance().AddFirstFrameEvent([environment]() mutable { environment.TrySetResult(true); });
}

// Callers may overlap. The first to pass the waits starts the SDK, and the others find
// facebookInitSource_ set and await the same result.
Kinet::Task<GS::InitResult> FacebookUtils::Initialize() {
    // Keeps the gate alive across the waits below, even if the slot is reset meanwhile.
    auto self = shared_from_this();
    if (GS::KinetSyncContext::Context() != nullptr) co_await GS::KinetSyncContext::WaitForKinetThread();
    Kinet::Task<bool> environment = environmentTask_.GetTask();
    co_await environment;
    // No wait lies between this check and the emplace, so two callers taking turns on the main
    // thread cannot both start the SDK.
    if (!facebookInitSource_) {
        facebookInitSource_.emplace();
        // When the SDK is already running, Init is skipped and only the activation is needed.
        if (Facebook::FB::IsInitialized()) {
            Facebook::FB::ActivateApp();
            facebookInitSource_->TrySetResult(GS::InitResult::Success);
        } else {
            std::weak_ptr<FacebookUtils> weak = self;
            try {
                // The second callback stops game time while the game is hidden. On return it sets
                // the scale to 1, not to whatever it was before.
                Facebook::FB::Init(
                    [weak] {
                        if (auto alive = weak.lock()) alive->OnInitComplete();
                    },
                    [](bool isGameShown) { Kinet::Time::SetTimeScale(isGameShown ? 1.0f : 0.0f); });
                // Polling is a second way to notice that the SDK is ready, should that show before
                // the callback arrives. Both ways end in OnInitComplete, and the first result set
                // is the one that stands.
                pollToken_ = IContext::KinetContext::Instance().AddUpdateEvent([weak] {
                    if (auto alive = weak.lock()) alive->Poll();
                });
            } catch (const std::exception& e) {
                // The SDK could not start: no callback will ever come.
                Kinet::Debug::LogException(e);
                facebookInitSource_->TrySetResult(GS::InitResult::Failure);
            }
        }
    }
    Kinet::Task<GS::InitResult> result = facebookInitSource_->GetTask();
    co_return co_await result;
}

// Turns the SDK's state into the gate's result. If ActivateApp throws before a result is set, the
// gate fails even though the SDK reports itself initialized.
void FacebookUtils::OnInitComplete() {
    if (!facebookInitSource_) return;
    try {
        if (Facebook::FB::IsInitialized()) {
            Facebook::FB::ActivateApp();
            facebookInitSource_->TrySetResult(GS::InitResult::Success);
        } else {
            facebookInitSource_->TrySetResult(GS::InitResult::Failure);
        }
    } catch (const std::exception& e) {
        Kinet::Debug::LogException(e);
        facebookInitSource_->TrySetResult(GS::InitResult::Failure);
    }
}

void FacebookUtils::Poll() {
    const float now = Kinet::Time::unscaledTime();
    if (now - lastCheckTime_ < 1.0f) return;
    lastCheckTime_ = now;
    if (!Facebook::FB::IsInitialized()) return;
    OnInitComplete();
    if (pollToken_) {
        IContext::KinetContext::Instance().RemoveUpdateEvent(*pollToken_);
        // Clearing the token keeps ResetForTests from removing the same update event twice.
        pollToken_.reset();
    }
}

}  // namespace Kordane::Analysis::Service
