#pragma once
// 2D drawing for the UI, the text and the debug GUI: textured quads drawn in the order they
// were added, each with a colour and a clip rectangle.
//
// Coordinates are pixels of the target the batch is drawn into, from its bottom-left corner
// (the screen's pixels, as Input reports them, for overlay canvases and the GUI hook).
// Texture coordinates run from (0, 0) at the picture's bottom-left to (1, 1) at its top-right,
// whatever the row order its pixels were given in (see PixelTexture).
//
// A frame's render step runs, in this order:
//   1. the canvas hooks (the UI lays out and refills its canvases' batches);
//   2. the cameras by depth; after its own renderers each camera draws the enabled
//      non-overlay canvases whose layer its culling mask holds, by sorting order;
//   3. the enabled overlay canvases over the whole screen, by sorting order;
//   4. the GUI hooks, each given an empty batch that is drawn over everything at once;
//   5. present (with a window), then a requested screenshot.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "kinet/color.h"
#include "kinet/material.h"

namespace Kinet {

class Component;

enum class BlendMode2D : std::uint8_t { Alpha = 0, Additive = 1 };

// A rectangle in target pixels: [xMin, xMax) × [yMin, yMax).
struct ClipRect {
    float xMin = -1e30f, yMin = -1e30f, xMax = 1e30f, yMax = 1e30f;
    static ClipRect None() { return {}; }
    static ClipRect FromMinMax(glm::vec2 min, glm::vec2 max) { return {min.x, min.y, max.x, max.y}; }
    bool operator==(const ClipRect&) const = default;
};

// One quad; corners counter-clockwise from the bottom-left: bl, br, tr, tl.
struct Quad2D {
    glm::vec2 corners[4] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}};
    glm::vec2 uvs[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    Color color = Color::white();
    // Null: plain colour (a white texture).
    TexturePtr texture;
    ClipRect clip;
    BlendMode2D blend = BlendMode2D::Alpha;
};

class Batch2D {
public:
    void Clear() { quads_.clear(); }
    void Reserve(std::size_t quads) { quads_.reserve(quads); }
    // An axis-aligned quad from `min` to `max` (pixels) showing `uvMin`..`uvMax` of `texture`.
    void AddRect(glm::vec2 min, glm::vec2 max, const Color& color, TexturePtr texture = nullptr,
                 glm::vec2 uvMin = {0, 0}, glm::vec2 uvMax = {1, 1}, const ClipRect& clip = {},
                 BlendMode2D blend = BlendMode2D::Alpha);
    void Add(Quad2D quad) { quads_.push_back(std::move(quad)); }
    const std::vector<Quad2D>& Quads() const { return quads_; }
    bool Empty() const { return quads_.empty(); }

private:
    std::vector<Quad2D> quads_;
};

// A UI canvas as the renderer sees it. The owner keeps it in a shared_ptr and registers it;
// the renderer holds it weakly, so a canvas that is freed simply stops drawing.
struct Canvas2D {
    int layer = 5;          // drawn by every camera whose culling mask holds this layer
    bool overlay = false;   // drawn over the whole screen after the cameras instead
    int sortingOrder = 0;   // lower first; equal orders keep their registration order
    bool enabled = true;
    Batch2D batch;
    // The sprite renderers and particle systems the canvas draws itself, in its hierarchy
    // order; cameras leave them out of their own pass. Compared, never dereferenced.
    std::vector<const Component*> renderers;
};

class Render2D {
public:
    using HookId = std::uint64_t;

    static void AddCanvas(const std::shared_ptr<Canvas2D>& canvas);
    static void RemoveCanvas(const std::shared_ptr<Canvas2D>& canvas);

    // Runs at the start of every drawn frame, before the cameras.
    static HookId AddCanvasHook(std::function<void()> hook);
    // Runs after the overlay canvases; what the hook adds to the batch is drawn over everything.
    static HookId AddGuiHook(std::function<void(Batch2D&)> hook);
    static void RemoveHook(HookId id);

};

}  // namespace Kinet
