#pragma once
// The retained element tree of the debug console: elements with names, style classes and
// inline styles, laid out by a small flexbox (row and column, grow and shrink, percent sizes,
// margins, paddings, justify and align, absolute left and top) and drawn with ImGui's draw
// lists by the UIDocument that holds them. Points are panel pixels from the top-left, y down.
// Names follow the engine's UIElements, in their own namespace beside the widget UI.
// Main thread only: building or changing a tree elsewhere throws MainThreadException.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>

#include "kinet/color.h"
#include "kinet/imgui_facade.h"

namespace Kinet::UIElements {

struct Length {
    enum class Unit { Auto, Pixel, Percent } unit = Unit::Auto;
    float value = 0;
    static Length Auto() { return {}; }
    static Length Px(float v) { return {Unit::Pixel, v}; }
    static Length Percent(float v) { return {Unit::Percent, v}; }
    bool IsAuto() const { return unit == Unit::Auto; }
    // Pixels against `base` (the parent's content size); `fallback` when auto.
    float Resolve(float base, float fallback) const {
        return unit == Unit::Pixel ? value : unit == Unit::Percent ? base * value / 100.0f : fallback;
    }
    bool operator==(const Length&) const = default;
};

enum class DisplayStyle { Flex, None };
enum class Visibility { Visible, Hidden };
enum class FlexDirection { Column, Row };
enum class Justify { FlexStart, Center, FlexEnd, SpaceBetween };
enum class Align { Stretch, FlexStart, Center, FlexEnd };
// Where a label's text sits in its content box.
enum class TextAnchor { UpperLeft, MiddleLeft, MiddleCenter };
enum class Position { Relative, Absolute };

struct Edges {
    float left = 0, top = 0, right = 0, bottom = 0;
    static Edges All(float v) { return {v, v, v, v}; }
};

// Every field optional: a class style sets some, the inline style overrides them.
struct Style {
    std::optional<DisplayStyle> display;
    std::optional<Visibility> visibility;
    std::optional<Length> width, height, minWidth, minHeight, maxWidth, maxHeight;
    std::optional<Edges> margin, padding;
    std::optional<FlexDirection> flexDirection;
    std::optional<float> flexGrow, flexShrink;
    std::optional<Justify> justifyContent;
    std::optional<Align> alignItems;
    std::optional<Position> position;
    std::optional<float> left, top;
    std::optional<float> opacity, scale;
    std::optional<float> fontSize;
    std::optional<Color> color, backgroundColor, outlineColor;
    std::optional<bool> bold;
    std::optional<float> outlineWidth, borderRadius;
    // Text: its place in the box, line wrapping at the box's width, an outline around the glyphs.
    std::optional<TextAnchor> textAlign;
    std::optional<bool> wrap;
    std::optional<Color> textOutlineColor;
    std::optional<float> textOutlineWidth;
    // Fields set in `other` replace this one's.
    void Merge(const Style& other);
};

struct ResolvedStyle;

struct PointerEvent {
    int pointerId = 0;
    glm::vec2 position{0.0f};      // panel pixels
    glm::vec2 deltaPosition{0.0f};
};

class UIDocument;

class VisualElement {
public:
    explicit VisualElement(std::string name = {});
    virtual ~VisualElement();
    VisualElement(const VisualElement&) = delete;
    VisualElement& operator=(const VisualElement&) = delete;

    const std::string& name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    void AddToClassList(const std::string& cls);
    void RemoveFromClassList(const std::string& cls);
    bool ClassListContains(std::string_view cls) const;
    const std::vector<std::string>& classes() const { return classes_; }

    // Takes ownership; returns the child.
    VisualElement* Add(std::unique_ptr<VisualElement> child);
    template <typename T, typename... A>
    T* Add(A&&... args) {
        return static_cast<T*>(Add(std::make_unique<T>(std::forward<A>(args)...)));
    }
    void Clear();
    // Takes `child` out of this element, handing it back; null when it is not a child here.
    std::unique_ptr<VisualElement> Remove(VisualElement* child);
    // Expires when the element is destroyed (for holders that do not own it).
    std::weak_ptr<void> Liveness() const { return life_; }
    VisualElement* parent() const { return parent_; }
    int childCount() const { return static_cast<int>(children_.size()); }
    VisualElement* ElementAt(int i) const { return children_.at(static_cast<std::size_t>(i)).get(); }
    // The first descendant (depth first, this one included) with `name` (empty: any) that holds
    // `cls` (empty: any); null when none.
    VisualElement* Q(std::string_view name, std::string_view cls = {});
    template <typename T>
    T* Q(std::string_view name, std::string_view cls = {}) {
        return dynamic_cast<T*>(Q(name, cls));
    }
    std::vector<VisualElement*> QueryAll(std::string_view name, std::string_view cls = {});

    Style style;  // inline
    // Class styles from the document's theme, then the inline style.
    Style ComputedStyle() const;
    // The layout rect in panel pixels (before scale transitions), set by the last layout.
    GuiRect layout() const { return layout_; }
    // Visible and displayed up the tree.
    bool visibleInHierarchy() const;

    // Pointer events, with capture: a captured pointer's moves and up reach this element
    // wherever they happen.
    std::function<void(const PointerEvent&)> onPointerDown, onPointerMove, onPointerUp;
    void CapturePointer(int pointerId);
    void ReleasePointer(int pointerId);
    bool HasPointerCapture(int pointerId) const;
    bool pickable = true;

    // Animates scale and opacity from their current values to the targets over `seconds` of
    // game time; `done` runs once when it completes.
    void Animate(std::optional<float> scale, std::optional<float> opacity, float seconds, std::function<void()> done = {});
    bool animating() const { return animation_.active; }

    UIDocument* document() const;

    // ---- for the document
    virtual glm::vec2 Measure(float availableWidth) const;
    virtual void Draw(void* drawList, glm::vec2 origin, float scale, float opacity) const;
    // Drawn over the children (scrollers).
    virtual void DrawOver(void* drawList, glm::vec2 origin, float scale, float opacity) const {
        (void)drawList, (void)origin, (void)scale, (void)opacity;
    }
    virtual void OnPointerDownDefault(const PointerEvent&) {}
    virtual void OnPointerUpDefault(const PointerEvent&, bool inside) { (void)inside; }
    virtual void OnLayout() {}
    void SetLayout(GuiRect rect) { layout_ = rect; }
    std::vector<std::unique_ptr<VisualElement>>& children() { return children_; }
    const std::vector<std::unique_ptr<VisualElement>>& children() const { return children_; }
    void Step(float dt);

protected:
    void SetDocument(UIDocument* document);
    std::string name_;
    std::vector<std::string> classes_;
    std::vector<std::unique_ptr<VisualElement>> children_;
    VisualElement* parent_ = nullptr;
    UIDocument* document_ = nullptr;
    GuiRect layout_;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
    struct Animation {
        bool active = false;
        float elapsed = 0, seconds = 0;
        float scaleFrom = 1, scaleTo = 1, opacityFrom = 1, opacityTo = 1;
        bool scale = false, opacity = false;
        std::function<void()> done;
    } animation_;
    friend class UIDocument;
};

// Text with <color=#RRGGBB[AA]>…</color> and <b>…</b> spans.
class Label : public VisualElement {
public:
    explicit Label(std::string text = {}, std::string name = {});
    std::string text;
    glm::vec2 Measure(float availableWidth) const override;
    void Draw(void* drawList, glm::vec2 origin, float scale, float opacity) const override;
    struct Span {
        std::string text;
        std::optional<Color> color;
        bool bold = false;
    };
    static std::vector<Span> ParseSpans(std::string_view text);
    // Where the text is drawn, in panel pixels, as laid out (alignment and wrapping applied).
    GuiRect TextRect() const;
};

class Button : public Label {
public:
    explicit Button(std::string text = {}, std::string name = {});
    std::function<void()> clicked;
    bool enabled = true;
    void OnPointerDownDefault(const PointerEvent&) override;
    void OnPointerUpDefault(const PointerEvent&, bool inside) override;
    // The press in progress ends without a click (it became a drag).
    void CancelClick() { pressed_ = false; }

private:
    bool pressed_ = false;
};

class Toggle : public Button {
public:
    explicit Toggle(std::string label = {}, std::string name = {});
    bool value = false;
    std::function<void(bool)> valueChanged;
    void Draw(void* drawList, glm::vec2 origin, float scale, float opacity) const override;
};

// A drop-down of named choices: a tap opens the list under it, a tap on a choice picks it, a
// tap elsewhere closes it.
class EnumField : public Button {
public:
    explicit EnumField(std::string label = {}, std::string name = {});
    std::vector<std::string> choices;
    std::string value;
    // Called when a pick (or SetValue) changes the value.
    std::function<void(const std::string&)> valueChanged;
    // False, changing nothing, when `value` is not one of the choices.
    bool SetValue(const std::string& value);
    bool menuOpen() const;
    // Where the open list lies (panel pixels).
    GuiRect MenuRect() const;
    void Draw(void* drawList, glm::vec2 origin, float scale, float opacity) const override;
    void DrawMenu(void* drawList, glm::vec2 origin, float scale, float opacity) const;
    void OnPointerUpDefault(const PointerEvent& e, bool inside) override;
};

// One line of editable text: a tap focuses it, typed text goes in, Backspace removes the last
// character, Return or a tap elsewhere ends the edit.
class TextField : public Label {
public:
    explicit TextField(std::string label = {}, std::string name = {});
    std::string value;
    int maxLength = 1024;  // bytes
    std::function<void(const std::string&)> valueChanged;
    // Called with the value when an edit ends.
    std::function<void(const std::string&)> submitted;
    bool focused() const;
    void Focus();
    void Blur();
    // Applies a frame's typed text and keys (the document calls it while focused).
    void Type(std::string_view typed, bool backspace, bool enter);
    glm::vec2 Measure(float availableWidth) const override;
    void Draw(void* drawList, glm::vec2 origin, float scale, float opacity) const override;
    void OnPointerUpDefault(const PointerEvent& e, bool inside) override;
};

class ScrollView : public VisualElement {
public:
    explicit ScrollView(std::string name = {});
    bool horizontalScroll = false, verticalScroll = true;
    bool showVerticalScroller = true, showHorizontalScroller = false;
    glm::vec2 scrollOffset{0.0f};
    VisualElement* contentContainer() { return content_; }
    glm::vec2 contentSize() const { return contentSize_; }
    void OnLayout() override;
    void DrawOver(void* drawList, glm::vec2 origin, float scale, float opacity) const override;

private:
    VisualElement* content_ = nullptr;
    glm::vec2 contentSize_{0.0f};
};

// A virtualised list of fixed-height rows: only the rows in view exist and are bound.
class ListView : public VisualElement {
public:
    explicit ListView(std::string name = {});
    float fixedItemHeight = 40.0f;
    int itemCount = 0;
    std::function<std::unique_ptr<VisualElement>()> makeItem;
    std::function<void(VisualElement&, int)> bindItem;
    int selectedIndex = -1;
    std::function<void(int)> selectionChanged;
    float scrollOffset = 0.0f;
    bool showVerticalScroller = true;
    void ScrollToItem(int index);
    void SetSelection(int index);
    // Rebinds every row in view (after the items changed).
    void RefreshItems();
    int boundCount() const { return binds_; }
    void OnLayout() override;
    void OnPointerDownDefault(const PointerEvent& e) override;
    void OnPointerUpDefault(const PointerEvent& e, bool inside) override;
    void Draw(void* drawList, glm::vec2 origin, float scale, float opacity) const override;
    void DrawOver(void* drawList, glm::vec2 origin, float scale, float opacity) const override;

private:
    std::vector<int> rowIndex_;  // the item each pooled row shows, -1 for none
    int binds_ = 0;
    int pressed_ = -1;
    bool dirty_ = true;
};

}  // namespace Kinet::UIElements
