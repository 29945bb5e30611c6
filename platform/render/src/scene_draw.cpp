// A camera's pass: clear, opaque meshes front to back (instanced by mesh, shader and texture),
// then sprites, particles and blended meshes back to front, then the canvases of its layers,
// then the overlay cameras of its stack.
#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "draw_list.h"
#include "gpu.h"
#include "kinet/camera.h"
#include "kinet/console.h"
#include "kinet/renderer.h"
#include "kinet/screen.h"
#include "render_state.h"

namespace Kinet::render {
namespace {

using gpu::MeshShader;

// A layer outside 0 to 31 is in no mask, and testing the range first keeps the shift defined.
bool InMask(const Camera& camera, int layer) {
    return layer >= 0 && layer < 32 && (camera.CullingMask() & (1u << layer)) != 0;
}

// No material, an empty name and "Lit" all mean Lit.
MeshShader ShaderOf(const Material* material) {
    if (!material || material->shaderName().empty() || material->shaderName() == "Lit") return MeshShader::Lit;
    const std::string& name = material->shaderName();
    if (name == "Unlit") return MeshShader::Unlit;
    if (name == "Highlight") return MeshShader::Highlight;
    if (name == "VfxTime") return MeshShader::VfxTime;
    if (name == "Sprite") return MeshShader::Sprite;
    if (name == "Particle") return MeshShader::Particle;
    // The set remembers reported names, so an unknown shader is logged once and not for each
    // object in each frame.
    if (State().unknownShaders.insert(name).second)
        Debug::LogError("Render: material \"" + material->name() + "\" names the shader \"" + name +
                        "\", which does not exist; it draws magenta");
    return MeshShader::Magenta;
}

// Picks the list an item goes to. The shader alone decides: a Lit mesh with a half-transparent
// colour is still drawn as opaque.
bool Blended(MeshShader s) {
    return s == MeshShader::Highlight || s == MeshShader::VfxTime || s == MeshShader::Sprite ||
           s == MeshShader::Particle;
}

// Property names made once: lookups take strings.
const std::string kBaseColor = "_BaseColor", kColor = "_Color", kBaseMap = "_BaseMap",
                  kMainTex = "_MainTex", kColorScale = "_MainColorScale", kPastTime = "_PastTime",
                  kScrollSpeed = "_ScrollSpeed";

// The block's value over the material's, for the first of the names either holds.
Color PickColor(const MaterialPropertyBlock& block, const Material* m, const std::string& a,
                const std::string& b, Color fallback) {
    // The name's order counts before the holder's. If the block has only the second name and the
    // material has the first, the material's value wins.
    for (const std::string* p : {&a, &b}) {
        const std::string& n = *p;
        if (block.HasColor(n)) return block.GetColor(n);
        if (m && m->HasColor(n)) return m->GetColor(n);
    }
    return fallback;
}

// Searches in the same order as PickColor. Null when neither name is held, which the device draws
// as white.
TexturePtr PickTexture(const MaterialPropertyBlock& block, const Material* m, const std::string& a,
                       const std::string& b) {
    for (const std::string* p : {&a, &b}) {
        const std::string& n = *p;
        if (block.HasTexture(n)) return block.GetTexture(n);
        if (m && m->HasTexture(n)) return m->GetTexture(n);
    }
    return nullptr;
}

float PickFloat(const MaterialPropertyBlock& block, const Material* m, const std::string& n, float fallback) {
    if (block.HasFloat(n)) return block.GetFloat(n);
    if (m && m->HasFloat(n)) return m->GetFloat(n);
    return fallback;
}

void SetColor(float out[4], const Color& c) {
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
    out[3] = c.a;
}

}  // namespace

// Undoes the camera's position, then its rotation; its scale is ignored. An unrotated camera at z
// = -10 sees the origin at z = +10, so ahead is positive z, as ProjectionMatrix expects.
glm::mat4 ViewMatrix(const Camera& camera) {
    const Transform* t = camera.transform();
    return glm::mat4_cast(glm::inverse(t->Rotation())) * glm::translate(glm::mat4(1.0f), -t->Position());
}

glm::mat4 ProjectionMatrix(const Camera& camera) {
    const float n = camera.NearClipPlane(), f = camera.FarClipPlane();
    const float aspect = camera.Aspect();
    glm::mat4 p(0.0f);
    if (camera.Orthographic()) {
        // The size is half the visible height: with 5, y = 5 lands on the top edge at 1. The lower
        // bound keeps a zero size from dividing by zero.
        const float s = std::max(1e-6f, camera.OrthographicSize());
        p[0][0] = 1.0f / (s * aspect);
        p[1][1] = 1.0f / s;
        // Maps near to -1 and far to 1. With n = 1 and f = 3 the terms are 1 and -2, so z = 1
        // gives -1 and z = 3 gives 1.
        p[2][2] = 2.0f / (f - n);
        p[3][2] = -(f + n) / (f - n);
        p[3][3] = 1.0f;
    } else {
        // The field of view is vertical and in degrees. At 90 degrees k is 1, so a point as high
        // as it is far touches the top edge.
        const float k = 1.0f / std::tan(camera.FieldOfView() * 0.017453292f * 0.5f);
        p[0][0] = k / aspect;
        p[1][1] = k;
        // With n = 1 and f = 3 the terms are 2 and -3. At z = 1 that is -1 over w = 1, and at z =
        // 3 it is 3 over w = 3, giving -1 and 1.
        p[2][2] = (f + n) / (f - n);
        p[3][2] = -2.0f * f * n / (f - n);
        // Puts view z into w, so the divide shrinks what is farther ahead; the sign is plus
        // because the view looks along positive z.
        p[2][3] = 1.0f;
    }
    return p;
}

// Turns each active mesh or sprite renderer in the camera's mask into a draw item. Nothing is
// drawn here and nothing is tested against the view's edges.
void CollectRenderers(const Camera& camera, DrawList& list) {
    const glm::vec3 eye = camera.transform()->Position();
    const glm::vec3 forward = camera.transform()->Forward();
    for (Renderer* r : Object::FindObjectsOfType<Renderer>()) {
        if (!r->IsActiveAndEnabled() || !InMask(camera, r->gameObject()->Layer())) continue;
        const MaterialPropertyBlock& block = r->PropertyBlock();
        const Material* m = r->SharedMaterial().get();
        DrawItem item;
        const glm::mat4 world = r->transform()->LocalToWorldMatrix();
        if (auto* mesh = dynamic_cast<MeshRenderer*>(r)) {
            item.shader = ShaderOf(m);
            // Any mesh name other than "Quad" ends up as the cube in SubmitGroup.
            item.quad = mesh->MeshName() == "Quad";
            item.instance.model = world;
            SetColor(item.instance.color, PickColor(block, m, kBaseColor, kColor, Color::white()));
            item.texture = PickTexture(block, m, kBaseMap, kMainTex);
            item.mipmaps = true;
            item.instance.params[0] = PickFloat(block, m, kColorScale, 1.0f);
            item.instance.params[1] = PickFloat(block, m, kPastTime, 0.0f);
            item.instance.params[2] = PickFloat(block, m, kScrollSpeed, 0.5f);
        } else if (auto* sprite = dynamic_cast<SpriteRenderer*>(r)) {
            const SpritePtr& s = sprite->GetSprite();
            if (!s) continue;
            item.shader = m && !m->shaderName().empty() ? ShaderOf(m) : MeshShader::Sprite;
            // A sprite whose material says Lit still uses the sprite shader, which also keeps it
            // in the blended list.
            if (item.shader == MeshShader::Lit) item.shader = MeshShader::Sprite;
            item.quad = true;
            // Shifts the quad so that the pivot sits on the transform's origin. A 2x4 sprite with
            // pivot (0.5, 0) moves by (0, 2) and stands on that point.
            const glm::vec2 offset = (glm::vec2(0.5f) - s->pivot) * s->size;
            item.instance.model = glm::scale(glm::translate(world, glm::vec3(offset, 0.0f)),
                                             glm::vec3(s->size, 1.0f));
            Color c = sprite->GetColor();
            // Sprites look for _Color first, meshes for _BaseColor.
            Color tint = PickColor(block, m, kColor, kBaseColor, Color::white());
            SetColor(item.instance.color, {c.r * tint.r, c.g * tint.g, c.b * tint.b, c.a * tint.a});
            item.texture = s->texture;
        } else {
            continue;
        }
        glm::vec3 centre = glm::vec3(item.instance.model[3]);
        // Depth along the view direction, not the straight distance, so objects side by side on
        // one plane sort as equal.
        item.distance = glm::dot(centre - eye, forward);
        (Blended(item.shader) ? list.blended : list.opaque).push_back(std::move(item));
    }
}

// Draws items that SameGroup matched in a single draw call. Shader, texture, blending and mesh are
// taken from the first item, so a mixed list would draw the others wrongly.
void SubmitGroup(const Camera& camera, const glm::mat4& viewProj, const std::vector<const DrawItem*>& items,
                 std::vector<gpu::Instance>& scratch) {
    if (items.empty()) return;
    auto& device = gpu::Device::Get();
    const DrawItem& first = *items.front();
    const gpu::MeshProgram& program = device.Program(first.shader);
    glUseProgram(program.id);
    glUniformMatrix4fv(program.viewProj, 1, GL_FALSE, glm::value_ptr(viewProj));
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, device.TextureFor(first.texture, first.mipmaps));
    // Additive drawing leaves the target's alpha alone, while alpha blending accumulates it: 0.5
    // over 0.5 gives 0.75. For opaque items blending is disabled and the function has no effect.
    if (first.blend == Blend::Additive)
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE);
    else
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    const gpu::MeshBuffers& mesh = device.Mesh(first.quad ? "Quad" : "Cube");
    // Opaque groups of four or more are baked into one plain draw; smaller ones and blended ones
    // of any size are instanced. The program bound above is the one DrawBaked needs.
    if (items.size() >= 4 && !Blended(first.shader)) {
        std::vector<const gpu::Instance*> baked;
        baked.reserve(items.size());
        // These point into the draw list, which must not change until DrawBaked returns.
        for (const DrawItem* i : items) baked.push_back(&i->instance);
        gpu::Device::View view;
        view.orthographic = camera.Orthographic();
        view.at = view.orthographic ? camera.transform()->Forward() : camera.transform()->Position();
        // Quads are visible from both sides, so none may be left out for facing away.
        device.DrawBaked(mesh, baked, first.quad ? nullptr : &view);
        return;
    }
    scratch.clear();
    for (const DrawItem* i : items) scratch.push_back(i->instance);
    device.BindInstances(mesh);
    glBindBuffer(GL_ARRAY_BUFFER, device.InstanceBuffer());
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(scratch.size() * sizeof(gpu::Instance)),
                 scratch.data(), GL_STREAM_DRAW);
    // The index type must match the 16-bit indices of MeshBuffers.
    glDrawElementsInstanced(GL_TRIANGLES, mesh.indexCount, GL_UNSIGNED_SHORT, nullptr,
                            static_cast<GLsizei>(scratch.size()));
    // Unbound so that a later index buffer binding cannot alter this mesh's vertex array.
    glBindVertexArray(0);
}

// Compares what one draw call has to share; model, colour and parameters may differ, as they
// travel per instance.
bool SameGroup(const DrawItem& a, const DrawItem& b) {
    return a.shader == b.shader && a.quad == b.quad && a.texture == b.texture && a.blend == b.blend;
}

void DrawList::Submit(const Camera& camera, const glm::mat4& viewProj) {
    std::vector<gpu::Instance> scratch;
    // Opaque: groups by nearest member, each front to back.
    std::sort(opaque.begin(), opaque.end(),
              [](const DrawItem& a, const DrawItem& b) { return a.distance < b.distance; });
    // Sets the depth, blend and culling state it relies on, since canvases and other cameras may
    // have drawn in between.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    std::vector<bool> done(opaque.size(), false);
    std::vector<const DrawItem*> group;
    // Each item not yet drawn collects its matches from the rest of the list, so A B A becomes A
    // A, then B. The depth test makes that reordering harmless.
    for (std::size_t i = 0; i < opaque.size(); ++i) {
        if (done[i]) continue;
        group.clear();
        for (std::size_t j = i; j < opaque.size(); ++j) {
            if (!done[j] && SameGroup(opaque[i], opaque[j])) {
                group.push_back(&opaque[j]);
                done[j] = true;
            }
        }
        // Quads show both faces, so culling is off for their groups alone.
        if (opaque[i].quad) glDisable(GL_CULL_FACE);
        SubmitGroup(camera, viewProj, group, scratch);
        glEnable(GL_CULL_FACE);
    }
    // Blended: back to front; neighbours that share everything go in one draw.
    std::stable_sort(blended.begin(), blended.end(),
                     [](const DrawItem& a, const DrawItem& b) { return a.distance > b.distance; });
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    // Blended items are still hidden by opaque ones but write no depth, so they do not cut each
    // other out.
    glDepthMask(GL_FALSE);
    // Only neighbours are joined, because order matters here: A B A stays three draws. An item
    // matches itself, so each round moves on by at least one.
    for (std::size_t i = 0; i < blended.size();) {
        group.clear();
        std::size_t j = i;
        while (j < blended.size() && SameGroup(blended[i], blended[j])) group.push_back(&blended[j++]);
        SubmitGroup(camera, viewProj, group, scratch);
        i = j;
    }
    // Restored because a depth clear does nothing while depth writes are off.
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
}

void DrawCameraInto(Camera& camera, const gpu::Target& target, bool base) {
    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    glViewport(0, 0, target.width, target.height);
    // A scissor rectangle left on would confine the clear and the drawing to its area.
    glDisable(GL_SCISSOR_TEST);
    switch (camera.ClearFlags()) {
        case CameraClearFlags::SolidColor: {
            const Color& c = camera.BackgroundColor();
            glClearColor(c.r, c.g, c.b, c.a);
            glDepthMask(GL_TRUE);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
            break;
        }
        // Keeps the colours already drawn but forgets their depth, so this camera's objects appear
        // on top of them.
        case CameraClearFlags::Depth:
            glDepthMask(GL_TRUE);
            glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
            break;
        case CameraClearFlags::Nothing:
            break;
    }
    DrawList list;
    CollectRenderers(camera, list);
    CollectParticles(camera, list);
    const glm::mat4 viewProj = ProjectionMatrix(camera) * ViewMatrix(camera);
    list.Submit(camera, viewProj);
    const glm::ivec2 size{target.width, target.height};
    for (const auto& canvas : LiveCanvases(false))
        if (InMask(camera, canvas->layer)) gpu::Device::Get().DrawBatch(canvas->batch, size);
    // Overlays come in with base false and return here, so their own stacks are not followed and
    // stacks that name each other cannot recurse.
    if (!base) return;
    for (const Ref<Camera>& ref : camera.CameraStack()) {
        Camera* overlay = ref.Get();
        if (!overlay || overlay == &camera || !overlay->IsActiveAndEnabled() ||
            overlay->RenderType() != CameraRenderType::Overlay)
            continue;
        DrawCameraInto(*overlay, target, false);
    }
}

// Draws into the camera's render texture if it has one, else the screen, and does nothing when
// that target has no framebuffer. An overlay camera passed in directly is drawn alone, without its
// stack.
void DrawCamera(Camera& camera) {
    auto& device = gpu::Device::Get();
    const gpu::Target& target = camera.TargetTexture()
                                    ? device.ForRenderTexture(camera.TargetTexture())
                                    : device.Screen(Screen::width(), Screen::height());
    if (!target.fbo) return;
    DrawCameraInto(camera, target, camera.RenderType() == CameraRenderType::Base);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace Kinet::render
