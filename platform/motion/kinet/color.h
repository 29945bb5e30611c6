#pragma once
// An RGBA colour with float channels, as the engine's shaders take it.
#include <string_view>

namespace Kinet {

struct Color {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;

    constexpr Color() = default;
    constexpr Color(float r, float g, float b, float a = 1.0f) : r(r), g(g), b(b), a(a) {}

    static constexpr Color white() { return {1, 1, 1, 1}; }
    static constexpr Color black() { return {0, 0, 0, 1}; }
    static constexpr Color red() { return {1, 0, 0, 1}; }
    static constexpr Color clear() { return {0, 0, 0, 0}; }

    bool operator==(const Color&) const = default;

    // Hue, saturation and value, each from 0 to 1 (hue 0 is red; grey has hue and saturation 0).
    static void RGBToHSV(const Color& rgb, float& h, float& s, float& v);
};

class ColorUtility {
public:
    // "#RGB", "#RRGGBB", "#RGBA", "#RRGGBBAA" (the '#' may be left out) or a colour name such as
    // "red"; false, and `color` transparent black, for anything else.
    static bool TryParseHtmlString(std::string_view text, Color& color);
};

}  // namespace Kinet
