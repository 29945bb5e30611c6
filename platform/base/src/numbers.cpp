/*
 * Converts numbers to and from text independently of the process locale, and rounds them. The
 * parsers trim blanks, check the text against a grammar of their own and answer nullopt if
 * anything does not fit; from_chars then does the conversion. Formatting takes two paths: the
 * shortest digits that read back as the same value, laid out plainly or with an exponent, or a
 * fixed number of decimals cut from the exact decimal expansion. Fixed formatting rounds ties away
 * from zero, while the rounding functions send them to the even neighbour.
 */
#include "kinet/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace Kinet {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

template <typename T>
std::optional<T> parseInteger(std::string_view text) {
    std::string_view s = trim(text);
    // from_chars does not accept a leading plus, so it is dropped here. Without the test for a
    // following minus, "+-5" would pass as -5.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && s.front() == '-') return std::nullopt;
    }
    const std::size_t firstDigit = (!s.empty() && s.front() == '-') ? 1 : 0;
    // Empty text and a lone sign have no digit and fail here.
    if (s.size() <= firstDigit) return std::nullopt;
    for (std::size_t i = firstDigit; i < s.size(); ++i) {
        if (!isDigit(s[i])) return std::nullopt;
    }
    T value{};
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // Overflow is reported through ec, so "2147483648" gives nullopt for a 32-bit T rather than a
    // clamped value.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// Checks the float-style grammar; on success tells whether the value's decimal magnitude is
// above one (used to tell overflow from underflow).
bool floatGrammar(std::string_view s, bool& large) {
    std::size_t i = 0;
    if (i < s.size() && s[i] == '-') ++i;
    std::size_t intDigits = 0, fracDigits = 0;
    long long leadingZeros = 0;  // zeros before the first significant digit
    long long significantIntDigits = 0;
    bool seenNonZero = false;
    while (i < s.size() && isDigit(s[i])) {
        if (s[i] != '0') seenNonZero = true;
        if (seenNonZero) ++significantIntDigits;
        ++intDigits;
        ++i;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i])) {
            if (!seenNonZero) {
                if (s[i] == '0') ++leadingZeros;
                else seenNonZero = true;
            }
            ++fracDigits;
            ++i;
        }
    }
    // Digits on one side of the point are enough: ".5" and "5." pass, "." does not.
    if (intDigits + fracDigits == 0) return false;
    long long exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
        // Refuses "5e" and "5e+", which have no exponent digits.
        if (i >= s.size()) return false;
        while (i < s.size() && isDigit(s[i])) {
            // The cap keeps a very long exponent from overflowing while its digits are still
            // consumed.
            exponent = std::min<long long>(exponent * 10 + (s[i] - '0'), 1'000'000'000LL);
            ++i;
        }
        if (negative) exponent = -exponent;
    }
    if (i != s.size()) return false;
    // For a nonzero value, a magnitude of m means it lies from 10^(m-1) up to but not including
    // 10^m. "120e-1" gives 3 - 1 = 2 (the value 12), and "0.005e3" gives 3 - 2 = 1 (the value 5).
    const long long magnitude = significantIntDigits > 0 ? significantIntDigits + exponent : exponent - leadingZeros;
    large = magnitude > 0;
    return true;
}

template <typename T>
std::optional<T> parseFloating(std::string_view text) {
    std::string_view s = trim(text);
    // These words are matched before the grammar, which has no letters but the exponent's. Other
    // spellings that from_chars knows, such as "inf", are therefore refused.
    if (equalsIgnoreCase(s, "NaN")) return std::numeric_limits<T>::quiet_NaN();
    if (equalsIgnoreCase(s, "Infinity") || equalsIgnoreCase(s, "+Infinity")) return std::numeric_limits<T>::infinity();
    if (equalsIgnoreCase(s, "-Infinity")) return -std::numeric_limits<T>::infinity();
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && s.front() == '-') return std::nullopt;
    }
    bool large = false;
    if (!floatGrammar(s, large)) return std::nullopt;
    T value{};
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    // from_chars leaves value untouched here and does not say which end of the range was passed,
    // so large decides: "1e999" becomes infinity and "-1e-999" becomes -0.
    if (ec == std::errc::result_out_of_range) {
        const bool negative = s.front() == '-';
        const T out = large ? std::numeric_limits<T>::infinity() : T(0);
        return negative ? -out : out;
    }
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// typePrecision, 15 for double and 7 for float, sets how many integer digits a number may have
// before it switches to the exponent form; it does not cut digits off.
template <typename T>
std::string shortest(T value, int typePrecision) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    if (value == 0) return std::signbit(value) ? "-0" : "0";

    char buf[64];
    // Without a precision argument to_chars writes the shortest form that reads back exactly, such
    // as "1.25e-05". That takes at most 24 characters for a double, so buf is large enough.
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    const bool negative = sci.front() == '-';
    const std::size_t ePos = sci.find('e');
    std::string digits;
    for (std::size_t i = negative ? 1 : 0; i < ePos; ++i) {
        if (sci[i] != '.') digits.push_back(sci[i]);
    }
    int exponent = 0;
    // from_chars refuses a plus, so "e+20" is read from the 2, while "e-05" is read from its
    // minus.
    std::from_chars(sci.data() + ePos + (sci[ePos + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);

    const int count = static_cast<int>(digits.size());
    const int scale = exponent + 1;  // value = 0.digits x 10^scale
    // Taking the larger of the two keeps 1234567890123456 plain as a double: its 16 digits raise
    // the bound from 15 to 16.
    const int maxDigits = std::max(count, typePrecision);
    std::string out = negative ? "-" : "";
    // For a double, 1e14 has scale 15 and is written out, while 1e15 has scale 16 and becomes
    // "1E+15". At the small end, 0.0001 has scale -3 and stays plain, while 0.00001 has scale -4
    // and becomes "1E-05".
    if (scale > maxDigits || scale < -3) {
        out += digits[0];
        if (count > 1) out.append(".").append(digits, 1, std::string::npos);
        out += exponent < 0 ? "E-" : "E+";
        const int absExp = std::abs(exponent);
        if (absExp < 10) out += '0';
        out += std::to_string(absExp);
    } else if (scale <= 0) {
        // The plain layouts differ in where the point falls: 0.05 has digits "5" and scale -1, so
        // one zero goes after the point; 1200 has digits "12" and scale 4, so two zeros follow;
        // 12.5 has digits "125" and scale 2, so the point splits them.
        out.append("0.").append(static_cast<std::size_t>(-scale), '0').append(digits);
    } else if (scale >= count) {
        out.append(digits).append(static_cast<std::size_t>(scale - count), '0');
    } else {
        out.append(digits, 0, static_cast<std::size_t>(scale)).append(".").append(digits, static_cast<std::size_t>(scale));
    }
    return out;
}

// Integer and fraction digits of |value| rounded half away from zero at `decimals`.
void fixedDigits(double value, int decimals, std::string& intPart, std::string& fracPart) {
    // Every double has a finite decimal expansion of at most 1074 fraction digits, so this is exact.
    static constexpr int kExact = 1100;
    // Leaves room for the 309 integer digits of the largest double, the point and kExact fraction
    // digits.
    std::string buf(400 + kExact, '\0');
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(value), std::chars_format::fixed, kExact);
    buf.resize(static_cast<std::size_t>(res.ptr - buf.data()));
    const std::size_t dot = buf.find('.');
    intPart = buf.substr(0, dot);
    std::string frac = buf.substr(dot + 1);
    // The first dropped digit settles the rounding because the expansion is exact. 2.5 at no
    // decimals gives 3, while 1.005 is stored slightly below that and gives 1.00 at two. decimals
    // must be below kExact for this index to exist.
    const bool roundUp = frac[static_cast<std::size_t>(decimals)] >= '5';
    frac.resize(static_cast<std::size_t>(decimals));
    if (roundUp) {
        // Add one unit in the last kept place, carrying through the integer digits.
        std::string digits = intPart + frac;
        // 9.96 at one decimal starts as "99", turns into "00" and gains a leading 1, so "100"
        // splits into "10" and "0".
        std::size_t i = digits.size();
        while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
        if (i == 0) digits.insert(digits.begin(), '1');
        else ++digits[i - 1];
        intPart = digits.substr(0, digits.size() - frac.size());
        frac = digits.substr(digits.size() - frac.size());
    }
    fracPart = std::move(frac);
}

std::string fixed(double value, int decimals, bool grouped) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    // Stays below kExact, as fixedDigits needs a digit after the last kept one.
    decimals = std::clamp(decimals, 0, 1000);
    std::string intPart, fracPart;
    fixedDigits(value, decimals, intPart, fracPart);
    if (grouped) intPart = Numbers::GroupThousands(intPart);
    // A negative value that rounds to zero loses its sign: -0.004 at two decimals gives "0.00".
    const bool allZero = std::all_of(intPart.begin(), intPart.end(), [](char c) { return c == '0' || c == ','; }) &&
                         std::all_of(fracPart.begin(), fracPart.end(), [](char c) { return c == '0'; });
    std::string out = (std::signbit(value) && !allZero) ? "-" : "";
    out += intPart;
    if (decimals > 0) out.append(".").append(fracPart);
    return out;
}

template <typename T>
T roundHalfEven(T x) {
    if (!std::isfinite(x)) return x;
    const T floor = std::floor(x);
    const T diff = x - floor;  // exact: x and floor(x) share their binade or x is whole
    T r;
    if (diff > T(0.5)) {
        r = floor + 1;
    } else if (diff < T(0.5)) {
        r = floor;
    } else {
        // On a tie the even neighbour wins: 2.5 gives 2, 3.5 gives 4, and -2.5 has the odd floor
        // -3 and so gives -2.
        r = std::fmod(floor, T(2)) == 0 ? floor : floor + 1;
    }
    // Keeps the sign of a zero result, so -0.4 gives -0.
    return r == 0 ? std::copysign(T(0), x) : r;
}

template <typename T>
int toInt(T x) {
    if (std::isnan(x)) return 0;
    const T r = roundHalfEven(x);
    // Clamped before the cast, which is undefined outside the int range. As a float the upper
    // bound itself becomes 2147483648, so the test has to be >= to keep that value from the cast.
    if (r >= T(2147483647.0)) return std::numeric_limits<int>::max();
    if (r <= T(-2147483648.0)) return std::numeric_limits<int>::min();
    return static_cast<int>(r);
}

}  // namespace

std::optional<std::int32_t> Numbers::ParseInt(std::string_view text) { return parseInteger<std::int32_t>(text); }
std::optional<std::int64_t> Numbers::ParseLong(std::string_view text) { return parseInteger<std::int64_t>(text); }
std::optional<float> Numbers::ParseFloat(std::string_view text) { return parseFloating<float>(text); }
std::optional<double> Numbers::ParseDouble(std::string_view text) { return parseFloating<double>(text); }

std::string Numbers::ToString(std::int64_t value) { return std::to_string(value); }
std::string Numbers::ToString(std::uint64_t value) { return std::to_string(value); }
std::string Numbers::ToString(double value) { return shortest(value, 15); }
std::string Numbers::ToString(float value) { return shortest(value, 7); }
std::string Numbers::ToFixed(double value, int decimals) { return fixed(value, decimals, false); }
std::string Numbers::GroupThousands(std::string_view digits) {
    if (digits.size() <= 3) return std::string(digits);
    std::string g;
    // The first group takes what is left over from threes: "1234567" starts with one digit and
    // gives "1,234,567", while six digits start with a full group. A sign would be counted as a
    // digit, so fixed adds it afterwards.
    const std::size_t first = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
    g.append(digits.substr(0, first));
    for (std::size_t i = first; i < digits.size(); i += 3) g.append(",").append(digits.substr(i, 3));
    return g;
}

std::string Numbers::ToGrouped(double value, int decimals) { return fixed(value, decimals, true); }

double RoundHalfToEven(double value) { return roundHalfEven(value); }
float RoundHalfToEven(float value) { return roundHalfEven(value); }
int RoundToInt(float value) { return toInt(value); }
int RoundToInt(double value) { return toInt(value); }

}  // namespace Kinet
