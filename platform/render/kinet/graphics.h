#pragma once
// The renderer: draws the frame into an offscreen framebuffer of the screen's size (RGBA8,
// depth 24, stencil 8) in the host's render step, shows it scaled in the window, and writes
// screenshots.
//
// With a window every frame is drawn. Headless runs touch GL only when pixels are wanted
// (SetDrawing): then one-shot Camera::Render calls draw as they come and the loop draws the
// frames a screenshot takes, or every frame with DrawMode::EveryFrame; otherwise cameras only
// count their renders and nothing is drawn.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kinet/color.h"
#include "kinet/material.h"

namespace Kinet {

class Camera;

enum class DrawMode { Off, OnDemand, EveryFrame };

struct GraphicsInfo {
    std::string renderer;  // GL_RENDERER
    std::string vendor;    // GL_VENDOR
    std::string version;   // GL_VERSION
    int major = 0, minor = 0;
    int maxTextureSize = 0;
    bool offscreen = false;
};

class Graphics {
public:
    // Hooks the render step into the host, the one-shot Camera::Render and the script's
    // `screenshot`. Idempotent; a window (Window::Open) must be open to draw.
    static void Install();
    static void Uninstall();

    // Off: nothing touches GL. Default: EveryFrame with a window, Off headless.
    static void SetDrawing(DrawMode mode);
    static DrawMode Drawing();

    // Makes the GL context and the frame's framebuffer; false with `error` when that fails.
    static bool EnsureReady(std::string* error = nullptr);
    // Facts from the GL strings (after EnsureReady).
    static const GraphicsInfo& Info();

    // The screenshot is written after this frame's render (or the next frame's when the render
    // step has passed); OnDemand drawing draws that frame. The result comes through
    // ScreenshotResult. Prints "screenshot: FILE WxH" once written.
    static void RequestScreenshot(const std::string& file);
    // Number of screenshots requested and not yet written.
    static int PendingScreenshots();
    // False once a screenshot could not be written (until cleared).
    static bool ScreenshotFailed();
    static void ClearScreenshotFailure();

    // Draws one whole frame now (canvas hooks, cameras, overlays, GUI) without presenting.
    static bool DrawFrame(std::string* error = nullptr);
    // Writes the requested screenshots from the last drawn frame (after DrawFrame); false when
    // one could not be written.
    static bool WritePendingScreenshots();
    // Writes the last drawn frame as a PNG, top row first; false with `error` on failure.
    static bool WriteScreenshot(const std::string& file, std::string* error = nullptr);

    // The last drawn frame's pixels, RGBA8, top row first (row = height - 1 - y).
    static std::vector<std::uint8_t> ReadScreen(int* width = nullptr, int* height = nullptr);
    // One pixel of the frame at screen point (x, y) from the bottom-left corner.
    static std::array<std::uint8_t, 4> ReadScreenPixel(int x, int y);
    // A render texture's pixels, RGBA8, top row first; empty when it was never rendered.
    static std::vector<std::uint8_t> ReadTexture(const RenderTexture& texture);
    // A tool's run: `frames` frames, each settled (Host::RunUntilSettled) when `settled`, else
    // paced on the clock (Host::Run; -1: until quit). With `screenshot` the last frame takes
    // it; a run that ends before then draws its final state once more for it. False when a
    // screenshot (this one or a script's) could not be drawn or written.
    static bool RunFrames(int frames, bool settled, const std::string& screenshot);

    // Waits until everything submitted is drawn (benchmarks time the whole frame with it).
    static void Finish();

    // Frames drawn so far (render steps that drew, and DrawFrame).
    static std::uint64_t FramesDrawn();
};

}  // namespace Kinet
