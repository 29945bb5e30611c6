/*
 * Turns a set of log-level flags into readable text, or into the bare number when an unnamed bit
 * is set.
 */
#include "framework/log_level.h"

#include <array>
#include <utility>

namespace Terravel::GameServices {

std::string ToString(LogLevel level) {
    auto value = static_cast<std::int32_t>(level);
    if (value == 0) return "None";
    if (value == -1) return "All";
    static constexpr std::array<std::pair<std::int32_t, const char*>, 5> kFlags{
        {{1, "Debug"}, {2, "Info"}, {4, "Warn"}, {8, "Error"}, {16, "Fatal"}}};
    std::int32_t named = 0;
    for (const auto& [bit, name] : kFlags) named |= bit;
    // The named bits add up to 31, so 5 goes on to give "Debug, Warn", while 33 carries bit 32 and
    // comes out as "33".
    if ((value & ~named) != 0) return std::to_string(value);
    std::string text;
    for (const auto& [bit, name] : kFlags) {
        if ((value & bit) == 0) continue;
        if (!text.empty()) text += ", ";
        text += name;
    }
    return text;
}

}  // namespace Terravel::GameServices
