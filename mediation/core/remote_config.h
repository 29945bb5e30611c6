#pragma once
// The library's gate to the app's remote configuration: its keys and the value source.
#include <functional>
#include <optional>
#include <string>

namespace Vendrix::Core::RemoteConfig {

class URemoteConfig {
public:
    static constexpr const char* KEY_MAX_DYNAMIC_BIDS_RATE_4_Banner = "max_dynamic_bids_rate_banner";
    static constexpr const char* m_KEY_MAX_DYNAMIC_BIDS_RATE_4_INTERSTITIAL = "max_dynamic_bids_rate_interstitial";
    static constexpr const char* KEY_MAX_DYNAMIC_BIDS_RATE_4_REWARD = "max_dynamic_bids_rate_reward";

    // The value's text from the current source; none when the key has no value. Returns
    // at once, without waiting for a fetch.
    static std::optional<std::string> GetValue(const std::string& key);

    // Tests and tools: answer values from here instead of the remote-configuration package.
    using Source = std::function<std::optional<std::string>(const std::string& key)>;
    static void SetSourceOverride(Source source);
};

}  // namespace Vendrix::Core::RemoteConfig
