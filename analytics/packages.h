#pragma once
// The service family's packages as the start-up manifest constructs and registers
// them. Their services come later; until then each one starts without any, says
// so in one line, and is Initialized.
#include <memory>
#include <optional>
#include <string>

#include "analytics/settings.h"
#include "framework/game_context.h"
#include "framework/package.h"

namespace Kordane {

namespace GS = Terravel::GameServices;

// The service family's facade.
class K {
public:
    template <typename T>
    static std::shared_ptr<T> Resolve() {
        return GS::GameContext::Resolve<T>();
    }
};

// The line each package writes while it has no service to start.
inline constexpr const char* kNoServiceYet = "No service is available yet, so it starts without one.";

// Registers the packages with the start-up manifest, in the manifest's order.
void RegisterPackageInjectors();

namespace RemoteConfig {
class IRemoteConfig : public virtual GS::IAPI {};

class RemoteConfigModule final : public GS::Benchmark::PackageModuleBenchmark<Setting::RemoteConfigSetting>,
                                 public IRemoteConfig {
public:
    std::string Id() const override { return "RemoteConfigModule"; }

protected:
    void OnInit() override;
};
}  // namespace RemoteConfig

namespace Analysis {
class IAnalysis : public virtual GS::IAPI, public virtual GS::IAwaitInit {};

namespace Module {
class AnalysisModule final : public GS::Benchmark::PackageModuleBenchmark<Setting::AnalysisSetting>, public IAnalysis {
public:
    std::string Id() const override { return "AnalysisModule"; }

protected:
    void OnInit() override;
};
}  // namespace Module
}  // namespace Analysis

namespace Attribute {
class AttributeModule final : public GS::Benchmark::PackageExtension,
                              public std::enable_shared_from_this<AttributeModule> {
public:
    AttributeModule();
    std::string Id() const override { return "AttributeModule"; }
    std::optional<std::string> PackageId() const override { return std::nullopt; }
    std::shared_ptr<GS::ILogger> Logger() const override { return logger_; }

protected:
    // Waits for the engine's first frame.
    void OnInit() override;

private:
    std::shared_ptr<GS::ILogger> logger_;
};
}  // namespace Attribute

namespace Crash {
class CrashModule final : public GS::Benchmark::PackageExtension {
public:
    CrashModule();
    std::string Id() const override { return "CrashModule"; }
    std::optional<std::string> PackageId() const override { return std::nullopt; }
    std::shared_ptr<GS::ILogger> Logger() const override { return logger_; }

protected:
    void OnInit() override;

private:
    std::shared_ptr<GS::ILogger> logger_;
};
}  // namespace Crash

namespace Privacy {
class PrivacyModule final : public GS::Benchmark::PackageExtension {
public:
    PrivacyModule();
    std::string Id() const override { return "PrivacyModule"; }
    std::optional<std::string> PackageId() const override { return std::nullopt; }
    std::shared_ptr<GS::ILogger> Logger() const override { return logger_; }
    const std::shared_ptr<Analysis::Setting::PrivacySetting>& PrivacySetting() const { return privacySetting_; }

protected:
    void OnInit() override;

private:
    std::shared_ptr<Analysis::Setting::PrivacySetting> privacySetting_;
    std::shared_ptr<GS::ILogger> logger_;
};
}  // namespace Privacy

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

class IGroupExperiment : public virtual GS::IAPI, public virtual GS::IAwaitInit, public virtual GS::IStatus {};

class ExperimentModule final : public GS::Benchmark::PackageModuleBenchmark2<ExperimentSettings>,
                               public IGroupExperiment,
                               public GS::ILoggerProvider {
public:
    std::string Id() const override { return "ExperimentModule"; }
    std::shared_ptr<GS::ILogger> Provider() const override;

protected:
    void OnInit() override;
};
}  // namespace Experiment

namespace Notifications {
class INotifications : public virtual GS::IAPI {};

class NotificationsModule final : public GS::Benchmark::PackageModuleBenchmark<Setting::NotificationsSetting>,
                                  public INotifications {
public:
    std::string Id() const override { return "Notifications"; }

protected:
    void OnInit() override;
};
}  // namespace Notifications

namespace UserValue {
class UserValueEventReporter final : public GS::Benchmark::PackageExtension {
public:
    // Looks the attribution package up, which starts it before the launcher runs.
    UserValueEventReporter();
    std::string Id() const override { return "UserValueEventReporter"; }
    std::optional<std::string> PackageId() const override { return std::nullopt; }
    std::shared_ptr<GS::ILogger> Logger() const override { return logger_; }
    const std::shared_ptr<UserValueEventSetting>& Settings() const { return settings_; }

protected:
    void OnInit() override;

private:
    std::shared_ptr<UserValueEventSetting> settings_;
    std::shared_ptr<Attribute::AttributeModule> attribute_;
    std::shared_ptr<GS::ILogger> logger_;
};
}  // namespace UserValue

namespace Core {
class CoreEventExtension final : public GS::Benchmark::PackageExtension {
public:
    CoreEventExtension();
    std::string Id() const override { return "CoreEventExtension"; }
    // Stands alone until the core-event module exists.
    std::optional<std::string> PackageId() const override { return std::nullopt; }
    std::shared_ptr<GS::ILogger> Logger() const override { return logger_; }

protected:
    void OnInit() override;

private:
    std::shared_ptr<CoreEventSetting> settings_;
    std::shared_ptr<GS::ILogger> logger_;
};
}  // namespace Core

}  // namespace Kordane
