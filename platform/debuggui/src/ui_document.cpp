/*
 * Lays out, draws and feeds input to trees of UI elements, and builds such trees and their class
 * styles from JSON. Each frame Update steps the elements, computes their rectangles, sends touch
 * and keyboard input to them, lays out again and draws through ImGui. Layout, picking and pointer
 * events use panel units with y growing downwards, while screen input has y growing upwards and is
 * flipped and divided by the scale. A document owns its tree through root_, but holds plain
 * pointers to the pressed, captured, focused and menu elements, which Forget clears.
 */
#include "kinet/ui_document.h"

#include <algorithm>
#include <cmath>

#include <imgui.h>
#include <imgui_internal.h>

#include "kinet/debug_gui.h"
#include "kinet/input.h"
#include "kinet/screen.h"
#include "kinet/time.h"

namespace Kinet::UIElements {

namespace {

// The list holds plain pointers in order of construction; each document adds itself in its
// constructor and leaves in its destructor.
std::vector<UIDocument*>& Documents() {
    // Never destroyed: documents held by other statics unregister during exit, in any order.
    static auto* all = new std::vector<UIDocument*>();
    return *all;
}

// Unset properties count as flex and relative. LayoutChildren has already skipped hidden elements
// when it asks, so there a false answer means absolute.
bool Flow(const Style& s) {
    return s.display.value_or(DisplayStyle::Flex) != DisplayStyle::None &&
           s.position.value_or(Position::Relative) == Position::Relative;
}

// The minimum is applied last and wins over a smaller maximum: 120 with a maximum of 100 and a
// minimum of 150 becomes 150. `row` picks the width limits, otherwise the height limits are used.
float Clamp(float v, const Style& s, bool row, float base) {
    const auto& mn = row ? s.minWidth : s.minHeight;
    const auto& mx = row ? s.maxWidth : s.maxHeight;
    if (mx) v = std::min(v, mx->Resolve(base, v));
    if (mn) v = std::max(v, mn->Resolve(base, v));
    return v;
}

void LayoutElement(VisualElement& e, GuiRect rect);

// Places `e`'s children inside its content box.
void LayoutChildren(VisualElement& e, const Style& s) {
    const GuiRect r = e.layout();
    const Edges pad = s.padding.value_or(Edges{});
    // Padding larger than the element gives an empty content box, not a negative size.
    GuiRect content{r.x + pad.left, r.y + pad.top, std::max(0.0f, r.width - pad.left - pad.right),
                    std::max(0.0f, r.height - pad.top - pad.bottom)};
    const bool row = s.flexDirection.value_or(FlexDirection::Column) == FlexDirection::Row;
    const float mainSize = row ? content.width : content.height;
    const float crossSize = row ? content.height : content.width;
    struct Item {
        VisualElement* e;
        Style s;
        Edges m;
        float main, cross;
    };
    std::vector<Item> items;
    float used = 0, grow = 0, shrinkWeight = 0;
    for (auto& c : e.children()) {
        Style cs = c->ComputedStyle();
        if (cs.display.value_or(DisplayStyle::Flex) == DisplayStyle::None) continue;
        Edges m = cs.margin.value_or(Edges{});
        if (!Flow(cs)) {
            // Absolute: at left and top of the content box, its own size.
            glm::vec2 in = c->Measure(content.width);
            float w = cs.width ? cs.width->Resolve(content.width, in.x) : in.x;
            float h = cs.height ? cs.height->Resolve(content.height, in.y) : in.y;
            LayoutElement(*c, {content.x + cs.left.value_or(0) + m.left, content.y + cs.top.value_or(0) + m.top,
                               Clamp(w, cs, true, content.width), Clamp(h, cs, false, content.height)});
            // Absolute children are laid out here and never enter `items`, so they take no space
            // from their siblings.
            continue;
        }
        glm::vec2 in = c->Measure(content.width - m.left - m.right);
        const auto& mainLen = row ? cs.width : cs.height;
        const auto& crossLen = row ? cs.height : cs.width;
        float base = mainLen ? mainLen->Resolve(mainSize, row ? in.x : in.y) : (row ? in.x : in.y);
        float mainMargins = row ? m.left + m.right : m.top + m.bottom;
        float crossMargins = row ? m.top + m.bottom : m.left + m.right;
        Align align = s.alignItems.value_or(Align::Stretch);
        float cross;
        // An auto cross length is handled as if none were set, so that stretching still applies to
        // it.
        if (crossLen && !crossLen->IsAuto()) cross = crossLen->Resolve(crossSize, 0);
        else if (align == Align::Stretch) cross = crossSize - crossMargins;
        else cross = row ? in.y : in.x;
        // `!row` because this is the cross axis: in a row the limits that matter here are those on
        // height.
        cross = Clamp(std::max(0.0f, cross), cs, !row, crossSize);
        items.push_back({c.get(), cs, m, base, cross});
        // Counts sizes before growing, shrinking and limits, with margins included, so `free`
        // below is the space left over, or lacking when negative.
        used += base + mainMargins;
        grow += std::max(0.0f, cs.flexGrow.value_or(0));
        shrinkWeight += std::max(0.0f, cs.flexShrink.value_or(1)) * base;
    }
    float free = mainSize - used;
    for (auto& it : items) {
        // Spare space is split in proportion to flexGrow: with 200 free, grows of 1 and 3 get 50
        // and 150. The divisor is the plain sum, so a lone child with a grow of 0.5 still takes
        // all of it.
        if (free > 0 && grow > 0) it.main += free * std::max(0.0f, it.s.flexGrow.value_or(0)) / grow;
        else if (free < 0 && shrinkWeight > 0)
            it.main += free * std::max(0.0f, it.s.flexShrink.value_or(1)) * it.main / shrinkWeight;
        it.main = Clamp(std::max(0.0f, it.main), it.s, row, mainSize);
    }
    float total = 0;
    // Summed again because limits may have changed the sizes. What a limit frees or takes is not
    // shared out a second time; it just moves the children through justifyContent.
    for (auto& it : items) total += it.main + (row ? it.m.left + it.m.right : it.m.top + it.m.bottom);
    float left = mainSize - total;
    float pos = 0, gap = 0;
    switch (s.justifyContent.value_or(Justify::FlexStart)) {
        case Justify::FlexStart: break;
        // `left` is negative when the children do not fit, and they then stick out equally on both
        // sides.
        case Justify::Center: pos = left / 2; break;
        case Justify::FlexEnd: pos = left; break;
        case Justify::SpaceBetween:
            // Three children with 60 left over get gaps of 30. A single child stays at the start,
            // which also avoids dividing by zero.
            if (items.size() > 1 && left > 0) gap = left / static_cast<float>(items.size() - 1);
            break;
    }
    for (auto& it : items) {
        float lead = row ? it.m.left : it.m.top;
        float trail = row ? it.m.right : it.m.bottom;
        float crossLead = row ? it.m.top : it.m.left;
        float crossTrail = row ? it.m.bottom : it.m.right;
        float crossPos = crossLead;
        switch (s.alignItems.value_or(Align::Stretch)) {
            case Align::Stretch:
            case Align::FlexStart: break;
            // Centres within what the margins leave: a height of 40 in a line of 60 without
            // margins starts at 10.
            case Align::Center: crossPos = crossLead + (crossSize - crossLead - crossTrail - it.cross) / 2; break;
            case Align::FlexEnd: crossPos = crossSize - crossTrail - it.cross; break;
        }
        pos += lead;
        // Relative offsets move an element from its place in the flow.
        float dx = it.s.left.value_or(0), dy = it.s.top.value_or(0);
        GuiRect rect = row ? GuiRect{content.x + pos + dx, content.y + crossPos + dy, it.main, it.cross}
                           : GuiRect{content.x + crossPos + dx, content.y + pos + dy, it.cross, it.main};
        LayoutElement(*it.e, rect);
        // dx and dy are left out, so moving one element does not push the ones after it.
        pos += it.main + trail + gap;
    }
}

// Stores the rectangle first, as the element's children are placed from it. Lists and scroll views
// have their own rules; other elements use the flex layout.
void LayoutElement(VisualElement& e, GuiRect rect) {
    e.SetLayout(rect);
    Style s = e.ComputedStyle();
    if (dynamic_cast<ListView*>(&e) != nullptr) {
        // A list places its own rows in OnLayout. The loop keeps those rectangles and just lays
        // out what is inside each row.
        e.OnLayout();
        for (auto& c : e.children()) {
            GuiRect r = c->layout();
            c->SetLayout({0, 0, 0, 0});
            LayoutElement(*c, r);
        }
        return;
    }
    if (auto* sv = dynamic_cast<ScrollView*>(&e)) {
        sv->OnLayout();
        VisualElement* content = sv->contentContainer();
        glm::vec2 size = content->Measure(rect.width);
        // The content moves against the scroll offset and is at least as large as the view, so
        // short content still fills it.
        LayoutElement(*content, {rect.x - sv->scrollOffset.x, rect.y - sv->scrollOffset.y,
                                 std::max(rect.width, size.x), std::max(rect.height, size.y)});
        return;
    }
    LayoutChildren(e, s);
    e.OnLayout();
}

// `origin` and `scale` turn panel units into screen pixels: pixel = origin + point * scale.
// Children are drawn after their parent and inherit its scale and multiplied opacity, and DrawOver
// comes after them.
void DrawTree(const VisualElement& e, ImDrawList* dl, glm::vec2 origin, float scale, float opacity, bool clip) {
    Style s = e.ComputedStyle();
    if (s.display.value_or(DisplayStyle::Flex) == DisplayStyle::None) return;
    opacity *= std::clamp(s.opacity.value_or(1.0f), 0.0f, 1.0f);
    float k = s.scale.value_or(1.0f);
    glm::vec2 o = origin;
    float sc = scale;
    if (k != 1.0f) {
        // Scales about the element's centre.
        GuiRect r = e.layout();
        glm::vec2 centre{origin.x + (r.x + r.width / 2) * scale, origin.y + (r.y + r.height / 2) * scale};
        sc = scale * k;
        // Solves for the origin that keeps the centre in place. For x 100, width 50 and a factor
        // of 2 from scale 1, the centre is 125 and the origin 125 - 250 = -125, so the element
        // spans 75 to 175.
        o = centre - glm::vec2(r.x + r.width / 2, r.y + r.height / 2) * sc;
    }
    // A hidden element skips its own drawing but still draws its children, while display none
    // drops the whole subtree.
    if (s.visibility.value_or(Visibility::Visible) == Visibility::Visible) e.Draw(dl, o, sc, opacity);
    const bool clips = dynamic_cast<const ScrollView*>(&e) != nullptr || dynamic_cast<const ListView*>(&e) != nullptr;
    if (clips) {
        GuiRect r = e.layout();
        // The final true intersects with the clip already in force, so a nested scroll view cannot
        // draw outside its parent's view. Each push needs the pop below.
        dl->PushClipRect(ImVec2(o.x + r.x * sc, o.y + r.y * sc), ImVec2(o.x + (r.x + r.width) * sc, o.y + (r.y + r.height) * sc), true);
    }
    for (const auto& c : e.children()) DrawTree(*c, dl, o, sc, opacity, clip);
    if (clips) dl->PopClipRect();
    if (s.visibility.value_or(Visibility::Visible) == Visibility::Visible) e.DrawOver(dl, o, sc, opacity);
}

// Finds the topmost element at a panel point, using the rectangles of the last layout. Children
// may be hit outside their parent's rectangle, unless the parent clips.
VisualElement* PickIn(VisualElement& e, glm::vec2 p) {
    Style s = e.ComputedStyle();
    if (s.display.value_or(DisplayStyle::Flex) == DisplayStyle::None) return nullptr;
    GuiRect r = e.layout();
    const bool clips = dynamic_cast<ListView*>(&e) != nullptr || dynamic_cast<ScrollView*>(&e) != nullptr;
    if (clips && !r.Contains(p)) return nullptr;
    // A list takes its rows' taps itself (it selects by position).
    if (dynamic_cast<ListView*>(&e) == nullptr) {
        // Backwards, because later children are drawn on top.
        for (auto it = e.children().rbegin(); it != e.children().rend(); ++it)
            if (VisualElement* hit = PickIn(**it, p)) return hit;
    }
    // Tested after the children, so an element that is hidden or not pickable can still hold ones
    // that take taps.
    if (e.pickable && s.visibility.value_or(Visibility::Visible) == Visibility::Visible && r.Contains(p)) return &e;
    return nullptr;
}

bool ParseLength(const nlohmann::json& v, Length& out) {
    if (v.is_number()) {
        out = Length::Px(v.get<float>());
        return true;
    }
    if (!v.is_string()) return false;
    std::string s = v.get<std::string>();
    if (s == "auto") {
        out = Length::Auto();
        return true;
    }
    try {
        std::size_t used = 0;
        float f = std::stof(s, &used);
        // Whatever follows the number is the unit: "50%" leaves "%". The match is exact, so "12
        // px" with a space is refused.
        std::string unit = s.substr(used);
        if (unit == "%") out = Length::Percent(f);
        else if (unit.empty() || unit == "px") out = Length::Px(f);
        else return false;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool ParseEdges(const nlohmann::json& v, Edges& out) {
    if (v.is_number()) {
        out = Edges::All(v.get<float>());
        return true;
    }
    if (v.is_array() && v.size() == 4 && std::all_of(v.begin(), v.end(), [](const auto& x) { return x.is_number(); })) {
        // JSON gives the order named on the right while Edges starts at the left: [1, 2, 3, 4]
        // becomes left 4, top 1, right 2, bottom 3.
        out = {v[3].get<float>(), v[0].get<float>(), v[1].get<float>(), v[2].get<float>()};  // top right bottom left
        return true;
    }
    return false;
}

}  // namespace

UIDocument::UIDocument(PanelSettings s) : settings(s) {
    RequireMainThread("UIDocument");
    root_ = std::make_unique<VisualElement>("root");
    root_->document_ = this;
    // Keeps the root, which spans the whole panel, from taking taps on empty areas.
    root_->pickable = false;
    Documents().push_back(this);
}

UIDocument::~UIDocument() {
    std::erase(Documents(), this);
    // Done in the body so that the elements go while the document's other members still exist, as
    // the root refers back to this document.
    root_.reset();
}

const std::vector<UIDocument*>& UIDocument::All() { return Documents(); }

// The smaller ratio makes the whole reference area fit. For a reference of 1000 by 500 on a screen
// of 2000 by 1500 the ratios are 2 and 3, so the scale is 2 and panelSize gives 1000 by 750.
float UIDocument::scale() const {
    if (!settings.scaleWithScreenSize) return 1.0f;
    float sx = static_cast<float>(Screen::width()) / settings.referenceResolution.x;
    float sy = static_cast<float>(Screen::height()) / settings.referenceResolution.y;
    return std::min(sx, sy);
}

glm::vec2 UIDocument::panelSize() const {
    float k = scale();
    return {static_cast<float>(Screen::width()) / k, static_cast<float>(Screen::height()) / k};
}

// Null for an unknown class. The pointer refers into the theme and does not outlive the next
// successful LoadTheme.
const Style* UIDocument::ClassStyle(const std::string& cls) const {
    auto it = theme_.find(cls);
    return it == theme_.end() ? nullptr : &it->second;
}

// Sets just the properties named in the JSON and leaves the others as they were. It stops at the
// first bad value or unknown key, with earlier keys already written to `st`, so callers discard
// the style on failure. `error` may be null.
bool UIDocument::ParseStyle(const nlohmann::json& j, Style& st, std::string* error) {
    if (!j.is_object()) {
        if (error) *error = "a style is not an object";
        return false;
    }
    auto fail = [&](const std::string& key) {
        if (error) *error = "bad value for \"" + key + "\"";
        return false;
    };
    auto color = [&](const nlohmann::json& v, std::optional<Color>& out) {
        Color c;
        if (!v.is_string() || !ColorUtility::TryParseHtmlString(v.get<std::string>(), c)) return false;
        out = c;
        return true;
    };
    auto number = [&](const nlohmann::json& v, std::optional<float>& out) {
        if (!v.is_number()) return false;
        out = v.get<float>();
        return true;
    };
    auto length = [&](const nlohmann::json& v, std::optional<Length>& out) {
        Length l;
        if (!ParseLength(v, l)) return false;
        out = l;
        return true;
    };
    auto edges = [&](const nlohmann::json& v, std::optional<Edges>& out) {
        Edges e;
        if (!ParseEdges(v, e)) return false;
        out = e;
        return true;
    };
    // A value that is not a string becomes an empty word, which matches no keyword and so fails
    // like a misspelt one.
    auto word = [&](const nlohmann::json& v) { return v.is_string() ? v.get<std::string>() : std::string(); };
    for (const auto& [key, v] : j.items()) {
        bool ok = true;
        if (key == "display") {
            std::string w = word(v);
            ok = w == "flex" || w == "none";
            st.display = w == "none" ? DisplayStyle::None : DisplayStyle::Flex;
        } else if (key == "visibility") {
            std::string w = word(v);
            ok = w == "visible" || w == "hidden";
            st.visibility = w == "hidden" ? Visibility::Hidden : Visibility::Visible;
        } else if (key == "width") ok = length(v, st.width);
        else if (key == "height") ok = length(v, st.height);
        else if (key == "min-width") ok = length(v, st.minWidth);
        else if (key == "min-height") ok = length(v, st.minHeight);
        else if (key == "max-width") ok = length(v, st.maxWidth);
        else if (key == "max-height") ok = length(v, st.maxHeight);
        else if (key == "margin") ok = edges(v, st.margin);
        else if (key == "padding") ok = edges(v, st.padding);
        else if (key == "flex-direction") {
            std::string w = word(v);
            ok = w == "row" || w == "column";
            st.flexDirection = w == "row" ? FlexDirection::Row : FlexDirection::Column;
        } else if (key == "flex-grow") ok = number(v, st.flexGrow);
        else if (key == "flex-shrink") ok = number(v, st.flexShrink);
        else if (key == "justify-content") {
            std::string w = word(v);
            if (w == "flex-start") st.justifyContent = Justify::FlexStart;
            else if (w == "center") st.justifyContent = Justify::Center;
            else if (w == "flex-end") st.justifyContent = Justify::FlexEnd;
            else if (w == "space-between") st.justifyContent = Justify::SpaceBetween;
            else ok = false;
        } else if (key == "align-items") {
            std::string w = word(v);
            if (w == "stretch") st.alignItems = Align::Stretch;
            else if (w == "flex-start") st.alignItems = Align::FlexStart;
            else if (w == "center") st.alignItems = Align::Center;
            else if (w == "flex-end") st.alignItems = Align::FlexEnd;
            else ok = false;
        } else if (key == "position") {
            std::string w = word(v);
            ok = w == "relative" || w == "absolute";
            st.position = w == "absolute" ? Position::Absolute : Position::Relative;
        } else if (key == "left") ok = number(v, st.left);
        else if (key == "top") ok = number(v, st.top);
        else if (key == "opacity") ok = number(v, st.opacity);
        else if (key == "scale") ok = number(v, st.scale);
        else if (key == "font-size") ok = number(v, st.fontSize);
        else if (key == "color") ok = color(v, st.color);
        else if (key == "background-color") ok = color(v, st.backgroundColor);
        else if (key == "outline-color") ok = color(v, st.outlineColor);
        else if (key == "outline-width") ok = number(v, st.outlineWidth);
        else if (key == "border-radius") ok = number(v, st.borderRadius);
        else if (key == "bold") {
            ok = v.is_boolean();
            if (ok) st.bold = v.get<bool>();
        } else {
            if (error) *error = "unknown style \"" + key + "\"";
            return false;
        }
        if (!ok) return fail(key);
    }
    return true;
}

bool UIDocument::LoadTheme(const nlohmann::json& theme, std::string* error) {
    if (!theme.is_object()) {
        if (error) *error = "the theme is not an object";
        return false;
    }
    // Collected aside and swapped in at the end, so a theme with one bad class leaves the current
    // theme untouched.
    std::map<std::string, Style> parsed;
    for (const auto& [cls, j] : theme.items()) {
        Style st;
        std::string e;
        if (!ParseStyle(j, st, &e)) {
            if (error) *error = "class \"" + cls + "\": " + e;
            return false;
        }
        parsed[cls] = st;
    }
    theme_ = std::move(parsed);
    return true;
}

namespace {
// Builds an element and, by recursion, its children. The result belongs to the caller; null means
// failure, with the reason in `error` if given, and the part built so far is freed on the way out.
std::unique_ptr<VisualElement> Build(const nlohmann::json& j, std::string* error) {
    if (!j.is_object()) {
        if (error) *error = "an element is not an object";
        return nullptr;
    }
    std::string type = j.value("type", "VisualElement");
    std::string name = j.value("name", "");
    std::string text = j.value("text", "");
    std::unique_ptr<VisualElement> e;
    if (type == "VisualElement") e = std::make_unique<VisualElement>(name);
    else if (type == "Label") e = std::make_unique<Label>(text, name);
    else if (type == "Button") e = std::make_unique<Button>(text, name);
    else if (type == "Toggle") e = std::make_unique<Toggle>(text, name);
    else if (type == "ScrollView") e = std::make_unique<ScrollView>(name);
    else if (type == "ListView") e = std::make_unique<ListView>(name);
    else if (type == "EnumField") {
        auto f = std::make_unique<EnumField>(text, name);
        if (j.contains("choices")) {
            if (!j["choices"].is_array()) {
                if (error) *error = "\"choices\" of \"" + name + "\" is not a list";
                return nullptr;
            }
            for (const auto& c : j["choices"])
                if (c.is_string()) f->choices.push_back(c.get<std::string>());
        }
        // Without a "value" the first choice is selected, or nothing when there are no choices. A
        // given value is not checked against the list.
        f->value = j.value("value", f->choices.empty() ? std::string() : f->choices.front());
        e = std::move(f);
    } else if (type == "TextField") {
        auto f = std::make_unique<TextField>(text, name);
        f->value = j.value("value", "");
        e = std::move(f);
    }
    else {
        if (error) *error = "unknown element type \"" + type + "\"";
        return nullptr;
    }
    if (j.contains("classes")) {
        if (!j["classes"].is_array()) {
            if (error) *error = "\"classes\" of \"" + name + "\" is not a list";
            return nullptr;
        }
        // Entries that are not strings are skipped without an error, as with "choices" above.
        for (const auto& c : j["classes"])
            if (c.is_string()) e->AddToClassList(c.get<std::string>());
    }
    if (j.contains("style")) {
        std::string se;
        if (!UIDocument::ParseStyle(j["style"], e->style, &se)) {
            if (error) *error = "element \"" + name + "\": " + se;
            return nullptr;
        }
    }
    if (j.contains("children")) {
        if (!j["children"].is_array()) {
            if (error) *error = "\"children\" of \"" + name + "\" is not a list";
            return nullptr;
        }
        VisualElement* into = e.get();
        // Children of a scroll view go into its content container, the part that LayoutElement
        // shifts by the scroll offset.
        if (auto* sv = dynamic_cast<ScrollView*>(e.get())) into = sv->contentContainer();
        for (const auto& c : j["children"]) {
            auto child = Build(c, error);
            if (!child) return nullptr;
            into->Add(std::move(child));
        }
    }
    return e;
}
}  // namespace

bool UIDocument::LoadLayout(const nlohmann::json& layout, std::string* error) {
    RequireMainThread("UIDocument.LoadLayout");
    // Built before the old tree is touched, so a layout that fails to load leaves the current one
    // in place.
    auto tree = Build(layout, error);
    if (!tree) return false;
    root_->Clear();
    // Captured and pressed elements belong to the tree just cleared, so these pointers must not
    // outlive it.
    capture_.clear();
    pressed_ = nullptr;
    root_->Add(std::move(tree));
    return true;
}

void UIDocument::Layout() {
    glm::vec2 size = panelSize();
    LayoutElement(*root_, {0, 0, size.x, size.y});
}

VisualElement* UIDocument::Pick(glm::vec2 panel) {
    // An open menu is drawn over everything else in the document and may reach outside its field,
    // so it is tested before the tree.
    if (openMenu_ != nullptr && openMenu_->MenuRect().Contains(panel)) return openMenu_;
    return PickIn(*root_, panel);
}

// Tells whether a screen point lies on an element of this document other than the root. With a
// screen height of 1000 and a scale of 2, a screen y of 900 is a panel y of 50. The answer follows
// the last layout.
bool UIDocument::Covers(glm::vec2 screen) {
    float k = scale();
    glm::vec2 p{screen.x / k, (static_cast<float>(Screen::height()) - screen.y) / k};
    VisualElement* hit = Pick(p);
    return hit != nullptr && hit != root_.get();
}

// Drops every plain pointer the document holds to the element. It must run before the element is
// freed, or later input would reach freed memory. The loop goes through all pointers, as one
// element may hold several captures.
void UIDocument::Forget(VisualElement* element) {
    for (auto it = capture_.begin(); it != capture_.end();)
        it = it->second == element ? capture_.erase(it) : std::next(it);
    if (pressed_ == element) pressed_ = nullptr;
    if (openMenu_ == element) openMenu_ = nullptr;
    if (focused_ == element) focused_ = nullptr;
}

// A captured pointer sends its moves and its release to this element wherever it is. Null ends the
// capture.
void UIDocument::SetCapture(int pointer, VisualElement* element) {
    if (element == nullptr) capture_.erase(pointer);
    else capture_[pointer] = element;
}

VisualElement* UIDocument::Capture(int pointer) const {
    auto it = capture_.find(pointer);
    return it == capture_.end() ? nullptr : it->second;
}

void UIDocument::Update(float dt) {
    RequireMainThread("UIDocument.Update");
    root_->Step(dt);
    // Needed before the input, because Pick works on these rectangles.
    Layout();
    const float k = scale();
    const float h = static_cast<float>(Screen::height());
    for (const Touch& t : Input::touches()) {
        if (t.fingerId != 0) continue;
        PointerEvent e;
        e.pointerId = 0;
        e.position = {t.position.x / k, (h - t.position.y) / k};
        // A movement has a direction but no position, so y is negated without the screen height.
        e.deltaPosition = {t.deltaPosition.x / k, -t.deltaPosition.y / k};
        if (t.phase == TouchPhase::Began) {
            if (!takesPress_) {
                // The press belongs to what lies above this document (or to nothing): here it is
                // only a tap elsewhere.
                pressed_ = nullptr;
                openMenu_ = nullptr;
                if (focused_ != nullptr) focused_->Blur();
                continue;
            }
            pressed_ = Pick(e.position);
            // A tap beside an open drop-down only closes it.
            if (openMenu_ != nullptr && pressed_ != openMenu_) {
                openMenu_ = nullptr;
                pressed_ = nullptr;
                continue;
            }
            if (focused_ != nullptr && pressed_ != focused_) focused_->Blur();
            if (pressed_ != nullptr) {
                pressed_->OnPointerDownDefault(e);
                // Checked again because the default handling may change the tree, and Forget may
                // then have cleared pressed_.
                if (pressed_ && pressed_->onPointerDown) pressed_->onPointerDown(e);
            }
        } else if (t.phase == TouchPhase::Moved) {
            VisualElement* target = Capture(0);
            // Without a capture, a move goes to whatever is under the finger now, not to the
            // element that was pressed.
            if (target == nullptr) target = Pick(e.position);
            if (target != nullptr && target->onPointerMove) target->onPointerMove(e);
        } else if (t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled) {
            VisualElement* target = Capture(0);
            VisualElement* press = pressed_;
            pressed_ = nullptr;
            if (press != nullptr) {
                // Counts as inside just when the finger lifts over the pressed element; a
                // cancelled touch never does.
                bool inside = t.phase == TouchPhase::Ended && press->layout().Contains(e.position);
                press->OnPointerUpDefault(e, inside);
            }
            // Without a capture, the release goes to the element that took the press, even if the
            // finger has moved off it.
            if (target == nullptr) target = press;
            if (target != nullptr && target->onPointerUp) target->onPointerUp(e);
            SetCapture(0, nullptr);
        }
    }
    if (focused_ != nullptr) {
        // An element hidden while it had the focus loses it, so typing does not go into something
        // out of sight.
        if (!focused_->visibleInHierarchy()) {
            focused_->Blur();
        } else {
            const std::string typed = Input::inputString();
            const bool back = Input::GetKeyDown(KeyCode::Backspace);
            const bool enter = Input::GetKeyDown(KeyCode::Return);
            if (!typed.empty() || back || enter) focused_->Type(typed, back, enter);
        }
    }
    if (openMenu_ != nullptr && !openMenu_->visibleInHierarchy()) openMenu_ = nullptr;
    // Handlers may have changed the tree: lay it out again before drawing.
    Layout();
    // Drawing needs an ImGui context with a frame in progress. Without one, layout and input still
    // work and nothing is drawn.
    if (ImGui::GetCurrentContext() != nullptr && ImGui::GetCurrentContext()->WithinFrameScope)
    {
        DrawTree(*root_, ImGui::GetBackgroundDrawList(), {0, 0}, k, 1.0f, false);
        // Drawn last and outside DrawTree, so it covers the whole tree and is not cut off by a
        // scroll view around its field.
        if (openMenu_ != nullptr) openMenu_->DrawMenu(ImGui::GetBackgroundDrawList(), {0, 0}, k, 1.0f);
    }
}

}  // namespace Kinet::UIElements
