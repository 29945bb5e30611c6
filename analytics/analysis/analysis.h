#pragma once
// The analytics road's shared types: one event parameter, one event and one user
// property as the services and handlers see them, conditions that send through the
// analytics package, and the package's interface.
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "analytics/analysis/user_profile.h"
#include "framework/package_api.h"
#include "kinet/event.h"

namespace Kordane::Analysis {

namespace GS = Terravel::GameServices;

namespace Service {
enum class Platform : std::int32_t { Firebase = 1, Facebook = 2 };
const char* ToString(Platform platform);
}  // namespace Service

// A number frozen as text with a fixed count of decimals, culture-invariant ("1.50").
class FormatDecimal {
public:
    FormatDecimal(double value, int decimals);
    FormatDecimal(float value, int decimals);
    const std::string& ToString() const { return text_; }

private:
    std::string text_;
};

class FormatDecimalExtension {
public:
    static FormatDecimal ToFormatDecimal(double value, int decimals) { return {value, decimals}; }
    static FormatDecimal ToFormatDecimal(float value, int decimals) { return {value, decimals}; }
};

// One event parameter: a 64-bit integer, a double or a text (monostate: absent).
struct EventParameter {
    using ValueType = std::variant<std::monostate, std::int64_t, double, std::string>;

    std::string Key;
    ValueType Value;

    EventParameter() = default;
    template <std::integral I>
        requires(!std::same_as<I, bool>)
    EventParameter(std::string key, I value) : Key(std::move(key)), Value(static_cast<std::int64_t>(value)) {}
    EventParameter(std::string key, double value) : Key(std::move(key)), Value(value) {}
    EventParameter(std::string key, float value) : Key(std::move(key)), Value(static_cast<double>(value)) {}
    EventParameter(std::string key, bool value) = delete;  // say which form: a pair gives "True"/"False"

    // An absent text is stored as "null".
    EventParameter(std::string key, std::string value) : Key(std::move(key)), Value(std::move(value)) {}
    EventParameter(std::string key, const char* value)
        : Key(std::move(key)), Value(std::string(value ? value : "null")) {}

    // The pair conversion every sender uses: integers become the 64-bit form, single and
    // double numbers the double form, a text stays, a FormatDecimal becomes its text, an
    // absent object the text "null", anything else its text form.
    template <typename K, typename T>
        requires std::convertible_to<K, std::string>
    EventParameter(const std::pair<K, T>& pair) : EventParameter(FromPair(std::string(pair.first), pair.second)) {}

    static EventParameter FromPair(std::string key, std::int32_t value) { return {std::move(key), std::int64_t{value}}; }
    static EventParameter FromPair(std::string key, std::int64_t value) { return {std::move(key), value}; }
    static EventParameter FromPair(std::string key, float value) { return {std::move(key), static_cast<double>(value)}; }
    static EventParameter FromPair(std::string key, double value) { return {std::move(key), value}; }
    static EventParameter FromPair(std::string key, std::string value) { return {std::move(key), std::move(value)}; }
    static EventParameter FromPair(std::string key, const char* value) { return {std::move(key), value}; }
    static EventParameter FromPair(std::string key, const FormatDecimal& value) { return {std::move(key), value.ToString()}; }
    static EventParameter FromPair(std::string key, std::nullptr_t) { return {std::move(key), std::string("null")}; }
    static EventParameter FromPair(std::string key, bool value) {
        return {std::move(key), std::string(value ? "True" : "False")};
    }
    template <typename T>
    static EventParameter FromPair(std::string key, const std::optional<T>& value) {
        if (!value) return FromPair(std::move(key), nullptr);
        return FromPair(std::move(key), *value);
    }
    template <typename T>
        requires(std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, std::int32_t> &&
                 !std::same_as<T, std::int64_t>)
    static EventParameter FromPair(std::string key, T value) {
        return {std::move(key), static_cast<std::int64_t>(value)};
    }
    template <typename T>
        requires requires(const T& t) {
            { t.ToString() } -> std::convertible_to<std::string>;
        } && (!std::same_as<T, FormatDecimal>)
    static EventParameter FromPair(std::string key, const T& value) {
        return {std::move(key), std::string(value.ToString())};
    }

    // "Int64", "Double", "String" or "None".
    const char* KindName() const;
    // The value as its text form ("" when absent).
    std::string ValueText() const;
    bool operator==(const EventParameter&) const = default;
};

// One event as handed to the services and to OnSendEvent handlers.
class EventInfo {
public:
    EventInfo(std::string eventName, bool isSensitivity, std::vector<EventParameter> parameters)
        : EventName(std::move(eventName)), IsSensitivity(isSensitivity), Parameters(std::move(parameters)) {}
    const std::string EventName;
    const bool IsSensitivity;
    const std::vector<EventParameter> Parameters;
    // name => {key(Kind): value,...}, control characters escaped so that a sender's text
    // cannot forge a log line.
    std::string ToString() const;
};

class PropertyInfo {
public:
    PropertyInfo(std::string key, std::string value) : Key(std::move(key)), Value(std::move(value)) {}
    const std::string Key;
    const std::string Value;
    // key => value, control characters escaped.
    std::string ToString() const;
};

class IPrivacy;

// Sends events and user properties through the analytics package. Both return at once;
// the work goes on on the main thread once the package has started.
class ICondition {
public:
    // Which platforms an event or property may reach.
    using ConditionFilter = std::function<bool(Service::Platform)>;

    virtual ~ICondition() = default;
    virtual void SendEvent(const std::string& eventName, bool isSensitivity,
                           std::vector<EventParameter> parameters) = 0;
    virtual void SetUserProperty(const std::string& key, const std::string& value) = 0;
};

class IAnalysis : public virtual ICondition,
                  public virtual GS::IAPI,
                  public virtual GS::IAwaitInit,
                  public virtual GS::IStatus {
public:
    using SendEventHandler = std::function<void(IAnalysis& sender, const EventInfo& info)>;
    using SetUserPropertyHandler = std::function<void(IAnalysis& sender, const PropertyInfo& info)>;

    // No filter: the package itself; otherwise a condition reaching only the platforms
    // the filter accepts.
    virtual std::shared_ptr<ICondition> CreateCondition(ConditionFilter filter = {}) = 0;

    // Handlers run after each event that passed the period filter went to the services.
    virtual Kinet::Event<IAnalysis&, const EventInfo&>::Token AddOnSendEvent(SendEventHandler handler) = 0;
    virtual void RemoveOnSendEvent(Kinet::Event<IAnalysis&, const EventInfo&>::Token token) = 0;
    virtual Kinet::Event<IAnalysis&, const PropertyInfo&>::Token AddOnSetUserProperty(
        SetUserPropertyHandler handler) = 0;
    virtual void RemoveOnSetUserProperty(Kinet::Event<IAnalysis&, const PropertyInfo&>::Token token) = 0;

    // The committed user profile; none before the package has loaded it.
    virtual std::optional<ICE::UserProfile> GetUserProfile() const = 0;
};

class AnalysisExtension {
public:
    static void SendEvent(IAnalysis& analysis, const std::string& eventName,
                          std::vector<EventParameter> parameters) {
        analysis.SendEvent(eventName, false, std::move(parameters));
    }
    static void SendEvent(ICondition& condition, const std::string& eventName,
                          std::vector<EventParameter> parameters) {
        condition.SendEvent(eventName, false, std::move(parameters));
    }
    // Whether the stored agreed privacy version is at least the current one.
    static bool PrivacyIsProcessed(const IPrivacy& privacy);
};

}  // namespace Kordane::Analysis
