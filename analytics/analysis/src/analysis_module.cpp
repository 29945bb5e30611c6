#include "analytics/analysis/analysis_module.h"

#include <optional>

#include "analytics/analysis/network_watcher.h"
#include "analytics/core/firebase_util.h"
#include "analytics/core/time_util.h"
#include "kinet/sdk/firebase.h"

namespace Kordane::Analysis::Module {
namespace {

using Core::Utils::FirebaseUtil;
using Service::Platform;
namespace Sdk = Kinet::Sdk::Firebase;

bool accepts(const ICondition::ConditionFilter& filter, Platform platform) {
    return !filter || filter(platform);
}

std::vector<Sdk::Parameter> toFirebase(const std::vector<EventParameter>& parameters) {
    std::vector<Sdk::Parameter> out;
    out.reserve(parameters.size());
    for (const auto& p : parameters) {
        if (const auto* i = std::get_if<std::int64_t>(&p.Value)) {
            out.emplace_back(p.Key, *i);
        } else if (const auto* d = std::get_if<double>(&p.Value)) {
            out.emplace_back(p.Key, *d);
        } else if (const auto* s = std::get_if<std::string>(&p.Value)) {
            out.emplace_back(p.Key, *s);
        } else {
            out.emplace_back(p.Key, std::string("null"));
        }
    }
    return out;
}

// Nothing reaches Firebase before its readiness gate, and nothing after a failed one.
Kinet::FireAndForget toFirebaseAfterGate(std::shared_ptr<const EventInfo> info) {
    // Awaited as a statement of its own: g++ 12 mishandles an await inside a condition.
    const GS::InitResult result = co_await FirebaseUtil::Instance().Initialize();
    if (result != GS::InitResult::Success) co_return;
    Sdk::FirebaseAnalytics::LogEvent(info->EventName, toFirebase(info->Parameters));
}

Kinet::FireAndForget propertyToFirebaseAfterGate(std::shared_ptr<const PropertyInfo> info) {
    const GS::InitResult result = co_await FirebaseUtil::Instance().Initialize();
    if (result != GS::InitResult::Success) co_return;
    Sdk::FirebaseAnalytics::SetUserProperty(info->Key, info->Value);
}

// Resolves once the package's start-up has ended (whatever its result); false when
// the package is gone meanwhile.
Kinet::Task<bool> started(std::weak_ptr<AnalysisModule> weak) {
    std::optional<Kinet::Task<GS::InitResult>> init;
    {
        auto self = weak.lock();
        if (!self) co_return false;
        if (self->CurrentStatus() == GS::Status::Initialized) co_return true;
        init.emplace(self->InitTask());
    }
    co_await *init;
    co_return !weak.expired();
}

Kinet::FireAndForget sendEvent(std::weak_ptr<AnalysisModule> weak, std::string name, bool sensitive,
                               std::vector<EventParameter> parameters, ICondition::ConditionFilter filter) {
    const bool running = co_await started(weak);
    auto self = running ? weak.lock() : nullptr;
    if (!self) co_return;
    parameters.emplace_back("lib_net_status",
                            Service::Plugins::BI::NetworkWatcher::GetNetwork().value_or("null"));
    parameters.emplace_back("lib_event_timestamp", Core::Utils::TimeUtil::TimeMilliseconds());
    auto info = std::make_shared<const EventInfo>(std::move(name), sensitive, std::move(parameters));
    if (accepts(filter, Platform::Firebase)) toFirebaseAfterGate(info);
    self->RaiseSendEvent(*info);
}

Kinet::FireAndForget setUserProperty(std::weak_ptr<AnalysisModule> weak, std::string key, std::string value,
                                     ICondition::ConditionFilter filter) {
    const bool running = co_await started(weak);
    auto self = running ? weak.lock() : nullptr;
    if (!self) co_return;
    auto info = std::make_shared<const PropertyInfo>(std::move(key), std::move(value));
    if (accepts(filter, Platform::Firebase)) propertyToFirebaseAfterGate(info);
    self->RaiseSetUserProperty(*info);
}

}  // namespace

void AnalysisModule::OnInit() {
    Service::Plugins::BI::NetworkWatcher::StartWatch();
    SetStatus(GS::Status::Initialized);
}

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

void AnalysisModule::RaiseSendEvent(const EventInfo& info) { onSendEvent_.Raise(*this, info); }
void AnalysisModule::RaiseSetUserProperty(const PropertyInfo& info) { onSetUserProperty_.Raise(*this, info); }

void AnalysisModule::SendEvent(const std::string& eventName, bool isSensitivity,
                               std::vector<EventParameter> parameters) {
    SendEvent(eventName, isSensitivity, std::move(parameters), ConditionFilter{});
}

void AnalysisModule::SendEvent(const std::string& eventName, bool isSensitivity,
                               std::vector<EventParameter> parameters, const ConditionFilter& filter) {
    sendEvent(weak_from_this(), eventName, isSensitivity, std::move(parameters), filter);
}

void AnalysisModule::SetUserProperty(const std::string& key, const std::string& value) {
    SetUserProperty(key, value, ConditionFilter{});
}

void AnalysisModule::SetUserProperty(const std::string& key, const std::string& value,
                                     const ConditionFilter& filter) {
    setUserProperty(weak_from_this(), key, value, filter);
}

void DynamicCondition::SendEvent(const std::string& eventName, bool isSensitivity,
                                 std::vector<EventParameter> parameters) {
    if (auto module = module_.lock()) module->SendEvent(eventName, isSensitivity, std::move(parameters), filter_);
}

void DynamicCondition::SetUserProperty(const std::string& key, const std::string& value) {
    if (auto module = module_.lock()) module->SetUserProperty(key, value, filter_);
}

}  // namespace Kordane::Analysis::Module
