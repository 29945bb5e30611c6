#pragma once
// The library's gate to the app's remote configuration: its keys and the value source.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "analytics/remoteconfig/remote_config.h"
#include "kinet/task.h"

namespace Vendrix::Core::RemoteConfig {

class URemoteConfig {
public:
    static constexpr const char* KEY_MAX_DYNAMIC_BIDS_RATE_4_Banner = "max_dynamic_bids_rate_banner";
    static constexpr const char* m_KEY_MAX_DYNAMIC_BIDS_RATE_4_INTERSTITIAL = "max_dynamic_bids_rate_interstitial";
    static constexpr const char* KEY_MAX_DYNAMIC_BIDS_RATE_4_REWARD = "max_dynamic_bids_rate_reward";

    // Debug when the remote-configuration settings have their debug flag set, else Firebase;
    // the settings are read anew on every call.
    static Kordane::RemoteConfig::RemoteSource GetRemoteSource();
    // The package's value for the key from GetRemoteSource's source; returns at once,
    // without waiting for a fetch. None without a remote-configuration package.
    static std::shared_ptr<Kordane::RemoteConfig::IConfigValue> GetValue(const std::string& key);
    // The value's text; none when the key has no value.
    static std::optional<std::string> GetValueText(const std::string& key);
    // None after a failed fetch; else the key's value from the Firebase source.
    static Kinet::Task<std::shared_ptr<Kordane::RemoteConfig::IConfigValue>> GetValueAsync(std::string key);

    // Tests and tools: answer values from here instead of the remote-configuration package.
    using Source = std::function<std::optional<std::string>(const std::string& key)>;
    static void SetSourceOverride(Source source);
    // Tests: the package is looked up again at the next use.
    static void ResetForTests();
};

}  // namespace Vendrix::Core::RemoteConfig
