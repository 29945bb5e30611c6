#pragma once
// The user-value extension's package: turns every paid ad impression into attribution ad
// revenue, the configured user-value events and the eCPM threshold events.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "analytics/attribution_api.h"
#include "analytics/core/storage.h"
#include "analytics/settings.h"
#include "analytics/uservalue/model.h"
#include "framework/package.h"
#include "kinet/event.h"

namespace Kordane::RemoteConfig {
class IRemoteConfig;
}

namespace Kordane::Extension::UserValueEvent {

namespace GS = Terravel::GameServices;

// The fields of a paid impression the reporter reads, as the mediation facade reports them.
struct AdValue {
    std::int64_t Value = 0;  // micros of the currency unit
    std::string CurrencyCode;
};
struct AdInfo {
    std::int32_t AdFormat = -1;  // Banner 0, Interstitial 1, Reward 2, -1 unknown
    std::int32_t Platform = 0;
    std::string UnitId;
    struct AdValue AdValue;
    std::optional<std::string> PlacementName;
    std::int32_t NetworkId = 0;
    std::optional<std::string> NetworkName;
};

// The one thing the reporter needs of the mediation facade: its paid-impression event.
class IAdRevenueSource {
public:
    virtual ~IAdRevenueSource() = default;
    virtual void AddOnAdRevenuePaid(std::function<void(const AdInfo&)> handler) = 0;
};

// A source raised by hand (servicetool, tests) until the facade is installed over it.
class AdRevenueEvent final : public IAdRevenueSource {
public:
    void AddOnAdRevenuePaid(std::function<void(const AdInfo&)> handler) override { event_.Subscribe(std::move(handler)); }
    void Raise(const AdInfo& info) { event_.Raise(info); }

private:
    Kinet::Event<const AdInfo&> event_;
};

// The process's revenue source; apps/zorrin replaces it with the facade's once that exists.
std::shared_ptr<IAdRevenueSource> AdRevenueSource();
void SetAdRevenueSource(std::shared_ptr<IAdRevenueSource> source);

namespace Model {
class AdRevenueInfo final : public Analysis::IAdRevenue {
public:
    std::string source, currency, networkName, unit, placement;
    double amount = 0;
    std::string Source() const override { return source; }
    double RevenueAmount() const override { return amount; }
    std::string RevenueCurrency() const override { return currency; }
    std::string RevenueNetworkName() const override { return networkName; }
    std::string RevenueUnit() const override { return unit; }
    std::string Placement() const override { return placement; }
};

// Revenue in currency units: micros / 1,000,000 (exact for 1,234 or 70,000 micros).
double RevenueOf(std::int64_t micros);
// Single precision, as the attribution SDK is given it.
double AttributionAmountOf(std::int64_t micros);

class Collector {
public:
    Collector(const std::string& recordPath, const std::string& conditionsPath)
        : RecordStorage(recordPath), ConditionsStorage(conditionsPath) {}
    Core::Model::JsonStorage<UserValueRecord> RecordStorage;
    Core::Model::JsonStorage<UserValueConditions> ConditionsStorage;

    void DeleteConditions() { ConditionsStorage.Data().DataList.clear(); }
    void AddConditions(const std::vector<UserValueCondition>& c) {
        auto& list = ConditionsStorage.Data().DataList;
        list.insert(list.end(), c.begin(), c.end());
    }
    void CommitConditions() { ConditionsStorage.Save(); }
    void Bind() { RecordStorage.Data().Init(ConditionsStorage.Data().DataList); }
    bool CheckReportTime() { return RecordStorage.Data().CheckReportTime(); }
    void CommitRecord() { RecordStorage.Save(); }
    bool CheckActive(const std::string& name) { return RecordStorage.Data().CheckActive(name); }
    void Collect(double revenue, std::int32_t platform) { RecordStorage.Data().AddValue(revenue, platform); }
};

class ECpmCollector {
public:
    explicit ECpmCollector(const std::string& path) : RecordStorage(path) {}
    Core::Model::JsonStorage<ECpmRecord> RecordStorage;
    ECpmRecord& Record() { return RecordStorage.Data(); }
    bool IsAvailable() const { return available_; }
    void Bind(const ECpmCondition& condition) {
        Record().Init(condition);
        available_ = true;
    }
    void Commit() { RecordStorage.Save(); }
    // Answers whether an event was sent (and the record saved).
    bool Collect(double revenue, AdFormat format);
    // Internal builds test a random revenue instead of the impression's.
    bool RandomRevenue = false;

private:
    bool available_ = false;
};
}  // namespace Model

class UserValueEventReporter final : public GS::Benchmark::PackageExtension,
                                     public std::enable_shared_from_this<UserValueEventReporter> {
public:
    UserValueEventReporter();
    std::string Id() const override { return "UserValueEventReporter"; }
    std::optional<std::string> PackageId() const override { return std::nullopt; }
    std::shared_ptr<GS::ILogger> Logger() const override;
    const std::shared_ptr<UserValue::UserValueEventSetting>& Settings() const { return settings_; }

    // The handler of the facade's revenue event.
    void HandleAdRevenuePaid(const AdInfo& info);
    void OnEveryMinute();
    // Steps 2 to 7 of the start-up, once the fetch has answered.
    void StartAfterFetch(bool fetched, const std::shared_ptr<RemoteConfig::IRemoteConfig>& remote);
    void OnSendEvent(const std::string& eventName);

    Model::Collector& AdCollector() { return *collector_; }
    Model::ECpmCollector& ECpm() { return *ecpm_; }
    bool Started() const { return started_; }

protected:
    void OnInit() override;

private:
    void ReplaceConditions(const std::string& text);
    void BindOutlets();

    std::shared_ptr<UserValue::UserValueEventSetting> settings_;
    std::shared_ptr<Analysis::IAttribution> attribution_;
    std::unique_ptr<Model::Collector> collector_;
    std::unique_ptr<Model::ECpmCollector> ecpm_;
    bool started_ = false;
    std::shared_ptr<std::function<void()>> minuteTimer_;
};

}  // namespace Kordane::Extension::UserValueEvent
