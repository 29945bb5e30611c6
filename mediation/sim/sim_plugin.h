#pragma once
// A stand-in for the Android ad plugin: defines the plugin's Java class on the Java
// stand-in and answers every call as a scenario file says. Each answer is a host
// timer on the unscaled clock; when it fires the callback runs on the Java thread and
// the timer waits for it, so the answer lands in that frame, the same on every run.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace Zorrin::MediationSim {

// One stream per unit, so that adding a unit changes no other unit's outcomes.
class SplitMix64 {
public:
    SplitMix64(std::uint64_t seed, const std::string& unitId);
    std::uint64_t Next();
    // In [0, 1).
    double NextDouble();

private:
    std::uint64_t state_;
};

struct ErrorSpec {
    int code = 3;
    std::string message = "No fill";
};

struct NetworkSpec {
    std::optional<double> initDelay;
    std::optional<bool> initSuccess;
    std::optional<double> fillRate;
    std::optional<std::pair<double, double>> latency;
    // "never": the network's start is never reported.
    std::string initAnswer = "normal";
};

struct ShowSpec {
    double impression = 0.5;
    std::optional<std::int64_t> paidMicros;
    std::optional<double> reward;
    double close = 3.0;
    std::string answer = "normal";  // normal | fail | never | no_close | throw
};

struct UnitSpec {
    std::optional<double> fillRate;
    std::optional<std::pair<double, double>> latency;
    std::optional<double> revenue;
    // A bidding network's bid (the revenue of its bid record); the revenue when absent.
    std::optional<double> bid;
    // Seconds until a bidding network's bid (or bid failure); the latency when absent.
    std::optional<double> bidDelay;
    std::optional<ErrorSpec> error;
    std::string answer = "normal";  // normal | never | malformed | throw
    ShowSpec show;
};

// A text command the plugin sends the library at an unscaled time.
struct CommandSpec {
    double at = 0;
    std::string cmd;
};

struct Scenario {
    std::uint64_t seed = 0;
    double pluginInitDelay = 0;
    nlohmann::ordered_json device = nlohmann::ordered_json::object();
    std::map<int, NetworkSpec> platforms;
    std::map<std::string, UnitSpec> units;
    std::vector<CommandSpec> commands;
    // The consent platform's section, read by the consent stand-in; null when absent.
    nlohmann::json consent;

    // Throws std::runtime_error naming the bad entry.
    static Scenario Parse(const std::string& text);
    static Scenario Load(const std::string& path);
};

class SimPlugin {
public:
    static constexpr const char* BridgeClass = "com.kinet3d.ads.plugins.AndroidBridge";
    static constexpr const char* PrefsClass = "com.kinet3d.ads.plugins.PrefsManager";
    // The member of the store file that holds the preference class's values.
    static constexpr const char* PrefsMember = "prefs_manager";
    static constexpr double DefaultImpression = 0.5;
    static constexpr double DefaultClose = 3.0;
    static constexpr double DefaultFillRate = 1.0;
    static constexpr double DefaultLatency = 1.0;
    static constexpr double DefaultInitDelay = 0.0;

    // Defines the Java class; the store lives in dataDir/AndroidPrefs/prefs.json.
    static std::shared_ptr<SimPlugin> Install(Scenario scenario, std::string dataDir);
    // Removes the Java class; pending answers are dropped.
    void Uninstall();

    std::optional<std::string> GetExtraParameter(const std::string& group, const std::string& key) const;
    void SetExtraParameter(const std::string& group, const std::string& key, const std::string& value);
    std::string PrefsPath() const;
    // Writes a preference as the device's own code would (the preference class's member).
    void SetPreference(const std::string& key, const std::string& value);
    // A preference's text as stored, or none.
    std::optional<std::string> GetPreference(const std::string& key) const;
    // Sends a command through the message bridge now and returns the library's reply
    // ("null" for none).
    std::string SendMessage(const std::string& cmd);
    // How the next shown interstitial or rewarded ad answers, in place of its unit's show (once);
    // a show without a paid value keeps the unit's.
    void SetNextShow(std::optional<ShowSpec> show);
    // The library's replies to the scenario's commands, in order ("null" for none).
    std::vector<std::string> CommandReplies() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace Zorrin::MediationSim
