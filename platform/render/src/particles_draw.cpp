// Particles as camera-facing quads; trails as ribbons of quads between a particle's recent
// positions, fading towards the tail.
#include <glm/geometric.hpp>

#include "draw_list.h"
#include "kinet/camera.h"
#include "kinet/particle_system.h"

namespace Kinet::render {
namespace {

// A missing material or property means plain alpha blending; 0.5 is the threshold because the
// switch is stored as a float.
Blend BlendOf(const Material* m) {
    return m && m->HasFloat("_Additive") && m->GetFloat("_Additive") >= 0.5f ? Blend::Additive : Blend::Alpha;
}

// Multiplies the colour by the material's tint, channel by channel and without clamping; white
// leaves it unchanged.
void Tint(float out[4], const Color& c, const Material* m) {
    Color t = m && m->HasColor("_TintColor") ? m->GetColor("_TintColor") : Color::white();
    out[0] = c.r * t.r;
    out[1] = c.g * t.g;
    out[2] = c.b * t.b;
    out[3] = c.a * t.a;
}

}  // namespace

void CollectParticles(const Camera& camera, DrawList& list, const std::unordered_set<const Component*>& skip) {
    const Transform* view = camera.transform();
    const glm::vec3 eye = view->Position();
    const glm::vec3 right = view->Right(), up = view->Up(), forward = view->Forward();
    const std::uint32_t mask = camera.CullingMask();
    for (ParticleSystem* ps : Object::FindObjectsOfType<ParticleSystem>()) {
        const int layer = ps->gameObject()->Layer();
        // The layer is checked against 0 to 31 before the shift, since shifting a 32-bit value by
        // more is undefined.
        if (ps->particleCount() == 0 || !ps->IsActiveAndEnabled() || layer < 0 || layer >= 32 ||
            !(mask & (1u << layer)) || skip.count(ps) != 0)
            continue;
        const Material* material = ps->renderer().material.get();
        const Material* trailMaterial =
            ps->renderer().trailMaterial ? ps->renderer().trailMaterial.get() : material;
        const TexturePtr texture = material ? material->GetTexture("_MainTex") : nullptr;
        const glm::vec3 scale = ps->transform()->LossyScale();
        // Particles are square, so the three axes are averaged into one factor; a mirrored scale
        // of (2, 2, -5) gives 3, not a negative size.
        const float sizeScale = (std::abs(scale.x) + std::abs(scale.y) + std::abs(scale.z)) / 3.0f;
        for (const Particle& p : ps->Particles()) {
            const glm::vec3 at = ps->WorldPosition(p);
            const float size = p.size * sizeScale;
            DrawItem item;
            item.shader = gpu::MeshShader::Particle;
            item.quad = true;
            item.texture = texture;
            item.blend = BlendOf(material);
            // The columns are the camera's own axes, so the quad lies parallel to the view plane
            // however the system is turned.
            item.instance.model = glm::mat4(glm::vec4(right * size, 0), glm::vec4(up * size, 0),
                                            glm::vec4(forward, 0), glm::vec4(at, 1));
            Tint(item.instance.color, ps->CurrentColor(p), material);
            item.instance.params[3] = texture ? 0.0f : 1.0f;
            // The same measure along the view as CollectRenderers uses, so Submit can sort
            // particles among blended meshes and sprites.
            item.distance = glm::dot(at - eye, forward);
            list.blended.push_back(item);
            if (!ps->trails().enabled || p.trail.size() < 2) continue;
            const float width = size * ps->trails().widthMultiplier;
            const Color trail = ps->trails().colorOverLifetime;
            const std::size_t n = p.trail.size();
            // Each neighbouring pair of positions gives one quad, so n points make n - 1 segments.
            for (std::size_t i = 0; i + 1 < n; ++i) {
                const glm::vec3 a = p.trail[i], b = p.trail[i + 1];
                const glm::vec3 along = b - a;
                // Points closer than 1e-5 give no usable direction.
                if (glm::dot(along, along) < 1e-10f) continue;
                // Perpendicular to both the segment and the line of sight, so the ribbon turns its
                // broad side to the eye. A segment pointing straight at the eye gives almost zero
                // and is skipped before the division.
                glm::vec3 across = glm::cross(along, (a + b) * 0.5f - eye);
                const float len = glm::length(across);
                if (len < 1e-8f) continue;
                across *= width / len;
                DrawItem segment;
                segment.shader = gpu::MeshShader::Particle;
                segment.quad = true;
                segment.blend = BlendOf(trailMaterial);
                segment.instance.model = glm::mat4(glm::vec4(along, 0), glm::vec4(across, 0),
                                                   glm::vec4(forward, 0), glm::vec4((a + b) * 0.5f, 1));
                // With n = 5 the segments get 1, 0.75, 0.5 and 0.25. The check for two points
                // above keeps n - 1 from being zero.
                const float fade = 1.0f - static_cast<float>(i) / static_cast<float>(n - 1);
                Tint(segment.instance.color, {trail.r, trail.g, trail.b, trail.a * fade}, trailMaterial);
                segment.distance = glm::dot((a + b) * 0.5f - eye, forward);
                list.blended.push_back(segment);
            }
        }
    }
}

}  // namespace Kinet::render
