#pragma once
// The game's screen: the profile's size, density and safe area, which never follow the
// desktop window; the window only presents it (SetResolution changes the presentation alone).
#include <string>
#include <string_view>

#include "kinet/application.h"

namespace Kinet {

enum class ScreenOrientation {
    Unknown = 0,
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeLeft = 3,
    LandscapeRight = 4
};

struct Resolution {
    int width = 0;
    int height = 0;
    int refreshRate = 60;
};
// The engine's text form, "1920 x 1080 @ 60Hz".
std::string ToString(const Resolution& resolution);

class Screen {
public:
    static int width();
    static int height();
    static float dpi();
    static Rect safeArea();
    // Portrait while height >= width, else LandscapeLeft.
    static ScreenOrientation orientation();
    // The display's current mode with a window; the screen's size without one.
    static Resolution currentResolution();
    static bool fullScreen();
    static void SetFullScreen(bool full);
    static void SetResolution(int width, int height, bool full);
};

// SDL's clipboard with a window, an in-process one otherwise.
class Clipboard {
public:
    static void SetText(std::string_view text);
    static std::string GetText();
};

}  // namespace Kinet
