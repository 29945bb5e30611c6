#pragma once
// What the simulated SDKs and the app's simulated Java side do, read from the JSON
// file of --sdk-sim. Without a file: a healthy device, offline. An unknown key is one
// warning line; a value of the wrong type (or an unknown word) is an error.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Kinet::Sdk {

class SimConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The application id the simulated Facebook SDK reads from its own settings (a build setting).
std::string DefaultFacebookAppId();
// The remote configuration server's address (a build setting; empty: none).
std::string DefaultRemoteConfigUrl();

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
        // The deferred app link the SDK answers with (after delay_ms, unscaled); none: an
        // answer without a link.
        struct DeferredLink {
            std::optional<std::string> url;
            std::optional<std::string> target_url;
            std::int64_t delay_ms = 0;
        } deferred_link;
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
        // The Play install referrer: text or error after delay_ms (unscaled, from the Java
        // thread); neither: the referrer client never answers.
        struct Referrer {
            std::optional<std::string> text;
            std::optional<std::string> error;
            std::int64_t delay_ms = 0;
        } referrer;
        std::optional<std::string> install_campaign;  // CampaignClient.getCampaign; none: null
    } java;

    enum class RemoteConfigResult { Backend, Throttled, Pending, Error };
    struct RemoteConfig {
        std::string url = DefaultRemoteConfigUrl();  // https only
        std::string ca_file;                         // trust file instead of the system store
        // An offline backend: these entries, no HTTP.
        std::optional<std::vector<std::pair<std::string, std::string>>> values;
        std::int64_t fetch_delay_ms = 0;  // engine (unscaled) clock
        // Backend: as the server or values answer; otherwise that outcome without a request.
        RemoteConfigResult result = RemoteConfigResult::Backend;
        std::int64_t connect_timeout_ms = 5000;
        std::int64_t timeout_ms = 15000;
    } remote_config;

    struct AdjustAttribution {
        std::optional<std::string> network, campaign, adgroup, creative, trackerName, trackerToken;
    };
    struct Adjust {
        // The attribution the SDK reports delay_ms (unscaled) after its start; none: it never does.
        std::optional<AdjustAttribution> attribution;
        std::int64_t delay_ms = 0;
    } adjust;

    struct Messaging {
        std::string token = "sim-messaging-token-0001";
        std::int64_t token_delay_ms = 0;
        std::string token_error;  // non-empty: the token request fails with it
        // Messages delivered at their at_ms (unscaled, since boot).
        struct Message {
            std::int64_t at_ms = 0;
            std::string id, title, body;
            std::optional<std::string> badge;
            std::vector<std::pair<std::string, std::string>> data;
            bool data_only = false;
        };
        std::vector<Message> messages;
    } messaging;

    // The Android notification centre.
    struct Notifications {
        struct Notification {
            std::int64_t at_ms = 0;  // received only
            std::int32_t id = 0;
            std::string channel, title, text, intent;
            std::int32_t number = 0;
        };
        bool init_fails = false;
        bool permission_granted = false;
        std::optional<Notification> launch;  // the notification whose tap opened the app
        std::vector<Notification> received;
    } notifications;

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
const char* ToString(SimConfig::RemoteConfigResult result);

}  // namespace Kinet::Sdk
