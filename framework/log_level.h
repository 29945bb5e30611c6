#pragma once
// The framework's log flags. A logger prints a line when the line's level shares
// a bit with the logger's mask.
#include <cstdint>
#include <string>

namespace Terravel::GameServices {

enum class LogLevel : std::int32_t {
    None = 0,
    Debug = 1,
    Info = 2,
    Warn = 4,
    Error = 8,
    Fatal = 16,
    All = -1,
};

constexpr LogLevel operator|(LogLevel a, LogLevel b) {
    return static_cast<LogLevel>(static_cast<std::int32_t>(a) | static_cast<std::int32_t>(b));
}
constexpr LogLevel operator&(LogLevel a, LogLevel b) {
    return static_cast<LogLevel>(static_cast<std::int32_t>(a) & static_cast<std::int32_t>(b));
}
constexpr LogLevel operator~(LogLevel a) { return static_cast<LogLevel>(~static_cast<std::int32_t>(a)); }

// True when the two share at least one bit.
constexpr bool Passes(LogLevel line, LogLevel mask) {
    return (static_cast<std::int32_t>(line) & static_cast<std::int32_t>(mask)) != 0;
}

// Every flag but Debug: the settings' default mask.
inline constexpr LogLevel kDefaultLogMask = static_cast<LogLevel>(-2);

// "Info, Warn, Error, Fatal" for 30, "All" for -1, "None" for 0, and the decimal
// number when the value holds bits that no flag names (-2 gives "-2").
std::string ToString(LogLevel level);

}  // namespace Terravel::GameServices
