/*
 * Turns text quads into Quad2D entries by two routes. The DrawTextQuads functions map corners with
 * a caller's matrix or function and add to the caller's batch. Text meshes go through a hook that
 * InstallTextMeshDrawing registers: each run empties the per-layer canvases, picks a camera for
 * every visible mesh, sorts the meshes from far to near and fills the canvases again with
 * projected quads. The canvases live in a static map and are reused from run to run.
 */
#include "kinet/text_draw.h"

#include <algorithm>
#include <map>
#include <memory>

#include "kinet/camera.h"
#include "kinet/text_mesh.h"
#include "kinet/text_system.h"

namespace Kinet {

// Wraps the matrix as a point mapping with a perspective divide; a w of zero is left undivided to
// avoid dividing by it.
void DrawTextQuads(Batch2D& batch, const std::vector<TextQuad>& quads, const glm::mat4& toTarget,
                   const ClipRect& clip, const Color& tint) {
    DrawTextQuads(
        batch, quads,
        [&](glm::vec2 point) {
            const glm::vec4 p = toTarget * glm::vec4(point, 0.0f, 1.0f);
            return glm::vec2(p.x, p.y) / (p.w != 0.0f ? p.w : 1.0f);
        },
        clip, tint);
}

// Corners run from (min, min) through (max, min) and (max, max) to (min, max), and the uvs follow
// the same order. Each corner is mapped on its own, so a rotated or skewed target works.
void DrawTextQuads(Batch2D& batch, const std::vector<TextQuad>& quads,
                   const std::function<glm::vec2(glm::vec2)>& toTarget, const ClipRect& clip, const Color& tint) {
    AtlasTextures& textures = TextSystem::Get().Textures();
    auto map = [&](float x, float y) { return toTarget(glm::vec2(x, y)); };
    for (const TextQuad& q : quads) {
        Quad2D out;
        out.corners[0] = map(q.min.x, q.min.y);
        out.corners[1] = map(q.max.x, q.min.y);
        out.corners[2] = map(q.max.x, q.max.y);
        out.corners[3] = map(q.min.x, q.max.y);
        out.uvs[0] = {q.uv.x, q.uv.y};
        out.uvs[1] = {q.uv.z, q.uv.y};
        out.uvs[2] = {q.uv.z, q.uv.w};
        out.uvs[3] = {q.uv.x, q.uv.w};
        out.color = Color(q.color.r * tint.r, q.color.g * tint.g, q.color.b * tint.b, q.color.a * tint.a);
        out.texture = textures.Page(static_cast<std::size_t>(q.page));
        out.clip = clip;
        batch.Add(std::move(out));
    }
}

namespace {

// The layer range is tested before the shift, since shifting a 32-bit value by 32 or more, or by a
// negative count, is undefined.
bool Shows(const Camera& camera, int layer) {
    return camera.RenderType() == CameraRenderType::Base && !camera.TargetTexture() && layer >= 0 && layer < 32 &&
           (camera.CullingMask() & (1u << layer)) != 0;
}

// One canvas per layer a text mesh stands on, drawn by the cameras that show that layer.
std::map<int, std::shared_ptr<Canvas2D>>& Canvases() {
    static std::map<int, std::shared_ptr<Canvas2D>> canvases;
    return canvases;
}

void DrawTextMeshes() {
    // Every canvas is emptied first, also those of layers that have no mesh left, or their old
    // text would stay on screen.
    for (auto& [layer, canvas] : Canvases()) canvas->batch.Clear();
    std::vector<Camera*> cameras = Camera::allCameras();
    // Sorted by depth, so the search below gives a mesh the lowest-depth camera that shows its
    // layer, and only that one.
    std::stable_sort(cameras.begin(), cameras.end(), [](Camera* a, Camera* b) { return a->Depth() < b->Depth(); });
    struct Item {
        TextMesh* mesh;
        Camera* camera;
        float depth;
    };
    std::vector<Item> items;
    for (TextMesh* mesh : Object::FindObjectsOfType<TextMesh>()) {
        if (!mesh->IsActiveAndEnabled() || mesh->text().empty()) continue;
        const int layer = mesh->gameObject()->Layer();
        auto camera = std::find_if(cameras.begin(), cameras.end(), [&](Camera* c) { return Shows(*c, layer); });
        if (camera == cameras.end()) continue;
        items.push_back({mesh, *camera, (*camera)->WorldToScreenPoint(mesh->transform()->Position()).z});
    }
    // Farther meshes enter the batch first: one at depth 12 comes before one at depth 5. Equal
    // depths keep the order in which they were found.
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.depth > b.depth; });
    for (const Item& item : items) {
        // The first mesh on a layer finds a null entry here and creates the canvas; Render2D is
        // told of it only that once.
        auto& canvas = Canvases()[item.mesh->gameObject()->Layer()];
        if (!canvas) {
            canvas = std::make_shared<Canvas2D>();
            canvas->layer = item.mesh->gameObject()->Layer();
            canvas->sortingOrder = -1000000;  // under the UI canvases of the same layer
            Render2D::AddCanvas(canvas);
        }
        const glm::mat4 world = item.mesh->transform()->LocalToWorldMatrix();
        const float nearPlane = item.camera->NearClipPlane();
        for (const TextQuad& q : item.mesh->Quads()) {
            const glm::vec2 local[4] = {{q.min.x, q.min.y}, {q.max.x, q.min.y}, {q.max.x, q.max.y}, {q.min.x, q.max.y}};
            Quad2D out;
            bool visible = true;
            for (int k = 0; k < 4; ++k) {
                const glm::vec3 screen = item.camera->WorldToScreenPoint(glm::vec3(world * glm::vec4(local[k], 0.0f, 1.0f)));
                // One corner nearer than the near plane drops the whole quad, since a point behind
                // the camera has no meaningful screen position.
                if (screen.z < nearPlane) visible = false;  // behind the camera
                out.corners[k] = {screen.x, screen.y};
            }
            if (!visible) continue;
            out.uvs[0] = {q.uv.x, q.uv.y};
            out.uvs[1] = {q.uv.z, q.uv.y};
            out.uvs[2] = {q.uv.z, q.uv.w};
            out.uvs[3] = {q.uv.x, q.uv.w};
            out.color = q.color;
            out.texture = TextSystem::Get().Textures().Page(static_cast<std::size_t>(q.page));
            canvas->batch.Add(std::move(out));
        }
    }
}

}  // namespace

void InstallTextMeshDrawing() {
    // The static's initialiser runs once per process, so repeated calls do not add the hook again.
    static const bool once = [] {
        Render2D::AddCanvasHook(DrawTextMeshes);
        return true;
    }();
    (void)once;
}

}  // namespace Kinet
