#pragma once
// Command-line rules shared by every tool and the game.
//
// Exit status: 0 success; 1 the work failed; 2 bad command line or input; 3 (the game) start-up
// failed. Parse() turns every command-line error into 2 with one message on stderr, and a
// mistyped command into "unknown command X" with the list of commands.
//
// Numeric options are added with AddInteger / AddReal, never as plain CLI11 numbers: CLI11
// clamps or wraps out-of-range integers and accepts nan and inf. A value outside the range is
// refused with the option's name and its range in plain numbers:
//   --seed: must be a whole number from 0 to 18446744073709551615, not "-1"
//   --dt: must be a number greater than 0 and at most 60, not "nan"
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

namespace Zorrin::Cli {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitBadInput = 2;
constexpr int kExitStartupFailed = 3;

// Bounds of a real-valued option; values are always finite.
struct RealRange {
    double min = 0;
    double max = 0;
    bool minExclusive = false;  // "greater than min" rather than "from min"
};

// The text that says what an option accepts, "a whole number from 1 to 100".
std::string DescribeInteger(std::int64_t min, std::int64_t max);
std::string DescribeInteger(std::uint64_t min, std::uint64_t max);
std::string DescribeReal(const RealRange& range);

// Parses text as a whole number / finite real within the range; none otherwise.
std::optional<std::int64_t> ParseInteger(const std::string& text, std::int64_t min, std::int64_t max);
std::optional<std::uint64_t> ParseUnsigned(const std::string& text, std::uint64_t min, std::uint64_t max);
std::optional<double> ParseReal(const std::string& text, const RealRange& range);

// Adds "--name" storing into value; the description gets the range appended.
template <typename T>
CLI::Option* AddInteger(CLI::App* app, const std::string& name, T& value, T min, T max, std::string description) {
    static_assert(std::is_integral_v<T>);
    std::string accepts;
    if constexpr (std::is_signed_v<T>) {
        accepts = DescribeInteger(static_cast<std::int64_t>(min), static_cast<std::int64_t>(max));
    } else {
        accepts = DescribeInteger(static_cast<std::uint64_t>(min), static_cast<std::uint64_t>(max));
    }
    auto* option = app->add_option_function<std::string>(
        name,
        [&value, name, min, max, accepts](const std::string& text) {
            if constexpr (std::is_signed_v<T>) {
                const auto parsed = ParseInteger(text, min, max);
                if (!parsed) throw CLI::ValidationError(name, "must be " + accepts + ", not \"" + text + "\"");
                value = static_cast<T>(*parsed);
            } else {
                const auto parsed = ParseUnsigned(text, min, max);
                if (!parsed) throw CLI::ValidationError(name, "must be " + accepts + ", not \"" + text + "\"");
                value = static_cast<T>(*parsed);
            }
        },
        description.empty() ? accepts : description + " (" + accepts + ")");
    option->type_name(std::is_signed_v<T> ? "INT" : "UINT");
    return option;
}

template <typename T>
CLI::Option* AddReal(CLI::App* app, const std::string& name, T& value, RealRange range, std::string description) {
    static_assert(std::is_floating_point_v<T>);
    const std::string accepts = DescribeReal(range);
    auto* option = app->add_option_function<std::string>(
        name,
        [&value, name, range, accepts](const std::string& text) {
            const auto parsed = ParseReal(text, range);
            if (!parsed) throw CLI::ValidationError(name, "must be " + accepts + ", not \"" + text + "\"");
            value = static_cast<T>(*parsed);
        },
        description.empty() ? accepts : description + " (" + accepts + ")");
    option->type_name("NUMBER");
    return option;
}

// Parses the command line. None: go on. Otherwise the exit status to return at once: 0 after
// --help, 2 after a bad command line (reported on stderr as "<tool>: message").
std::optional<int> Parse(CLI::App& app, int argc, char** argv, const std::string& tool);

}  // namespace Zorrin::Cli
