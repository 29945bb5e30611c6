/*
 * Manages a renderer's material and its bounds. A material is shared until GetMaterial is first
 * called, which makes a private copy.
 */
#include "kinet/renderer.h"

#include <glm/common.hpp>
#include <glm/mat3x3.hpp>

namespace Kinet {

void Renderer::SetSharedMaterial(MaterialPtr material) {
    sharedMaterial_ = std::move(material);
    // Dropping ownership makes the next GetMaterial copy the new material instead of handing out
    // the shared one.
    ownsMaterial_ = false;
}

const MaterialPtr& Renderer::GetMaterial() {
    if (!ownsMaterial_) {
        sharedMaterial_ = sharedMaterial_ ? std::make_shared<Material>(*sharedMaterial_)
                                          : std::make_shared<Material>();
        ownsMaterial_ = true;
    }
    return sharedMaterial_;
}

Bounds Renderer::WorldBounds() const {
    glm::mat4 m = transform()->LocalToWorldMatrix();
    glm::mat3 linear(m);
    Bounds world;
    world.center = glm::vec3(m * glm::vec4(localBounds_.center, 1.0f));
    for (int axis = 0; axis < 3; ++axis) {
        // Absolute values add up the reach of each turned axis: extents (2, 1, 0) turned 90
        // degrees about z become (1, 2, 0).
        world.extents += glm::abs(linear[axis]) * localBounds_.extents[axis];
    }
    return world;
}

void SpriteRenderer::SetSprite(SpritePtr sprite) {
    sprite_ = std::move(sprite);
    glm::vec2 size = sprite_ ? sprite_->size : glm::vec2(0.0f);
    localBounds_ = Bounds(glm::vec3(0.0f), glm::vec3(size, 0.0f));
}

}  // namespace Kinet
