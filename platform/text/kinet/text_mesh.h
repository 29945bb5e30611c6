#pragma once
// TextMesh: a text laid out in the object's local xy plane and drawn in world space, with the
// same layout (rich text, bidirectional text, fallback faces) as the UI's labels. It does not
// wrap; "\n" starts a line. One layout pixel is characterSize × kUnitsPerPixel local units, and
// the anchor names the point of the text block that sits at the local origin.
#include <memory>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "kinet/color.h"
#include "kinet/geometry.h"
#include "kinet/objects.h"
#include "kinet/text_layout.h"

namespace Kinet {

enum class TextAlignment { Left, Center, Right };
enum class FontStyle { Normal, Bold };

// One glyph of a text mesh: local xy corners, the atlas page and its texture coordinates as
// AtlasTextures gives them (v up from the page's bottom row), and the character's colour.
struct TextMeshQuad {
    int page = 0;
    glm::vec2 min{0.0f}, max{0.0f};
    glm::vec4 uv{0.0f};  // u0, v0 (at min.y), u1, v1 (at max.y)
    Color color;
};

class TextMesh : public Component {
public:
    static constexpr float kUnitsPerPixel = 0.1f;  // at characterSize 1
    static constexpr int kDefaultFontSize = 36;

    const std::string& text() const { return text_; }
    void SetText(std::string text);
    // Null: the shared default font.
    const std::shared_ptr<Font>& font() const { return font_; }
    void SetFont(std::shared_ptr<Font> font);
    int fontSize() const { return fontSize_; }
    void SetFontSize(int size);  // at least 1
    FontStyle fontStyle() const { return fontStyle_; }
    void SetFontStyle(FontStyle style);
    float characterSize() const { return characterSize_; }
    void SetCharacterSize(float size);
    float lineSpacing() const { return lineSpacing_; }
    void SetLineSpacing(float spacing);
    TextAnchor anchor() const { return anchor_; }
    void SetAnchor(TextAnchor anchor);
    TextAlignment alignment() const { return alignment_; }
    void SetAlignment(TextAlignment alignment);
    const Color& color() const { return color_; }
    void SetColor(const Color& color);
    bool richText() const { return richText_; }
    void SetRichText(bool on);

    // The layout in pixels at the font size (laid out again when anything it depends on changed).
    const TextInfo& GetTextInfo();
    // The drawn glyphs in local space; their glyphs are in the shared atlas once this returns.
    const std::vector<TextMeshQuad>& Quads();
    // The text block in local space (z = 0).
    Bounds LocalBounds();
    // The offset, in layout pixels, that puts the block's anchor point at the origin.
    glm::vec2 AnchorOffset();

private:
    void changed() { layoutStamp_ = 0; }
    bool layout();

    std::string text_;
    std::shared_ptr<Font> font_;
    int fontSize_ = kDefaultFontSize;
    FontStyle fontStyle_ = FontStyle::Normal;
    float characterSize_ = 1.0f;
    float lineSpacing_ = 1.0f;
    TextAnchor anchor_ = TextAnchor::UpperLeft;
    TextAlignment alignment_ = TextAlignment::Left;
    Color color_ = Color::white();
    bool richText_ = true;

    TextInfo info_;
    std::uint64_t layoutStamp_ = 0;  // the text system's generation the layout was made in
    std::uint64_t layoutSerial_ = 0;  // counts layouts, so quads know theirs
    std::vector<TextMeshQuad> quads_;
    std::uint64_t quadSerial_ = 0;
    std::size_t quadEvictions_ = 0;
    bool failed_ = false;  // the font could not be loaded (logged once)
};

}  // namespace Kinet
