/*
 * Builds the default settings objects in code and hands them to the settings store.
 * Injections::Inject is the way in, reached by name once RegisterGeneratedSettingsTypes has run;
 * it calls one provider after another and registers what each returns. A provider makes a new
 * settings object on every call, and the logger's adapter factory is the one thing shared between
 * calls. Most providers take their switches from setModuleSwitches, and the analysis variants
 * share provideAnalysis. The exchange rates come from a resource that is read while the remote
 * config provider runs.
 */
#include "analytics/settings_providers.h"

#include <nlohmann/json.hpp>

#include "analytics_build_settings.h"
#include "framework/manifest.h"
#include "framework/skrivo_adapters.h"
#include "framework/static_registry.h"
#include "kinet/assets.h"
#include "kinet/console.h"
#include "kinet/json.h"

namespace Terravel::Settings {

namespace GS = Terravel::GameServices;
namespace KA = Kordane::Analysis::Setting;
namespace KN = Kordane::Notifications::Setting;
namespace KR = Kordane::RemoteConfig::Setting;

namespace {
// The level is a set of bits, not a threshold: 30 is 2 + 4 + 8 + 16, so the bit worth 1 is off.
constexpr auto kModuleLogLevel = static_cast<GS::LogLevel>(30);  // Info, Warn, Error, Fatal

// Works for any type with these four fields. The core and logger providers set their fields
// themselves, so a change here does not reach them.
template <typename T>
void setModuleSwitches(T& settings, GS::LogLevel level) {
    settings.AutoInit = true;
    settings.Enable = true;
    settings.Debug = false;
    settings.LogLevel = level;
}

// The Adjust environment is the sole difference between the two variants. The Firebase, Facebook
// and Adjust parts have their own LogLevel of All, so a change to kModuleLogLevel leaves them as
// they are.
std::shared_ptr<KA::AnalysisSetting> provideAnalysis(KA::AdjustEnvironment environment) {
    auto settings = std::make_shared<KA::AnalysisSetting>();
    settings->PrivacySetting = std::make_shared<KA::PrivacySetting>();
    settings->PrivacySetting->PrivacyType = KA::PrivacyType::AgreeOrRefused;
    settings->PrivacySetting->PrivacyVersion = 1.0f;
    settings->PrivacySetting->TermsOfServiceUrl = Kordane::BuildSettings::kTermsOfServiceUrl;
    settings->PrivacySetting->PrivacyPolicyUrl = Kordane::BuildSettings::kPrivacyPolicyUrl;
    settings->FirebaseSetting = std::make_shared<KA::FirebaseSetting>();
    settings->FirebaseSetting->Enable = true;
    settings->FirebaseSetting->LogLevel = GS::LogLevel::All;
    settings->FacebookSetting = std::make_shared<KA::FacebookSetting>();
    settings->FacebookSetting->Enable = true;
    settings->FacebookSetting->LogLevel = GS::LogLevel::All;
    settings->AdjustSetting = std::make_shared<KA::AdjustSetting>();
    settings->AdjustSetting->Enable = true;
    settings->AdjustSetting->AppToken = Kordane::BuildSettings::kAdjustAppToken;
    settings->AdjustSetting->AdjustEnvironment = environment;
    settings->AdjustSetting->LogLevel = GS::LogLevel::All;
    settings->AdjustSetting->AdjustLogLevel = KA::AdjustLogLevel::Verbose;
    settings->PeriodicReportConfiguration.clear();
    setModuleSwitches(*settings, kModuleLogLevel);
    return settings;
}

// "[{"currency": "BBD", "rate": 2.0}, ...]": a blank after each comma and colon.
std::string writeRates(const nlohmann::json& rates) {
    std::string out = "[";
    bool first = true;
    for (const auto& item : rates) {
        if (!first) out += ", ";
        first = false;
        out += "{\"currency\": ";
        // Dumping through the library adds the quotes and escapes any quote or backslash in the
        // text.
        out += nlohmann::json(item.at("currency").get<std::string>()).dump();
        out += ", \"rate\": ";
        // Reading the rate as a double gives a whole number a decimal point: 2 in the resource is
        // written as 2.0.
        out += nlohmann::json(item.at("rate").get<double>()).dump();
        out += "}";
    }
    out += "]";
    return out;
}

}  // namespace

// A parse error, a missing key (at throws) and a wrong type all end in the one catch, so the
// caller gets a JSON array text either way. An empty "rates" array is no failure and gives "[]"
// without an error line.
std::string RemoteConfigSettingProvider::ExchangeRateConfig() {
    try {
        const auto document = Kinet::Json::Parse(Kinet::Assets::LoadText(kExchangeRateResource));
        const auto& rates = document.at("rates");
        if (!rates.is_array()) throw std::runtime_error("\"rates\" is not an array");
        // The entries are all checked before the first is written, so one bad entry empties the
        // whole default instead of leaving it partly filled.
        for (const auto& item : rates) {
            if (!item.at("currency").is_string() || !item.at("rate").is_number()) {
                throw std::runtime_error(
                    "an entry needs a text \"currency\" and a number \"rate\"");
            }
        }
        return writeRates(rates);
    } catch (const std::exception& e) {
        Kinet::Debug::LogError(std::string("The exchange rate table \"") + kExchangeRateResource +
                               "\" cannot be read; the default is empty: " + e.what());
        return "[]";
    }
}

std::shared_ptr<KN::NotificationsSetting> NotificationsSettingProvider::Provide() {
    auto settings = std::make_shared<KN::NotificationsSetting>();
    settings->FirebaseSetting = std::make_shared<KN::FirebaseSetting>();
    settings->FirebaseSetting->Enable = true;
    settings->AndroidSetting = std::make_shared<KN::AndroidSetting>();
    settings->AndroidSetting->Enable = true;
    settings->AndroidSetting->authOnLaunch = true;
    settings->AppleSetting = std::make_shared<KN::AppleSetting>();
    settings->AppleSetting->Enable = true;
    settings->AppleSetting->authOnLaunch = true;
    settings->AppleSetting->releaseEnvForAps = false;
    settings->ActiveAndroidTask = true;
    settings->ActiveAppleTask = true;
    setModuleSwitches(*settings, kModuleLogLevel);
    return settings;
}

std::shared_ptr<KR::RemoteConfigSetting> RemoteConfigSettingProvider::Provide() {
    auto settings = std::make_shared<KR::RemoteConfigSetting>();
    settings->FirebaseEnable = true;
    settings->CacheExpiration = 6.0;
    settings->ForceUseLocalValue = false;
    KR::ConfigValue rates;
    rates.Key = "exchange_rate_config";
    // The resource is read here on each call, so the assets must be loadable by the time the
    // settings are injected; otherwise this value is "[]".
    rates.LocalValueString = ExchangeRateConfig();
    KR::ConfigValue test;
    test.Key = "config_test_string";
    test.LocalValueString = "Hello RemoteConfig!";
    settings->ConfigList = {rates, test};
    setModuleSwitches(*settings, kModuleLogLevel);
    return settings;
}

std::shared_ptr<Kordane::Core::CoreSetting> CoreSettingProvider::Provide() {
    auto settings = std::make_shared<Kordane::Core::CoreSetting>();
    settings->LogLevel = kModuleLogLevel;
    settings->CheckDependencies = true;
    return settings;
}

std::shared_ptr<Kordane::Experiment::ExperimentSettings> ExperimentSettingsProvider::Provide() {
    using namespace Kordane::Experiment;
    auto settings = std::make_shared<ExperimentSettings>();
    settings->LocalExperiments.clear();
    RemoteExpConfig interAdsCd;
    interAdsCd.experimentName = "inter_ads_cd";
    interAdsCd.id = 11;
    // Each group pairs the same key with its own value, so group B carries "1". The values are
    // text, not numbers.
    interAdsCd.variantInfos = {{ExperimentGroup::A, {{"inter_ads_cd", "0"}}},
                               {ExperimentGroup::B, {{"inter_ads_cd", "1"}}},
                               {ExperimentGroup::C, {{"inter_ads_cd", "2"}}}};
    settings->RemoteExperiments = {interAdsCd};
    setModuleSwitches(*settings, GS::LogLevel::All);
    return settings;
}

std::shared_ptr<KA::AnalysisSetting> AnalysisSettingProvider::ProvideAndroid() {
    return provideAnalysis(KA::AdjustEnvironment::Production);
}

std::shared_ptr<KA::AnalysisSetting> AnalysisSettingProvider::ProvideApple() {
    return provideAnalysis(KA::AdjustEnvironment::Sandbox);
}

// Inject calls ProvideAndroid directly, so pointing this at another variant would not change what
// is registered.
std::shared_ptr<KA::AnalysisSetting> AnalysisSettingProvider::Provide() { return ProvideAndroid(); }

// Just the Android builder is set; the Apple and editor ones are null, so code that picks a
// builder must allow for that.
std::shared_ptr<IO::LoggerSettings> LoggerSettingsProvider::Provide() {
    // One factory for every provided object; each call of it makes a new adapter.
    static const auto factory = std::make_shared<const IO::AdapterFactory>(
        [] { return IO::AdapterList{std::make_shared<IO::KinetPlayerLogAdapter>("KinetLog")}; });
    auto settings = std::make_shared<IO::LoggerSettings>();
    settings->AndroidBuilder = std::make_shared<IO::LogBuilder>(factory);
    settings->AppleBuilder = nullptr;
    settings->EditorBuilder = nullptr;
    settings->IsAsyncMode = false;
    settings->Enable = true;
    settings->LogLevel = 0;
    settings->MaxCacheSize = 10000;
    return settings;
}

std::shared_ptr<Kordane::UserValue::UserValueEventSetting>
UserValueEventSettingProvider::Provide() {
    auto settings = std::make_shared<Kordane::UserValue::UserValueEventSetting>();
    setModuleSwitches(*settings, kModuleLogLevel);
    return settings;
}

// Each object is built just before it is registered. An unreadable rates resource does not stop
// the sequence, because its provider falls back to "[]" and still returns settings.
void Injections::Inject() {
    GS::SettingStore::RegisterSettings(NotificationsSettingProvider::Provide());
    GS::SettingStore::RegisterSettings(RemoteConfigSettingProvider::Provide());
    GS::SettingStore::RegisterSettings(CoreSettingProvider::Provide());
    GS::SettingStore::RegisterSettings(ExperimentSettingsProvider::Provide());
    GS::SettingStore::RegisterSettings(AnalysisSettingProvider::ProvideAndroid());
    GS::SettingStore::RegisterSettings(LoggerSettingsProvider::Provide());
    GS::SettingStore::RegisterSettings(UserValueEventSettingProvider::Provide());
}

// Has to run before Inject is looked up by name. The class name is the manifest's own constant,
// but "Inject" is a literal here and must match the method name that is looked up.
void RegisterGeneratedSettingsTypes() {
    GS::StaticTypes::RegisterMethod(GS::Manifest::kInjectionsClass, "Inject",
                                    {&Injections::Inject, std::nullopt});
}

}  // namespace Terravel::Settings
