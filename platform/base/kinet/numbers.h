#pragma once
// Locale-free number text, written and read the way the system's invariant culture
// does, whatever locale the process runs under.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Kinet {

class Numbers {
public:
    // Integer style: optional surrounding blanks (space, tab, CR, LF), an optional sign, decimal
    // digits. Anything else, or a value out of range, gives none.
    static std::optional<std::int32_t> ParseInt(std::string_view text);
    static std::optional<std::int64_t> ParseLong(std::string_view text);
    // Float style: optional surrounding blanks, sign, digits with an optional "." and an optional
    // exponent ("1e5", ".5", "5."), or "NaN", "Infinity", "-Infinity" (any case). Values beyond
    // the type's range become infinities, values below its smallest step become zero.
    static std::optional<float> ParseFloat(std::string_view text);
    static std::optional<double> ParseDouble(std::string_view text);

    static std::string ToString(std::int64_t value);
    static std::string ToString(std::uint64_t value);
    static std::string ToString(int value) { return ToString(static_cast<std::int64_t>(value)); }
    // Shortest text that reads back as the same value, with the invariant culture's layout:
    // plain digits from 0.0001 up to the type's precision (15 digits for a double, 7 for a
    // float, more when the value itself needs them), otherwise "1E+15", "1.5E-05"; "NaN",
    // "Infinity", "-Infinity"; negative zero is "-0".
    static std::string ToString(double value);
    static std::string ToString(float value);
    // Fixed-point ("F2"): exactly `decimals` digits after the point, rounded half away from
    // zero on the exact binary value (so 0.125 gives "0.13" and 2.675, stored as
    // 2.67499..., gives "2.67"). A result of all zeros carries no minus sign.
    static std::string ToFixed(double value, int decimals);
    // As ToFixed, with "," between groups of three integer digits ("N2").
    static std::string ToGrouped(double value, int decimals);
    // "1234567" -> "1,234,567" (plain decimal digits in, no sign).
    static std::string GroupThousands(std::string_view digits);
};

// Rounds to the nearest whole number, ties to the even one (2.5 -> 2, 3.5 -> 4, -2.5 -> -2).
double RoundHalfToEven(double value);
float RoundHalfToEven(float value);
// RoundHalfToEven as a 32-bit integer, saturating at the int range; NaN gives 0.
int RoundToInt(float value);
int RoundToInt(double value);

}  // namespace Kinet
