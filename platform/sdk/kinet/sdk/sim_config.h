#pragma once
// What the simulated SDKs and the app's simulated Java side do, read from the JSON
// file of --sdk-sim. Without a file: a healthy device, offline. An unknown key is one
// warning line; a value of the wrong type (or an unknown word) is an error.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Kinet::Sdk {

class SimConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The application id the simulated Facebook SDK reads from its own settings (a build setting).
std::string DefaultFacebookAppId();

struct SimConfig {
    struct Firebase {
        // "Available", "UnavailableDisabled", "UnavailableInvalid", "UnavailableMissing",
        // "UnavailablePermission", "UnavailableUpdaterequired", "UnavailableUpdating",
        // "UnavailableOther".
        std::string dependency_status = "Available";
        // Unscaled milliseconds until the dependency check answers; -1: it never does.
        std::int64_t check_delay_ms = 0;
        bool throw_ = false;  // the check fails with an exception
    } firebase;

    enum class FacebookInitResult { Initialized, NotInitialized, Throw };
    struct Facebook {
        std::string app_id = DefaultFacebookAppId();
        bool already_initialized = false;
        std::int64_t init_delay_ms = 0;
        FacebookInitResult init_result = FacebookInitResult::Initialized;
        // Unscaled milliseconds after the initialisation starts at which the SDK reports
        // itself initialised whatever its callback said; -1: only as init_result says.
        std::int64_t initialized_after_ms = -1;
    } facebook;

    struct NetworkChange {
        std::int64_t at_ms = 0;  // unscaled milliseconds since boot
        std::string text;
    };
    struct Java {
        std::string network = "WIFI";
        std::vector<NetworkChange> network_changes;
        std::optional<std::int32_t> version_code;  // default: Application::versionCode()
        std::string device_id = "sim-device-0001";
        // Default: Sdk/package.json in the data folder.
        std::optional<std::int64_t> first_install_time;
        std::optional<std::int64_t> last_update_time;
    } java;

    struct Journal {
        bool enabled = true;
    } journal;

    // Reads a file; the source name is used in messages.
    static SimConfig Load(const std::string& path);
    static SimConfig Parse(std::string_view json, const std::string& sourceName = "sdk-sim");

    // The configuration of this run (defaults until Install).
    static const SimConfig& Current();
    static void Install(SimConfig config);
    static void ResetForTests();

};

const char* ToString(SimConfig::FacebookInitResult result);

}  // namespace Kinet::Sdk
