/*
 * Runs tables of hand-worked cases through HTML colour parsing and RGB to HSV conversion,
 * comparing channel by channel within a small tolerance.
 */
#include <gtest/gtest.h>

#include <string>

#include "kinet/color.h"

namespace Kinet {
namespace {

struct HtmlCase {
    std::string text;
    bool ok;
    Color color;
};

TEST(ColorUtility, TryParseHtmlString) {
    // Short forms double their digits: a becomes aa = 170 and 8 becomes 88 = 136. Without alpha
    // digits the alpha is 1.
    const HtmlCase cases[] = {
        {"#FF0000", true, {1, 0, 0, 1}},
        {"#00ff0080", true, {0, 1, 0, 128 / 255.0f}},
        {"3366ccff", true, {0x33 / 255.0f, 0x66 / 255.0f, 0xcc / 255.0f, 1}},  // "ff" appended to RRGGBB
        {"#f0a", true, {1, 0, 170 / 255.0f, 1}},
        {"#f0a8", true, {1, 0, 170 / 255.0f, 136 / 255.0f}},
        {"Red", true, {1, 0, 0, 1}},
        {"#12345", false, {0, 0, 0, 0}},
        {"#GG0000", false, {0, 0, 0, 0}},
        {"", false, {0, 0, 0, 0}},
        {"#red", false, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        // No case expects this grey, so a refused string has to overwrite it with zeros to pass.
        Color got{0.5f, 0.5f, 0.5f, 0.5f};
        EXPECT_EQ(ColorUtility::TryParseHtmlString(c.text, got), c.ok) << c.text;
        EXPECT_NEAR(got.r, c.color.r, 1e-6) << c.text;
        EXPECT_NEAR(got.g, c.color.g, 1e-6) << c.text;
        EXPECT_NEAR(got.b, c.color.b, 1e-6) << c.text;
        EXPECT_NEAR(got.a, c.color.a, 1e-6) << c.text;
    }
}

TEST(Color, RGBToHSV) {
    struct Case {
        Color rgb;
        float h, s, v;
    };
    // Hue is a fraction of the full turn: orange at 30 degrees is 1 / 12. Greys and black have no
    // hue, and 0 is expected for them.
    const Case cases[] = {
        {{1, 0, 0, 1}, 0, 1, 1},          {{0, 1, 0, 1}, 1 / 3.0f, 1, 1}, {{0, 0, 1, 1}, 2 / 3.0f, 1, 1},
        {{1, 0, 1, 1}, 5 / 6.0f, 1, 1},   {{0.5f, 0.5f, 0.5f, 1}, 0, 0, 0.5f},
        {{0, 0, 0, 1}, 0, 0, 0},          {{1, 0.5f, 0, 1}, 1 / 12.0f, 1, 1},
    };
    for (const auto& c : cases) {
        float h = -1, s = -1, v = -1;
        Color::RGBToHSV(c.rgb, h, s, v);
        EXPECT_NEAR(h, c.h, 1e-5);
        EXPECT_NEAR(s, c.s, 1e-5);
        EXPECT_NEAR(v, c.v, 1e-5);
    }
}

}  // namespace
}  // namespace Kinet
