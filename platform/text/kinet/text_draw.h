#pragma once
// Text into the renderer's 2D batch: each glyph quad through a 2D affine map from the label's
// units to the target's pixels, textured with its atlas page.
#include <vector>

#include <glm/mat3x3.hpp>

#include "kinet/batch2d.h"
#include "kinet/text_label.h"

namespace Kinet {

// `toTarget` maps label units (origin at the rect's top-left, y up) to target pixels; `alpha`
// multiplies every glyph's colour's alpha (a canvas group's).
void DrawTextQuads(Batch2D& batch, const std::vector<TextQuad>& quads, const glm::mat3& toTarget,
                   const ClipRect& clip = {}, float alpha = 1.0f);

// Draws every active TextMesh, from the renderer's canvas step, for the camera that shows its
// layer: its quads projected to that camera's pixels, farthest mesh first, over the camera's
// renderers. Idempotent; TextMesh installs it when one is enabled.
void InstallTextMeshDrawing();

}  // namespace Kinet
