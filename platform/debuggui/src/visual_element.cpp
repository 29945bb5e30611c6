/*
 * Keeps a tree of UI elements that is styled, measured, stepped and painted through ImGui draw
 * lists. An element owns its children, points back to its parent and shares one document pointer
 * with its subtree; class styles, pointer captures, the open menu and the focused field are
 * reached through that document. Styles are recomputed on request, so animation and list code
 * change the look by writing to `style`. Drawing reads layout_, so layout has to come first, and
 * it turns layout units into screen pixels as origin + value * scale. Pointer handlers turn
 * presses and releases into clicks, selection, focus or a menu choice, and report them through
 * optional callbacks.
 */
#include "kinet/visual_element.h"

#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "kinet/debug_gui.h"
#include "kinet/ui_document.h"

namespace Kinet::UIElements {

// Takes over the fields that are set in `o` and keeps the rest, so the order of calls decides who
// wins. The test is whether a value is present, not what it is: an opacity of 0 or a bold of false
// still overrides.
void Style::Merge(const Style& o) {
// A field left out of this list never reaches ComputedStyle, not even from the inline style,
// because that method starts from an empty Style and fills it through Merge alone.
#define ZORRIN_MERGE(f) \
    if (o.f) f = o.f
    ZORRIN_MERGE(display); ZORRIN_MERGE(visibility); ZORRIN_MERGE(width); ZORRIN_MERGE(height);
    ZORRIN_MERGE(minWidth); ZORRIN_MERGE(minHeight); ZORRIN_MERGE(maxWidth); ZORRIN_MERGE(maxHeight);
    ZORRIN_MERGE(margin); ZORRIN_MERGE(padding); ZORRIN_MERGE(flexDirection); ZORRIN_MERGE(flexGrow);
    ZORRIN_MERGE(flexShrink); ZORRIN_MERGE(justifyContent); ZORRIN_MERGE(alignItems); ZORRIN_MERGE(position);
    ZORRIN_MERGE(left); ZORRIN_MERGE(top); ZORRIN_MERGE(opacity); ZORRIN_MERGE(scale); ZORRIN_MERGE(fontSize);
    ZORRIN_MERGE(color); ZORRIN_MERGE(backgroundColor); ZORRIN_MERGE(outlineColor); ZORRIN_MERGE(bold);
    ZORRIN_MERGE(outlineWidth); ZORRIN_MERGE(borderRadius); ZORRIN_MERGE(textAlign); ZORRIN_MERGE(wrap);
    ZORRIN_MERGE(textOutlineColor); ZORRIN_MERGE(textOutlineWidth);
#undef ZORRIN_MERGE
}

namespace {
// Opacity multiplies the colour's own alpha: alpha 0.5 at opacity 0.5 is painted at 0.25.
ImU32 ToU32(const Color& c, float opacity) {
    return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a * opacity));
}
// Layout units, not pixels. Measuring and drawing both fall back to it, so text without a fontSize
// gets a box that matches what is painted.
constexpr float kDefaultFont = 28.0f;
// Layout units too. The bar is painted over the right or bottom edge of the view; no room is set
// aside for it in layout.
constexpr float kScrollerWidth = 8.0f;

// A thumb along the right edge of `view`, sized and placed by the visible share of `content`.
void DrawVerticalScroller(ImDrawList* dl, GuiRect view, float content, float offset, glm::vec2 origin, float scale,
                          float opacity) {
    // Besides skipping a bar with nothing to scroll, this keeps the divisor content - view.height
    // below above zero.
    if (content <= view.height || view.height <= 0) return;
    // A view of 200 over a content of 800 gives a thumb of 50 and a travel of 150; an offset of
    // 300 out of 600 then puts the thumb 75 below the top. The floor of 24 keeps it visible for
    // very long content.
    const float thumb = std::max(24.0f, view.height * view.height / content);
    // A view shorter than the 24 unit thumb would give a negative travel; at zero the thumb just
    // stays at the top.
    const float travel = std::max(0.0f, view.height - thumb);
    const float top = view.y + travel * std::clamp(offset / (content - view.height), 0.0f, 1.0f);
    const float x = view.x + view.width - kScrollerWidth;
    // The faint full-height track goes first so that the thumb is painted over it.
    dl->AddRectFilled(ImVec2(origin.x + x * scale, origin.y + view.y * scale),
                      ImVec2(origin.x + (x + kScrollerWidth) * scale, origin.y + (view.y + view.height) * scale),
                      ToU32(Color(1, 1, 1, 0.08f), opacity));
    dl->AddRectFilled(ImVec2(origin.x + x * scale, origin.y + top * scale),
                      ImVec2(origin.x + (x + kScrollerWidth) * scale, origin.y + (top + thumb) * scale),
                      ToU32(Color(1, 1, 1, 0.45f), opacity), kScrollerWidth * scale / 2);
}

// The same geometry along the bottom edge, with a thumb but no track. A view of 400 over a content
// of 1000 gives a thumb of 160 and a travel of 240.
void DrawHorizontalScroller(ImDrawList* dl, GuiRect view, float content, float offset, glm::vec2 origin, float scale,
                            float opacity) {
    if (content <= view.width || view.width <= 0) return;
    const float thumb = std::max(24.0f, view.width * view.width / content);
    const float travel = std::max(0.0f, view.width - thumb);
    const float left = view.x + travel * std::clamp(offset / (content - view.width), 0.0f, 1.0f);
    const float y = view.y + view.height - kScrollerWidth;
    dl->AddRectFilled(ImVec2(origin.x + left * scale, origin.y + y * scale),
                      ImVec2(origin.x + (left + thumb) * scale, origin.y + (y + kScrollerWidth) * scale),
                      ToU32(Color(1, 1, 1, 0.45f), opacity), kScrollerWidth * scale / 2);
}
}  // namespace

VisualElement::VisualElement(std::string name) : name_(std::move(name)) { RequireMainThread("VisualElement"); }

// The document is handed raw element pointers for captures, focus and the open menu, so it is told
// before this one dangles. It must still be alive here. Children are destroyed after this body and
// make their own call.
VisualElement::~VisualElement() {
    if (document_ != nullptr) document_->Forget(this);
}

// A class is listed once, and the position counts: ComputedStyle merges in list order, so adding a
// class that is already there does not move it to the end or raise its priority.
void VisualElement::AddToClassList(const std::string& cls) {
    if (!ClassListContains(cls)) classes_.push_back(cls);
}
void VisualElement::RemoveFromClassList(const std::string& cls) { std::erase(classes_, cls); }
bool VisualElement::ClassListContains(std::string_view cls) const {
    return std::find(classes_.begin(), classes_.end(), cls) != classes_.end();
}


// Takes ownership of a non-null child. The returned pointer is borrowed and stays valid only as
// long as the child lives.
VisualElement* VisualElement::Add(std::unique_ptr<VisualElement> child) {
    RequireMainThread("VisualElement.Add");
    child->parent_ = this;
    // Fetched before the move, which leaves `child` empty.
    VisualElement* raw = child.get();
    children_.push_back(std::move(child));
    // Passes the document down the whole branch, so a subtree built while detached gets its
    // document on being attached.
    raw->SetDocument(document_);
    return raw;
}

void VisualElement::SetDocument(UIDocument* d) {
    document_ = d;
    for (auto& c : children_) c->SetDocument(d);
}

// Destroys the whole subtree, so pointers obtained earlier from Add, Q or QueryAll into it are
// dead afterwards. The destructors tell the document.
void VisualElement::Clear() {
    RequireMainThread("VisualElement.Clear");
    children_.clear();
}

// Looks at direct children only and gives ownership back to the caller. For anything else it
// returns null and leaves the tree as it was.
std::unique_ptr<VisualElement> VisualElement::Remove(VisualElement* child) {
    RequireMainThread("VisualElement.Remove");
    for (auto it = children_.begin(); it != children_.end(); ++it) {
        if (it->get() != child) continue;
        // Ownership moves out first, so the erase drops an empty pointer rather than the element.
        // The iterator is not used again after the erase.
        std::unique_ptr<VisualElement> out = std::move(*it);
        children_.erase(it);
        out->parent_ = nullptr;
        // Out of the document: its captures and presses go, and it no longer looks up themes.
        std::function<void(VisualElement&)> forget = [&](VisualElement& e) {
            if (e.document_ != nullptr) e.document_->Forget(&e);
            for (auto& c : e.children_) forget(*c);
        };
        // Has to run before SetDocument(nullptr): the walk reaches the document through each
        // element's document_, and with that cleared nothing would be forgotten.
        forget(*out);
        out->SetDocument(nullptr);
        return out;
    }
    return nullptr;
}

UIDocument* VisualElement::document() const { return document_; }

// Depth-first search that tests this element before its children and stops at the first hit. An
// empty name or class matches anything, so with both empty it returns the element it was called
// on.
VisualElement* VisualElement::Q(std::string_view name, std::string_view cls) {
    if ((name.empty() || name_ == name) && (cls.empty() || ClassListContains(cls))) return this;
    for (auto& c : children_)
        if (VisualElement* hit = c->Q(name, cls)) return hit;
    return nullptr;
}

// Same matching rule as Q, but collects every hit, parents before their children. The pointers are
// borrowed from the tree.
std::vector<VisualElement*> VisualElement::QueryAll(std::string_view name, std::string_view cls) {
    std::vector<VisualElement*> out;
    std::function<void(VisualElement*)> walk = [&](VisualElement* e) {
        if ((name.empty() || e->name_ == name) && (cls.empty() || e->ClassListContains(cls))) out.push_back(e);
        for (auto& c : e->children_) walk(c.get());
    };
    walk(this);
    return out;
}

// Merges the classes in list order, then the inline style, so a later class beats an earlier one
// and inline beats both. Nothing is cached and nothing comes from the parent: a colour set on a
// container does not reach its labels this way.
Style VisualElement::ComputedStyle() const {
    Style s;
    if (document_ != nullptr)
        for (const auto& cls : classes_)
            if (const Style* c = document_->ClassStyle(cls)) s.Merge(*c);
    s.Merge(style);
    return s;
}

// One hidden ancestor is enough to hide the element. Opacity plays no part: an element faded to 0
// still counts as visible.
bool VisualElement::visibleInHierarchy() const {
    for (const VisualElement* e = this; e != nullptr; e = e->parent_) {
        Style s = e->ComputedStyle();
        if (s.display.value_or(DisplayStyle::Flex) == DisplayStyle::None) return false;
        if (s.visibility.value_or(Visibility::Visible) == Visibility::Hidden) return false;
    }
    return true;
}

void VisualElement::CapturePointer(int pointerId) {
    if (document_) document_->SetCapture(pointerId, this);
}
// Only the current holder can let go, so a late release from one element does not take away a
// capture that has since passed to another.
void VisualElement::ReleasePointer(int pointerId) {
    if (document_ && document_->Capture(pointerId) == this) document_->SetCapture(pointerId, nullptr);
}
bool VisualElement::HasPointerCapture(int pointerId) const {
    return document_ && document_->Capture(pointerId) == this;
}

// Starts from the current computed values, so a new call during a running animation carries on
// from the look reached so far. A property passed as nullopt is left alone.
void VisualElement::Animate(std::optional<float> scale, std::optional<float> opacity, float seconds,
                            std::function<void()> done) {
    RequireMainThread("VisualElement.Animate");
    Style s = ComputedStyle();
    // Drops the previous run as a whole, including its `done` callback, which is then never
    // called.
    animation_ = {};
    animation_.active = true;
    animation_.seconds = std::max(0.0f, seconds);
    animation_.scale = scale.has_value();
    animation_.opacity = opacity.has_value();
    animation_.scaleFrom = s.scale.value_or(1.0f);
    animation_.scaleTo = scale.value_or(animation_.scaleFrom);
    animation_.opacityFrom = s.opacity.value_or(1.0f);
    animation_.opacityTo = opacity.value_or(animation_.opacityFrom);
    animation_.done = std::move(done);
}

// Writes into the inline style, so the end value stays after the animation and outranks the
// classes. Scale 1 to 0.5 over 2 seconds stands at about 0.75 after 1 second. A duration of 0
// finishes on the first step without dividing by it.
void VisualElement::Step(float dt) {
    if (animation_.active) {
        animation_.elapsed += dt;
        // Whole microseconds of virtual time can leave a hair short of the end.
        float t = animation_.seconds <= 0 ? 1.0f : std::min(1.0f, animation_.elapsed / animation_.seconds + 1e-5f);
        if (t >= 1.0f) t = 1.0f;
        if (animation_.scale) style.scale = animation_.scaleFrom + (animation_.scaleTo - animation_.scaleFrom) * t;
        if (animation_.opacity)
            style.opacity = animation_.opacityFrom + (animation_.opacityTo - animation_.opacityFrom) * t;
        if (t >= 1.0f) {
            // The state is closed and the callback moved out before the call, so `done` may start
            // another Animate on this element without having it wiped or destroying the function
            // that is running.
            animation_.active = false;
            auto done = std::move(animation_.done);
            if (done) done();
        }
    }
    // Indexed, with the size read anew each round, because a `done` callback may add children and
    // a growing vector would invalidate iterators.
    for (std::size_t i = 0; i < children_.size(); ++i) children_[i]->Step(dt);
}

// The element's own width and height are not applied here; the parent does that for its children.
// A column with padding 10 on each side and children of 100x20 and 60x30 sums the heights and
// takes the widest, giving 100x50 and then 120x70 with padding.
glm::vec2 VisualElement::Measure(float availableWidth) const {
    // Content size of a container: its flow children along its direction.
    Style s = ComputedStyle();
    const bool row = s.flexDirection.value_or(FlexDirection::Column) == FlexDirection::Row;
    const Edges pad = s.padding.value_or(Edges{});
    glm::vec2 size{0.0f};
    for (const auto& c : children_) {
        Style cs = c->ComputedStyle();
        if (cs.display.value_or(DisplayStyle::Flex) == DisplayStyle::None) continue;
        if (cs.position.value_or(Position::Relative) == Position::Absolute) continue;
        Edges m = cs.margin.value_or(Edges{});
        // Padding and margins come off first so that a wrapping label sees the width it can really
        // use. In a row each child is offered the full width, not what its siblings leave over.
        glm::vec2 inner = c->Measure(availableWidth - pad.left - pad.right - m.left - m.right);
        // Only pixel lengths replace the measured size; with another unit the content size counts.
        float w = cs.width && cs.width->unit == Length::Unit::Pixel ? cs.width->value : inner.x;
        float h = cs.height && cs.height->unit == Length::Unit::Pixel ? cs.height->value : inner.y;
        w += m.left + m.right;
        h += m.top + m.bottom;
        if (row) {
            size.x += w;
            size.y = std::max(size.y, h);
        } else {
            size.y += h;
            size.x = std::max(size.x, w);
        }
    }
    return size + glm::vec2(pad.left + pad.right, pad.top + pad.bottom);
}

// Paints this element's own box and no children. The style's opacity and scale are not read here,
// so they take effect only as far as the caller has put them into the arguments.
void VisualElement::Draw(void* drawList, glm::vec2 origin, float scale, float opacity) const {
    Style s = ComputedStyle();
    auto* dl = static_cast<ImDrawList*>(drawList);
    ImVec2 a(origin.x + layout_.x * scale, origin.y + layout_.y * scale);
    ImVec2 b(a.x + layout_.width * scale, a.y + layout_.height * scale);
    float radius = s.borderRadius.value_or(0.0f) * scale;
    if (s.backgroundColor) dl->AddRectFilled(a, b, ToU32(*s.backgroundColor, opacity), radius);
    if (s.outlineColor && s.outlineWidth.value_or(0) > 0)
        dl->AddRect(a, b, ToU32(*s.outlineColor, opacity), radius, 0, *s.outlineWidth * scale);
}

// ---- Label

Label::Label(std::string t, std::string name) : VisualElement(std::move(name)), text(std::move(t)) {}

// Splits text at the tags for bold and colour: "Hi <b>you</b>" becomes a plain "Hi " and a bold
// "you". Unknown tags stay visible, so "a<i>b" is one span with the tag in it. Empty text gives no
// spans at all.
std::vector<Label::Span> Label::ParseSpans(std::string_view text) {
    std::vector<Span> out;
    // A stack, so that closing an inner colour brings the outer one back. Bold is a counter for
    // the same reason: nested bold ends with the outermost closing tag.
    std::vector<Color> colors;
    int bold = 0;
    std::string current;
    // Ends the current run with the colour and boldness in force, so it must be called before
    // either of them changes. Adjacent tags produce no empty spans.
    auto flush = [&] {
        if (current.empty()) return;
        Span s;
        s.text = std::move(current);
        if (!colors.empty()) s.color = colors.back();
        s.bold = bold > 0;
        out.push_back(std::move(s));
        // A moved-from string has an unspecified content; clearing makes it definitely empty.
        current.clear();
    };
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '<') {
            std::size_t end = text.find('>', i);
            if (end != std::string_view::npos) {
                std::string_view tag = text.substr(i + 1, end - i - 1);
                bool known = true;
                if (tag == "b") {
                    flush();
                    ++bold;
                } else if (tag == "/b") {
                    flush();
                    // A stray closing tag must not push the count below zero, or the next opening
                    // tag would have no effect.
                    bold = std::max(0, bold - 1);
                } else if (tag.starts_with("color=")) {
                    std::string_view v = tag.substr(6);
                    // Drops the first and last character of a quoted value: five characters become
                    // the middle three. A lone quote becomes an empty value.
                    if (!v.empty() && v.front() == '"') v = v.substr(1, v.size() >= 2 ? v.size() - 2 : 0);
                    Color c;
                    // The run is flushed only once the colour has parsed; a value that fails
                    // leaves the tag in the text and the span unbroken.
                    if (ColorUtility::TryParseHtmlString(v, c)) {
                        flush();
                        colors.push_back(c);
                    } else {
                        known = false;
                    }
                } else if (tag == "/color") {
                    flush();
                    if (!colors.empty()) colors.pop_back();
                } else {
                    known = false;
                }
                if (known) {
                    i = end + 1;
                    continue;
                }
            }
        }
        // For a '<' that opens no known tag, only that one character is consumed. Scanning goes on
        // right behind it, so in "x < y<b>z" the bold tag is still found.
        current += text[i++];
    }
    flush();
    return out;
}

namespace {
bool FontReady() { return ImGui::GetCurrentContext() != nullptr && ImGui::GetFont() != nullptr && ImGui::GetFont()->IsLoaded(); }

// The size of a label's text at `size` wrapped at `wrapWidth` (0: one line).
glm::vec2 TextSize(const std::vector<Label::Span>& spans, const std::string& text, float size, float wrapWidth) {
    // Without a loaded font the size is estimated at half the font size per byte, tags included,
    // and 1.2 font sizes per line. Ten bytes at size 20 are 100 wide; wrapped at 60 they take 2
    // lines, giving 60x48.
    if (!FontReady()) {
        const float w = static_cast<float>(text.size()) * size * 0.5f;
        if (wrapWidth <= 0 || w <= wrapWidth) return {w, size * 1.2f};
        const float lines = std::ceil(w / wrapWidth);
        return {wrapWidth, size * 1.2f * lines};
    }
    // Wrapping is measured for a single span only, the same condition Label::Draw uses; the two
    // must change together or boxes stop fitting their text.
    if (wrapWidth > 0 && spans.size() == 1) {
        const ImVec2 t = ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, wrapWidth, spans[0].text.c_str());
        // ImGui stacks lines one font size apart, so this division recovers the line count, which
        // is then charged at 1.2 font sizes per line.
        const float lines = std::max(1.0f, std::round(t.y / size));
        return {t.x, size * 1.2f * lines};
    }
    float w = 0;
    for (const auto& span : spans) w += ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, 0.0f, span.text.c_str()).x;
    return {w, size * 1.2f};
}
}  // namespace

glm::vec2 Label::Measure(float availableWidth) const {
    Style s = ComputedStyle();
    Edges pad = s.padding.value_or(Edges{});
    float size = s.fontSize.value_or(kDefaultFont);
    // An available width near FLT_MAX counts as unlimited and turns wrapping off. The floor of 1
    // matters because 0 would tell TextSize to use one line.
    const float wrapWidth = s.wrap.value_or(false) && availableWidth > 0 && availableWidth < FLT_MAX / 2
                                ? std::max(1.0f, availableWidth - pad.left - pad.right)
                                : 0.0f;
    const glm::vec2 t = TextSize(ParseSpans(text), text, size, wrapWidth);
    return {t.x + pad.left + pad.right, t.y + pad.top + pad.bottom};
}

// Where the text sits inside the padded box, in unscaled layout units. Text larger than the box
// starts at the padded corner, since the centring shifts are never negative.
GuiRect Label::TextRect() const {
    Style s = ComputedStyle();
    Edges pad = s.padding.value_or(Edges{});
    const float size = s.fontSize.value_or(kDefaultFont);
    const float boxW = std::max(0.0f, layout_.width - pad.left - pad.right);
    const float boxH = std::max(0.0f, layout_.height - pad.top - pad.bottom);
    const glm::vec2 t = TextSize(ParseSpans(text), text, size, s.wrap.value_or(false) ? std::max(1.0f, boxW) : 0.0f);
    const TextAnchor anchor = s.textAlign.value_or(TextAnchor::UpperLeft);
    float x = layout_.x + pad.left, y = layout_.y + pad.top;
    // Any anchor but UpperLeft centres vertically, while only MiddleCenter also centres
    // horizontally. In a box 60 high, a line of 33.6 moves down by 13.2.
    if (anchor != TextAnchor::UpperLeft) y += std::max(0.0f, (boxH - t.y) / 2);
    if (anchor == TextAnchor::MiddleCenter) x += std::max(0.0f, (boxW - t.x) / 2);
    return {x, y, t.x, t.y};
}

void Label::Draw(void* drawList, glm::vec2 origin, float scale, float opacity) const {
    VisualElement::Draw(drawList, origin, scale, opacity);
    auto* dl = static_cast<ImDrawList*>(drawList);
    Style s = ComputedStyle();
    Edges pad = s.padding.value_or(Edges{});
    // Already in pixels, unlike the rectangle from TextRect, which is scaled separately below.
    float size = s.fontSize.value_or(kDefaultFont) * scale;
    Color base = s.color.value_or(Color::white());
    const GuiRect box = TextRect();
    ImVec2 at(origin.x + box.x * scale, origin.y + box.y * scale);
    const auto spans = ParseSpans(text);
    // Wrapping follows the box for a one-colour text; spans of several colours stay on one line.
    const float wrap = s.wrap.value_or(false) && spans.size() == 1
                           ? std::max(1.0f, (layout_.width - pad.left - pad.right) * scale)
                           : 0.0f;
    const float outline = s.textOutlineWidth.value_or(0.0f) * scale;
    const ImU32 outlineCol = ToU32(s.textOutlineColor.value_or(Color::black()), opacity);
    for (const auto& span : spans) {
        DebugGui::UseText(span.text);
        ImU32 col = ToU32(span.color.value_or(base), opacity);
        const char* b = span.text.c_str();
        const char* e = b + span.text.size();
        // The outline is four copies of the text, shifted left, right, up and down, and painted
        // before the fill so that the fill covers their middle. A thin outline is raised to half a
        // pixel.
        if (outline > 0) {
            const float o = std::max(outline, 0.5f);
            for (ImVec2 d : {ImVec2(-o, 0), ImVec2(o, 0), ImVec2(0, -o), ImVec2(0, o)})
                dl->AddText(ImGui::GetFont(), size, ImVec2(at.x + d.x, at.y + d.y), outlineCol, b, e, wrap);
        }
        dl->AddText(ImGui::GetFont(), size, at, col, b, e, wrap);
        // Bold is a second copy one screen pixel to the right, whatever the scale; the advance
        // below does not include it.
        if (span.bold || s.bold.value_or(false)) dl->AddText(ImGui::GetFont(), size, ImVec2(at.x + 1, at.y), col, b, e, wrap);
        // Moves on to where the next span starts. The unwrapped width is enough, because text with
        // several spans is not wrapped.
        at.x += ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, 0.0f, b, e).x;
    }
}

// ---- Button and Toggle

Button::Button(std::string t, std::string name) : Label(std::move(t), std::move(name)) {}

// A press on a disabled button is not armed, so enabling it before the release still gives no
// click.
void Button::OnPointerDownDefault(const PointerEvent&) { pressed_ = enabled; }

// A click needs an armed press, a release inside and a button that is still enabled. The press is
// cleared before any callback runs.
void Button::OnPointerUpDefault(const PointerEvent&, bool inside) {
    bool click = pressed_ && inside && enabled;
    pressed_ = false;
    if (!click) return;
    // The toggle flips and reports first, so a `clicked` handler already sees the new value.
    if (auto* t = dynamic_cast<Toggle*>(this)) {
        t->value = !t->value;
        if (t->valueChanged) t->valueChanged(t->value);
    }
    if (clicked) clicked();
}

Toggle::Toggle(std::string label, std::string name) : Button(std::move(label), std::move(name)) {}

void Toggle::Draw(void* drawList, glm::vec2 origin, float scale, float opacity) const {
    Button::Draw(drawList, origin, scale, opacity);
    auto* dl = static_cast<ImDrawList*>(drawList);
    // The box side is the element height, capped at 24 units: a height of 40 at scale 2 gives 48
    // pixels. The filled mark is inset by 4 pixels regardless of scale.
    float box = std::min(layout_.height, 24.0f) * scale;
    ImVec2 b(origin.x + (layout_.x + layout_.width) * scale - 4 * scale, origin.y + layout_.y * scale + 4 * scale);
    ImVec2 a(b.x - box, b.y);
    ImVec2 c(b.x, b.y + box);
    dl->AddRect(a, c, ToU32(Color::white(), opacity));
    if (value) dl->AddRectFilled(ImVec2(a.x + 4, a.y + 4), ImVec2(c.x - 4, c.y - 4), ToU32(Color::white(), opacity));
}

// ---- ScrollView

ScrollView::ScrollView(std::string name) : VisualElement(std::move(name)) {
    // A borrowed pointer to a child that children_ owns; it is good only while that child stays in
    // the tree.
    content_ = Add(std::make_unique<VisualElement>("unity-content-container"));
    style.flexDirection = FlexDirection::Column;
}

void ScrollView::OnLayout() {
    // The content keeps its measured size and moves by the offset.
    glm::vec2 size = content_->Measure(layout_.width);
    // Content 900 high in a view of 300 allows offsets from 0 to 600, so 750 is pulled back to
    // 600. Clamping on each layout also corrects an offset left over from longer content.
    glm::vec2 maxOffset{std::max(0.0f, size.x - layout_.width), std::max(0.0f, size.y - layout_.height)};
    if (!horizontalScroll) scrollOffset.x = 0;
    if (!verticalScroll) scrollOffset.y = 0;
    scrollOffset = glm::clamp(scrollOffset, glm::vec2(0.0f), maxOffset);
    // Kept for DrawOver, which sizes the thumbs from it and therefore relies on a layout pass
    // having run.
    contentSize_ = size;
}

void ScrollView::DrawOver(void* drawList, glm::vec2 origin, float scale, float opacity) const {
    auto* dl = static_cast<ImDrawList*>(drawList);
    if (showVerticalScroller && verticalScroll)
        DrawVerticalScroller(dl, layout_, contentSize_.y, scrollOffset.y, origin, scale, opacity);
    if (showHorizontalScroller && horizontalScroll)
        DrawHorizontalScroller(dl, layout_, contentSize_.x, scrollOffset.x, origin, scale, opacity);
}

// ---- EnumField

EnumField::EnumField(std::string label, std::string name) : Button(std::move(label), std::move(name)) {}

// False means only that `v` is not among the choices. Setting the current value again succeeds
// without a callback; a real change is stored before the callback runs.
bool EnumField::SetValue(const std::string& v) {
    if (std::find(choices.begin(), choices.end(), v) == choices.end()) return false;
    if (v == value) return true;
    value = v;
    if (valueChanged) valueChanged(value);
    return true;
}

// The open state lives in the document as a single pointer, so two fields of one document cannot
// be open together.
bool EnumField::menuOpen() const { return document_ != nullptr && document_->openMenu() == this; }

// Hangs directly below the field with rows as tall as the field: y 100, height 40 and three
// choices give a menu from 140 to 260.
GuiRect EnumField::MenuRect() const {
    const float row = std::max(1.0f, layout_.height);
    return {layout_.x, layout_.y + layout_.height, layout_.width, row * static_cast<float>(choices.size())};
}

void EnumField::Draw(void* drawList, glm::vec2 origin, float scale, float opacity) const {
    // Skips Label::Draw because the text shown is label plus value. As a result, tags in either
    // are not parsed but shown as they are.
    VisualElement::Draw(drawList, origin, scale, opacity);
    auto* dl = static_cast<ImDrawList*>(drawList);
    Style s = ComputedStyle();
    Edges pad = s.padding.value_or(Edges{});
    const float size = s.fontSize.value_or(kDefaultFont) * scale;
    const Color base = s.color.value_or(Color::white());
    std::string shown = text.empty() ? value : text + "  " + value;
    DebugGui::UseText(shown);
    ImVec2 at(origin.x + (layout_.x + pad.left) * scale, origin.y + (layout_.y + pad.top) * scale);
    dl->AddText(ImGui::GetFont(), size, at, ToU32(base, opacity), shown.c_str());
    // The drop-down mark at the right end.
    const float h = layout_.height * scale;
    // Half the width of the triangle: 30% of the field height, capped at 24 units. A height of 40
    // at scale 1 gives 7.2.
    const float r = std::min(h, 24.0f * scale) * 0.3f;
    ImVec2 c(origin.x + (layout_.x + layout_.width) * scale - 2 * r - 4 * scale, origin.y + layout_.y * scale + h / 2);
    dl->AddTriangleFilled(ImVec2(c.x - r, c.y - r / 2), ImVec2(c.x + r, c.y - r / 2), ImVec2(c.x, c.y + r / 2),
                          ToU32(base, opacity));
}

// The menu lies outside the field's own box and has its own paint call. It must come after the
// elements below the field in order to cover them.
void EnumField::DrawMenu(void* drawList, glm::vec2 origin, float scale, float opacity) const {
    auto* dl = static_cast<ImDrawList*>(drawList);
    Style s = ComputedStyle();
    const float size = s.fontSize.value_or(kDefaultFont) * scale;
    const GuiRect m = MenuRect();
    const float row = std::max(1.0f, layout_.height);
    dl->AddRectFilled(ImVec2(origin.x + m.x * scale, origin.y + m.y * scale),
                      ImVec2(origin.x + (m.x + m.width) * scale, origin.y + (m.y + m.height) * scale),
                      ToU32(Color(0.12f, 0.12f, 0.14f, 0.97f), opacity));
    for (std::size_t i = 0; i < choices.size(); ++i) {
        const float top = m.y + row * static_cast<float>(i);
        if (choices[i] == value)
            dl->AddRectFilled(ImVec2(origin.x + m.x * scale, origin.y + top * scale),
                              ImVec2(origin.x + (m.x + m.width) * scale, origin.y + (top + row) * scale),
                              ToU32(Color(0.2f, 0.4f, 0.8f, 0.6f), opacity));
        DebugGui::UseText(choices[i]);
        // Dividing the pixel font size by the scale returns it to layout units for centring: a row
        // of 40 with font size 28 puts the text 6 below the row's top.
        dl->AddText(ImGui::GetFont(), size,
                    ImVec2(origin.x + (m.x + 8) * scale, origin.y + (top + (row - size / scale) / 2) * scale),
                    ToU32(s.color.value_or(Color::white()), opacity), choices[i].c_str());
    }
    dl->AddRect(ImVec2(origin.x + m.x * scale, origin.y + m.y * scale),
                ImVec2(origin.x + (m.x + m.width) * scale, origin.y + (m.y + m.height) * scale),
                ToU32(Color(1, 1, 1, 0.4f), opacity));
}

// While the menu is open, a release either picks a row or just closes it. With the menu starting
// at 140 and rows of 40, a release at 190 gives 50 / 40, so index 1, the second choice.
void EnumField::OnPointerUpDefault(const PointerEvent& e, bool inside) {
    const bool wasOpen = menuOpen();
    if (wasOpen) {
        // Closed before SetValue, so a valueChanged handler finds the menu already shut.
        document_->SetOpenMenu(nullptr);
        const GuiRect m = MenuRect();
        if (m.Contains(e.position)) {
            const auto i = static_cast<std::size_t>((e.position.y - m.y) / std::max(1.0f, layout_.height));
            // Guards against a release on the very bottom edge, where the division can yield one
            // past the last row.
            if (i < choices.size()) SetValue(choices[i]);
        }
        // Passing false clears the pressed state without counting the release as a click.
        Button::OnPointerUpDefault(e, false);
        return;
    }
    // Decided before the button handler runs its callbacks, while the menu itself opens after
    // them. An empty list never opens.
    const bool open = inside && enabled && document_ != nullptr && !choices.empty();
    Button::OnPointerUpDefault(e, inside);
    if (open) document_->SetOpenMenu(this);
}

// ---- TextField

TextField::TextField(std::string label, std::string name) : Label(std::move(label), std::move(name)) {}

bool TextField::focused() const { return document_ != nullptr && document_->focusedField() == this; }

void TextField::Focus() {
    if (document_ != nullptr) document_->SetFocusedField(this);
}

// Does nothing unless this field has the focus, so `submitted` is not repeated by further calls.
// Focus is given up first, which lets the handler focus a field again.
void TextField::Blur() {
    if (!focused()) return;
    document_->SetFocusedField(nullptr);
    if (submitted) submitted(value);
}

// Works on a copy, so valueChanged fires at most once per call, with the final text. The typed
// characters come first, then the backspace flag, then the callback, and last the blur, so
// `submitted` sees the finished value.
void TextField::Type(std::string_view typed, bool backspace, bool enter) {
    std::string next = value;
    std::size_t i = 0;
    while (i < typed.size()) {
        const auto lead = static_cast<unsigned char>(typed[i]);
        // Length of a UTF-8 character from its first byte: 0xC3 starts two bytes, 0xE2 three, 0xF0
        // four. A stray continuation byte counts as one, and the next line keeps a character cut
        // off at the end within the input.
        std::size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        n = std::min(n, typed.size() - i);
        std::string_view ch = typed.substr(i, n);
        i += n;
        if (ch == "\b") {
            if (!next.empty()) {
                // Steps back over continuation bytes so that a whole character is removed. For the
                // bytes 61 C3 A9 the cut moves from 2 to 1 and leaves "a".
                std::size_t cut = next.size() - 1;
                while (cut > 0 && (static_cast<unsigned char>(next[cut]) & 0xC0) == 0x80) --cut;
                next.erase(cut);
            }
            continue;
        }
        // A line break is not inserted but ends the editing; characters after it in the same input
        // are still added before the blur.
        if (ch == "\n" || ch == "\r") {
            enter = true;
            continue;
        }
        // Control characters, tab included, are dropped. The limit below counts bytes: with
        // maxLength 4 and "abc" present, a two-byte character is dropped while a later "d" still
        // fits.
        if (lead < 0x20 || lead == 0x7f) continue;
        // Whole characters only: one that does not fit is dropped.
        if (next.size() + ch.size() <= static_cast<std::size_t>(std::max(0, maxLength))) next += ch;
    }
    if (backspace && !next.empty()) {
        std::size_t cut = next.size() - 1;
        while (cut > 0 && (static_cast<unsigned char>(next[cut]) & 0xC0) == 0x80) --cut;
        next.erase(cut);
    }
    if (next != value) {
        value = std::move(next);
        if (valueChanged) valueChanged(value);
    }
    if (enter) Blur();
}

// Measures the label, not the typed value, so typing does not change the layout. The minimum of
// 120 leaves something to click on when the label is empty.
glm::vec2 TextField::Measure(float availableWidth) const {
    glm::vec2 m = Label::Measure(availableWidth);
    return {std::max(m.x, 120.0f), m.y};
}

void TextField::Draw(void* drawList, glm::vec2 origin, float scale, float opacity) const {
    VisualElement::Draw(drawList, origin, scale, opacity);
    auto* dl = static_cast<ImDrawList*>(drawList);
    Style s = ComputedStyle();
    Edges pad = s.padding.value_or(Edges{});
    const float size = s.fontSize.value_or(kDefaultFont) * scale;
    const Color base = s.color.value_or(Color::white());
    float x = origin.x + (layout_.x + pad.left) * scale;
    const float y = origin.y + (layout_.y + pad.top) * scale;
    if (!text.empty()) {
        DebugGui::UseText(text);
        dl->AddText(ImGui::GetFont(), size, ImVec2(x, y), ToU32(base, opacity), text.c_str());
        // From here on x marks the start of the value: past the label plus a gap of 8 units. The
        // box begins 4 units before it and takes the rest of the width.
        x += ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, 0.0f, text.c_str()).x + 8 * scale;
    }
    const ImVec2 boxMin(x - 4 * scale, origin.y + layout_.y * scale + 2 * scale);
    const ImVec2 boxMax(origin.x + (layout_.x + layout_.width) * scale - 2 * scale,
                        origin.y + (layout_.y + layout_.height) * scale - 2 * scale);
    dl->AddRectFilled(boxMin, boxMax, ToU32(Color(0, 0, 0, 0.35f), opacity));
    dl->AddRect(boxMin, boxMax, ToU32(focused() ? Color(0.4f, 0.6f, 1.0f, 1.0f) : Color(1, 1, 1, 0.4f), opacity));
    // A long value is cut off at the box instead of running over its neighbours. The push must be
    // matched by the PopClipRect below, or later drawing stays clipped.
    dl->PushClipRect(boxMin, boxMax, true);
    DebugGui::UseText(value);
    dl->AddText(ImGui::GetFont(), size, ImVec2(x, y), ToU32(base, opacity), value.c_str());
    if (focused()) {
        // The caret stands after the last character because Type edits only at the end.
        const float w = ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, 0.0f, value.c_str()).x;
        dl->AddLine(ImVec2(x + w + 1, y), ImVec2(x + w + 1, y + size), ToU32(base, opacity), std::max(1.0f, scale * 2));
    }
    dl->PopClipRect();
}

void TextField::OnPointerUpDefault(const PointerEvent&, bool inside) {
    if (inside) Focus();
}

// ---- ListView

ListView::ListView(std::string name) : VisualElement(std::move(name)) {}

// Moves by the least amount that shows the item whole. With a view of 100 and items of 30, item 5
// spans 150 to 180, so an offset of 0 becomes 80. Items already in full view cause no movement.
void ListView::ScrollToItem(int index) {
    if (index < 0 || index >= itemCount) return;
    float top = static_cast<float>(index) * fixedItemHeight;
    if (top < scrollOffset) scrollOffset = top;
    else if (top + fixedItemHeight > scrollOffset + layout_.height) scrollOffset = top + fixedItemHeight - layout_.height;
}

void ListView::SetSelection(int index) {
    // Any index out of range clears the selection, as -1 does.
    if (index < -1 || index >= itemCount) index = -1;
    if (index == selectedIndex) return;
    selectedIndex = index;
    if (selectionChanged) selectionChanged(index);
}

// Only sets a mark; the binding happens in the next OnLayout, so several calls before it cost one
// rebind.
void ListView::RefreshItems() { dirty_ = true; }

// Shows a long list through a small pool of row elements: pool row r displays item first + r and
// is bound again when that item changes.
void ListView::OnLayout() {
    const float h = std::max(1.0f, fixedItemHeight);
    const float maxOffset = std::max(0.0f, static_cast<float>(itemCount) * h - layout_.height);
    scrollOffset = std::clamp(scrollOffset, 0.0f, maxOffset);
    // One row more than fits, since a scrolled view can cut an item at both ends. A view of 100
    // with items of 30 needs 5 rows: at offset 25 it touches items 0 to 4.
    const int rows = static_cast<int>(std::ceil(layout_.height / h)) + 1;
    // The pool grows but does not shrink; surplus rows are hidden below. rowIndex_ runs parallel
    // to children_, so both must grow together, and -1 stands for a row that is not bound.
    while (static_cast<int>(children_.size()) < rows && makeItem) {
        Add(makeItem());
        rowIndex_.push_back(-1);
    }
    const int first = static_cast<int>(scrollOffset / h);
    // Only rows that meet the viewport are bound.
    const int last = std::min(itemCount, static_cast<int>(std::ceil((scrollOffset + layout_.height) / h - 1e-4f)));
    for (std::size_t r = 0; r < children_.size(); ++r) {
        const int index = first + static_cast<int>(r);
        VisualElement& row = *children_[r];
        if (index >= last) {
            row.style.display = DisplayStyle::None;
            // Forgetting the item makes the row bind again when it comes back into view.
            rowIndex_[r] = -1;
            continue;
        }
        row.style.display = DisplayStyle::Flex;
        // Scrolling within one item keeps the bindings, but moving on by one item shifts the index
        // of each visible row and so rebinds them all.
        if (rowIndex_[r] != index || dirty_) {
            rowIndex_[r] = index;
            if (bindItem) bindItem(row, index);
            ++binds_;
        }
        // Done even without a rebind, because scrolling by part of an item moves the rows too.
        row.SetLayout({layout_.x, layout_.y + static_cast<float>(index) * h - scrollOffset, layout_.width, h});
    }
    dirty_ = false;
}

// Converts to content coordinates: a press at 130 on a list at y 100 scrolled by 45 gives 75,
// which is item 2 at a height of 30. Rounding down, not toward zero, keeps a point just above the
// first item from counting as item 0.
void ListView::OnPointerDownDefault(const PointerEvent& e) {
    float y = e.position.y - layout_.y + scrollOffset;
    pressed_ = static_cast<int>(std::floor(y / std::max(1.0f, fixedItemHeight)));
}

void ListView::OnPointerUpDefault(const PointerEvent& e, bool inside) {
    float y = e.position.y - layout_.y + scrollOffset;
    int index = static_cast<int>(std::floor(y / std::max(1.0f, fixedItemHeight)));
    // Press and release must hit the same item, so a list that scrolled to another item in between
    // selects nothing.
    if (inside && index == pressed_ && index >= 0 && index < itemCount) SetSelection(index);
    pressed_ = -1;
}

void ListView::DrawOver(void* drawList, glm::vec2 origin, float scale, float opacity) const {
    if (!showVerticalScroller) return;
    DrawVerticalScroller(static_cast<ImDrawList*>(drawList), layout_, static_cast<float>(itemCount) * fixedItemHeight,
                         scrollOffset, origin, scale, opacity);
}

void ListView::Draw(void* drawList, glm::vec2 origin, float scale, float opacity) const {
    VisualElement::Draw(drawList, origin, scale, opacity);
    if (selectedIndex < 0) return;
    float top = layout_.y + static_cast<float>(selectedIndex) * fixedItemHeight - scrollOffset;
    // A selection scrolled fully out of view is skipped. One partly in view is painted at full
    // height, without clipping here.
    if (top + fixedItemHeight < layout_.y || top > layout_.y + layout_.height) return;
    auto* dl = static_cast<ImDrawList*>(drawList);
    dl->AddRectFilled(ImVec2(origin.x + layout_.x * scale, origin.y + top * scale),
                      ImVec2(origin.x + (layout_.x + layout_.width) * scale, origin.y + (top + fixedItemHeight) * scale),
                      ToU32(Color(0.2f, 0.4f, 0.8f, 0.6f), opacity));
}

}  // namespace Kinet::UIElements
