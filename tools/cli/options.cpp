/*
 * Turns option text into range-checked numbers, words the accepted ranges for messages, and
 * translates CLI11's parse exceptions into exit statuses. The numeric readers share one rule: the
 * entire text must be consumed and the value must lie within the bounds, otherwise they return no
 * value. The option callbacks answer that with a CLI11 error, which Parse catches while the
 * command line is being read.
 */
#include "tools/cli/options.h"

#include <charconv>
#include <cmath>
#include <iostream>

namespace Zorrin::Cli {

namespace {

// The shortest text that reads back as the same double, so 60.0 becomes "60" where std::to_string
// would give "60.000000". to_chars writes no terminating null; result.ptr marks the end.
std::string Plain(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

template <typename T>
std::optional<T> ParseWhole(const std::string& text, T min, T max) {
    T value{};
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    // "12x" stops at x, so ptr differs from end and the text is refused; a value too large for T
    // sets ec instead.
    if (text.empty() || result.ec != std::errc() || result.ptr != end) return std::nullopt;
    if (value < min || value > max) return std::nullopt;
    return value;
}

}  // namespace

std::string DescribeInteger(std::int64_t min, std::int64_t max) {
    return "a whole number from " + std::to_string(min) + " to " + std::to_string(max);
}

std::string DescribeInteger(std::uint64_t min, std::uint64_t max) {
    return "a whole number from " + std::to_string(min) + " to " + std::to_string(max);
}

std::string DescribeReal(const RealRange& range) {
    if (range.minExclusive) return "a number greater than " + Plain(range.min) + " and at most " + Plain(range.max);
    return "a number from " + Plain(range.min) + " to " + Plain(range.max);
}

std::optional<std::int64_t> ParseInteger(const std::string& text, std::int64_t min, std::int64_t max) {
    // from_chars refuses a leading "+"; accept it, as people type it.
    if (!text.empty() && text.front() == '+') return ParseWhole<std::int64_t>(text.substr(1), min, max);
    return ParseWhole<std::int64_t>(text, min, max);
}

std::optional<std::uint64_t> ParseUnsigned(const std::string& text, std::uint64_t min, std::uint64_t max) {
    if (!text.empty() && text.front() == '+') return ParseWhole<std::uint64_t>(text.substr(1), min, max);
    return ParseWhole<std::uint64_t>(text, min, max);  // "-1" is not a number here, so never wraps
}

std::optional<double> ParseReal(const std::string& text, const RealRange& range) {
    const std::string digits = !text.empty() && text.front() == '+' ? text.substr(1) : text;
    double value = 0;
    const char* end = digits.data() + digits.size();
    const auto result = std::from_chars(digits.data(), end, value);
    // from_chars reads "nan" and "inf" as valid doubles, so only the isfinite test turns them
    // away.
    if (digits.empty() || result.ec != std::errc() || result.ptr != end || !std::isfinite(value)) return std::nullopt;
    // With an exclusive min of 0, "0" is refused and "0.001" passes.
    if (range.minExclusive ? !(value > range.min) : !(value >= range.min)) return std::nullopt;
    if (!(value <= range.max)) return std::nullopt;
    return value;
}

std::optional<int> Parse(CLI::App& app, int argc, char** argv, const std::string& tool) {
    try {
        app.parse(argc, argv);
        return std::nullopt;
    } catch (const CLI::Success& e) {  // --help
        app.exit(e);
        return kExitOk;
    } catch (const CLI::ParseError& e) {
        // With a filter CLI11 returns the defined subcommands; without one, as in the next test,
        // those found on the command line.
        const auto commands = app.get_subcommands([](CLI::App*) { return true; });
        // An error after a recognised command, or in a tool that has none, gets only its own
        // message; the list serves a missing or mistyped command.
        if (!app.get_subcommands().empty() || commands.empty()) {
            std::cerr << tool << ": " << e.what() << "\nRun with --help for more information.\n";
            return kExitBadInput;
        }
        std::string list;
        for (const CLI::App* command : commands) {
            if (!list.empty()) list += ", ";
            list += command->get_name();
        }
        std::string unknown;
        // The first leftover word without a dash is taken as the mistyped command.
        for (const auto& arg : app.remaining()) {
            if (!arg.empty() && arg.front() != '-') {
                unknown = arg;
                break;
            }
        }
        if (!unknown.empty())
            std::cerr << tool << ": unknown command " << unknown << "\n";
        else if (dynamic_cast<const CLI::RequiredError*>(&e) && std::string(e.what()).find("subcommand") != std::string::npos)
            std::cerr << tool << ": a command is needed\n";
        else
            std::cerr << tool << ": " << e.what() << "\n";
        std::cerr << "Commands: " << list << "\nRun with --help for more information.\n";
        return kExitBadInput;
    }
}

}  // namespace Zorrin::Cli
