/*
 * Queues 2D quads into a batch and keeps the renderer's lists of canvases and hooks. AddRect only
 * records a quad; nothing is drawn here. The canvases and hooks live in the one RenderState that
 * State() hands out, where canvases are held weakly, so their owners decide how long they live.
 * LiveCanvases locks, filters and sorts them anew on each call.
 */
#include "kinet/batch2d.h"
#include "kinet/native_texture.h"

#include <algorithm>

#include "gpu.h"
#include "render_state.h"

namespace Kinet {

void Batch2D::AddRect(glm::vec2 min, glm::vec2 max, const Color& color, TexturePtr texture,
                      glm::vec2 uvMin, glm::vec2 uvMax, const ClipRect& clip, BlendMode2D blend) {
    Quad2D q;
    // The corners run around the rectangle because Device::DrawBatch splits them into triangles
    // 0,1,2 and 0,2,3; the uvs must keep the same order.
    q.corners[0] = {min.x, min.y};
    q.corners[1] = {max.x, min.y};
    q.corners[2] = {max.x, max.y};
    q.corners[3] = {min.x, max.y};
    q.uvs[0] = {uvMin.x, uvMin.y};
    q.uvs[1] = {uvMax.x, uvMin.y};
    q.uvs[2] = {uvMax.x, uvMax.y};
    q.uvs[3] = {uvMin.x, uvMax.y};
    q.color = color;
    q.texture = std::move(texture);
    q.clip = clip;
    q.blend = blend;
    quads_.push_back(std::move(q));
}

void Render2D::AddCanvas(const std::shared_ptr<Canvas2D>& canvas) {
    if (!canvas) return;
    auto& canvases = render::State().canvases;
    // Removing first moves a canvas added twice to the end instead of listing it twice.
    RemoveCanvas(canvas);
    canvases.push_back(canvas);
}

void Render2D::RemoveCanvas(const std::shared_ptr<Canvas2D>& canvas) {
    std::erase_if(render::State().canvases, [&](const std::weak_ptr<Canvas2D>& w) {
        auto c = w.lock();
        return !c || c == canvas;
    });
}

Render2D::HookId Render2D::AddCanvasHook(std::function<void()> hook) {
    auto& s = render::State();
    // One counter numbers both kinds of hook, so RemoveHook can search both lists without hitting
    // a wrong one.
    HookId id = ++s.nextHook;
    s.canvasHooks.push_back({id, std::move(hook)});
    return id;
}

Render2D::HookId Render2D::AddGuiHook(std::function<void(Batch2D&)> hook) {
    auto& s = render::State();
    HookId id = ++s.nextHook;
    s.guiHooks.push_back({id, std::move(hook)});
    return id;
}

void Render2D::RemoveHook(HookId id) {
    auto& s = render::State();
    std::erase_if(s.canvasHooks, [id](const auto& h) { return h.id == id; });
    std::erase_if(s.guiHooks, [id](const auto& h) { return h.id == id; });
}

unsigned int NativeTextureName(const TexturePtr& texture) {
    if (!texture || !gpu::Device::Get().Ready()) return 0;
    return gpu::Device::Get().TextureFor(texture, false);
}

namespace render {

std::vector<std::shared_ptr<Canvas2D>> LiveCanvases(bool overlay) {
    std::vector<std::shared_ptr<Canvas2D>> live;
    for (const auto& w : State().canvases)
        if (auto c = w.lock(); c && c->enabled && c->overlay == overlay) live.push_back(c);
    // Stable, so canvases with equal sortingOrder keep the order they were added in.
    std::stable_sort(live.begin(), live.end(),
                     [](const auto& a, const auto& b) { return a->sortingOrder < b->sortingOrder; });
    return live;
}

RenderState& State() {
    static RenderState state;
    return state;
}

}  // namespace render
}  // namespace Kinet
