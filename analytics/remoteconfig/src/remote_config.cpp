#include "analytics/remoteconfig/remote_config.h"

#include <stdexcept>

#include "analytics/packages.h"
#include "kinet/numbers.h"

namespace Kordane::RemoteConfig {

const char* ToString(RemoteSource source) {
    return source == RemoteSource::Debug ? "Debug" : source == RemoteSource::Firebase ? "Firebase" : "Unknown";
}

const char* ToString(ValueSource source) {
    switch (source) {
        case ValueSource::None: return "None";
        case ValueSource::Local: return "Local";
        case ValueSource::Remote: return "Remote";
    }
    return "None";
}

double Model::ConfigValue::DoubleValue() const {
    const auto parsed = Kinet::Numbers::ParseDouble(StringValue());
    if (!parsed) throw std::invalid_argument("Input string was not in a correct format.");
    return *parsed;
}

std::string LocalValueText(const Setting::ConfigValue& value) {
    switch (value.ValueType) {
        case Setting::ValueType::String: return value.LocalValueString;
        case Setting::ValueType::Long: return Kinet::Numbers::ToString(value.LocalValueLong);
        case Setting::ValueType::Double: return Kinet::Numbers::ToString(value.LocalValueDouble);
        case Setting::ValueType::Bool: return value.LocalValueBool ? "True" : "False";
    }
    throw std::invalid_argument("ValueType");
}

namespace Module {

void RemoteConfigModule::OnInit() {
    locals_.clear();
    for (const auto& entry : PackageSettings()->ConfigList) {
        locals_[entry.Key] = std::make_shared<Model::ConfigValue>(LocalValueText(entry), ValueSource::Local);
    }
    detail::LogNoServiceYet(Logger());
    SetStatus(GS::Status::Initialized);
}

Kinet::Task<FetchResult> RemoteConfigModule::GetFetchResultAsync(RemoteSource) {
    if (CurrentStatus() != GS::Status::Initialized) {
        Logger()->Log("RemoteConfigModule 尚未初始化成功", GS::LogLevel::Error);
        return Kinet::Task<FetchResult>::FromResult(FetchResult::Failure);
    }
    return Kinet::Task<FetchResult>::FromResult(FetchResult::Success);
}

std::shared_ptr<IConfigValue> RemoteConfigModule::GetValue(const std::string& key, RemoteSource) {
    if (CurrentStatus() != GS::Status::Initialized) {
        Logger()->Log("RemoteConfigModule 尚未初始化成功", GS::LogLevel::Error);
        return std::make_shared<Model::ConfigValue>();
    }
    auto it = locals_.find(key);
    if (it == locals_.end()) return std::make_shared<Model::ConfigValue>();
    return it->second;
}

}  // namespace Module
}  // namespace Kordane::RemoteConfig
