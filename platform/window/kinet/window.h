#pragma once
// The desktop window that stands in for the phone's screen, or with headless an offscreen
// surface on SDL's "offscreen" video driver (or, without that driver, a surfaceless EGL
// display). Its GL 3.3 core context is made only when something draws (EnsureGLContext). Open also hooks the event pump into the host's input step.
#include <cstdint>
#include <functional>
#include <glm/glm.hpp>
#include <string>

union SDL_Event;

namespace Kinet {

struct WindowOptions {
    bool headless = false;
    // Window pixels per screen pixel; 0: fit the desktop.
    double scale = 0.0;
    std::string title = "Zorrin";
};

class Window {
public:
    // Opens the window; false with `error` set when there is no display to open it on.
    static bool Open(const WindowOptions& options, std::string* error);
    static void Close();
    static bool IsOpen();
    static bool IsHeadless();
    static double Scale();

    // Makes the GL context on first use (the window's, or an offscreen one when headless);
    // false with `error` set when none can be made. `info` gets "GL version, renderer".
    static bool EnsureGLContext(std::string* error, std::string* info = nullptr);

    // The window's default framebuffer in pixels (0 × 0 headless), and its buffer swap.
    static glm::ivec2 DrawableSize();
    static void SwapBuffers();
    // True when the headless context is a surfaceless EGL one (SDL's offscreen driver missing).
    static bool IsSurfaceless();
    // Grows each time a new GL context is made: GL objects of an older one are gone.
    static std::uint64_t ContextGeneration();

    // Window presentation (Screen::SetResolution): the window's size and full-screen state.
    static void SetPresentation(int width, int height, bool fullScreen);
    static glm::ivec2 PresentationSize();

    // Window pixels (top-left origin) to screen pixels (bottom-left origin), over the
    // letterboxed presentation.
    static glm::vec2 WindowToScreen(float x, float y);

    // One event as the pump handles it (tests feed events without a window).
    static void HandleEvent(const SDL_Event& event);

    // Called by `screenshot FILE`; none: the line is reported as skipped.
    static void SetScreenshotHandler(std::function<bool(const std::string& file)> handler);
};

}  // namespace Kinet
