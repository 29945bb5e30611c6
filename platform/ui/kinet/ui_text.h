#pragma once
// Text: the UI's label, laid out by the text layer in its rect (shaping, right-to-left text,
// line breaking by language, fallback faces, rich text) and drawn from the shared glyph atlas.
//
// Sizes are canvas units; the glyphs are rasterised, and `textInfo` measured, in pixels: font
// size and rect × the root canvas's scale factor, so a window divides textInfo's values by the
// scale factor to get back to its own units.
#include <memory>
#include <string>

#include "kinet/batch2d.h"
#include "kinet/graphic.h"
#include "kinet/graphic_draw.h"
#include "kinet/layout.h"
#include "kinet/text_label.h"
#include "kinet/text_mesh.h"
#include "kinet/tween.h"

namespace Kinet {

class Text : public Graphic, public ILayoutElement {
public:
    Text();

    const std::string& text() const { return label_.text(); }
    void SetText(std::string text);
    // Null: the shared default font.
    const std::shared_ptr<Font>& font() const { return label_.font(); }
    void SetFont(std::shared_ptr<Font> font);
    float fontSize() const { return label_.fontSize(); }
    void SetFontSize(float size);
    FontStyle fontStyle() const { return label_.bold() ? FontStyle::Bold : FontStyle::Normal; }
    void SetFontStyle(FontStyle style);
    // The colour of text that no colour tag covers.
    void SetColor(const Color& color) override;
    TextAnchor alignment() const { return label_.alignment(); }
    void SetAlignment(TextAnchor alignment) { label_.SetAlignment(alignment); }
    // Off: lines break only at "\n".
    bool wrapping() const { return label_.wrap(); }
    void SetWrapping(bool wrap);
    // What happens to text that does not fit the rect.
    TextOverflow overflow() const { return label_.overflow(); }
    void SetOverflow(TextOverflow overflow) { label_.SetOverflow(overflow); }
    // Off: tags show as text.
    bool richText() const { return label_.richText(); }
    void SetRichText(bool on);
    float lineSpacing() const { return label_.lineSpacing(); }
    void SetLineSpacing(float spacing);

    // The layout in the rect as it is now (pixels; lines, characters as written, glyphs).
    const TextInfo& textInfo();

    // Preferred size in canvas units: the widest line unwrapped, the height wrapped at the
    // rect's width.
    float minWidth() const override { return 0.0f; }
    float preferredWidth() const override;
    float flexibleWidth() const override { return -1.0f; }
    float minHeight() const override { return 0.0f; }
    float preferredHeight() const override;
    float flexibleHeight() const override { return -1.0f; }
    int layoutPriority() const override { return 0; }

    // Adds the glyphs over `rect` to the canvas's batch (the canvas's drawing pass calls it in
    // hierarchy order): the glyphs' own colours (the label's colour where no tag colours them)
    // times the tint and the groups' alpha.
    void Draw(GraphicDrawContext& context, const Rect& rect) const override;

private:
    // The rect and the canvas's scale as they are now, given to the label.
    TextLabel& sync() const;

    mutable TextLabel label_;
};

// Types `content` into the label over `duration` (a typewriter, see Tweens::Text: with rich text
// the tags are written whole and count as no characters). Killed once the label is destroyed.
std::shared_ptr<TextTweener> DOText(Text& text, std::string content, float duration, bool richText = true);

// Registers Text for prefabs (after RegisterUiTypes' Graphic). Idempotent.
void RegisterTextWidget();

}  // namespace Kinet
