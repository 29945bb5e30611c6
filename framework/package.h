#pragma once
// The package bases: a status machine with a guarded start that may finish later,
// an init task polled by the frame loop, and extensions that start after their module.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "framework/logger.h"
#include "framework/package_api.h"
#include "framework/settings.h"
#include "framework/type_name.h"

namespace Terravel::GameServices {

// A status that the frame loop reads while other threads write it.
using SharedStatus = std::shared_ptr<std::atomic<Status>>;

class AbstractPackage : public virtual IPackageAPI, public virtual IStatus, public virtual IAwaitInit {
public:
    AbstractPackage();

    // Completed at once when the status is terminal; otherwise waits, polled once a
    // frame on the main thread, until it is. Each call makes a new task.
    Kinet::Task<InitResult> InitTask() override;
    bool AutoInit() const override { return true; }
    bool Enable() const override { return true; }
    // The package's logger; may be empty, and then its status lines are not written.
    virtual std::shared_ptr<ILogger> Logger() const = 0;

    Status CurrentStatus() const final { return status_->load(); }

    // The guarded start: nothing while Initializing or Initialized; otherwise
    // Initializing, then OnInit (a throw makes it InitializeFailed), then PostInitialized.
    void Init() final;

protected:
    virtual void PostInitialized() {}
    // The package's own start-up. It must, now or later, bring the status to
    // Initialized or InitializeFailed through SetStatus.
    virtual void OnInit() = 0;
    virtual void OnStatusChanged(Status /*status*/) {}

    // Stores the status and logs its line; Idle is refused with a warning. Any thread.
    void SetStatus(Status status);

    const SharedStatus& StatusState() const { return status_; }

private:
    void Announce(Status status);
    SharedStatus status_;
};

// A task that completes, on the main thread, once the status is Initialized
// (Success) or InitializeFailed (Failure).
Kinet::Task<InitResult> AwaitTerminal(SharedStatus status);

class PackageModule : public AbstractPackage {
protected:
    // Starts the module's extensions once it has started (at once when it already has).
    void PostInitialized() override;
    bool InitSucceed() const { return CurrentStatus() == Status::Initialized; }
};

namespace Benchmark {

class PackageExtension : public AbstractPackage, public virtual IPackageExtension {
public:
    // The Id of the module this package extends; none makes it stand alone.
    std::optional<std::string> PackageId() const override = 0;
};

namespace detail {
// A module whose switches and logger come from its settings object.
template <typename TSettings>
class SettingsModule : public PackageModule {
public:
    const std::shared_ptr<TSettings>& PackageSettings() const { return packageSettings_; }

    bool AutoInit() const override { return packageSettings_->AutoInit; }
    bool Enable() const override { return packageSettings_->Enable; }
    // Made on first use, tagged with the package's Id: a base constructor cannot
    // ask the derived class for its Id.
    std::shared_ptr<ILogger> Logger() const override {
        std::call_once(loggerOnce_, [this] { logger_ = LogUtils::ProvideLogger(this, packageSettings_->LogLevel); });
        return logger_;
    }

protected:
    explicit SettingsModule(std::shared_ptr<TSettings> settings) : packageSettings_(std::move(settings)) {}

private:
    std::shared_ptr<TSettings> packageSettings_;
    mutable std::once_flag loggerOnce_;
    mutable std::shared_ptr<ILogger> logger_;
};
}  // namespace detail

// The standard module base over asset-style module settings.
template <typename TSettings>
class PackageModuleBenchmark : public detail::SettingsModule<TSettings> {
protected:
    PackageModuleBenchmark() : detail::SettingsModule<TSettings>(TSettings::LoadSettings()) {
        static_assert(std::is_base_of_v<PackageModuleSettings<TSettings>, TSettings>);
    }
};

// The same over plain-object module settings.
template <typename TSettings>
class PackageModuleBenchmark2 : public detail::SettingsModule<TSettings> {
protected:
    PackageModuleBenchmark2() : detail::SettingsModule<TSettings>(TSettings::LoadSettings()) {
        static_assert(std::is_base_of_v<PackageModuleSettings2<TSettings>, TSettings>);
    }
};

}  // namespace Benchmark

namespace detail {
// The service status machine, shared by every PackageService.
void ServiceSetStatus(std::atomic<Status>& current, Status status,
                      const std::function<void(std::string_view, LogLevel)>& log);
void ServiceLog(const std::shared_ptr<ILogger>& moduleLogger, const std::string& serviceTag,
                std::string_view message, LogLevel level);
}  // namespace detail

// A platform service inside a module. The module owns its services and outlives them.
template <typename TModule>
class PackageService : public virtual IService {
public:
    explicit PackageService(TModule& module) : mainModule_(module) {}

    // Starts the service when it is enabled and neither Initializing nor Initialized.
    void Init() final {
        if (!Enable()) return;
        Status s = status_.load();
        if (s == Status::Initializing || s == Status::Initialized) return;
        SetStatus(Status::Initializing);
        OnInitializing(mainModule_);
    }

    Status CurrentStatus() const { return status_.load(); }

protected:
    // The runtime class name.
    virtual std::string ServiceTag() const { return ClassNameOf(*this); }
    virtual void OnInitializing(TModule& module) = 0;

    // Under the service's lock: an unchanged status writes nothing; Idle is refused.
    virtual void SetStatus(Status status) {
        std::lock_guard lock(lock_);
        detail::ServiceSetStatus(status_, status, [this](std::string_view m, LogLevel l) { Log(m, l); });
    }

    // Through the module's logger: "|" + tag + ":" + message.
    virtual void Log(std::string_view message, LogLevel level) {
        detail::ServiceLog(mainModule_.Logger(), LogUtils::ServiceTagWrapper(ServiceTag()), message, level);
    }

    bool InitSucceed() const { return CurrentStatus() == Status::Initialized; }
    TModule& MainModule() const { return mainModule_; }

private:
    std::atomic<Status> status_{Status::Idle};
    TModule& mainModule_;
    std::mutex lock_;
};

}  // namespace Terravel::GameServices
