#pragma once
// The renderer's GL objects: programs, the texture and render-target caches, the built-in
// meshes and the frame's framebuffer. Main thread, with the context current.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "gl.h"
#include "kinet/batch2d.h"
#include "kinet/material.h"

namespace Kinet::gpu {

struct Target {
    GLuint fbo = 0;
    GLuint color = 0;
    GLuint depthStencil = 0;
    int width = 0, height = 0;
};

struct MeshBuffers {
    GLuint vao = 0, vbo = 0, ibo = 0;
    GLsizei indexCount = 0;
    // The same on the CPU: 8 floats a vertex (position, normal, uv), for baking.
    std::vector<float> vertices;
    std::vector<std::uint16_t> indices;
};

// Mesh programs share one vertex layout and per-instance attributes.
enum class MeshShader { Lit, Unlit, Highlight, VfxTime, Sprite, Particle, Magenta, Count };

struct MeshProgram {
    GLuint id = 0;
    GLint viewProj = -1, texture = -1, lightDir = -1;
};

// Per-instance data of mesh, sprite and particle draws.
struct Instance {
    glm::mat4 model;
    float color[4];
    float params[4];  // x: colour scale, y: past time, z, w: uv offset
    float uvRect[4];  // xy: uv min, zw: uv size
};

class Device {
public:
    static Device& Get();

    bool Ready() const { return ready_; }
    bool Init(std::string* error);
    // Forgets every GL object (their context is gone).
    void Forget();
    std::uint64_t generation = 0;

    // The frame's framebuffer of the screen's size (made or resized on demand).
    const Target& Screen(int width, int height);
    // A render texture's storage, cleared to transparent when made.
    const Target& ForRenderTexture(const std::shared_ptr<RenderTexture>& texture);
    const Target* FindRenderTexture(const RenderTexture& texture) const;

    // The GL texture to sample for `texture` (white for none), uploaded when new or changed.
    GLuint TextureFor(const TexturePtr& texture, bool mipmaps);
    GLuint White() const { return white_; }
    // Forgets the GL objects of textures and render textures that were freed.
    void Sweep();

    const MeshBuffers& Mesh(const std::string& name);  // "Cube", "Quad"; Cube for unknown
    const MeshProgram& Program(MeshShader shader);
    GLuint InstanceBuffer() const { return instanceVbo_; }
    void BindInstances(const MeshBuffers& mesh);

    // Many instances of one mesh as one plain draw of vertices moved to the world on the CPU:
    // the software rasterizer pays per instance, not per vertex. The program must be bound.
    // With `cullFrom`, the mesh's quads that face away from that view are left out (a
    // perspective eye position, or for an orthographic view the direction it looks along).
    struct View {
        glm::vec3 at{0.0f};
        bool orthographic = false;
    };
    void DrawBaked(const MeshBuffers& mesh, const std::vector<const Instance*>& instances,
                   const View* cullFrom);

    // 2D batch drawing into the bound target of `size` pixels.
    void DrawBatch(const Batch2D& batch, glm::ivec2 size);

    std::uint64_t uploads = 0;

private:
    struct TextureEntry {
        std::weak_ptr<Texture> owner;
        GLuint id = 0;
        std::uint64_t version = 0;
        bool mipmaps = false;
    };
    struct TargetEntry {
        std::weak_ptr<Texture> owner;
        Target target;
    };

    bool ready_ = false;
    bool failed_ = false;
    Target screen_;
    GLuint white_ = 0;
    std::unordered_map<const Texture*, TextureEntry> textures_;
    std::unordered_map<const Texture*, TargetEntry> targets_;
    std::unordered_map<std::string, MeshBuffers> meshes_;
    MeshProgram programs_[static_cast<int>(MeshShader::Count)];
    GLuint instanceVbo_ = 0;
    GLuint bakedVao_ = 0, bakedVbo_ = 0, bakedIbo_ = 0;
    std::size_t bakedIndexCapacity_ = 0;
    const MeshBuffers* bakedIndexMesh_ = nullptr;
    std::vector<std::uint8_t> bakedScratch_;
    // 2D
    GLuint program2d_ = 0;
    GLint viewport2d_ = -1;
    GLuint vao2d_ = 0, vbo2d_ = 0, ibo2d_ = 0;
    std::size_t ibo2dQuads_ = 0;
};

void DeleteTarget(Target& target);
bool MakeTarget(Target& target, int width, int height, bool withTexture, std::string* error);

}  // namespace Kinet::gpu
