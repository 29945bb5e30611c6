#pragma once
// A label's text, its settings and what they lay out to, kept between frames: the UI's Text
// widget and TextMesh are each one of these in their own space. Laid out again only when a
// setting, the rectangle, the canvas scale, the language or the default font changed.
//
// The layout (GetTextInfo) is in pixels: font size and rectangle × the canvas's scale factor,
// as the glyphs are rasterised. Quads and preferred sizes are in the label's own units (pixels ÷
// scale), with the origin at the rectangle's top-left corner and y upwards.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "kinet/color.h"
#include "kinet/text_layout.h"

namespace Kinet {

// One drawn glyph: corners, its atlas page and texture coordinates as AtlasTextures gives them
// (v up from the page's bottom row; v0 at min.y, v1 at max.y), and the character's colour.
struct TextQuad {
    int page = 0;
    glm::vec2 min{0.0f}, max{0.0f};
    glm::vec4 uv{0.0f};
    Color color;
};

class TextLabel {
public:
    const std::string& text() const { return text_; }
    void SetText(std::string text);
    // Null: the shared default font.
    const std::shared_ptr<Font>& font() const { return font_; }
    void SetFont(std::shared_ptr<Font> font);
    float fontSize() const { return fontSize_; }
    void SetFontSize(float size);
    bool bold() const { return bold_; }
    void SetBold(bool bold);
    // The colour of text no colour tag covers.
    const Color& color() const { return color_; }
    void SetColor(const Color& color);
    TextAnchor alignment() const { return alignment_; }
    void SetAlignment(TextAnchor alignment);
    bool wrap() const { return wrap_; }
    void SetWrap(bool wrap);
    TextOverflow overflow() const { return overflow_; }
    void SetOverflow(TextOverflow overflow);
    bool richText() const { return richText_; }
    void SetRichText(bool on);
    float lineSpacing() const { return lineSpacing_; }
    void SetLineSpacing(float spacing);

    // The rectangle in the label's units (a side ≤ 0 is unbounded) and the canvas's scale factor.
    glm::vec2 rect() const { return rect_; }
    void SetRect(glm::vec2 size);
    float scale() const { return scale_; }
    void SetScale(float scale);

    const TextInfo& GetTextInfo();
    // The glyphs, in the shared atlas once this returns (rasterised at the scaled font size).
    const std::vector<TextQuad>& Quads();
    // Grows each time Quads() builds its list anew.
    std::uint64_t QuadsVersion() const { return quadsVersion_; }
    // Without wrapping, and wrapped at a width (label units).
    float PreferredWidth();
    float PreferredHeight(float width);
    // False when the font could not be loaded (said once); nothing is drawn then.
    bool ok();

private:
    void changed() { stamp_ = 0; }
    bool layout();
    TextSettings settings(float width, float height) const;

    std::string text_;
    std::shared_ptr<Font> font_;
    float fontSize_ = 36.0f;
    bool bold_ = false;
    Color color_ = Color::white();
    TextAnchor alignment_ = TextAnchor::UpperLeft;
    bool wrap_ = true;
    TextOverflow overflow_ = TextOverflow::Overflow;
    bool richText_ = true;
    float lineSpacing_ = 1.0f;
    glm::vec2 rect_{0.0f};
    float scale_ = 1.0f;

    TextInfo info_;
    std::uint64_t stamp_ = 0;   // the text system's generation of the layout; 0: lay out again
    std::uint64_t serial_ = 0;  // counts layouts, so the quads know theirs
    std::vector<TextQuad> quads_;
    std::uint64_t quadSerial_ = 0;
    std::size_t quadEvictions_ = 0;
    std::uint64_t quadsVersion_ = 0;
    std::uint64_t widthSerial_ = 0, heightSerial_ = 0;
    float preferredWidth_ = 0, preferredHeight_ = 0, heightAt_ = 0;
    bool failed_ = false;
};

}  // namespace Kinet
