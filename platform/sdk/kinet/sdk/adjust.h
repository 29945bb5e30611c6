/*
 * Collects what the app reports in plain value objects and hands them to static functions. A
 * caller fills an AdjustConfig, AdjustEvent or AdjustAdRevenue through its constructor and
 * setters, then passes it by const reference to the matching function of Adjust. The setters only
 * store what they are given: nothing is checked or sent until that call. Optional fields keep
 * "never set" apart from a zero or an empty text.
 */
#pragma once
// The simulated Adjust SDK: start with a configuration, events, ad revenue and the push
// token, each journaled (sdk "adjust"); the attribution answer comes from SimConfig's
// adjust section. Main thread.
#include <functional>
#include <optional>
#include <string>

#include "kinet/sdk/sim_config.h"

namespace Kinet::Sdk::Adjust {

enum class AdjustLogLevel { Verbose = 1, Debug = 2, Info = 3, Warn = 4, Error = 5, Assert = 6, Suppress = 7 };
enum class AdjustEnvironment { Sandbox = 0, Production = 1 };

const char* ToString(AdjustLogLevel level);
const char* ToString(AdjustEnvironment environment);

using AdjustAttribution = SimConfig::AdjustAttribution;

class AdjustConfig {
public:
    // Inside the parentheses each name means the parameter, not the member, so the token is moved
    // from the argument.
    AdjustConfig(std::string appToken, AdjustEnvironment environment, bool allowSuppressLogLevel)
        : appToken(std::move(appToken)), environment(environment), allowSuppressLogLevel(allowSuppressLogLevel) {}
    void setLogLevel(AdjustLogLevel level) { logLevel = level; }
    void setSendInBackground(bool on) { sendInBackground = on; }
    void setEventBufferingEnabled(bool on) { eventBuffering = on; }
    void setLaunchDeferredDeeplink(bool on) { launchDeferredDeeplink = on; }
    // Sets both members together: a later call without a name puts "Adjust" back. Until the first
    // call the callback and objectName are both empty.
    void setAttributionChangedDelegate(std::function<void(const AdjustAttribution&)> callback,
                                       std::string sceneObjectName = "Adjust") {
        attributionChanged = std::move(callback);
        objectName = std::move(sceneObjectName);
    }

    std::string appToken;
    AdjustEnvironment environment;
    // Fixed by the constructor's argument; setLogLevel stores Suppress without looking at it.
    bool allowSuppressLogLevel;
    AdjustLogLevel logLevel = AdjustLogLevel::Info;
    bool sendInBackground = false;
    bool eventBuffering = false;
    bool launchDeferredDeeplink = true;
    // Calling an empty std::function throws std::bad_function_call, so test it before use.
    std::function<void(const AdjustAttribution&)> attributionChanged;
    std::string objectName;
};

class AdjustEvent {
public:
    explicit AdjustEvent(std::string eventToken) : eventToken(std::move(eventToken)) {}
    // Amount and currency are replaced as a pair, so an amount never keeps the currency of an
    // earlier call.
    void setRevenue(double amount, std::string currencyCode) {
        revenue = amount;
        currency = std::move(currencyCode);
    }
    void setTransactionId(std::string id) { transactionId = std::move(id); }

    std::string eventToken;
    // No value until setRevenue; an amount of 0.0 still counts as set.
    std::optional<double> revenue;
    std::string currency;
    std::optional<std::string> transactionId;
};

class AdjustAdRevenue {
public:
    explicit AdjustAdRevenue(std::string source) : source(std::move(source)) {}
    void setRevenue(double amount, std::string currencyCode) {
        revenue = amount;
        currency = std::move(currencyCode);
    }
    void setAdRevenueNetwork(std::string value) { network = std::move(value); }
    void setAdRevenueUnit(std::string value) { unit = std::move(value); }
    void setAdRevenuePlacement(std::string value) { placement = std::move(value); }

    std::string source;
    std::optional<double> revenue;
    // Plain texts, unlike revenue: one that was never set reads the same as one set to "".
    std::string currency, network, unit, placement;
};

// Shares its name with the enclosing namespace, so from Kinet::Sdk a call reads
// Adjust::Adjust::start(config).
class Adjust {
public:
    // Journals "start" (the app token masked); the attribution from SimConfig reaches the
    // delegate adjust.delay_ms (unscaled) later, on the main thread.
    static void start(const AdjustConfig& config);
    static void trackEvent(const AdjustEvent& event);
    static void trackAdRevenue(const AdjustAdRevenue& adRevenue);
    static void setDeviceToken(const std::string& token);
    static bool IsStarted();
    static int StartCount();
    static void ResetForTests();
};

// "qz7w********": the first four characters, the rest as stars.
std::string MaskToken(const std::string& token);

}  // namespace Kinet::Sdk::Adjust
