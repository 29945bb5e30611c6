#pragma once
// The shipped configuration of the service family, built in code: one provider per
// settings class, and Injections::Inject, which the start-up manifest finds by the
// name "Terravel.Settings.Injections,Terravel.Settings.Generator".
#include <memory>
#include <string>

#include "analytics/settings.h"
#include "framework/logger_module.h"

namespace Terravel::Settings {

class Injections {
public:
    // Registers the seven settings objects in the settings store, in a fixed order.
    static void Inject();
};

class NotificationsSettingProvider {
public:
    static std::shared_ptr<Kordane::Notifications::Setting::NotificationsSetting> Provide();
};

class RemoteConfigSettingProvider {
public:
    static std::shared_ptr<Kordane::RemoteConfig::Setting::RemoteConfigSetting> Provide();
    // The "exchange_rate_config" default: the resource's rates as a JSON array text,
    // "[]" with an error line when the resource is missing or malformed.
    static std::string ExchangeRateConfig();
    static constexpr const char* kExchangeRateResource = "Resources/exchange_rate_config.json";
};

class CoreSettingProvider {
public:
    static std::shared_ptr<Kordane::Core::CoreSetting> Provide();
};

class ExperimentSettingsProvider {
public:
    static std::shared_ptr<Kordane::Experiment::ExperimentSettings> Provide();
};

class AnalysisSettingProvider {
public:
    static std::shared_ptr<Kordane::Analysis::Setting::AnalysisSetting> ProvideAndroid();
    static std::shared_ptr<Kordane::Analysis::Setting::AnalysisSetting> ProvideApple();
    static std::shared_ptr<Kordane::Analysis::Setting::AnalysisSetting>
    Provide();  // the Android variant
};

class LoggerSettingsProvider {
public:
    static std::shared_ptr<IO::LoggerSettings> Provide();
};

class UserValueEventSettingProvider {
public:
    static std::shared_ptr<Kordane::UserValue::UserValueEventSetting> Provide();
};

// Makes Injections findable by name.
void RegisterGeneratedSettingsTypes();

}  // namespace Terravel::Settings
