#pragma once
// Settings types of the service family's packages, with their class defaults.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/settings.h"
#include "analytics/experiment_group.h"

namespace Kordane {

namespace GS = Terravel::GameServices;

namespace Analysis::Setting {

enum class PrivacyType : std::int32_t { DefaultAgree = 0, AgreeOrRefused = 1 };

struct PrivacySetting {
    ::Kordane::Analysis::Setting::PrivacyType PrivacyType =
        ::Kordane::Analysis::Setting::PrivacyType::DefaultAgree;
    float PrivacyVersion = 1.0f;
    std::string TermsOfServiceUrl;
    std::string PrivacyPolicyUrl;
    std::string ToString() const;
};

class FirebaseSetting final : public GS::PackageServiceSettings {
public:
    GS::LogLevel LogLevel = GS::LogLevel::All;
    std::vector<std::string> extraCampaigns;
    std::string ToString() const override;
};

class FacebookSetting final : public GS::PackageServiceSettings {
public:
    GS::LogLevel LogLevel = GS::LogLevel::All;
    // The level and the Facebook SDK's application id (never its client token).
    std::string ToString() const override;
};

enum class AdjustLogLevel : std::int32_t {
    Verbose = 1,
    Debug = 2,
    Info = 3,
    Warn = 4,
    Error = 5,
    Assert = 6,
    Suppress = 7
};
enum class AdjustEnvironment : std::int32_t { Sandbox = 0, Production = 1 };

class AdjustSetting final : public GS::PackageServiceSettings {
public:
    std::string AppToken;
    GS::LogLevel LogLevel = GS::LogLevel::All;
    ::Kordane::Analysis::Setting::AdjustLogLevel AdjustLogLevel =
        ::Kordane::Analysis::Setting::AdjustLogLevel::Verbose;
    ::Kordane::Analysis::Setting::AdjustEnvironment AdjustEnvironment =
        ::Kordane::Analysis::Setting::AdjustEnvironment::Sandbox;

    bool IsValid() const override;  // the token is not blank
    // The token is a key: its text form shows only that one is set, never its value.
    std::string ToString() const override;
};

// Which moment a period-filter entry counts its hours from.
enum class TickType : std::int32_t { FirstOpenTime = 0, FirstInstallTime = 1, LastUpdateTime = 2, FirstSendTime = 3 };
const char* ToString(TickType type);

// One period-filter entry: the event named Key is sent during Duration hours counted
// from the TickType moment, and dropped afterwards.
struct ConfigKeyValue {
    std::string Key;
    ::Kordane::Analysis::Setting::TickType TickType = ::Kordane::Analysis::Setting::TickType::FirstOpenTime;
    std::int64_t Duration = 0;
    std::string ToString() const;
};

class AnalysisSetting final : public GS::PackageModuleSettings<AnalysisSetting> {
public:
    std::shared_ptr<::Kordane::Analysis::Setting::PrivacySetting> PrivacySetting =
        std::make_shared<::Kordane::Analysis::Setting::PrivacySetting>();
    std::shared_ptr<::Kordane::Analysis::Setting::FirebaseSetting> FirebaseSetting =
        std::make_shared<::Kordane::Analysis::Setting::FirebaseSetting>();
    std::shared_ptr<::Kordane::Analysis::Setting::FacebookSetting> FacebookSetting =
        std::make_shared<::Kordane::Analysis::Setting::FacebookSetting>();
    std::shared_ptr<::Kordane::Analysis::Setting::AdjustSetting> AdjustSetting =
        std::make_shared<::Kordane::Analysis::Setting::AdjustSetting>();
    std::vector<ConfigKeyValue> PeriodicReportConfiguration;

    // Fails, with an error line, when the Facebook SDK's application id is empty or "0";
    // otherwise the Adjust settings' own check (failing without them).
    bool IsValid() const override;
    std::string ToString() const override;
};

}  // namespace Analysis::Setting

namespace Core {
class CoreSetting final : public GS::PreferenceSettings<CoreSetting> {
public:
    GS::LogLevel LogLevel = GS::kDefaultLogMask;
    bool CheckDependencies = true;
};

// Marked for injection, but no provider is generated: a default object is used.
class CoreEventSetting final : public GS::PackageModuleSettings<CoreEventSetting> {
public:
    std::string RemoteConfigKey = "core_event_config";
    std::string CoreEventRecordStoragePath = "CoreEventRecord";
    std::string CoreEventConditionsStoragePath = "CoreEventConditions";
    std::string ToString() const override;
};
}  // namespace Core

namespace Experiment {

struct Argument {
    std::string key;
    std::string value;
    bool operator==(const Argument&) const = default;
};

struct VariantInfo {
    ExperimentGroup group = ExperimentGroup::Invalidate;
    std::vector<Argument> arguments;
};

struct RemoteExpConfig {
    std::int32_t id = 0;
    std::string experimentName;
    std::vector<VariantInfo> variantInfos;
};

struct LocalExpConfig {
    std::int32_t id = 0;
    std::string experimentName;
    std::vector<std::int32_t> weights;
    ExperimentObject targetObject = ExperimentObject::All;
    GroupConflictStrategy strategy = GroupConflictStrategy::NotSupported;
};

class IInitConfigurationProvider;

class ExperimentSettings final : public GS::PackageModuleSettings2<ExperimentSettings> {
public:
    std::string CustomReportProperty = "game_model";
    std::vector<LocalExpConfig> LocalExperiments;
    std::vector<RemoteExpConfig> RemoteExperiments;
    std::shared_ptr<IInitConfigurationProvider> InitProvider;
};

}  // namespace Experiment

namespace Notifications::Setting {

class FirebaseSetting final : public GS::PackageServiceSettings {};

class AndroidSetting final : public GS::PackageServiceSettings {
public:
    bool authOnLaunch = false;
};

class AppleSetting final : public GS::PackageServiceSettings {
public:
    bool authOnLaunch = false;
    bool releaseEnvForAps = false;
};

// Sunday first, as the platform counts the days of the week.
enum class DayOfWeek : std::int32_t {
    Sunday = 0,
    Monday = 1,
    Tuesday = 2,
    Wednesday = 3,
    Thursday = 4,
    Friday = 5,
    Saturday = 6
};

// A weekly notification: shown on WeekDay at Hour:Minute with Title and Content.
struct NotificationTask {
    ::Kordane::Notifications::Setting::DayOfWeek WeekDay =
        ::Kordane::Notifications::Setting::DayOfWeek::Sunday;
    std::int32_t Hour = 0;
    std::int32_t Minute = 0;
    std::string Title;
    std::string Content;
};

class NotificationsSetting final : public GS::PackageModuleSettings<NotificationsSetting> {
public:
    std::shared_ptr<::Kordane::Notifications::Setting::FirebaseSetting> FirebaseSetting =
        std::make_shared<::Kordane::Notifications::Setting::FirebaseSetting>();
    std::shared_ptr<::Kordane::Notifications::Setting::AndroidSetting> AndroidSetting =
        std::make_shared<::Kordane::Notifications::Setting::AndroidSetting>();
    std::shared_ptr<::Kordane::Notifications::Setting::AppleSetting> AppleSetting =
        std::make_shared<::Kordane::Notifications::Setting::AppleSetting>();
    bool ActiveAndroidTask = true;
    bool ActiveAppleTask = true;
    std::vector<NotificationTask> Tasks;
};

}  // namespace Notifications::Setting

namespace RemoteConfig::Setting {

enum class ValueType : std::int32_t { String = 0, Long = 1, Double = 2, Bool = 3 };

struct ConfigValue {
    std::string Key;
    std::string LocalValueString;
    std::int64_t LocalValueLong = 0;
    double LocalValueDouble = 0;
    bool LocalValueBool = false;
    ::Kordane::RemoteConfig::Setting::ValueType ValueType =
        ::Kordane::RemoteConfig::Setting::ValueType::String;
};

class RemoteConfigSetting final : public GS::PackageModuleSettings<RemoteConfigSetting> {
public:
    bool FirebaseEnable = true;
    double CacheExpiration = 6.0;
    bool ForceUseLocalValue = false;
    std::vector<ConfigValue> ConfigList;
};

}  // namespace RemoteConfig::Setting

namespace UserValue {
class UserValueEventSetting final : public GS::PackageModuleSettings<UserValueEventSetting> {
public:
    std::string RemoteConfigKey = "user_value_event_config";
    std::string UserValueRecordStoragePath = "UserValueRecord";
    std::string UserValueConditionsStoragePath = "UserValueConditions";
    std::string ECpmRemoteConfigKey = "ecpm_event_config";
    std::string ECpmRecordStoragePath = "K_Storage_ECpmRecord";
};
}  // namespace UserValue

}  // namespace Kordane
