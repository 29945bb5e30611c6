#pragma once
// The remote-configuration package's interface and its values. This form serves the
// local defaults of RemoteConfigSetting for every source (values with source Local)
// and starts without a service; the Firebase fetch replaces the bodies later.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "analytics/settings.h"
#include "framework/package.h"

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
    // StringValue as an invariant-culture number; std::invalid_argument when it is none.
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

namespace Module {
class RemoteConfigModule final
    : public GS::Benchmark::PackageModuleBenchmark<Setting::RemoteConfigSetting>,
      public IRemoteConfig {
public:
    std::string Id() const override { return "RemoteConfigModule"; }
    Kinet::Task<FetchResult> GetFetchResultAsync(RemoteSource source) override;
    std::shared_ptr<IConfigValue> GetValue(const std::string& key, RemoteSource source) override;

protected:
    void OnInit() override;

private:
    std::map<std::string, std::shared_ptr<Model::ConfigValue>> locals_;
};
}  // namespace Module

// The text form of a local default's typed value: text as it is, an integer in decimal,
// a double in its general form, a flag as True or False.
std::string LocalValueText(const Setting::ConfigValue& value);

}  // namespace Kordane::RemoteConfig
