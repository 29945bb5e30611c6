#pragma once
// The immediate-mode GUI pass. Every frame, after LateUpdate, enabled GuiBehaviours get OnGUI
// once, in enable order, inside one GUI frame fed from Input (finger 0 as the mouse, the keys,
// inputString) with Clipboard as its clipboard; the result is drawn in the renderer's GUI hook,
// over the cameras and canvases. The pass runs whether or not the frame is drawn, so headless
// scripted runs click its widgets too.
//
// While the pointer is over one of its windows, DebugGuiRaycaster (on the GUI's own object)
// reports a hit above every canvas, so the touch reaches neither the widgets nor the board.
//
// Text is drawn in the Simplified Chinese face of the CJK font, holding only the glyphs of the
// strings met so far; new code points rebuild the atlas before the next GUI frame.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include <glm/vec2.hpp>

#include "kinet/event_system.h"
#include "kinet/objects.h"

namespace Kinet {

// Raised when the GUI or the element tree is used off the main thread.
class MainThreadException : public std::runtime_error {
public:
    explicit MainThreadException(const std::string& what)
        : std::runtime_error(what + " can only be called from the main thread.") {}
};
// Throws MainThreadException off the main thread.
void RequireMainThread(const char* what);

class GuiBehaviour : public Component {
public:
    virtual void OnGUI() = 0;

protected:
    void OnEnable() override;
    void OnDisable() override;
};

class DebugGui {
public:
    // Registers the pass and the GUI hook; idempotent. Graphics::Install is not required: the
    // pass runs without drawing.
    static void Install();
    static void Uninstall();
    static bool IsInstalled();

    // Whether a GUI window of the last pass covers `screen` (pixels from the bottom-left).
    static bool IsPointerOverWindow(glm::vec2 screen);
    // Adds the code points of `text` to the font (the atlas is rebuilt before the next pass).
    static void UseText(std::string_view text);
    // Code points the atlas holds, and how often it was built.
    static std::size_t GlyphCount();
    static int AtlasBuilds();
    // GUI passes run so far.
    static std::uint64_t Passes();
    // Runs one pass now (benchmarks and tests that step the GUI without the frame loop).
    static void RunPass();
};

class DebugGuiRaycaster final : public BaseRaycaster {
public:
    void Raycast(const PointerEventData& data, std::vector<RaycastResult>& results) override;
};

}  // namespace Kinet
