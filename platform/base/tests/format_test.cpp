/*
 * Pins down the exact text that Format and Numbers produce and the input they accept, mostly
 * through tables of input and expected result. Format returns a bad pattern unchanged with a
 * warning, TryFormat returns nothing and stays quiet, and the parsers return an empty optional.
 * Further tests check that numbers survive the trip to text and back, that the global locale has
 * no influence, and that ties round to even.
 */
#include "kinet/format.h"

#include <gtest/gtest.h>

#include <locale>
#include <cmath>
#include <limits>

#include "kinet/console.h"
#include "kinet/numbers.h"

using namespace Kinet;

namespace {

// Known to Format only through its stream operator, so it shows that a type with operator<< can be
// an argument.
struct Point {
    int x, y;
};
std::ostream& operator<<(std::ostream& os, const Point& p) { return os << "(" << p.x << ", " << p.y << ")"; }

}  // namespace

TEST(Format, Cases) {
    // The text is formatted while the table is built, so got already holds the finished result
    // when the loop compares it.
    struct Case {
        std::string got;
        std::string want;
    };
    // Needs 16 digits to be read back as the same double, which is the length the "{0}" case
    // expects.
    const double third = 1.0 / 3.0;
    // A positive width pads on the left, a negative one on the right, and longer text is not cut.
    // F rounds exact ties away from zero, so 0.125 gives 0.13, and it drops the sign of a result
    // that rounds to zero, while plain "{0}" keeps "-0". Hex digits follow the argument's type: -1
    // gives 8 digits as an int and 16 as an int64. Exponents appear at 1e15 for double but already
    // at 1e7 for float, and at 1e-5 for small values.
    const Case cases[] = {
        {Format("Level {0}", 12), "Level 12"},
        {Format("{1}-{0}-{1}", "a", "b"), "b-a-b"},
        {Format("[{0,5}]", 42), "[   42]"},
        {Format("[{0,-5}]", 42), "[42   ]"},
        {Format("[{0,-20} : {1}]", "KEY", "v"), "[KEY                  : v]"},
        {Format("[{0,3}]", "long text"), "[long text]"},
        {Format("[{0,4}]", "äö"), "[  äö]"},  // widths count characters, not bytes
        {Format("{0:F2}", 12.5), "12.50"},
        {Format("{0:F2}", 0.125), "0.13"},
        {Format("{0:F2}", 2.675), "2.67"},  // the stored double is 2.67499999...
        {Format("{0:F0}", 2.5), "3"},
        {Format("{0:F2}", -0.001), "0.00"},
        {Format("{0:F2}", 7), "7.00"},
        {Format("{0:N0}", 1234567), "1,234,567"},
        {Format("{0:N2}", -1234.5), "-1,234.50"},
        {Format("{0:D3}", 7), "007"},
        {Format("{0:D3}", -7), "-007"},
        {Format("{0:x2}", 10), "0a"},
        {Format("{0:X}", 255), "FF"},
        {Format("{0:x2}", static_cast<std::uint8_t>(171)), "ab"},
        {Format("{0:X}", -1), "FFFFFFFF"},
        {Format("{0:X}", std::int64_t{-1}), "FFFFFFFFFFFFFFFF"},
        {Format("{0}", third), "0.3333333333333333"},
        {Format("{0:R}", 0.05), "0.05"},
        {Format("{0}", 0.1 + 0.2), "0.30000000000000004"},
        {Format("{0}", 1.5f), "1.5"},
        {Format("{0}", 0.1f), "0.1"},
        {Format("{0}", 1e15), "1E+15"},
        {Format("{0}", 1e14), "100000000000000"},
        {Format("{0}", 1e-5), "1E-05"},
        {Format("{0}", 0.0001), "0.0001"},
        {Format("{0}", 1e7f), "1E+07"},
        {Format("{0}", 1234567.0f), "1234567"},
        {Format("{0}", -0.0), "-0"},
        {Format("{0}", 1.0), "1"},
        {Format("{0}", std::numeric_limits<double>::quiet_NaN()), "NaN"},
        {Format("{0}", -std::numeric_limits<double>::infinity()), "-Infinity"},
        {Format("{0} {1}", true, false), "True False"},
        {Format("{0:F2}", "text ignores formats"), "text ignores formats"},
        {Format("{0}", std::int64_t{-9223372036854775807LL - 1}), "-9223372036854775808"},
        {Format("{0}", 'c'), "c"},
        {Format("{0}", Point{1, 2}), "(1, 2)"},
        {Format("{0}|{1}", std::string("s"), std::string_view("v")), "s|v"},
        {Format("{0}", static_cast<const char*>(nullptr)), ""},
        {Format("{{0}} {0}", 1), "{0} 1"},
        {Format("}}{{"), "}{"},
        {Format("{0 }", 5), "5"},
        {Format("{0, 4}", 5), "   5"},
        {Format("no items"), "no items"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Format, MalformedPatternsComeBackUnchangedWithAWarning) {
    // Each pattern gets the single argument 3.5, so index 1 is already out of range and "{0:Q}"
    // fails on its letter alone.
    const char* patterns[] = {
        "{0",         // unterminated
        "{}",         // no index
        "{ 0}",       // blank before the index
        "{a}",        // not a number
        "{1}",        // no such argument
        "a } b",      // lone closing brace
        "{0,}",       // alignment without width
        "{0:F2{}",    // brace inside a format
        "{0:Q}",      // unknown format letter
        "{0:0.00}",   // custom formats are not supported
        "{0:G5}",     // precision for general format is not supported
        "{9999999}",  // index too large
    };
    for (const char* pattern : patterns) {
        SCOPED_TRACE(pattern);
        // A new capture for each pattern keeps the expected count at exactly one.
        ConsoleCapture capture;
        std::string out;
        EXPECT_NO_THROW(out = Format(pattern, 3.5));
        EXPECT_EQ(out, pattern);
        EXPECT_EQ(capture.CountOf(LogType::Warning), 1u);
        EXPECT_TRUE(capture.Contains(pattern));
        EXPECT_EQ(TryFormat(pattern, 3.5), std::nullopt);  // the quiet form logs nothing
        EXPECT_EQ(capture.CountOf(LogType::Warning), 1u);
    }
    // The quiet form does format valid patterns; the 7 is padded to five characters, which adds
    // four blanks after the space.
    EXPECT_EQ(TryFormat("{0:F2} and {1,5}", 1.5, 7), "1.50 and     7");
    ConsoleCapture capture;
    EXPECT_EQ(Format("{0:D2}", 1.5), "{0:D2}");  // D is for integers only
    EXPECT_EQ(capture.CountOf(LogType::Warning), 1u);
}

TEST(Numbers, ParseStrictly) {
    struct IntCase {
        const char* text;
        // An empty optional means that the text must be rejected.
        std::optional<std::int32_t> want;
    };
    // Blanks around the number and one leading plus are accepted, but the whole text must be a
    // number. One past the maximum is rejected, not clamped. The minimum is written as a
    // subtraction because 2147483648 does not fit an int literal.
    const IntCase ints[] = {
        {"0", 0},           {"-12", -12},       {"+7", 7},          {" 42 ", 42},
        {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
        {"2147483648", std::nullopt}, {"", std::nullopt}, {"-", std::nullopt}, {"1.0", std::nullopt},
        {"12a", std::nullopt}, {"0x10", std::nullopt}, {"+-1", std::nullopt}, {"1 2", std::nullopt},
    };
    for (const auto& c : ints) EXPECT_EQ(Numbers::ParseInt(c.text), c.want) << c.text;
    EXPECT_EQ(Numbers::ParseLong("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(Numbers::ParseLong("9223372036854775808"), std::nullopt);

    struct DoubleCase {
        const char* text;
        std::optional<double> want;
    };
    // Unlike integers, values out of range are not rejected: 1e400 becomes infinity and 1e-400
    // becomes 0. The word "Infinity" is accepted in either case of its first letter, but "inf" is
    // not.
    const DoubleCase doubles[] = {
        {"1.5", 1.5},        {"-0.25", -0.25},    {".5", 0.5},      {"5.", 5.0},
        {"1e3", 1000.0},     {"+2.5E-1", 0.25},   {" 3 ", 3.0},     {"1e400", HUGE_VAL},
        {"-1e400", -HUGE_VAL}, {"1e-400", 0.0},   {"Infinity", HUGE_VAL}, {"-infinity", -HUGE_VAL},
        {"1,5", std::nullopt}, {"", std::nullopt}, {".", std::nullopt}, {"1e", std::nullopt},
        {"0x1p3", std::nullopt}, {"inf", std::nullopt}, {"1.5f", std::nullopt}, {"e5", std::nullopt},
    };
    for (const auto& c : doubles) EXPECT_EQ(Numbers::ParseDouble(c.text), c.want) << c.text;
    // Kept out of the table because NaN does not compare equal to itself.
    EXPECT_TRUE(std::isnan(*Numbers::ParseDouble("NaN")));
    EXPECT_EQ(Numbers::ParseFloat("0.1"), 0.1f);
    // 1e39 fits a double but lies above the largest float, about 3.4e38, so it becomes infinity.
    EXPECT_EQ(Numbers::ParseFloat("1e39"), std::numeric_limits<float>::infinity());
}

TEST(Numbers, ShortestTextRoundTrips) {
    // Includes the smallest and the largest positive double, where a lost digit or a wrong
    // exponent would show.
    const double values[] = {0.1, 1.0 / 3.0, 123456.789, 5e-324, 1.7976931348623157e308, -2.5e-7, 1e21, 100.0};
    for (double v : values) EXPECT_EQ(*Numbers::ParseDouble(Numbers::ToString(v)), v) << Numbers::ToString(v);
    // Floats go through their own overload and parser: 0.1f gives "0.1", while the same value
    // widened to double would need many more digits.
    const float floats[] = {0.1f, 3.4028235e38f, 1e-45f, 16777216.0f, -7.25f};
    for (float v : floats) EXPECT_EQ(*Numbers::ParseFloat(Numbers::ToString(v)), v) << Numbers::ToString(v);
}

TEST(Numbers, IgnoreTheProcessLocale) {
    // A global locale with a decimal comma and digit grouping must not leak into number text.
    struct Comma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        // The character with value 3 asks for groups of three digits, as in 1.234.567.
        std::string do_grouping() const override { return "\3"; }
    };
    // The new locale takes ownership of the Comma facet and deletes it when no longer used. The
    // call returns the locale to put back later.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new Comma));
    // The destructor restores the locale however the test ends; otherwise later tests would run
    // with the decimal comma.
    struct Restore {
        std::locale l;
        ~Restore() { std::locale::global(l); }
    } restore{previous};
    EXPECT_EQ(Numbers::ToString(1.5), "1.5");
    EXPECT_EQ(Numbers::ToFixed(1234.5, 2), "1234.50");
    EXPECT_EQ(Numbers::ParseDouble("1.5"), 1.5);
    EXPECT_EQ(Format("{0} {1}", 1234.5, 1234567), "1234.5 1234567");
    // A plain stream takes on the global locale and would print (1.000, 2), so this also covers
    // numbers written by a type's own operator.
    EXPECT_EQ(Format("{0}", Point{1000, 2}), "(1000, 2)");
}

TEST(Numbers, RoundHalfToEven) {
    struct Case {
        double in;
        double want;
    };
    // The neighbours of 2.5 are not ties: 2.4999999999999996 goes down to 2 and 2.5000000000000004
    // up to 3.
    const Case cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {-0.5, -0.0}, {-1.5, -2}, {-2.5, -2},
                          {2.4999999999999996, 2}, {2.5000000000000004, 3}, {1e300, 1e300}, {-0.2, -0.0}};
    for (const auto& c : cases) {
        EXPECT_EQ(RoundHalfToEven(c.in), c.want) << c.in;
        // 0.0 and -0.0 compare equal, so the sign needs its own check; -0.2 must give -0.0.
        EXPECT_EQ(std::signbit(RoundHalfToEven(c.in)), std::signbit(c.want)) << c.in;
        // Only values that float holds exactly are tried as float. 2.5000000000000004 would turn
        // into 2.5f, a tie, and round to 2 instead of 3.
        if (static_cast<double>(static_cast<float>(c.in)) == c.in) {
            EXPECT_EQ(RoundHalfToEven(static_cast<float>(c.in)), static_cast<float>(c.want)) << c.in;
        }
    }
    EXPECT_EQ(RoundToInt(2.5f), 2);
    EXPECT_EQ(RoundToInt(-3.5f), -4);
    // Values outside the int range are clamped to its ends, and NaN gives 0.
    EXPECT_EQ(RoundToInt(1e20f), std::numeric_limits<int>::max());
    EXPECT_EQ(RoundToInt(-1e20), std::numeric_limits<int>::min());
    EXPECT_EQ(RoundToInt(std::nanf("")), 0);
}
