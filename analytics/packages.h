#pragma once
// The service family's packages that have no service yet: each one starts without
// any, says so in one line, and is Initialized. The registrar (analytics/manifest)
// constructs them with the others in the manifest's order.
#include <functional>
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

// An opaque token handed to the dynamic-experiment callback at the end of the start-up.
class IExperimentHandle {
public:
    virtual ~IExperimentHandle() = default;
};

// The experiment package's start-up options (the package lives in analytics/experiment).
struct InitialConfiguration {
    // Carries an older group into a local experiment that has no archive yet.
    std::function<ExperimentGroup(const std::string& experimentName)> MigrateEvent;
    // An experiment it answers false for is not opened.
    std::function<bool(const std::string& experimentName)> FilterEvent;
    std::function<void(std::shared_ptr<IExperimentHandle>)> DynamicExperimentEvent;
    std::int64_t RemoteTimeoutInMs = -1;  // below 0: no time-out; 0: no wait

    ExperimentGroup ExecuteMigrateGroup(const std::string& name) const {
        return MigrateEvent ? MigrateEvent(name) : ExperimentGroup::Invalidate;
    }
    bool ExecuteFilter(const std::string& name) const { return FilterEvent ? FilterEvent(name) : true; }
    bool ShouldHandleDynamic() const { return static_cast<bool>(DynamicExperimentEvent); }
    void ExecuteDynamicExperiment(std::shared_ptr<IExperimentHandle> handle) const {
        if (DynamicExperimentEvent) DynamicExperimentEvent(std::move(handle));
    }
};

class IInitConfigurationProvider {
public:
    virtual ~IInitConfigurationProvider() = default;
    virtual InitialConfiguration Provide() = 0;
};

class DefaultInitConfigurationProvider final : public IInitConfigurationProvider {
public:
    InitialConfiguration Provide() override { return {}; }
};
}  // namespace Experiment

namespace Notifications {
// The notifications package's facade (the package lives in analytics/notifications).
class INotifications : public virtual GS::IAPI {};
}  // namespace Notifications

namespace Core {
// Stands alone until the core-event module exists.
class CoreEventExtension final : public detail::StandAloneExtension {
public:
    CoreEventExtension();
    std::string Id() const override { return "CoreEventExtension"; }
};
}  // namespace Core

}  // namespace Kordane
