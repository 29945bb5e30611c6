/*
 * Gives UI graphics their draw colour, their canvas and the sizes they ask of layout. Colour and
 * canvas come from walks up the parent objects, while image sizes turn sprite pixels into canvas
 * units. Setting a different sprite marks the layout dirty, so that the preferred sizes are read
 * again at the next rebuild.
 */
#include "kinet/graphic.h"

#include <algorithm>

namespace Kinet {

RectTransform* Graphic::rectTransform() const { return GetComponent<RectTransform>(); }

Canvas* Graphic::canvas() const {
    for (const GameObject* o = gameObject(); o != nullptr; o = o->ParentObject()) {
        // A disabled canvas is passed over, so the search goes on to an enabled one further up.
        if (auto* c = o->GetComponent<Canvas>(); c != nullptr && c->Enabled()) return c;
    }
    return nullptr;
}

// Multiplies the alphas of the enabled groups from this object upward: 0.5 inside 0.5 gives 0.25.
// A group with ignoreParentGroups still counts itself, because the break follows the
// multiplication.
float Graphic::InheritedAlpha() const {
    float alpha = 1.0f;
    for (const GameObject* o = gameObject(); o != nullptr; o = o->ParentObject()) {
        const auto* group = o->GetComponent<CanvasGroup>();
        if (group == nullptr || !group->Enabled()) continue;
        alpha *= group->alpha;
        if (group->ignoreParentGroups) break;
    }
    return alpha;
}

Color Graphic::DrawColor() const {
    return Color(color_.r * tint_.r, color_.g * tint_.g, color_.b * tint_.b, color_.a * tint_.a * InheritedAlpha());
}

void Graphic::SetLayoutDirty() {
    if (RectTransform* rt = rectTransform()) LayoutRebuilder::MarkLayoutForRebuild(rt);
}

// ------------------------------------------------------------------ Image

void Image::SetSprite(SpritePtr sprite) {
    if (sprite == sprite_) return;
    sprite_ = std::move(sprite);
    SetLayoutDirty();
}

void Image::SetOverrideSprite(SpritePtr sprite) {
    if (sprite == overrideSprite_) return;
    overrideSprite_ = std::move(sprite);
    SetLayoutDirty();
}

void Image::SetFillAmount(float amount) { fillAmount_ = std::clamp(amount, 0.0f, 1.0f); }

float Image::pixelsPerUnit() const {
    const SpritePtr& s = activeSprite();
    const float spritePpu = s ? s->pixelsPerUnit : 100.0f;
    const Canvas* c = canvas();
    const float reference = c != nullptr ? c->referencePixelsPerUnit() : 100.0f;
    const float ppu = (spritePpu / (reference > 0.0f ? reference : 100.0f)) * pixelsPerUnitMultiplier;
    // Callers divide by this, so a zero or negative result becomes 1. With a multiplier of 1, a
    // sprite at 200 against a reference of 100 gives 2, and 400 pixels then measure 200 units.
    return ppu > 0.0f ? ppu : 1.0f;
}

glm::vec2 Image::SpritePixelSize() const {
    const SpritePtr& s = activeSprite();
    if (!s) return glm::vec2(0.0f);
    return s->size * s->pixelsPerUnit;
}

void Image::SetNativeSize() {
    RectTransform* rt = rectTransform();
    if (rt == nullptr || !activeSprite()) return;
    const glm::vec2 size = SpritePixelSize() / pixelsPerUnit();
    // With both anchors together the parent's size drops out, and sizeDelta is the whole size.
    rt->SetAnchorMax(rt->anchorMin());
    rt->SetSizeDelta(size);
}

float Image::preferredWidth() const {
    const SpritePtr& s = activeSprite();
    if (!s) return 0.0f;
    // Sliced and tiled images ask only for room for their two borders on this axis, not for the
    // full sprite.
    if (type == Type::Sliced || type == Type::Tiled) return (s->border.x + s->border.z) / pixelsPerUnit();
    return SpritePixelSize().x / pixelsPerUnit();
}

float Image::preferredHeight() const {
    const SpritePtr& s = activeSprite();
    if (!s) return 0.0f;
    if (type == Type::Sliced || type == Type::Tiled) return (s->border.y + s->border.w) / pixelsPerUnit();
    return SpritePixelSize().y / pixelsPerUnit();
}

// ------------------------------------------------------------------ RawImage

void RawImage::SetNativeSize() {
    RectTransform* rt = rectTransform();
    if (rt == nullptr || !texture) return;
    rt->SetAnchorMax(rt->anchorMin());
    rt->SetSizeDelta(glm::vec2(static_cast<float>(texture->width()) * uvRect.width,
                               static_cast<float>(texture->height()) * uvRect.height));
}

RectTransform* RectMask2D::rectTransform() const { return GetComponent<RectTransform>(); }

}  // namespace Kinet
