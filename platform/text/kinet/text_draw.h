#pragma once
// Text into the renderer's 2D batch: each glyph quad through a map from the label's units to
// the target's pixels, textured with its atlas page.
#include <functional>
#include <vector>

#include <glm/mat4x4.hpp>

#include "kinet/batch2d.h"
#include "kinet/text_label.h"

namespace Kinet {

// `toTarget` maps a label point (origin at the rect's top-left, y up) to target pixels; `tint`
// multiplies every glyph's colour (a selectable's tint, a canvas group's alpha).
void DrawTextQuads(Batch2D& batch, const std::vector<TextQuad>& quads,
                   const std::function<glm::vec2(glm::vec2)>& toTarget, const ClipRect& clip = {},
                   const Color& tint = Color::white());
// The same through a matrix: (x, y, 0, 1) to pixels, divided by w.
void DrawTextQuads(Batch2D& batch, const std::vector<TextQuad>& quads, const glm::mat4& toTarget,
                   const ClipRect& clip = {}, const Color& tint = Color::white());

// Draws every active TextMesh, from the renderer's canvas step, for the camera that shows its
// layer: its quads projected to that camera's pixels, farthest mesh first, over the camera's
// renderers. Idempotent; TextMesh installs it when one is enabled.
void InstallTextMeshDrawing();

}  // namespace Kinet
