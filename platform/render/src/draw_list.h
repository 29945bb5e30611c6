#pragma once
// What a camera draws this pass, before sorting and batching.
#include <glm/mat4x4.hpp>
#include <string>
#include <unordered_set>
#include <vector>

#include "gpu.h"

namespace Kinet {
class Camera;
namespace render {

enum class Blend { Alpha, Additive };

struct DrawItem {
    gpu::MeshShader shader = gpu::MeshShader::Lit;
    bool quad = false;  // the built-in Quad, else the Cube
    TexturePtr texture;
    bool mipmaps = false;
    Blend blend = Blend::Alpha;
    float distance = 0.0f;  // along the view direction
    gpu::Instance instance{glm::mat4(1.0f), {1, 1, 1, 1}, {1, 0, 0.5f, 0}, {0, 0, 1, 1}};
};

struct DrawList {
    std::vector<DrawItem> opaque;
    std::vector<DrawItem> blended;
    void Submit(const Camera& camera, const glm::mat4& viewProj);
};

glm::mat4 ViewMatrix(const Camera& camera);
glm::mat4 ProjectionMatrix(const Camera& camera);
// Renderers and particle systems in `skip` are drawn by a canvas instead.
void CollectRenderers(const Camera& camera, DrawList& list, const std::unordered_set<const Component*>& skip);
// The camera-facing quads of the live particles (and their trails).
void CollectParticles(const Camera& camera, DrawList& list, const std::unordered_set<const Component*>& skip);

}  // namespace render
}  // namespace Kinet
