#pragma once
// TextMesh: a text laid out in the object's local xy plane and drawn in world space, with the
// same layout (rich text, bidirectional text, fallback faces) as the UI's labels. It does not
// wrap; "\n" starts a line. One layout pixel is characterSize × kUnitsPerPixel local units, and
// the anchor names the point of the text block that sits at the local origin. The camera that
// shows its layer draws it after its own renderers (farthest text mesh first), not depth-tested
// against them.
#include <memory>
#include <string>
#include <vector>

#include "kinet/geometry.h"
#include "kinet/objects.h"
#include "kinet/text_label.h"

namespace Kinet {

enum class TextAlignment { Left, Center, Right };
enum class FontStyle { Normal, Bold };

class TextMesh : public Component {
public:
    static constexpr float kUnitsPerPixel = 0.1f;  // at characterSize 1
    static constexpr int kDefaultFontSize = 36;

    TextMesh();

    const std::string& text() const { return label_.text(); }
    void SetText(std::string text) { label_.SetText(std::move(text)); }
    // Null: the shared default font.
    const std::shared_ptr<Font>& font() const { return label_.font(); }
    void SetFont(std::shared_ptr<Font> font) { label_.SetFont(std::move(font)); }
    int fontSize() const { return fontSize_; }
    void SetFontSize(int size);  // at least 1
    FontStyle fontStyle() const { return label_.bold() ? FontStyle::Bold : FontStyle::Normal; }
    void SetFontStyle(FontStyle style) { label_.SetBold(style == FontStyle::Bold); }
    float characterSize() const { return characterSize_; }
    void SetCharacterSize(float size);
    float lineSpacing() const { return label_.lineSpacing(); }
    void SetLineSpacing(float spacing) { label_.SetLineSpacing(spacing); }
    TextAnchor anchor() const { return anchor_; }
    void SetAnchor(TextAnchor anchor) { anchor_ = anchor; }
    TextAlignment alignment() const { return static_cast<TextAlignment>(HorizontalOf(label_.alignment())); }
    void SetAlignment(TextAlignment alignment) { label_.SetAlignment(static_cast<TextAnchor>(alignment)); }
    const Color& color() const { return label_.color(); }
    void SetColor(const Color& color) { label_.SetColor(color); }
    bool richText() const { return label_.richText(); }
    void SetRichText(bool on) { label_.SetRichText(on); }

    // The layout in pixels at the font size.
    const TextInfo& GetTextInfo() { return label_.GetTextInfo(); }
    // The drawn glyphs in local space; their glyphs are in the shared atlas once this returns.
    const std::vector<TextQuad>& Quads();
    // The text block in local space (z = 0).
    Bounds LocalBounds();
    // The offset, in layout pixels, that puts the block's anchor point at the origin.
    glm::vec2 AnchorOffset();

protected:
    void OnEnable() override;

private:
    TextLabel label_;
    int fontSize_ = kDefaultFontSize;
    float characterSize_ = 1.0f;
    TextAnchor anchor_ = TextAnchor::UpperLeft;
    std::vector<TextQuad> quads_;
    std::uint64_t quadSource_ = ~std::uint64_t{0};  // the label's quads version these were made from
    glm::vec2 quadOffset_{0.0f};
    float quadUnit_ = 0;
};

}  // namespace Kinet
