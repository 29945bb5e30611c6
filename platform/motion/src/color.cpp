/*
 * Converts RGB to HSV and parses colours written as hex digits or as names. The parser tries hex
 * first, with or without a leading '#', and falls back to the name table only for text without
 * one. A failed parse leaves the output clear.
 */
#include "kinet/color.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

namespace Kinet {

void Color::RGBToHSV(const Color& c, float& h, float& s, float& v) {
    const float mx = std::max({c.r, c.g, c.b});
    const float mn = std::min({c.r, c.g, c.b});
    const float d = mx - mn;
    v = mx;
    // Black has no maximum to divide by, so its saturation is 0.
    s = mx > 0.0f ? d / mx : 0.0f;
    // Greys have no hue; returning here also avoids dividing by zero.
    if (d <= 0.0f) {
        h = 0.0f;
        return;
    }
    float hue;
    // Hue is counted in sixths of the circle, starting at red. For (1, 0, 0.5) it is -0.5 + 6 =
    // 5.5, so h is about 0.917.
    if (mx == c.r)
        hue = (c.g - c.b) / d + (c.g < c.b ? 6.0f : 0.0f);
    else if (mx == c.g)
        hue = (c.b - c.r) / d + 2.0f;
    else
        hue = (c.r - c.g) / d + 4.0f;
    h = hue / 6.0f;
    // Rounding can bring a hue just below red up to 1, which wraps to 0.
    if (h >= 1.0f) h -= 1.0f;
}

namespace {

int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

struct Named {
    const char* name;
    Color color;
};

// Names must be lower case, since the parser lowers its input before comparing. Note that "lime"
// is full green and "green" about half.
const Named kNames[] = {
    {"red", {1, 0, 0, 1}},           {"cyan", {0, 1, 1, 1}},          {"blue", {0, 0, 1, 1}},
    {"darkblue", {0, 0, 160 / 255.f, 1}}, {"lightblue", {173 / 255.f, 216 / 255.f, 230 / 255.f, 1}},
    {"purple", {128 / 255.f, 0, 128 / 255.f, 1}}, {"yellow", {1, 1, 0, 1}}, {"lime", {0, 1, 0, 1}},
    {"fuchsia", {1, 0, 1, 1}},       {"magenta", {1, 0, 1, 1}},       {"white", {1, 1, 1, 1}},
    {"silver", {192 / 255.f, 192 / 255.f, 192 / 255.f, 1}}, {"grey", {128 / 255.f, 128 / 255.f, 128 / 255.f, 1}},
    {"gray", {128 / 255.f, 128 / 255.f, 128 / 255.f, 1}}, {"black", {0, 0, 0, 1}},
    {"orange", {1, 165 / 255.f, 0, 1}}, {"brown", {165 / 255.f, 42 / 255.f, 42 / 255.f, 1}},
    {"maroon", {128 / 255.f, 0, 0, 1}}, {"green", {0, 128 / 255.f, 0, 1}},
    {"olive", {128 / 255.f, 128 / 255.f, 0, 1}}, {"navy", {0, 0, 128 / 255.f, 1}},
    {"teal", {0, 128 / 255.f, 128 / 255.f, 1}}, {"aqua", {0, 1, 1, 1}},
};

}  // namespace

bool ColorUtility::TryParseHtmlString(std::string_view text, Color& color) {
    color = Color::clear();
    const bool hash = !text.empty() && text.front() == '#';
    std::string_view digits = hash ? text.substr(1) : text;
    const std::size_t n = digits.size();
    if (n == 3 || n == 4 || n == 6 || n == 8) {
        int v[8] = {};
        bool ok = true;
        // Stops at the first character that is not a hex digit. Names of a matching length, such
        // as "red" or "cyan", fail here and go on to the table.
        for (std::size_t i = 0; i < n && ok; ++i) ok = (v[i] = Hex(digits[i])) >= 0;
        if (ok) {
            const bool shortForm = n <= 4;
            auto channel = [&](int k) {
                // Times 17 repeats the digit: 'a' is 10 and becomes 170, the same as "aa".
                if (shortForm) return static_cast<float>(v[k] * 17) / 255.0f;
                return static_cast<float>(v[2 * k] * 16 + v[2 * k + 1]) / 255.0f;
            };
            const bool alpha = n == 4 || n == 8;
            color = {channel(0), channel(1), channel(2), alpha ? channel(3) : 1.0f};
            return true;
        }
    }
    // After '#' only hex digits count, so "#red" fails.
    if (hash) return false;
    std::string lower(text);
    // Taking the character as unsigned keeps bytes above 127 from reaching tolower as negative
    // values, which it does not allow.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const Named& named : kNames) {
        if (lower == named.name) {
            color = named.color;
            return true;
        }
    }
    return false;
}

}  // namespace Kinet
