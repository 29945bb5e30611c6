#pragma once
// Renderer stand-ins: they hold what rendering will draw (materials, property
// blocks, sprites, colours) and answer their world bounds.
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>
#include <memory>
#include <string>

#include "kinet/color.h"
#include "kinet/geometry.h"
#include "kinet/material.h"
#include "kinet/objects.h"

namespace Kinet {

class Renderer : public Component {
public:
    // Shared by every renderer that holds it.
    const MaterialPtr& SharedMaterial() const { return sharedMaterial_; }
    void SetSharedMaterial(MaterialPtr material);
    // This renderer's own copy, made from the shared material on first use (an
    // empty material when there is none); later it is also the shared one.
    const MaterialPtr& GetMaterial();

    // Copies this renderer's overrides into `block` (cleared first).
    void GetPropertyBlock(MaterialPropertyBlock& block) const { block = propertyBlock_; }
    void SetPropertyBlock(const MaterialPropertyBlock& block) { propertyBlock_ = block; }
    bool HasPropertyBlock() const { return !propertyBlock_.isEmpty(); }
    // The overrides themselves, without a copy (the renderer reads them every frame).
    const MaterialPropertyBlock& PropertyBlock() const { return propertyBlock_; }

    // The box around the drawn shape in local space, and its world bounds.
    const Bounds& LocalBounds() const { return localBounds_; }
    void SetLocalBounds(const Bounds& bounds) { localBounds_ = bounds; }
    Bounds WorldBounds() const;

protected:
    Renderer() = default;
    Bounds localBounds_{glm::vec3(0.0f), glm::vec3(1.0f)};

private:
    MaterialPtr sharedMaterial_;
    bool ownsMaterial_ = false;
    MaterialPropertyBlock propertyBlock_;
};

// Draws a mesh; its local bounds default to the unit cube.
class MeshRenderer final : public Renderer {
public:
    const std::string& MeshName() const { return mesh_; }
    void SetMeshName(std::string mesh) { mesh_ = std::move(mesh); }

private:
    std::string mesh_;
};

struct Sprite {
    std::string name;
    TexturePtr texture;
    glm::vec2 size{1.0f};  // world units
    float pixelsPerUnit = 100.0f;
    glm::vec2 pivot{0.5f};        // normalized, from the bottom-left corner
    glm::vec4 border{0.0f};       // pixels: left, bottom, right, top
};

using SpritePtr = std::shared_ptr<Sprite>;

// Draws a sprite in its local xy plane, centred.
class SpriteRenderer final : public Renderer {
public:
    SpriteRenderer() { localBounds_ = Bounds(glm::vec3(0.0f), glm::vec3(0.0f)); }
    const SpritePtr& GetSprite() const { return sprite_; }
    void SetSprite(SpritePtr sprite);
    const Color& GetColor() const { return color_; }
    void SetColor(const Color& color) { color_ = color; }

private:
    SpritePtr sprite_;
    Color color_ = Color::white();
};

}  // namespace Kinet
