#pragma once
// The remote-configuration package: values by key from the Firebase Remote Config SDK
// (given the local defaults, fetched once per process) or from a debug source that
// serves the local defaults alone.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "analytics/settings.h"
#include "framework/package.h"
#include "kinet/task.h"

namespace Kordane::RemoteConfig {

namespace GS = Terravel::GameServices;

enum class RemoteSource : std::int32_t { Debug = 0, Firebase = 1 };
enum class ValueSource : std::int32_t { None = 0, Local = 1, Remote = 2 };
enum class FetchResult : std::int32_t { Success = 0, Failure = 1 };

const char* ToString(RemoteSource source);
const char* ToString(ValueSource source);

class IConfigValue {
public:
    virtual ~IConfigValue() = default;
    virtual ValueSource Source() const = 0;
    // The value's bytes as text; "" without data.
    virtual std::string StringValue() const = 0;
    // The whole of StringValue as an invariant-culture number; std::invalid_argument otherwise.
    virtual double DoubleValue() const = 0;
};

class IRemoteConfig : public virtual GS::IAPI, public virtual GS::IStatus {
public:
    virtual Kinet::Task<FetchResult> GetFetchResultAsync(RemoteSource source) = 0;
    virtual std::shared_ptr<IConfigValue> GetValue(const std::string& key, RemoteSource source) = 0;
};

namespace Model {
class ConfigValue final : public IConfigValue {
public:
    ConfigValue() = default;  // the empty value: no data, source None
    ConfigValue(std::string data, ValueSource source) : data_(std::move(data)), source_(source), hasData_(true) {}
    ValueSource Source() const override { return source_; }
    std::string StringValue() const override { return hasData_ ? data_ : std::string(); }
    double DoubleValue() const override;
    std::string ToString() const { return StringValue(); }

private:
    std::string data_;
    ValueSource source_ = ValueSource::None;
    bool hasData_ = false;
};
}  // namespace Model

// One source's service.
class IRemoteConfigService : public virtual GS::IService {
public:
    virtual Kinet::Task<FetchResult> OnGetFetchResultAsync(RemoteSource source) = 0;
    virtual std::shared_ptr<IConfigValue> OnGetConfigValue(const std::string& key) = 0;
};

class IRemoteConfigModule {
public:
    virtual ~IRemoteConfigModule() = default;
    // The first registration of a source stays.
    virtual void Register(RemoteSource source, std::shared_ptr<IRemoteConfigService> service) = 0;
};

// A query of a source that has no service.
class SourceNotEnabledError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace Module {
class RemoteConfigModule final
    : public GS::Benchmark::PackageModuleBenchmark<Setting::RemoteConfigSetting>,
      public IRemoteConfig,
      public IRemoteConfigModule,
      public std::enable_shared_from_this<RemoteConfigModule> {
public:
    std::string Id() const override { return "RemoteConfigModule"; }
    void Register(RemoteSource source, std::shared_ptr<IRemoteConfigService> service) override;
    Kinet::Task<FetchResult> GetFetchResultAsync(RemoteSource source) override;
    std::shared_ptr<IConfigValue> GetValue(const std::string& key, RemoteSource source) override;

    // The registered service of a source (tests), or null.
    std::shared_ptr<IRemoteConfigService> ServiceOf(RemoteSource source) const;

protected:
    void OnInit() override;

private:
    std::shared_ptr<IRemoteConfigService> Choose(RemoteSource source) const;

    mutable std::mutex servicesMutex_;
    std::map<RemoteSource, std::shared_ptr<IRemoteConfigService>> RemoteConfigServiceDict;
    std::vector<std::shared_ptr<GS::IService>> owned_;
};
}  // namespace Module

// The text form of a local default's typed value: text as it is, an integer in decimal,
// a double in its general form, a flag as True or False.
std::string LocalValueText(const Setting::ConfigValue& value);

// A UTC instant in the invariant culture's general form, "MM/dd/yyyy HH:mm:ss".
std::string InvariantDateTime(std::int64_t utcMs);
// A time span as "[d.]hh:mm:ss[.fffffff]".
std::string InvariantTimeSpan(std::int64_t milliseconds);

}  // namespace Kordane::RemoteConfig
