#pragma once
// The analytics package: the one road by which events and user properties reach the
// analytics SDKs. It waits for its own start-up, applies the period filter, adds
// "lib_net_status" and "lib_event_timestamp" to every event and hands one shared
// EventInfo to each accepted SDK service (Firebase, then Facebook), then to its handlers.
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "analytics/analysis/analysis.h"
#include "analytics/analysis/analysis_service.h"
#include "analytics/settings.h"
#include "framework/package.h"

namespace Kordane::Analysis {

// The period filter: an event with an entry is sent during its Duration hours counted
// from the entry's moment, and dropped afterwards.
class PeriodCondition {
public:
    static constexpr const char* kArchiveName = "analysis_send_time";
    // Throws std::invalid_argument ("type") for a tick type outside the four.
    static bool Test(const Setting::ConfigKeyValue& entry);
    // The app's last-update time, read once per process (-1 until then).
    static std::int64_t LastUpdateTime();
    static void ResetForTests();
};

}  // namespace Kordane::Analysis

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
    std::optional<ICE::UserProfile> GetUserProfile() const override;

    void SendEvent(const std::string& eventName, bool isSensitivity,
                   std::vector<EventParameter> parameters) override;
    void SetUserProperty(const std::string& key, const std::string& value) override;

    // The same, reaching only the platforms `filter` accepts (none: every platform).
    void SendEvent(const std::string& eventName, bool isSensitivity, std::vector<EventParameter> parameters,
                   const ConditionFilter& filter);
    void SetUserProperty(const std::string& key, const std::string& value, const ConditionFilter& filter);

    // The services of this start-up, in list order.
    const std::vector<std::shared_ptr<Service::AnalysisServiceBase>>& Services() const { return services_; }
    // The filter entries kept from the settings.
    const std::unordered_map<std::string, Setting::ConfigKeyValue>& FilterEntries() const { return filters_; }

protected:
    void OnInit() override;

private:
    static Kinet::FireAndForget StartUp(std::weak_ptr<AnalysisModule> weak);
    // Runs `work` now once the start-up has ended; until then keeps it, in order.
    void AfterStartUp(std::function<void(AnalysisModule&)> work);
    void Dispatch(const std::string& eventName, bool isSensitivity, std::vector<EventParameter> parameters,
                  const ConditionFilter& filter);
    void DispatchProperty(const std::string& key, const std::string& value, const ConditionFilter& filter);
    void BuildFilterEntries();
    void StartServices();
    void FinishStartUp(bool failed);

    std::vector<std::shared_ptr<Service::AnalysisServiceBase>> services_;
    std::unordered_map<std::string, Setting::ConfigKeyValue> filters_;
    std::deque<std::function<void(AnalysisModule&)>> beforeStart_;
    bool started_ = false;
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
