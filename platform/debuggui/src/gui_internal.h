#pragma once
// Between the pass and the facade: per-pass state of groups, scroll views and windows.
#include <memory>

struct ImFont;

namespace Kinet {
class Texture;
}

namespace Kinet::gui_internal {
void BeginPass();
// Closes what an OnGUI left open when it threw.
void AbortPass();
void EndPass();
// The bold face of the atlas (the regular one when no bold file is installed).
ImFont* BoldFont();
// An ImGui texture id for `texture`, held until the frame is drawn.
void* TextureId(const std::shared_ptr<Texture>& texture);
}  // namespace Kinet::gui_internal
