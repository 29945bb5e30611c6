#pragma once
// The service family's packages that have no service yet: each one starts without
// any, says so in one line, and is Initialized. The registrar (analytics/manifest)
// constructs them with the others in the manifest's order.
#include <memory>
#include <optional>
#include <string>

#include "analytics/attribution_api.h"
#include "analytics/settings.h"
#include "framework/game_context.h"
#include "framework/package.h"

namespace Kordane {

namespace GS = Terravel::GameServices;

// The line each package writes while it has no service to start.
inline constexpr const char* kNoServiceYet =
    "No service is available yet, so it starts without one.";

namespace detail {
// Writes kNoServiceYet (at Info, or at Warn for a logger that shows only warnings).
void LogNoServiceYet(const std::shared_ptr<GS::ILogger>& logger);

// A package base whose start is complete at once: it has no service to start yet.
template <typename Base>
class WithoutServices : public Base {
protected:
    void OnInit() override {
        LogNoServiceYet(this->Logger());
        this->SetStatus(GS::Status::Initialized);
    }
};

// A stand-alone extension (no parent module) with a logger of its own.
class StandAloneExtension : public WithoutServices<GS::Benchmark::PackageExtension> {
public:
    std::optional<std::string> PackageId() const override { return std::nullopt; }
    std::shared_ptr<GS::ILogger> Logger() const override { return logger_; }

protected:
    explicit StandAloneExtension(std::shared_ptr<GS::ILogger> logger)
        : logger_(std::move(logger)) {}

private:
    std::shared_ptr<GS::ILogger> logger_;
};
}  // namespace detail

namespace Experiment {

// The experiment package's start-up options.
struct InitialConfiguration {
    std::function<void()> MigrateEvent;
    std::function<bool(const std::string&)> FilterEvent;
    std::function<void(std::int32_t experimentId)> DynamicExperimentEvent;
    std::int64_t RemoteTimeoutInMs = -1;  // -1: no time-out
};

class IInitConfigurationProvider {
public:
    virtual ~IInitConfigurationProvider() = default;
    virtual InitialConfiguration Provide() = 0;
};

class IGroupExperiment : public virtual GS::IAPI,
                         public virtual GS::IAwaitInit,
                         public virtual GS::IStatus {};

class ExperimentModule final
    : public detail::WithoutServices<GS::Benchmark::PackageModuleBenchmark2<ExperimentSettings>>,
      public IGroupExperiment,
      public GS::ILoggerProvider {
public:
    std::string Id() const override { return "ExperimentModule"; }
    std::shared_ptr<GS::ILogger> Provider() const override;
};
}  // namespace Experiment

namespace Notifications {
class INotifications : public virtual GS::IAPI {};

class NotificationsModule final
    : public detail::WithoutServices<
          GS::Benchmark::PackageModuleBenchmark<Setting::NotificationsSetting>>,
      public INotifications {
public:
    std::string Id() const override { return "Notifications"; }
};
}  // namespace Notifications

namespace UserValue {
class UserValueEventReporter final : public detail::StandAloneExtension {
public:
    // Looks the attribution package up, which starts it before the launcher runs.
    UserValueEventReporter() : UserValueEventReporter(UserValueEventSetting::LoadSettings()) {}
    std::string Id() const override { return "UserValueEventReporter"; }
    const std::shared_ptr<UserValueEventSetting>& Settings() const { return settings_; }

private:
    explicit UserValueEventReporter(std::shared_ptr<UserValueEventSetting> settings);
    std::shared_ptr<UserValueEventSetting> settings_;
    std::shared_ptr<Analysis::IAttribution> attribute_;
};
}  // namespace UserValue

namespace Core {
// Stands alone until the core-event module exists.
class CoreEventExtension final : public detail::StandAloneExtension {
public:
    CoreEventExtension();
    std::string Id() const override { return "CoreEventExtension"; }
};
}  // namespace Core

}  // namespace Kordane
