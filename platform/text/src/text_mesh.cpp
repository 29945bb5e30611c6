#include "kinet/text_mesh.h"

#include <algorithm>

#include "kinet/assets.h"
#include "kinet/console.h"
#include "kinet/text_system.h"

namespace Kinet {

void TextMesh::SetText(std::string text) {
    if (text == text_) return;
    text_ = std::move(text);
    changed();
}
void TextMesh::SetFont(std::shared_ptr<Font> font) {
    font_ = std::move(font);
    failed_ = false;
    changed();
}
void TextMesh::SetFontSize(int size) {
    fontSize_ = std::max(size, 1);
    changed();
}
void TextMesh::SetFontStyle(FontStyle style) {
    fontStyle_ = style;
    changed();
}
void TextMesh::SetCharacterSize(float size) {
    characterSize_ = size;
    changed();
}
void TextMesh::SetLineSpacing(float spacing) {
    lineSpacing_ = spacing;
    changed();
}
void TextMesh::SetAnchor(TextAnchor anchor) {
    anchor_ = anchor;
    changed();
}
void TextMesh::SetAlignment(TextAlignment alignment) {
    alignment_ = alignment;
    changed();
}
void TextMesh::SetColor(const Color& color) {
    color_ = color;
    changed();
}
void TextMesh::SetRichText(bool on) {
    richText_ = on;
    changed();
}

bool TextMesh::layout() {
    TextSystem& system = TextSystem::Get();
    if (layoutStamp_ == system.Generation()) return !failed_;
    layoutStamp_ = system.Generation();
    ++layoutSerial_;
    info_ = TextInfo{};
    if (failed_) return false;
    TextSettings s;
    s.fontSize = static_cast<float>(fontSize_);
    s.language = system.Language();
    s.richText = richText_;
    s.wrap = false;
    s.horizontal = static_cast<HorizontalAlignment>(alignment_);
    s.lineSpacing = lineSpacing_;
    s.color = color_;
    s.bold = fontStyle_ == FontStyle::Bold;
    try {
        info_ = system.LayoutFor(font_).Layout(text_, s);
    } catch (const std::exception& e) {
        // A missing font file must not stop every frame: the mesh shows nothing and says why once.
        failed_ = true;
        Debug::LogError(std::string("TextMesh ") + Name() + ": " + e.what());
        return false;
    }
    return true;
}

const TextInfo& TextMesh::GetTextInfo() {
    layout();
    return info_;
}

glm::vec2 TextMesh::AnchorOffset() {
    layout();
    glm::vec2 offset(0.0f);
    const HorizontalAlignment h = HorizontalOf(anchor_);
    const VerticalAlignment v = VerticalOf(anchor_);
    if (h == HorizontalAlignment::Center) offset.x = -info_.width / 2;
    if (h == HorizontalAlignment::Right) offset.x = -info_.width;
    // Layout y runs downwards from the block's top edge at 0.
    if (v == VerticalAlignment::Middle) offset.y = info_.height / 2;
    if (v == VerticalAlignment::Bottom) offset.y = info_.height;
    return offset;
}

const std::vector<TextMeshQuad>& TextMesh::Quads() {
    if (!layout()) {
        quads_.clear();
        return quads_;
    }
    GlyphAtlas& atlas = TextSystem::Get().Atlas();
    if (quadSerial_ == layoutSerial_ && quadEvictions_ == atlas.Evictions()) return quads_;
    const std::vector<GlyphQuad> glyphs = atlas.Quads(info_, 1.0f);
    quadSerial_ = layoutSerial_;
    quadEvictions_ = atlas.Evictions();
    const glm::vec2 offset = AnchorOffset();
    const float unit = characterSize_ * kUnitsPerPixel;
    quads_.clear();
    quads_.reserve(glyphs.size());
    for (const GlyphQuad& g : glyphs) {
        TextMeshQuad q;
        q.page = g.page;
        q.min = (glm::vec2(g.x0, g.y0) + offset) * unit;
        q.max = (glm::vec2(g.x1, g.y1) + offset) * unit;
        q.uv = AtlasTextures::TextureUv(g);
        q.color = g.color;
        quads_.push_back(q);
    }
    return quads_;
}

Bounds TextMesh::LocalBounds() {
    const glm::vec2 offset = AnchorOffset();
    const float unit = characterSize_ * kUnitsPerPixel;
    const glm::vec2 topLeft = offset * unit;
    const glm::vec2 size = glm::vec2(info_.width, info_.height) * unit;
    return Bounds::FromMinMax(glm::vec3(topLeft.x, topLeft.y - size.y, 0.0f), glm::vec3(topLeft.x + size.x, topLeft.y, 0.0f));
}

}  // namespace Kinet
