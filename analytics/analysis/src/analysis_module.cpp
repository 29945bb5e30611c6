/*
 * Runs the start-up of the analytics module and passes events and user properties on to the
 * platform services. Sends made before the start-up ends wait in one bounded queue and are
 * replayed in order; later ones go straight through. An event may first have to pass a time window
 * set for its name, then gains two parameters, goes to the services the platform filter accepts
 * and last to the subscribers. The time windows share one process-wide state that caches the
 * update time and the archive of first sends.
 */
#include "analytics/analysis/analysis_module.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "analytics/analysis/android_bridge.h"
#include "analytics/analysis/network_watcher.h"
#include "analytics/analysis/user_profile.h"
#include "analytics/core/time_util.h"
#include "kinet/async.h"
#include "kinet/console.h"
#include "persistence/archive/archives.h"

namespace Kordane::Analysis {
namespace {

using Service::Platform;
using Setting::ConfigKeyValue;
using Setting::TickType;

// An empty string counts as blank too, because all_of is true for an empty range. The unsigned
// char parameter keeps isspace defined for bytes above 127.
bool blank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

// An unset filter accepts each platform; it must be tested first, since calling an empty
// std::function throws.
bool accepts(const ICondition::ConditionFilter& filter, Platform platform) { return !filter || filter(platform); }

struct PeriodState {
    // -1 means that the Java side has not been asked yet.
    std::int64_t lastUpdateTime = -1;
    std::shared_ptr<Terravel::Archive::IPreferenceArchive> sendTimes;
};

PeriodState& periodState() {
    static PeriodState state;
    return state;
}

// Gives 0 when no profile is in memory, which leaves Test comparing the bare duration with the
// current time.
std::int64_t profileMoment(bool install) {
    auto archive = ICE::ProfileEditor::Preference();
    if (!archive || !archive->MemoryValue()) return 0;
    return install ? archive->MemoryValue()->firstInstallTime : archive->MemoryValue()->firstOpenTime;
}

}  // namespace

std::int64_t PeriodCondition::LastUpdateTime() {
    auto& s = periodState();
    if (s.lastUpdateTime == -1) s.lastUpdateTime = Utils::AndroidCallBridge::GetLastUpdateTime();
    return s.lastUpdateTime;
}

// Tells whether the event's time window is still open. Entries without a positive duration or a
// key are refused before any time is looked up.
bool PeriodCondition::Test(const ConfigKeyValue& entry) {
    if (entry.Duration <= 0 || blank(entry.Key)) return false;
    const std::int64_t now = Core::Utils::TimeUtil::TimeMilliseconds();
    std::int64_t start = 0;
    switch (entry.TickType) {
        case TickType::FirstOpenTime: start = profileMoment(false); break;
        case TickType::FirstInstallTime: start = profileMoment(true); break;
        case TickType::LastUpdateTime: start = LastUpdateTime(); break;
        case TickType::FirstSendTime: {
            auto& s = periodState();
            if (!s.sendTimes) {
                s.sendTimes = Terravel::Archive::Archives::GetArchive<Terravel::Archive::IPreferenceArchive>(kArchiveName);
            }
            start = s.sendTimes->GetLong(entry.Key, 0);
            // Nothing stored means that this is the first send: its time is saved as the start, so
            // this send passes and later ones are measured from it.
            if (start <= 0) {
                s.sendTimes->SetLong(entry.Key, now);
                start = now;
            }
            break;
        }
        // Dispatch catches this, logs the entry as invalid and does not send the event.
        default: throw std::invalid_argument("type");
    }
    // Duration is in hours and the times are in milliseconds. With a start of 1,000,000 and a
    // duration of 2 the window ends at 1,000,000 + 7,200,000 = 8,200,000, and that last
    // millisecond is still inside.
    return start + entry.Duration * 3'600'000 >= now;
}

// Replacing the whole state makes the next Test fetch the update time and open the archive again.
void PeriodCondition::ResetForTests() { periodState() = PeriodState{}; }

}  // namespace Kordane::Analysis

namespace Kordane::Analysis::Module {
namespace {
// What waits for the start-up at most; the oldest go first.
constexpr std::size_t kMaxBeforeStart =
    Service::AnalysisServiceBase::kMaxWaitingEvents + Service::AnalysisServiceBase::kMaxWaitingProperties;
}  // namespace

// Clearing started_ first makes sends wait until FinishStartUp. The coroutine gets only a weak
// pointer, so a start-up in progress does not keep the module alive.
void AnalysisModule::OnInit() {
    started_ = false;
    StartUp(weak_from_this());
}

// An entry skipped here leaves its event unrestricted, whereas Test would refuse it. When a key
// appears twice, the later entry wins.
void AnalysisModule::BuildFilterEntries() {
    filters_.clear();
    for (const auto& entry : PackageSettings()->PeriodicReportConfiguration) {
        if (entry.Duration <= 0 || blank(entry.Key)) continue;
        filters_[entry.Key] = entry;
    }
}

void AnalysisModule::StartServices() {
    // The list is complete before the first Init runs. Its order is also the order in which
    // Dispatch and DispatchProperty reach the services.
    services_.clear();
    services_.push_back(std::make_shared<Service::FirebaseService>(*this));
    services_.push_back(std::make_shared<Service::FacebookService>(*this));
    for (const auto& service : services_) service->Init();
}

// The steps are guarded one by one: a failure is logged and the package ends
// InitializeFailed, but the services still start and sends still go on, so that no
// sender (and no start-up waiting on this package) waits for ever.
Kinet::FireAndForget AnalysisModule::StartUp(std::weak_ptr<AnalysisModule> weak) {
    bool failed = false;
    // Returns false only when the module is gone, which ends the start-up. A step that throws a
    // standard exception sets failed and still returns true, so the next step runs.
    auto step = [&](const char* what, const std::function<void(AnalysisModule&)>& work) {
        auto self = weak.lock();
        if (!self) return false;
        try {
            work(*self);
        } catch (const std::exception& e) {
            failed = true;
            if (auto logger = self->Logger()) {
                logger->Log(std::string("Start-up step failed (") + what + "): " + Kinet::EscapeForLog(e.what()),
                            GS::LogLevel::Error);
            }
        }
        return true;
    };
    if (!step("period filter", [](AnalysisModule& m) { m.BuildFilterEntries(); })) co_return;
    try {
        // No strong pointer is held across this wait, so the module may be destroyed meanwhile;
        // the code after it has to lock the weak pointer again.
        Kinet::Task<void> profile = ICE::ProfileEditor::Initialize();
        co_await profile;
    } catch (const Kinet::OperationCanceledException&) {
        co_return;  // the process ends
    } catch (const std::exception& e) {
        failed = true;
        if (auto self = weak.lock(); self && self->Logger()) {
            self->Logger()->Log(std::string("Start-up step failed (user profile): ") + Kinet::EscapeForLog(e.what()),
                                GS::LogLevel::Error);
        }
    }
    if (!step("network watcher", [](AnalysisModule&) { Service::Plugins::BI::NetworkWatcher::StartWatch(); })) {
        co_return;
    }
    // The monitor's first report comes from the Java side's thread: a frame lets it land,
    // so that what waited for the start-up carries it in every run alike.
    try {
        co_await Kinet::NextFrame();
    } catch (const Kinet::OperationCanceledException&) {
        co_return;  // the process ends
    }
    step("services", [](AnalysisModule& m) { m.StartServices(); });
    // started_ is still false here, so whatever this step sends through the module joins the back
    // of the waiting queue. The services already exist by the time that queue is replayed.
    step("start-up user properties", [](AnalysisModule& m) { ICE::IncidentalCoreEventClient::StartAnalysis(m); });
    if (auto self = weak.lock()) self->FinishStartUp(failed);
}

void AnalysisModule::FinishStartUp(bool failed) {
    SetStatus(failed ? GS::Status::InitializeFailed : GS::Status::Initialized);
    started_ = true;
    // What waited goes out in the order it was sent; a send made meanwhile joins the end.
    while (!beforeStart_.empty()) {
        // The entry leaves the queue before it runs. Once the last one is taken the queue is
        // empty, so a send made from inside it is dispatched at once.
        auto work = std::move(beforeStart_.front());
        beforeStart_.pop_front();
        work(*this);
    }
}

// Runs the work now or keeps it for FinishStartUp. Checking started_ alone would not do: during
// the replay it is already true, and new work would overtake older sends that still wait.
void AnalysisModule::AfterStartUp(std::function<void(AnalysisModule&)> work) {
    if (started_ && beforeStart_.empty()) {
        work(*this);
        return;
    }
    // One entry leaves for each that joins, so the queue never grows past the bound.
    if (beforeStart_.size() >= kMaxBeforeStart) {
        beforeStart_.pop_front();
        if (auto logger = Logger()) {
            logger->Log("Too many sends wait for the start-up: the oldest are dropped.", GS::LogLevel::Warn);
        }
    }
    beforeStart_.push_back(std::move(work));
}

// Without a filter the module itself serves as the condition. Otherwise a small wrapper adds the
// filter to each send; it holds the module weakly, so it does not prolong its life.
std::shared_ptr<ICondition> AnalysisModule::CreateCondition(ConditionFilter filter) {
    if (!filter) return shared_from_this();
    return std::make_shared<DynamicCondition>(weak_from_this(), std::move(filter));
}

Kinet::Event<IAnalysis&, const EventInfo&>::Token AnalysisModule::AddOnSendEvent(SendEventHandler handler) {
    return onSendEvent_.Subscribe(std::move(handler));
}
void AnalysisModule::RemoveOnSendEvent(Kinet::Event<IAnalysis&, const EventInfo&>::Token token) {
    onSendEvent_.Unsubscribe(token);
}
Kinet::Event<IAnalysis&, const PropertyInfo&>::Token AnalysisModule::AddOnSetUserProperty(
    SetUserPropertyHandler handler) {
    return onSetUserProperty_.Subscribe(std::move(handler));
}
void AnalysisModule::RemoveOnSetUserProperty(Kinet::Event<IAnalysis&, const PropertyInfo&>::Token token) {
    onSetUserProperty_.Unsubscribe(token);
}

std::optional<ICE::UserProfile> AnalysisModule::GetUserProfile() const { return ICE::ProfileEditor::GetProfile(); }

void AnalysisModule::SendEvent(const std::string& eventName, bool isSensitivity,
                               std::vector<EventParameter> parameters) {
    SendEvent(eventName, isSensitivity, std::move(parameters), ConditionFilter{});
}

// Makes the same check as AfterStartUp up front, so that the usual send after start-up does not
// copy its arguments into a closure.
void AnalysisModule::SendEvent(const std::string& eventName, bool isSensitivity,
                               std::vector<EventParameter> parameters, const ConditionFilter& filter) {
    if (started_ && beforeStart_.empty()) {
        Dispatch(eventName, isSensitivity, std::move(parameters), filter);
        return;
    }
    // The name and filter are captured by copy because the caller's references may be gone at the
    // replay. The lambda is mutable so that it can move the parameters out, which is fine as each
    // entry runs once.
    AfterStartUp([eventName, isSensitivity, parameters = std::move(parameters), filter](AnalysisModule& m) mutable {
        m.Dispatch(eventName, isSensitivity, std::move(parameters), filter);
    });
}

void AnalysisModule::SetUserProperty(const std::string& key, const std::string& value) {
    SetUserProperty(key, value, ConditionFilter{});
}

void AnalysisModule::SetUserProperty(const std::string& key, const std::string& value,
                                     const ConditionFilter& filter) {
    // Properties take the same queue as events, so the order between the two kinds is kept through
    // the start-up.
    AfterStartUp([key, value, filter](AnalysisModule& m) { m.DispatchProperty(key, value, filter); });
}

void AnalysisModule::Dispatch(const std::string& eventName, bool isSensitivity,
                              std::vector<EventParameter> parameters, const ConditionFilter& filter) {
    // Entries are found by event name, and an event without one is not limited in time. An event
    // refused here reaches neither the services nor the subscribers.
    if (!filters_.empty()) {
        if (auto it = filters_.find(eventName); it != filters_.end()) {
            try {
                if (!PeriodCondition::Test(it->second)) return;
            } catch (const std::invalid_argument& e) {
                if (auto logger = Logger()) {
                    logger->Log("The period entry of " + Kinet::EscapeForLog(eventName) + " is invalid (" +
                                    e.what() + "): the event is not sent.",
                                GS::LogLevel::Error);
                }
                return;
            }
        }
    }
    parameters.reserve(parameters.size() + 2);
    // An unknown network state is sent as the text null, so the parameter is present in each
    // event.
    parameters.emplace_back("lib_net_status", Service::Plugins::BI::NetworkWatcher::GetNetwork().value_or("null"));
    // The time is taken at dispatch. An event that waited for the start-up therefore carries the
    // time of its replay, not of the SendEvent call.
    parameters.emplace_back("lib_event_timestamp", Core::Utils::TimeUtil::TimeMilliseconds());
    // One constant object is shared by the services, so each can keep it in its own queue without
    // copying the parameters.
    const auto info = std::make_shared<const EventInfo>(eventName, isSensitivity, std::move(parameters));
    for (const auto& service : services_) {
        if (accepts(filter, service->Platform())) service->OnSendEvent(*this, info);
    }
    // Subscribers are told about the event whichever platforms the filter accepted, even if it
    // accepted none.
    onSendEvent_.Raise(*this, *info);
}

// Properties have no period check and gain no extra data; otherwise they take the same path as
// events.
void AnalysisModule::DispatchProperty(const std::string& key, const std::string& value,
                                      const ConditionFilter& filter) {
    const auto info = std::make_shared<const PropertyInfo>(key, value);
    for (const auto& service : services_) {
        if (accepts(filter, service->Platform())) service->OnSetUserProperty(*this, info);
    }
    onSetUserProperty_.Raise(*this, *info);
}

void DynamicCondition::SendEvent(const std::string& eventName, bool isSensitivity,
                                 std::vector<EventParameter> parameters) {
    // Once the module is gone the send is silently ignored.
    if (auto module = module_.lock()) module->SendEvent(eventName, isSensitivity, std::move(parameters), filter_);
}

void DynamicCondition::SetUserProperty(const std::string& key, const std::string& value) {
    if (auto module = module_.lock()) module->SetUserProperty(key, value, filter_);
}

}  // namespace Kordane::Analysis::Module
