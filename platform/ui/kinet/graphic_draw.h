#pragma once
// What a graphic draws with: quads given in the graphic's local space (its rect's units) go
// into its canvas's 2D batch in screen pixels, clipped by the masks above it. Widgets that
// draw themselves (a text) implement Graphic::Draw with it.
#include <array>
#include <glm/glm.hpp>

#include "kinet/batch2d.h"
#include "kinet/color.h"
#include "kinet/material.h"

namespace Kinet {

class Camera;

class GraphicDrawContext {
public:
    GraphicDrawContext(Batch2D& batch, const Camera* camera, const glm::mat4& localToWorld, const ClipRect& clip,
                       const Color& color)
        : batch_(batch), camera_(camera), localToWorld_(localToWorld), clip_(clip), color_(color) {}

    // The graphic's colour times its tint, alpha times the groups' alpha.
    const Color& color() const { return color_; }
    // A local point in screen pixels.
    glm::vec2 ToScreen(glm::vec2 local) const;
    // Corners bl, br, tr, tl in local space with their texture coordinates.
    void AddQuad(const std::array<glm::vec2, 4>& corners, const std::array<glm::vec2, 4>& uvs, const Color& color,
                 const TexturePtr& texture, BlendMode2D blend = BlendMode2D::Alpha);
    // An axis-aligned local rectangle showing uvMin..uvMax of the texture.
    void AddRect(glm::vec2 min, glm::vec2 max, glm::vec2 uvMin, glm::vec2 uvMax, const Color& color,
                 const TexturePtr& texture);

private:
    Batch2D& batch_;
    const Camera* camera_;
    glm::mat4 localToWorld_;
    ClipRect clip_;
    Color color_;
};

}  // namespace Kinet
