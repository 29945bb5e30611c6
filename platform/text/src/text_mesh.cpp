/*
 * Lays text out through label_ in pixels, then shifts it so the anchor sits at the origin and
 * scales it to local units. Quads and bounds share that offset and scale, so they must change
 * together.
 */
#include "kinet/text_mesh.h"

#include <algorithm>

#include "kinet/text_draw.h"

namespace Kinet {

TextMesh::TextMesh() {
    label_.SetWrap(false);
    label_.SetFontSize(static_cast<float>(fontSize_));
}

void TextMesh::SetFontSize(int size) {
    // Zero and negative sizes become 1.
    fontSize_ = std::max(size, 1);
    label_.SetFontSize(static_cast<float>(fontSize_));
}

void TextMesh::OnEnable() { InstallTextMeshDrawing(); }

void TextMesh::SetCharacterSize(float size) { characterSize_ = size; }

glm::vec2 TextMesh::AnchorOffset() {
    const TextInfo& info = label_.GetTextInfo();
    glm::vec2 offset(0.0f);
    const HorizontalAlignment h = HorizontalOf(anchor_);
    const VerticalAlignment v = VerticalOf(anchor_);
    // Left and top anchors keep the zero offset. A centred, middle-anchored 100 by 20 block gets
    // (-50, 10), so it spans x -50 to 50 and y 10 down to -10.
    if (h == HorizontalAlignment::Center) offset.x = -info.width / 2;
    if (h == HorizontalAlignment::Right) offset.x = -info.width;
    // Layout y runs downwards from the block's top edge at 0.
    if (v == VerticalAlignment::Middle) offset.y = info.height / 2;
    if (v == VerticalAlignment::Bottom) offset.y = info.height;
    return offset;
}

const std::vector<TextQuad>& TextMesh::Quads() {
    const std::vector<TextQuad>& source = label_.Quads();
    const glm::vec2 offset = AnchorOffset();
    const float unit = characterSize_ * kUnitsPerPixel;
    // Setters needn't invalidate quads_, because a changed version, offset or unit forces a
    // rebuild here.
    if (label_.QuadsVersion() == quadSource_ && offset == quadOffset_ && unit == quadUnit_) return quads_;
    quads_.clear();
    quads_.reserve(source.size());
    for (TextQuad q : source) {
        // Shift before scaling, as the offset is in unscaled layout units.
        q.min = (q.min + offset) * unit;
        q.max = (q.max + offset) * unit;
        quads_.push_back(q);
    }
    quadSource_ = label_.QuadsVersion();
    quadOffset_ = offset;
    quadUnit_ = unit;
    return quads_;
}

Bounds TextMesh::LocalBounds() {
    const TextInfo& info = label_.GetTextInfo();
    const float unit = characterSize_ * kUnitsPerPixel;
    const glm::vec2 topLeft = AnchorOffset() * unit;
    const glm::vec2 size = glm::vec2(info.width, info.height) * unit;
    // Y falls down the block, so the minimum corner is the bottom left.
    return Bounds::FromMinMax(glm::vec3(topLeft.x, topLeft.y - size.y, 0.0f), glm::vec3(topLeft.x + size.x, topLeft.y, 0.0f));
}

}  // namespace Kinet
