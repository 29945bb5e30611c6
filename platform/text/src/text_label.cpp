/*
 * Holds a text with its settings and works out layout, quads and preferred sizes only when asked.
 * Setters call changed() only when a value really differs, and layout() runs again when its stamp
 * no longer matches the text system's generation. Each run raises serial_, which the cached quads
 * and preferred sizes compare against; the quads also depend on the atlas's eviction count.
 * Everything is laid out in units multiplied by scale_ and divided back on the way out.
 */
#include "kinet/text_label.h"

#include <algorithm>

#include "kinet/atlas_textures.h"
#include "kinet/console.h"
#include "kinet/text_system.h"

namespace Kinet {

void TextLabel::SetText(std::string text) {
    if (text == text_) return;
    text_ = std::move(text);
    changed();
}
// A new font clears the failure mark, the one setter that does, so a label that gave up tries
// again.
void TextLabel::SetFont(std::shared_ptr<Font> font) {
    if (font == font_) return;
    font_ = std::move(font);
    failed_ = false;
    changed();
}
// Clamping comes before the comparison, so setting -3 on a label of size 0 is no change.
void TextLabel::SetFontSize(float size) {
    size = std::max(size, 0.0f);
    if (size == fontSize_) return;
    fontSize_ = size;
    changed();
}
void TextLabel::SetBold(bool bold) {
    if (bold == bold_) return;
    bold_ = bold;
    changed();
}
void TextLabel::SetColor(const Color& color) {
    if (color == color_) return;
    color_ = color;
    changed();
}
void TextLabel::SetAlignment(TextAnchor alignment) {
    if (alignment == alignment_) return;
    alignment_ = alignment;
    changed();
}
void TextLabel::SetWrap(bool wrap) {
    if (wrap == wrap_) return;
    wrap_ = wrap;
    changed();
}
void TextLabel::SetOverflow(TextOverflow overflow) {
    if (overflow == overflow_) return;
    overflow_ = overflow;
    changed();
}
void TextLabel::SetRichText(bool on) {
    if (on == richText_) return;
    richText_ = on;
    changed();
}
void TextLabel::SetLineSpacing(float spacing) {
    if (spacing == lineSpacing_) return;
    lineSpacing_ = spacing;
    changed();
}
void TextLabel::SetRect(glm::vec2 size) {
    if (size == rect_) return;
    rect_ = size;
    changed();
}
// Written as a negation so that NaN is replaced by 1 too.
void TextLabel::SetScale(float scale) {
    if (!(scale > 0)) scale = 1.0f;
    if (scale == scale_) return;
    scale_ = scale;
    changed();
}

// At scale 2, a size 16 label 100 wide is laid out at size 32 and width 200. A side of zero or
// less becomes 0, which the layout takes as unbounded; line spacing is a factor and is not scaled.
TextSettings TextLabel::settings(float width, float height) const {
    TextSettings s;
    s.fontSize = fontSize_ * scale_;
    s.language = TextSystem::Get().Language();
    s.richText = richText_;
    s.wrap = wrap_;
    s.width = width > 0 ? width * scale_ : 0.0f;
    s.height = height > 0 ? height * scale_ : 0.0f;
    s.horizontal = HorizontalOf(alignment_);
    s.vertical = VerticalOf(alignment_);
    s.overflow = overflow_;
    s.lineSpacing = lineSpacing_;
    s.color = color_;
    s.bold = bold_;
    return s;
}

// Returns whether info_ holds a usable layout. The stamp is set before the work, so a failed
// attempt is not repeated either, and serial_ rises even then.
bool TextLabel::layout() {
    TextSystem& system = TextSystem::Get();
    if (stamp_ == system.Generation()) return !failed_;
    stamp_ = system.Generation();
    ++serial_;
    info_ = TextInfo{};
    if (failed_) return false;
    try {
        info_ = system.LayoutFor(font_).Layout(text_, settings(rect_.x, rect_.y));
    } catch (const std::exception& e) {
        // A font that cannot be loaded must not stop every frame: the label shows nothing and
        // says why once.
        failed_ = true;
        Debug::LogError(std::string("Text: cannot lay out \"") + text_.substr(0, 40) + "\": " + e.what());
        return false;
    }
    return true;
}

bool TextLabel::ok() { return layout(); }

const TextInfo& TextLabel::GetTextInfo() {
    layout();
    return info_;
}

const std::vector<TextQuad>& TextLabel::Quads() {
    if (!layout()) {
        if (!quads_.empty()) ++quadsVersion_;
        quads_.clear();
        return quads_;
    }
    GlyphAtlas& atlas = TextSystem::Get().Atlas();
    // Another text's glyphs may have pushed ours out of the atlas: place them again.
    if (quadSerial_ == serial_ && quadEvictions_ == atlas.Evictions()) return quads_;
    // info_ is already in scaled units, so the atlas is asked for scale 1.
    const std::vector<GlyphQuad> glyphs = atlas.Quads(info_, 1.0f);
    quadSerial_ = serial_;
    // Read after the atlas call, which may itself evict; an earlier reading would make these new
    // quads look stale at once.
    quadEvictions_ = atlas.Evictions();
    ++quadsVersion_;
    const float unit = 1.0f / scale_;
    quads_.clear();
    quads_.reserve(glyphs.size());
    for (const GlyphQuad& g : glyphs) {
        TextQuad q;
        q.page = g.page;
        q.min = glm::vec2(g.x0, g.y0) * unit;
        q.max = glm::vec2(g.x1, g.y1) * unit;
        q.uv = AtlasTextures::TextureUv(g);
        q.color = g.color;
        quads_.push_back(q);
    }
    return quads_;
}

// Layout groups ask for these every rebuild: each is kept until the next layout.
float TextLabel::PreferredWidth() {
    // Calling layout() first brings serial_ up to date and keeps a font that has failed from being
    // used again.
    if (!layout()) return 0.0f;
    if (widthSerial_ != serial_) {
        preferredWidth_ = TextSystem::Get().LayoutFor(font_).PreferredWidth(text_, settings(0, 0)) / scale_;
        widthSerial_ = serial_;
    }
    return preferredWidth_;
}

float TextLabel::PreferredHeight(float width) {
    if (!layout()) return 0.0f;
    // The height depends on the width asked for as well, and only the latest width is remembered.
    if (heightSerial_ != serial_ || heightAt_ != width) {
        preferredHeight_ =
            TextSystem::Get().LayoutFor(font_).PreferredHeight(text_, settings(0, 0), width * scale_) / scale_;
        heightSerial_ = serial_;
        heightAt_ = width;
    }
    return preferredHeight_;
}

}  // namespace Kinet
