#pragma once
// The renderer's process-wide state, shared by its source files.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "kinet/batch2d.h"
#include "kinet/graphics.h"

namespace Kinet {
class Camera;
namespace render {

struct CanvasHook {
    Render2D::HookId id;
    std::function<void()> run;
};
struct GuiHook {
    Render2D::HookId id;
    std::function<void(Batch2D&)> run;
};

struct RenderState {
    std::vector<std::weak_ptr<Canvas2D>> canvases;
    std::vector<CanvasHook> canvasHooks;
    std::vector<GuiHook> guiHooks;
    Render2D::HookId nextHook = 0;

    bool installed = false;
    std::uint64_t frameCallback = 0;
    DrawMode mode = DrawMode::Off;
    bool modeSet = false;
    GraphicsInfo info;
    std::vector<std::string> pendingScreenshots;
    bool screenshotFailed = false;
    std::uint64_t framesDrawn = 0;
    bool frameDrawn = false;  // the screen framebuffer holds a drawn frame
    std::unordered_set<std::string> unknownShaders;
};

RenderState& State();
std::vector<std::shared_ptr<Canvas2D>> LiveCanvases(bool overlay);
// What the registered canvases draw themselves this frame (see Canvas2D::renderers).
std::unordered_set<const Component*> CanvasDrawnRenderers();

// Draws one camera (and the overlay cameras of its stack when it is a base) into its target.
void DrawCamera(Camera& camera);

}  // namespace render
}  // namespace Kinet
