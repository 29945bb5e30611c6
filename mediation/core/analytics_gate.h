#pragma once
// The library's one gate to analytics: its events go to the analytics package's
// Firebase platform only.
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace Vendrix::Extension::Analytics {

// One analytics parameter: a 64-bit integer, a double or a text.
struct EventParameter {
    EventParameter(std::string key, std::int64_t value) : Key(std::move(key)), Value(value) {}
    EventParameter(std::string key, double value) : Key(std::move(key)), Value(value) {}
    EventParameter(std::string key, std::string value) : Key(std::move(key)), Value(std::move(value)) {}
    EventParameter(std::string key, const char* value) : Key(std::move(key)), Value(std::string(value)) {}
    std::string Key;
    std::variant<std::int64_t, double, std::string> Value;
};

class AnalysisModule {
public:
    // Returns at once; the event is delivered after the analytics package has started.
    static void SendEvent(const std::string& name, std::vector<EventParameter> parameters);

    // Tests and tools watch what the library sends (the observer runs on the sending thread).
    using Observer = std::function<void(const std::string& name, const std::vector<EventParameter>& parameters)>;
    static void SetObserver(Observer observer);
};

}  // namespace Vendrix::Extension::Analytics
