// Drawing the widgets through the renderer's 2D batch: every drawing canvas (root or
// overriding) fills its own batch in hierarchy order, in screen pixels (through the canvas's
// camera for camera canvases), clipped by the RectMask2Ds above each graphic.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "kinet/batch2d.h"
#include "kinet/camera.h"
#include "kinet/graphic.h"
#include "kinet/graphic_draw.h"
#include "kinet/particle_system.h"
#include "kinet/pixel_texture.h"
#include "kinet/texture.h"
#include "src/ui_internal.h"

namespace Kinet {

// Hands out the canvas's drawing_ by reference, so AttachDrawing and DetachDrawing can create and
// release it in place.
struct CanvasAccess {
    static std::shared_ptr<Canvas2D>& Drawing(Canvas& c) { return c.drawing_; }
};

namespace detail {
namespace {

// Takes a point from local units to screen pixels. Without a camera, the world x and y already
// count as pixels, which is how overlay canvases are laid out.
struct Projector {
    const Camera* camera = nullptr;
    glm::mat4 localToWorld{1.0f};
    glm::vec2 operator()(glm::vec2 local) const {
        const glm::vec3 world = glm::vec3(localToWorld * glm::vec4(local, 0.0f, 1.0f));
        return camera != nullptr ? glm::vec2(camera->WorldToScreenPoint(world)) : glm::vec2(world);
    }
};

// Rectangles that don't overlap give a minimum above the maximum: 0..10 with 20..30 becomes
// 20..10. FillBatches relies on this to recognize an empty clip.
ClipRect Intersect(const ClipRect& a, const ClipRect& b) {
    return {std::max(a.xMin, b.xMin), std::max(a.yMin, b.yMin), std::min(a.xMax, b.xMax), std::min(a.yMax, b.yMax)};
}

// The nine cells of a bordered sprite over a rect: cell edges in local units (the borders
// shrunk together when the rect is smaller than they are) and in texture coordinates.
struct SliceGrid {
    float xs[4], ys[4], us[4], vs[4];
};

// Borders are ordered left, bottom, right, top. Left and right borders of 30 each in a width of 40
// are scaled by 40 / 60 to 20 each, leaving no middle. The texture coordinates keep the full
// borders, so a shrunk corner is squeezed, not cropped.
SliceGrid MakeSliceGrid(const Image& image, const Rect& r, glm::vec2 pixels) {
    const SpritePtr& sprite = image.activeSprite();
    glm::vec4 border = sprite->border / image.pixelsPerUnit();
    const glm::vec2 size = RectSize(r);
    const float sx = border.x + border.z > size.x && border.x + border.z > 0 ? size.x / (border.x + border.z) : 1.0f;
    const float sy = border.y + border.w > size.y && border.y + border.w > 0 ? size.y / (border.y + border.w) : 1.0f;
    border.x *= sx;
    border.z *= sx;
    border.y *= sy;
    border.w *= sy;
    return {{r.x, r.x + border.x, r.x + r.width - border.z, r.x + r.width},
            {r.y, r.y + border.y, r.y + r.height - border.w, r.y + r.height},
            {0.0f, sprite->border.x / pixels.x, 1.0f - sprite->border.z / pixels.x, 1.0f},
            {0.0f, sprite->border.y / pixels.y, 1.0f - sprite->border.w / pixels.y, 1.0f}};
}

void DrawSliced(GraphicDrawContext& ctx, const Image& image, const Rect& r) {
    const SpritePtr& sprite = image.activeSprite();
    const glm::vec2 pixels = image.SpritePixelSize();
    const SliceGrid g = MakeSliceGrid(image, r, pixels);
    const auto& [xs, ys, us, vs] = g;
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            if (i == 1 && j == 1 && !image.fillCenter) continue;
            // Cells without area are dropped, such as the side column of a sprite with no border
            // there or a middle squeezed to nothing.
            if (xs[i + 1] <= xs[i] || ys[j + 1] <= ys[j]) continue;
            ctx.AddRect({xs[i], ys[j]}, {xs[i + 1], ys[j + 1]}, {us[i], vs[j]}, {us[i + 1], vs[j + 1]}, ctx.color(),
                        sprite->texture);
        }
    }
}

// A tiled image: the sprite repeated at its own size from the rect's bottom-left corner, the
// last tile of a row or column cut short; with a border the corners keep their size, the
// edges repeat along their length and the centre both ways.
void DrawTiled(GraphicDrawContext& ctx, const Image& image, const Rect& r) {
    const SpritePtr& sprite = image.activeSprite();
    const glm::vec2 pixels = image.SpritePixelSize();
    // Without a pixel size there is no tile to repeat, and the slice grid would divide by zero, so
    // the texture is stretched once over the rect.
    if (pixels.x <= 0.0f || pixels.y <= 0.0f) {
        ctx.AddRect(RectMin(r), RectMax(r), {0, 0}, {1, 1}, ctx.color(), sprite->texture);
        return;
    }
    const float ppu = image.pixelsPerUnit();
    const SliceGrid g = MakeSliceGrid(image, r, pixels);
    const auto& [xs, ys, us, vs] = g;
    // The middle tile's size in local units.
    const glm::vec2 tile((pixels.x - sprite->border.x - sprite->border.z) / ppu,
                         (pixels.y - sprite->border.y - sprite->border.w) / ppu);
    struct Span {
        float lo, hi, uvLo, uvHi;
    };
    // One span for a border piece; the middle cut into tiles (one stretched span when the tile
    // has no size or there would be too many to draw).
    auto spans = [](float lo, float hi, float uvLo, float uvHi, float step, bool middle, std::vector<Span>& out) {
        out.clear();
        if (hi <= lo) return;
        if (!middle || step <= 1e-4f || (hi - lo) / step > 256.0f) {
            out.push_back({lo, hi, uvLo, uvHi});
            return;
        }
        // The small tolerance stops rounding from adding a sliver after the last full tile. A
        // length of 25 with a step of 10 gives 0..10, 10..20 and 20..25.
        for (float at = lo; at < hi - 1e-4f; at += step) {
            const float end = std::min(hi, at + step);
            // A shortened tile shows only the matching part of the texture: one of 5 out of 10
            // ends halfway between uvLo and uvHi, so the pattern keeps its scale.
            out.push_back({at, end, uvLo, uvLo + (uvHi - uvLo) * (end - at) / step});
        }
    };
    std::vector<Span> columns, rows;
    for (int j = 0; j < 3; ++j) {
        // The rows depend on j alone, so they are cut once and reused for all three columns. For a
        // sprite without borders the outer spans are empty and the middle cell does all the
        // tiling.
        spans(ys[j], ys[j + 1], vs[j], vs[j + 1], tile.y, j == 1, rows);
        for (int i = 0; i < 3; ++i) {
            if (i == 1 && j == 1 && !image.fillCenter) continue;
            spans(xs[i], xs[i + 1], us[i], us[i + 1], tile.x, i == 1, columns);
            for (const Span& row : rows)
                for (const Span& column : columns)
                    ctx.AddRect({column.lo, row.lo}, {column.hi, row.hi}, {column.uvLo, row.uvLo}, {column.uvHi, row.uvHi},
                                ctx.color(), sprite->texture);
        }
    }
}

// A radial fill: a fan about a centre (the middle, an edge's middle or a corner) swept from a
// start direction, in the rect's [-1, 1] square, cut where the sweep passes the rect's corners.
void DrawRadial(GraphicDrawContext& ctx, const Image& image, const Rect& r, const TexturePtr& texture) {
    // The origin indexes four-entry tables below, so values out of range are brought to the
    // nearest valid entry.
    const int origin = std::clamp(image.fillOrigin, 0, 3);
    const bool clockwise = image.fillClockwise;
    glm::vec2 centre(0.0f), start(0.0f, -1.0f);
    float sweep = 360.0f;
    switch (image.fillMethod) {
        // The centre is a corner, and the start direction runs along one of its sides so that the
        // quarter turn stays inside. From the bottom-left corner, clockwise starts upward and ends
        // pointing right; counterclockwise does the reverse.
        case Image::FillMethod::Radial90: {
            static const glm::vec2 corners[4] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
            static const glm::vec2 cw[4] = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}};
            static const glm::vec2 ccw[4] = {{1, 0}, {0, -1}, {-1, 0}, {0, 1}};
            centre = corners[origin];
            start = clockwise ? cw[origin] : ccw[origin];
            sweep = 90.0f;
            break;
        }
        // The centre is the middle of a side and the sweep covers the half turn inside the rect.
        // From the bottom edge, clockwise goes left, up, right. Reversing the direction starts
        // from the opposite end of the same side.
        case Image::FillMethod::Radial180: {
            static const glm::vec2 edges[4] = {{0, -1}, {-1, 0}, {0, 1}, {1, 0}};
            static const glm::vec2 cw[4] = {{-1, 0}, {0, 1}, {1, 0}, {0, -1}};
            centre = edges[origin];
            start = clockwise ? cw[origin] : -cw[origin];
            sweep = 180.0f;
            break;
        }
        // A full turn about the middle, starting down, right, up or left for origins 0 to 3.
        default: {
            static const glm::vec2 starts[4] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
            start = starts[origin];
            break;
        }
    }
    const float end = sweep * image.fillAmount();
    const float sign = clockwise ? 1.0f : -1.0f;
    // Rotates the start direction by the given angle in the fill's direction: clockwise from up,
    // 90 degrees points right.
    auto direction = [&](float degrees) {
        const float a = glm::radians(degrees) * sign;
        return glm::vec2(start.x * std::cos(a) + start.y * std::sin(a), -start.x * std::sin(a) + start.y * std::cos(a));
    };
    // Where the ray from the centre leaves the square.
    auto boundary = [&](glm::vec2 d) {
        float t = 1e30f;
        // The nearer of the two walls ahead is where the ray exits. From the middle, direction
        // (0.6, 0.8) meets the side at 1.67 and the top at 1.25, so the point is (0.75, 1).
        for (int k = 0; k < 2; ++k) {
            if (std::fabs(d[k]) < 1e-6f) continue;
            const float to = ((d[k] > 0.0f ? 1.0f : -1.0f) - centre[k]) / d[k];
            // A centre lying on the wall gives a distance of zero. Ignoring it keeps a slight
            // rounding error in the direction from collapsing the point onto the centre.
            if (to > 0.0f) t = std::min(t, to);
        }
        return t < 1e29f ? centre + d * t : centre;
    };
    // The inverse of direction: how far v lies from the start in the fill's direction, from 0 up
    // to 360 degrees. Negating the cross product for clockwise fills makes the angle grow the same
    // way the sweep does.
    auto angleOf = [&](glm::vec2 v) {
        const float cross = start.x * v.y - start.y * v.x;
        float a = glm::degrees(std::atan2(clockwise ? -cross : cross, glm::dot(start, v)));
        if (a < 0.0f) a += 360.0f;
        return a;
    };
    // At most six entries are used: the start, four corners and the end.
    float angles[8];
    int count = 0;
    angles[count++] = 0.0f;
    for (const glm::vec2 corner : {glm::vec2(-1, -1), glm::vec2(-1, 1), glm::vec2(1, 1), glm::vec2(1, -1)}) {
        // When the centre is itself a corner, that corner has no direction to measure.
        if (glm::length(corner - centre) < 1e-4f) continue;
        const float a = angleOf(corner - centre);
        // Only corners strictly inside the sweep become cuts. A half fill from the bottom ends at
        // 180, so it keeps the corners at 45 and 135 and drops those at 225 and 315.
        if (a > 1e-3f && a < end) angles[count++] = a;
    }
    // At most four corners: an insertion sort, which g++ 12 at -O2 does not misread as
    // reading past the array the way it does std::sort's.
    for (int i = 2; i < count; ++i) {
        // Sorting starts at the third entry because the first is the fixed zero, which must stay
        // in front, and a single corner needs no sorting.
        const float v = angles[i];
        int j = i - 1;
        for (; j >= 1 && angles[j] > v; --j) angles[j + 1] = angles[j];
        angles[j + 1] = v;
    }
    angles[count++] = end;
    auto local = [&](glm::vec2 n) { return RectMin(r) + (n * 0.5f + 0.5f) * RectSize(r); };
    auto uv = [](glm::vec2 n) { return n * 0.5f + 0.5f; };
    // Each neighbouring pair of angles makes one piece; 0, 45, 135 and 180 make three. Because the
    // corners are cuts, each outer edge lies along one side of the rect instead of slicing across
    // a corner.
    for (int k = 0; k + 1 < count; ++k) {
        const glm::vec2 a = boundary(direction(angles[k])), b = boundary(direction(angles[k + 1]));
        // The last corner is repeated, which turns the quad into a triangle.
        ctx.AddQuad({local(centre), local(a), local(b), local(b)}, {uv(centre), uv(a), uv(b), uv(b)}, ctx.color(),
                    texture);
    }
}

// The soft round spot a particle without a texture shows, as the cameras draw it.
const TexturePtr& SoftSpot() {
    // Built on first use, then shared by later calls.
    static const TexturePtr spot = [] {
        constexpr int n = 32;
        auto texture = std::make_shared<PixelTexture>(n, n, PixelFormat::RGBA8, "ParticleSpot");
        // Starts as opaque white; only the alpha byte is rewritten below, so the particle's own
        // color decides the hue.
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(n * n * 4), 255);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const glm::vec2 uv((static_cast<float>(x) + 0.5f) / n, (static_cast<float>(y) + 0.5f) / n);
                const float r = glm::length(uv * 2.0f - 1.0f);
                // Full opacity out to two thirds of the radius, then a linear fade to zero at the
                // rim. At r = 0.8 the alpha is 0.6, stored as 153.
                const float a = std::clamp((1.0f - r) * 3.0f, 0.0f, 1.0f);
                pixels[static_cast<std::size_t>((y * n + x) * 4 + 3)] = static_cast<std::uint8_t>(std::lround(a * 255.0f));
            }
        texture->SetPixels(pixels, RowOrder::BottomFirst);
        return TexturePtr(texture);
    }();
    return spot;
}

// A missing material, or one without the tint property, counts as white and leaves the color
// unchanged apart from alpha.
Color Tinted(const Color& c, const Material* m, float alpha) {
    const Color t = m && m->HasColor("_TintColor") ? m->GetColor("_TintColor") : Color::white();
    return Color(c.r * t.r, c.g * t.g, c.b * t.b, c.a * t.a * alpha);
}

// The material's float acts as a switch with its threshold at 0.5; without a material or the
// property, blending is plain alpha.
BlendMode2D BlendOf(const Material* m) {
    return m && m->HasFloat("_Additive") && m->GetFloat("_Additive") >= 0.5f ? BlendMode2D::Additive : BlendMode2D::Alpha;
}

// A particle system's particles (and trails) as screen-facing quads in the canvas's batch, at
// its place in the hierarchy: through the canvas's camera, or in screen pixels for overlays.
void DrawParticles(Batch2D& batch, const ParticleSystem& ps, const Camera* camera, const ClipRect& clip, float alpha) {
    if (ps.particleCount() == 0) return;
    const Material* material = ps.renderer().material.get();
    const Material* trailMaterial = ps.renderer().trailMaterial ? ps.renderer().trailMaterial.get() : material;
    TexturePtr texture = material ? material->GetTexture("_MainTex") : nullptr;
    if (!texture) texture = SoftSpot();
    const glm::vec3 scale = ps.transform()->LossyScale();
    // A particle has one size, so an uneven scale is averaged: (2, 2, 5) gives 3. Absolute values
    // keep mirrored systems from shrinking or inverting it.
    const float sizeScale = (std::abs(scale.x) + std::abs(scale.y) + std::abs(scale.z)) / 3.0f;
    const glm::vec3 right = camera != nullptr ? camera->transform()->Right() : glm::vec3(1, 0, 0);
    auto screen = [&](const glm::vec3& world) {
        return camera != nullptr ? glm::vec2(camera->WorldToScreenPoint(world)) : glm::vec2(world);
    };
    for (const Particle& p : ps.Particles()) {
        const glm::vec3 at = ps.WorldPosition(p);
        const float size = p.size * sizeScale;
        const glm::vec2 centre = screen(at);
        // The size in pixels is found by projecting a second point half a size to the camera's
        // right and measuring the distance, so perspective is included.
        const float half = glm::length(screen(at + right * (size * 0.5f)) - centre);
        const Color color = Tinted(ps.CurrentColor(p), material, alpha);
        if (color.a > 0.0f && half > 0.0f)
            batch.AddRect(centre - glm::vec2(half), centre + glm::vec2(half), color, texture, {0, 0}, {1, 1}, clip,
                          BlendOf(material));
        // This comes after the particle's own quad, so an invisible particle can still show its
        // trail. Requiring two points also keeps n - 1 above zero in the fade below.
        if (!ps.trails().enabled || p.trail.size() < 2) continue;
        const float width = half * 2.0f * ps.trails().widthMultiplier;
        const Color trail = ps.trails().colorOverLifetime;
        const std::size_t n = p.trail.size();
        for (std::size_t i = 0; i + 1 < n; ++i) {
            const glm::vec2 a = screen(p.trail[i]), b = screen(p.trail[i + 1]);
            const glm::vec2 along = b - a;
            const float length = glm::length(along);
            // Coinciding points have no direction, and the next line would divide by their length.
            if (length < 1e-4f) continue;
            // The perpendicular, scaled to half the width. For a segment (30, 40) of length 50 and
            // a width of 10 it is (-4, 3), whose length is 5.
            const glm::vec2 across = glm::vec2(-along.y, along.x) * (width * 0.5f / length);
            // Opacity falls from the first stored point onward: five points give segments at 1,
            // 0.75, 0.5 and 0.25.
            const float fade = 1.0f - static_cast<float>(i) / static_cast<float>(n - 1);
            Quad2D q;
            q.corners[0] = a - across;
            q.corners[1] = b - across;
            q.corners[2] = b + across;
            q.corners[3] = a + across;
            q.color = Tinted({trail.r, trail.g, trail.b, trail.a * fade}, trailMaterial, alpha);
            q.clip = clip;
            q.blend = BlendOf(trailMaterial);
            batch.Add(std::move(q));
        }
    }
}

}  // namespace

// Can be called repeatedly: an existing drawing is reused. It is registered disabled, and
// FillBatches enables it in frames where the canvas draws.
void AttachDrawing(Canvas& canvas) {
    auto& drawing = CanvasAccess::Drawing(canvas);
    if (!drawing) drawing = std::make_shared<Canvas2D>();
    drawing->enabled = false;
    Render2D::AddCanvas(drawing);
}

void DetachDrawing(Canvas& canvas) {
    auto& drawing = CanvasAccess::Drawing(canvas);
    // The renderer has to be told before the pointer is reset, since the pointer is what
    // identifies the drawing to remove.
    if (drawing) Render2D::RemoveCanvas(drawing);
    drawing.reset();
}

// Rebuilds the batches from the current UI frame: empty them, set up the drawing canvases, compute
// the mask clips, then add the entries. Entries go in as the frame lists them, so that list sets
// the order within a batch.
void FillBatches() {
    // Goes over all canvases, not just this frame's drawing ones, so a canvas that has stopped
    // drawing doesn't keep showing its old content.
    for (Canvas* canvas : Canvas::AllCanvases()) {
        if (const auto& d = canvas->Drawing()) {
            d->batch.Clear();
            d->renderers.clear();
            d->enabled = false;
        }
    }
    const UiFrame& frame = Frame();
    for (Canvas* canvas : frame.drawCanvases) {
        const auto& d = canvas->Drawing();
        if (!d) continue;
        d->enabled = true;
        d->overlay = canvas->IsOverlay();
        // A nested canvas draws with its root's camera, so by the root's layer.
        d->layer = canvas->rootCanvas()->gameObject()->Layer();
        d->sortingOrder = canvas->EffectiveSortingOrder();
    }
    // Each mask's screen rectangle, inside its outer masks'.
    static std::vector<ClipRect> clips;
    // The vector is static to keep its capacity between frames, so it must be emptied here. Masks
    // and entries refer to it by index, which requires exactly one clip per mask.
    clips.clear();
    for (const UiMask& m : frame.masks) {
        const Camera* camera = m.mask->GetComponentInParent<Canvas>() ? m.mask->GetComponentInParent<Canvas>()->EventCamera() : nullptr;
        const Projector project{camera, m.localToWorld};
        // Starts inverted so the first corner sets both ends. A rotated mask clips to the upright
        // box around its projected corners, not to its exact outline.
        glm::vec2 lo(1e30f), hi(-1e30f);
        for (const glm::vec2 c : {RectMin(m.rect), glm::vec2(m.rect.x + m.rect.width, m.rect.y), RectMax(m.rect),
                                  glm::vec2(m.rect.x, m.rect.y + m.rect.height)}) {
            const glm::vec2 p = project(c);
            lo = glm::min(lo, p);
            hi = glm::max(hi, p);
        }
        ClipRect clip = ClipRect::FromMinMax(lo, hi);
        // The parent's clip is read by index, so a mask must come after its parent in the frame's
        // list. That clip already includes the outer masks, so one intersection covers the whole
        // chain.
        if (m.parent >= 0) clip = Intersect(clip, clips[static_cast<std::size_t>(m.parent)]);
        clips.push_back(clip);
    }
    for (const UiEntry& e : frame.entries) {
        const auto& d = e.drawCanvas ? e.drawCanvas->Drawing() : nullptr;
        if (!d) continue;
        // Claimed even when masked away: cameras must not draw it a second time.
        if (e.renderer != nullptr) d->renderers.push_back(e.renderer);
        const Camera* camera = e.drawCanvas->EventCamera();
        // A negative index means no mask applies.
        const ClipRect clip = e.mask >= 0 ? clips[static_cast<std::size_t>(e.mask)] : ClipRect::None();
        // Nothing can show through an empty clip, so the work of building quads is skipped.
        if (clip.xMin >= clip.xMax || clip.yMin >= clip.yMax) continue;
        if (e.graphic != nullptr) {
            const Color c = e.graphic->color();
            const Color t = e.graphic->tintColor();
            const Color color(c.r * t.r, c.g * t.g, c.b * t.b, c.a * t.a * e.groupAlpha);
            if (color.a <= 0.0f) continue;  // invisible blockers cost no fill
            GraphicDrawContext context(d->batch, camera, e.localToWorld, clip, color);
            e.graphic->Draw(context, e.rect);
        } else if (const auto* sprite = dynamic_cast<const SpriteRenderer*>(e.renderer)) {
            const SpritePtr& s = sprite->GetSprite();
            if (!s) continue;
            const Color c = sprite->GetColor();
            const Color color(c.r, c.g, c.b, c.a * e.groupAlpha);
            if (color.a <= 0.0f) continue;
            GraphicDrawContext context(d->batch, camera, e.localToWorld, clip, color);
            // About its pivot, as cameras draw it.
            const glm::vec2 offset = (glm::vec2(0.5f) - s->pivot) * s->size;
            context.AddRect(offset - s->size * 0.5f, offset + s->size * 0.5f, {0, 0}, {1, 1}, color, s->texture);
        } else if (const auto* particles = dynamic_cast<const ParticleSystem*>(e.renderer)) {
            // Particles bypass the drawing context because their positions are already in world
            // space and the entry's matrix must not be applied to them.
            DrawParticles(d->batch, *particles, camera, clip, e.groupAlpha);
        }
    }
}

}  // namespace detail

// ------------------------------------------------------------------ drawing context and graphics

glm::vec2 GraphicDrawContext::ToScreen(glm::vec2 local) const {
    return detail::Projector{camera_, localToWorld_}(local);
}

// Corners arrive in local units and are projected here, so the batch receives screen pixels. Each
// uv belongs to the corner with the same index, and the context's clip is attached to the quad.
void GraphicDrawContext::AddQuad(const std::array<glm::vec2, 4>& corners, const std::array<glm::vec2, 4>& uvs,
                                 const Color& color, const TexturePtr& texture, BlendMode2D blend) {
    Quad2D q;
    const detail::Projector project{camera_, localToWorld_};
    for (std::size_t i = 0; i < 4; ++i) {
        q.corners[i] = project(corners[i]);
        q.uvs[i] = uvs[i];
    }
    q.color = color;
    q.texture = texture;
    q.clip = clip_;
    q.blend = blend;
    batch_.Add(std::move(q));
}

void GraphicDrawContext::AddRect(glm::vec2 min, glm::vec2 max, glm::vec2 uvMin, glm::vec2 uvMax, const Color& color,
                                 const TexturePtr& texture) {
    // Corners run bottom-left, bottom-right, top-right, top-left, with the texture coordinates in
    // the same order. Changing one list without the other would twist the picture.
    AddQuad({min, {max.x, min.y}, max, {min.x, max.y}}, {uvMin, {uvMax.x, uvMin.y}, uvMax, {uvMin.x, uvMax.y}}, color,
            texture);
}

// Picks the drawing by type. A sliced image without a border and a completely filled one both fall
// through to the plain quad at the end, the only path where preserveAspect has an effect.
void Image::Draw(GraphicDrawContext& ctx, const Rect& r) const {
    const SpritePtr& sprite = activeSprite();
    const TexturePtr texture = sprite ? sprite->texture : nullptr;
    if (type == Type::Sliced && sprite && sprite->border != glm::vec4(0.0f)) {
        detail::DrawSliced(ctx, *this, r);
        return;
    }
    if (type == Type::Tiled && sprite) {
        detail::DrawTiled(ctx, *this, r);
        return;
    }
    if (type == Type::Filled && fillAmount() < 1.0f) {
        const float a = fillAmount();
        if (a <= 0.0f) return;
        glm::vec2 min = RectMin(r), max = RectMax(r), uvMin(0.0f), uvMax(1.0f);
        switch (fillMethod) {
            case FillMethod::Horizontal:
                // Origin 1 fills from the right. With a width of 200 and an amount of 0.25, the
                // last 50 units are drawn with texture coordinates from 0.75 to 1, so the picture
                // is revealed rather than squeezed.
                if (fillOrigin == 1) {
                    min.x = max.x - r.width * a;
                    uvMin.x = 1.0f - a;
                } else {
                    max.x = min.x + r.width * a;
                    uvMax.x = a;
                }
                break;
            case FillMethod::Vertical:
                // The same cropping upright: origin 1 fills from the top, other values from the
                // bottom.
                if (fillOrigin == 1) {
                    min.y = max.y - r.height * a;
                    uvMin.y = 1.0f - a;
                } else {
                    max.y = min.y + r.height * a;
                    uvMax.y = a;
                }
                break;
            default:
                detail::DrawRadial(ctx, *this, r, texture);
                return;
        }
        ctx.AddRect(min, max, uvMin, uvMax, ctx.color(), texture);
        return;
    }
    glm::vec2 min = RectMin(r), max = RectMax(r);
    if (preserveAspect && sprite) {
        const glm::vec2 pixels = SpritePixelSize();
        if (pixels.x > 0 && pixels.y > 0) {
            const float aspect = pixels.x / pixels.y;
            const glm::vec2 centre = RectCenter(r);
            glm::vec2 size = RectSize(r);
            // Shrinks whichever side is too long for the sprite, then centres the result. A 100 by
            // 50 sprite has an aspect of 2, so in a 100 by 100 rect the height becomes 50, with 25
            // left free above and below.
            if (size.x / size.y > aspect) size.x = size.y * aspect;
            else size.y = size.x / aspect;
            min = centre - size * 0.5f;
            max = centre + size * 0.5f;
        }
    }
    ctx.AddRect(min, max, {0, 0}, {1, 1}, ctx.color(), texture);
}

void RawImage::Draw(GraphicDrawContext& ctx, const Rect& r) const {
    // The whole rect is covered; uvRect selects which part of the texture is stretched over it.
    ctx.AddRect(RectMin(r), RectMax(r), {uvRect.x, uvRect.y}, {uvRect.x + uvRect.width, uvRect.y + uvRect.height},
                ctx.color(), texture);
}

}  // namespace Kinet
