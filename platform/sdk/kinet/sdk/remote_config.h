#pragma once
// The simulated Firebase Remote Config SDK: defaults, a fetch with a cache expiry,
// activation, the last fetch's information and values with their sources. The fetch
// asks the server SimConfig's remote_config names over HTTPS (or answers from its
// offline values) and keeps what it got in the data folder:
//   RemoteConfig/fetched.json  the last successful fetch
//   RemoteConfig/active.json   the activated values (they survive restarts)
// each {"fetch_time_ms":...,"entries":{"key":"text",...}}, written atomically. Main thread.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kinet/task.h"

namespace Kinet::Sdk::Firebase {

enum class ConfigValueSource { StaticValue, RemoteValue, DefaultValue };
enum class FetchStatus { Success, Failure, Pending };
enum class FetchFailureReason { Unknown, Throttled, Error };

const char* ToString(FetchStatus status);
const char* ToString(FetchFailureReason reason);

struct ConfigValue {
    std::string Data;  // UTF-8 text; empty for a static value
    ConfigValueSource Source = ConfigValueSource::StaticValue;
};

struct ConfigInfo {
    FetchStatus LastFetchStatus = FetchStatus::Success;
    FetchFailureReason LastFetchFailureReason = FetchFailureReason::Unknown;
    std::int64_t ThrottledEndTimeMs = 0;  // UTC ms
    std::int64_t FetchTimeMs = 0;         // UTC ms of the last successful fetch; 0: none
};

using DefaultValue = std::variant<std::int64_t, double, bool, std::string>;

// What a reply or a cache file may hold.
struct RemoteConfigLimits {
    static constexpr std::size_t kMaxBodyBytes = 1024 * 1024;
    static constexpr std::size_t kMaxKeys = 5000;
    static constexpr std::size_t kMaxKeyBytes = 256;
    static constexpr std::size_t kMaxValueBytes = 256 * 1024;
    static constexpr std::int64_t kMaxThrottleSeconds = 24 * 3600;
};

struct RemoteConfigSnapshot {
    std::int64_t fetchTimeMs = 0;
    std::map<std::string, std::string> entries;
};

// {"entries":{...}} (with "fetch_time_ms" for a cache file) as a snapshot; none, with
// `why`, for anything but valid UTF-8 holding a JSON object of texts within the limits.
std::optional<RemoteConfigSnapshot> ParseRemoteConfigEntries(std::string_view body, std::string& why,
                                                              bool withFetchTime = false);
// Reads a cache file: none when it is missing; a damaged one is moved aside as
// "<path>.corrupt" (with a warning) and reads as none.
std::optional<RemoteConfigSnapshot> LoadRemoteConfigSnapshot(const std::string& path);
void SaveRemoteConfigSnapshot(const std::string& path, const RemoteConfigSnapshot& snapshot);

class FirebaseRemoteConfig {
public:
    static Task<void> SetDefaultsAsync(const std::map<std::string, DefaultValue>& defaults);
    // Completes when the fetch has ended; faults when it failed (Info says why). A fetch
    // within `cacheExpiration` of the last success answers from it without a request;
    // a fetch time in the future (a clock set back) counts as expired.
    static Task<void> FetchAsync(std::chrono::milliseconds cacheExpiration);
    // Makes the last fetched values the active ones; true when they changed.
    static Task<bool> ActivateAsync();
    static ConfigInfo Info();
    static ConfigValue GetValue(const std::string& key);
    // Every key with a default or an active value.
    static std::map<std::string, ConfigValue> AllValues();
    static bool HasDefaults();

    // The id made once per install (Sdk/installation_id), sent as "instance".
    static std::string InstallationId();
    static int RequestCount();  // HTTP requests made in this run
    static void ResetForTests();
};

}  // namespace Kinet::Sdk::Firebase
