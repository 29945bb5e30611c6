#pragma once
// Widgets that draw: the Graphic base (colour, raycast target) with Image (sprites: simple,
// sliced by the sprite's border, filled) and RawImage (any texture, render textures
// included, with a uv rectangle), and RectMask2D, which clips drawing and hits below it to
// its rect. A graphic draws and is hit in hierarchy order under its canvas.
#include <memory>

#include "kinet/canvas.h"
#include "kinet/color.h"
#include "kinet/layout.h"
#include "kinet/renderer.h"

namespace Kinet {

class GraphicDrawContext;

class Graphic : public Component {
public:
    const Color& color() const { return color_; }
    virtual void SetColor(const Color& color) { color_ = color; }
    bool raycastTarget = true;

    RectTransform* rectTransform() const;
    // The nearest enabled canvas above (or on) this object.
    Canvas* canvas() const;

    // The product of the CanvasGroup alphas above (up to one that ignores its parents).
    float InheritedAlpha() const;
    // What it draws with: colour x tint, alpha x the groups' alpha.
    Color DrawColor() const;

    // The colour a selectable's tint multiplies in (white when none).
    const Color& tintColor() const { return tint_; }
    void SetTintColor(const Color& tint) { tint_ = tint; }

    // Resizes the rect to the content's own size (sprites, textures); nothing by default.
    virtual void SetNativeSize() {}
    // Adds what it draws over `rect` (its rect in local space) to the canvas's batch, in the
    // canvas update before drawing; nothing by default.
    virtual void Draw(GraphicDrawContext& context, const Rect& rect) const {
        (void)context;
        (void)rect;
    }
    // Tells the layout above that this graphic's preferred size changed.
    void SetLayoutDirty();

protected:
    Graphic() = default;

private:
    Color color_ = Color::white();
    Color tint_ = Color::white();
};

class Image : public Graphic, public ILayoutElement {
public:
    enum class Type { Simple = 0, Sliced = 1, Tiled = 2, Filled = 3 };
    enum class FillMethod { Horizontal = 0, Vertical = 1, Radial90 = 2, Radial180 = 3, Radial360 = 4 };
    // Horizontal: Left 0, Right 1; vertical: Bottom 0, Top 1; radial 360: Bottom 0, Right 1, Top 2, Left 3.

    const SpritePtr& sprite() const { return sprite_; }
    void SetSprite(SpritePtr sprite);
    // Drawn in place of the sprite while set.
    const SpritePtr& overrideSprite() const { return overrideSprite_; }
    void SetOverrideSprite(SpritePtr sprite);
    const SpritePtr& activeSprite() const { return overrideSprite_ ? overrideSprite_ : sprite_; }

    Type type = Type::Simple;
    FillMethod fillMethod = FillMethod::Radial360;
    int fillOrigin = 0;
    bool fillClockwise = true;
    bool fillCenter = true;
    bool preserveAspect = false;
    float pixelsPerUnitMultiplier = 1.0f;
    float fillAmount() const { return fillAmount_; }
    void SetFillAmount(float amount);

    // Canvas units per sprite pixel's inverse: the sprite's pixels per unit over the canvas's
    // reference pixels per unit.
    float pixelsPerUnit() const;
    // The sprite's size in pixels (0 without one).
    glm::vec2 SpritePixelSize() const;
    void SetNativeSize() override;
    void Draw(GraphicDrawContext& context, const Rect& rect) const override;

    // Preferred size: the sprite's (for sliced images its borders').
    float minWidth() const override { return 0.0f; }
    float preferredWidth() const override;
    float flexibleWidth() const override { return -1.0f; }
    float minHeight() const override { return 0.0f; }
    float preferredHeight() const override;
    float flexibleHeight() const override { return -1.0f; }
    int layoutPriority() const override { return 0; }

private:
    SpritePtr sprite_;
    SpritePtr overrideSprite_;
    float fillAmount_ = 1.0f;
};

class RawImage : public Graphic {
public:
    TexturePtr texture;
    // x, y, width, height in texture coordinates.
    Rect uvRect{0.0f, 0.0f, 1.0f, 1.0f};
    void SetNativeSize() override;
    void Draw(GraphicDrawContext& context, const Rect& rect) const override;
};

class RectMask2D final : public Component {
public:
    RectTransform* rectTransform() const;
};

}  // namespace Kinet
