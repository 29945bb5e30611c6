/*
 * Reads remote config values, from a replaceable source function if one is set and otherwise from
 * the resolved remote config package. GetValue picks between the two, GetValueText reduces its
 * result to optional text, and GetValueAsync goes to the package and waits for its fetch first.
 * One mutex guards both the source function and the cached package.
 */
#include "mediation/core/remote_config.h"

#include <memory>
#include <mutex>

#include "analytics/core/k.h"
#include "analytics/settings.h"
#include "framework/settings.h"

namespace Vendrix::Core::RemoteConfig {

namespace KR = Kordane::RemoteConfig;

namespace {
std::mutex g_mutex;
std::shared_ptr<URemoteConfig::Source> g_override;

// Returns a shared copy, so the source runs outside the lock and stays alive even if it is
// replaced meanwhile.
std::shared_ptr<URemoteConfig::Source> Override() {
    std::lock_guard lock(g_mutex);
    return g_override;
}

std::shared_ptr<KR::IRemoteConfig> g_package;

std::shared_ptr<KR::IRemoteConfig> Package() {
    // Looked up once it is there, then kept.
    std::lock_guard lock(g_mutex);
    // A null result isn't kept, so the look-up is repeated on later calls until the package is
    // registered.
    if (!g_package) g_package = Kordane::K::Resolve<KR::IRemoteConfig>();
    return g_package;
}

template <typename S>
bool DebugFlag(const S& settings) {
    // Decided at compile time, so a settings type without a Debug member still compiles.
    if constexpr (requires { settings.Debug; }) {
        return static_cast<bool>(settings.Debug);
    } else {
        return false;  // settings without the flag read from Firebase
    }
}
}  // namespace

void URemoteConfig::SetSourceOverride(Source source) {
    std::lock_guard lock(g_mutex);
    // An empty function clears the override, and reads go back to the package.
    g_override = source ? std::make_shared<Source>(std::move(source)) : nullptr;
}

void URemoteConfig::ResetForTests() {
    std::lock_guard lock(g_mutex);
    g_package.reset();
    g_override.reset();
}

KR::RemoteSource URemoteConfig::GetRemoteSource() {
    auto settings = Terravel::GameServices::SettingStore::ResolveSettings<KR::Setting::RemoteConfigSetting>();
    // Missing settings count as not debug and give Firebase.
    return settings && DebugFlag(*settings) ? KR::RemoteSource::Debug : KR::RemoteSource::Firebase;
}

std::shared_ptr<KR::IConfigValue> URemoteConfig::GetValue(const std::string& key) {
    // The override wins outright: if it has no text for the key, the result is a default
    // ConfigValue, and the package is not asked.
    if (auto source = Override()) {
        auto text = (*source)(key);
        return text ? std::make_shared<KR::Model::ConfigValue>(*text, KR::ValueSource::Remote)
                    : std::make_shared<KR::Model::ConfigValue>();
    }
    auto package = Package();
    if (!package) return nullptr;
    return package->GetValue(key, GetRemoteSource());
}

std::optional<std::string> URemoteConfig::GetValueText(const std::string& key) {
    auto value = GetValue(key);
    // Folds a missing package and a value with source None into nullopt, so callers have one
    // absent case to handle.
    if (!value || value->Source() == KR::ValueSource::None) return std::nullopt;
    return value->StringValue();
}

// The key is taken by value because the coroutine may suspend, by which time a caller's string
// could be gone. Null means no package or a failed fetch.
Kinet::Task<std::shared_ptr<KR::IConfigValue>> URemoteConfig::GetValueAsync(std::string key) {
    auto package = Package();
    if (!package) co_return nullptr;
    const auto result = co_await package->GetFetchResultAsync(GetRemoteSource());
    if (result == KR::FetchResult::Failure) co_return nullptr;
    auto value = package->GetValue(key, KR::RemoteSource::Firebase);
    co_return value;
}

}  // namespace Vendrix::Core::RemoteConfig
