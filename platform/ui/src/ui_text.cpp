/*
 * Keeps a TextLabel beside the Graphic state and turns it into the glyph quads that the canvas
 * draws. Setters push their value into the label and, where it can change the text's size, mark
 * the layout dirty. Rect size and canvas scale are not tracked as they change: sync() copies them
 * in just before the label is measured or drawn, so a reader of metrics or quads has to go through
 * sync(). DOText animates through SetText and therefore takes the same path, and
 * RegisterTextWidget gives prefabs the same setters.
 */
#include "kinet/ui_text.h"

#include "kinet/serialized.h"
#include "kinet/text_system.h"
#include "kinet/ui.h"

namespace Kinet {

// The label starts with the Graphic's colour, so both copies agree before the first SetColor.
Text::Text() { label_.SetColor(color()); }

void Text::SetText(std::string text) {
    // Writing the same string again leaves the layout alone, so text refreshed every frame costs a
    // rebuild only when it differs.
    if (text == label_.text()) return;
    label_.SetText(std::move(text));
    SetLayoutDirty();
}
void Text::SetFont(std::shared_ptr<Font> font) {
    label_.SetFont(std::move(font));
    SetLayoutDirty();
}
void Text::SetFontSize(float size) {
    label_.SetFontSize(size);
    SetLayoutDirty();
}
// Only bold reaches the label: a style other than FontStyle::Bold just turns bold off.
void Text::SetFontStyle(FontStyle style) {
    label_.SetBold(style == FontStyle::Bold);
    SetLayoutDirty();
}
// The colour is held twice, and Draw divides by the Graphic's copy while the glyphs carry the
// label's, so both must change together. Colour does not affect size, hence no dirty layout.
void Text::SetColor(const Color& color) {
    Graphic::SetColor(color);
    label_.SetColor(color);
}
void Text::SetWrapping(bool wrap) {
    label_.SetWrap(wrap);
    SetLayoutDirty();
}
void Text::SetRichText(bool on) {
    label_.SetRichText(on);
    SetLayoutDirty();
}
void Text::SetLineSpacing(float spacing) {
    label_.SetLineSpacing(spacing);
    SetLayoutDirty();
}

// Callable from const readers, which is why the label is changed here and not in them. Without a
// RectTransform the label keeps its last size.
TextLabel& Text::sync() const {
    if (const RectTransform* rt = rectTransform()) {
        const Rect r = rt->rect();
        label_.SetRect({r.width, r.height});
    }
    // A nested canvas takes its scale from the root canvas; with no canvas at all the scale is 1.
    const Canvas* c = canvas();
    const Canvas* root = c ? c->rootCanvas() : nullptr;
    label_.SetScale(root ? root->scaleFactor() : 1.0f);
    return label_;
}

const TextInfo& Text::textInfo() { return sync().GetTextInfo(); }

float Text::preferredWidth() const { return sync().PreferredWidth(); }

// Wrapped text gets taller as it gets narrower, so the height is asked for at the current width,
// which must be settled first.
float Text::preferredHeight() const {
    TextLabel& label = sync();
    return label.PreferredHeight(label.rect().x);
}

void Text::Draw(GraphicDrawContext& context, const Rect& rect) const {
    const std::vector<TextQuad>& quads = sync().Quads();
    if (quads.empty()) return;
    // The context's colour is colour × tint × the groups' alpha; the glyphs carry the colour
    // already, so only the tint and the groups' share of the alpha are left to apply.
    const Color& t = tintColor();
    // With colour alpha 0.8, tint 0.5 and groups 0.25 the context holds 0.1; 0.1 / (0.8 × 0.5)
    // gives back 0.25. An own alpha of 0 skips the division and makes the quads fully transparent.
    const float own = color().a * t.a;
    const float groups = own > 0.0f ? context.color().a / own : 0.0f;
    AtlasTextures& textures = TextSystem::Get().Textures();
    // Label units start at the rect's top-left corner.
    const glm::vec2 origin(rect.x, rect.y + rect.height);
    for (const TextQuad& q : quads) {
        const glm::vec2 lo = origin + q.min, hi = origin + q.max;
        const Color c(q.color.r * t.r, q.color.g * t.g, q.color.b * t.b, q.color.a * t.a * groups);
        // Corners run lo, lower right, hi, upper left, and the UVs must follow the same order. The
        // texture is looked up per quad, as glyphs of one text can lie on different atlas pages.
        context.AddQuad({lo, glm::vec2(hi.x, lo.y), hi, glm::vec2(lo.x, hi.y)},
                        {glm::vec2(q.uv.x, q.uv.y), glm::vec2(q.uv.z, q.uv.y), glm::vec2(q.uv.z, q.uv.w),
                         glm::vec2(q.uv.x, q.uv.w)},
                        c, textures.Page(static_cast<std::size_t>(q.page)));
    }
}

std::shared_ptr<TextTweener> DOText(Text& text, std::string content, float duration, bool richText) {
    // The tween can outlive the widget, so its callback holds a Ref and drops the text once the
    // widget is gone.
    Ref<Text> ref(&text);
    auto tween = Tweens::Text(
        text.text(),
        [ref](const std::string& typed) {
            if (Text* t = ref.Get()) t->SetText(typed);
        },
        std::move(content), duration, richText);
    tween->SetLink([ref] { return ref.IsAlive(); });
    return tween;
}

void RegisterTextWidget() {
    static const bool once = [] {
        RegisterUiTypes();
        RegisterTextTypes();
        Serialized<Text>()
            .Base<Graphic>()
            .Property<std::string>("text", [](const Text& t) { return t.text(); },
                                   [](Text& t, std::string v) { t.SetText(std::move(v)); })
            .Property<std::shared_ptr<Font>>("font", [](const Text& t) { return t.font(); },
                                             [](Text& t, std::shared_ptr<Font> v) { t.SetFont(std::move(v)); })
            .Property<float>("fontSize", [](const Text& t) { return t.fontSize(); },
                             [](Text& t, float v) { t.SetFontSize(v); })
            .Property<FontStyle>("fontStyle", [](const Text& t) { return t.fontStyle(); },
                                 [](Text& t, FontStyle v) { t.SetFontStyle(v); })
            .Property<TextAnchor>("alignment", [](const Text& t) { return t.alignment(); },
                                  [](Text& t, TextAnchor v) { t.SetAlignment(v); })
            .Property<bool>("wrapping", [](const Text& t) { return t.wrapping(); },
                            [](Text& t, bool v) { t.SetWrapping(v); })
            .Property<TextOverflow>("overflow", [](const Text& t) { return t.overflow(); },
                                    [](Text& t, TextOverflow v) { t.SetOverflow(v); })
            .Property<bool>("richText", [](const Text& t) { return t.richText(); },
                            [](Text& t, bool v) { t.SetRichText(v); })
            .Property<float>("lineSpacing", [](const Text& t) { return t.lineSpacing(); },
                             [](Text& t, float v) { t.SetLineSpacing(v); });
        return true;
    }();
    (void)once;
}

}  // namespace Kinet
