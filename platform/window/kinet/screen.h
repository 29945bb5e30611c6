#pragma once
// The game's screen: the profile's size, density and safe area, which never follow the
// desktop window; the window only presents it (SetResolution changes the presentation alone).
#include "kinet/application.h"

namespace Kinet {

enum class ScreenOrientation { Portrait = 1, PortraitUpsideDown = 2, LandscapeLeft = 3, LandscapeRight = 4 };

struct Resolution {
    int width = 0;
    int height = 0;
    int refreshRate = 60;
};

class Screen {
public:
    static int width();
    static int height();
    static float dpi();
    static Rect safeArea();
    // Portrait while height >= width, else LandscapeLeft.
    static ScreenOrientation orientation();
    // The presentation's size: the window's, or the screen's when there is no window.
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
