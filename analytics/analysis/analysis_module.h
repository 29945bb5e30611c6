#pragma once
// The analytics package: the one road by which events and user properties reach the
// analytics SDKs. This form waits for the package's start, adds "lib_net_status" and
// "lib_event_timestamp" to every event and hands it, once the Firebase gate has
// answered Success, to Firebase Analytics; the per-SDK services with their queues,
// the period filter and the Facebook road replace these bodies later.
#include <memory>
#include <string>
#include <vector>

#include "analytics/analysis/analysis.h"
#include "analytics/settings.h"
#include "framework/package.h"

namespace Kordane::Analysis::Module {

class AnalysisModule final : public GS::Benchmark::PackageModuleBenchmark<Setting::AnalysisSetting>,
                             public IAnalysis,
                             public std::enable_shared_from_this<AnalysisModule> {
public:
    std::string Id() const override { return "AnalysisModule"; }

    std::shared_ptr<ICondition> CreateCondition(ConditionFilter filter = {}) override;
    Kinet::Event<IAnalysis&, const EventInfo&>::Token AddOnSendEvent(SendEventHandler handler) override;
    void RemoveOnSendEvent(Kinet::Event<IAnalysis&, const EventInfo&>::Token token) override;
    Kinet::Event<IAnalysis&, const PropertyInfo&>::Token AddOnSetUserProperty(
        SetUserPropertyHandler handler) override;
    void RemoveOnSetUserProperty(Kinet::Event<IAnalysis&, const PropertyInfo&>::Token token) override;

    void SendEvent(const std::string& eventName, bool isSensitivity,
                   std::vector<EventParameter> parameters) override;
    void SetUserProperty(const std::string& key, const std::string& value) override;

    // The same, reaching only the platforms `filter` accepts (none: every platform).
    void SendEvent(const std::string& eventName, bool isSensitivity, std::vector<EventParameter> parameters,
                   const ConditionFilter& filter);
    void SetUserProperty(const std::string& key, const std::string& value, const ConditionFilter& filter);

    void RaiseSendEvent(const EventInfo& info);
    void RaiseSetUserProperty(const PropertyInfo& info);

protected:
    void OnInit() override;

private:
    Kinet::Event<IAnalysis&, const EventInfo&> onSendEvent_;
    Kinet::Event<IAnalysis&, const PropertyInfo&> onSetUserProperty_;
};

// A condition that sends through the package to the platforms its filter accepts.
class DynamicCondition final : public ICondition {
public:
    DynamicCondition(std::weak_ptr<AnalysisModule> module, ConditionFilter filter)
        : module_(std::move(module)), filter_(std::move(filter)) {}
    void SendEvent(const std::string& eventName, bool isSensitivity,
                   std::vector<EventParameter> parameters) override;
    void SetUserProperty(const std::string& key, const std::string& value) override;

private:
    std::weak_ptr<AnalysisModule> module_;
    ConditionFilter filter_;
};

}  // namespace Kordane::Analysis::Module
