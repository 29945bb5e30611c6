#pragma once
// A panel of the element tree: its settings, its root, its theme, and, each GUI pass, layout,
// pointer events (finger 0), transitions and drawing. A layout asset is a JSON tree
// {"type", "name", "classes", "text", "style", "children"}; a theme is JSON
// {"class": {style}} with style keys as the element styles name them ("flex-direction",
// "width": 120 or "50%", "background-color": "#RRGGBBAA", ...).
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "kinet/visual_element.h"

namespace Kinet::UIElements {

struct PanelSettings {
    bool scaleWithScreenSize = true;  // expand: the smaller of the two ratios
    glm::vec2 referenceResolution{1080.0f, 1920.0f};
    int sortingOrder = 0;
};

class UIDocument {
public:
    explicit UIDocument(PanelSettings settings = {});
    ~UIDocument();
    UIDocument(const UIDocument&) = delete;
    UIDocument& operator=(const UIDocument&) = delete;

    VisualElement* rootVisualElement() { return root_.get(); }
    PanelSettings settings;
    // Panel pixels per screen pixel's inverse: screen = panel * scale().
    float scale() const;
    glm::vec2 panelSize() const;

    // Replaces the root's children with the asset's tree; false with `error` when malformed.
    bool LoadLayout(const nlohmann::json& layout, std::string* error = nullptr);
    bool LoadTheme(const nlohmann::json& theme, std::string* error = nullptr);
    static bool ParseStyle(const nlohmann::json& json, Style& style, std::string* error);
    const Style* ClassStyle(const std::string& cls) const;

    // Lays the tree out now (the pass does it each frame).
    void Layout();
    // The topmost pickable element at a panel point, or null.
    VisualElement* Pick(glm::vec2 panel);
    // Whether a screen point (bottom-left origin) lies on one of its elements (not the root).
    bool Covers(glm::vec2 screen);

    // Drops pointer captures and presses held by `element` (as it is removed).
    void Forget(VisualElement* element);
    void SetCapture(int pointer, VisualElement* element);
    VisualElement* Capture(int pointer) const;

    // The open drop-down (one at a time) and the text field being edited, or null.
    EnumField* openMenu() const { return openMenu_; }
    void SetOpenMenu(EnumField* field) { openMenu_ = field; }
    TextField* focusedField() const { return focused_; }
    void SetFocusedField(TextField* field) { focused_ = field; }

    // One pass: input, transitions, layout, drawing.
    void Update(float dt);
    // Set by the GUI pass each frame: false while another document (or an immediate-mode
    // window) lies above this one at the pointer, so a press goes to the top one only.
    void SetTakesPress(bool takes) { takesPress_ = takes; }

    static const std::vector<UIDocument*>& All();

private:
    std::unique_ptr<VisualElement> root_;
    std::map<std::string, Style> theme_;
    std::map<int, VisualElement*> capture_;
    VisualElement* pressed_ = nullptr;
    EnumField* openMenu_ = nullptr;
    TextField* focused_ = nullptr;
    glm::vec2 lastPointer_{0.0f};
    bool pointerDown_ = false;
    bool takesPress_ = true;
};

}  // namespace Kinet::UIElements
