#pragma once
// The engine-style immediate GUI over the debug GUI's ImGui frame: call only inside OnGUI.
// Rectangles are GUI points from the top-left corner, y down; GUI::matrix scales them to the
// screen (GUI::ScaleToDesignSize maps a 480 x 960 design onto the screen's width).
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>

#include "kinet/color.h"
#include "kinet/input.h"
#include "kinet/material.h"

namespace Kinet {

struct GuiRect {
    float x = 0, y = 0, width = 0, height = 0;
    bool Contains(glm::vec2 p) const { return p.x >= x && p.y >= y && p.x < x + width && p.y < y + height; }
    bool operator==(const GuiRect&) const = default;
};

// What a control looks like; copy a default one and change what differs.
struct GUIStyle {
    int fontSize = 0;  // 0: the GUI's size
    bool bold = false;
    std::optional<Color> textColor;
    float fixedWidth = 0, fixedHeight = 0;  // 0: as the content needs
    TexturePtr background;                  // null: the control's own frame
};

struct GUILayoutOption {
    enum class Kind { Width, Height, MinWidth, ExpandWidth } kind;
    float value;
};

enum class EventType { Ignore, MouseDown, MouseUp, MouseDrag, KeyDown, KeyUp, Repaint, Layout, Used };

// The current input event of the pass: the first press or key of the frame.
class GUIEvent {
public:
    EventType type = EventType::Repaint;
    glm::vec2 mousePosition{0.0f};  // GUI points
    KeyCode keyCode = KeyCode::None;
    void Use() { type = EventType::Used; }
    static GUIEvent& current();
};

class GUILayout;

class GUI {
public:
    // Scale then offset from GUI points to screen pixels (top-left origin).
    struct Matrix {
        glm::vec2 scale{1.0f};
        glm::vec2 offset{0.0f};
    };
    static Matrix matrix;
    // Scales a design of `width` x `height` points to the screen's width.
    static void ScaleToDesignSize(float width = 480.0f, float height = 960.0f);

    // A window with its id and title; `body` draws its contents. Returns its rectangle, moved
    // when DragWindow let the pointer drag it.
    static GuiRect Window(int id, GuiRect rect, const std::function<void(int)>& body, std::string_view title);
    // Inside a window's body: the window follows the pointer while it is dragged.
    static void DragWindow();
    static void BringWindowToFront(int id);

    static void Label(GuiRect rect, std::string_view text, const GUIStyle& style = {});
    static bool Button(GuiRect rect, std::string_view text, const GUIStyle& style = {});

    static void SetNextControlName(std::string name);
    static void FocusControl(std::string name);
    static std::string GetNameOfFocusedControl();
    static Color color;
};

class GUILayout {
public:
    static void BeginHorizontal(const std::vector<GUILayoutOption>& options = {});
    static void EndHorizontal();
    static void BeginVertical(const std::vector<GUILayoutOption>& options = {});
    static void EndVertical();
    static void Space(float pixels);
    static void FlexibleSpace();

    static void Label(std::string_view text, const GUIStyle& style = {}, const std::vector<GUILayoutOption>& options = {});
    static bool Button(std::string_view text, const GUIStyle& style = {}, const std::vector<GUILayoutOption>& options = {});
    static bool Toggle(bool value, std::string_view text, const std::vector<GUILayoutOption>& options = {});
    static std::string TextField(const std::string& text, const std::vector<GUILayoutOption>& options = {});
    static float HorizontalSlider(float value, float min, float max, const std::vector<GUILayoutOption>& options = {});
    static int SelectionGrid(int selected, const std::vector<std::string>& texts, int xCount,
                             const std::vector<GUILayoutOption>& options = {});
    static glm::vec2 BeginScrollView(glm::vec2 position, const std::vector<GUILayoutOption>& options = {});
    static void EndScrollView();

    static GUILayoutOption Width(float w) { return {GUILayoutOption::Kind::Width, w}; }
    static GUILayoutOption Height(float h) { return {GUILayoutOption::Kind::Height, h}; }
    static GUILayoutOption MinWidth(float w) { return {GUILayoutOption::Kind::MinWidth, w}; }
    static GUILayoutOption ExpandWidth(bool e) { return {GUILayoutOption::Kind::ExpandWidth, e ? 1.0f : 0.0f}; }
};

class GUIUtility {
public:
    // The part of the current clip area (window or scroll view) that is visible, in the clip
    // area's own coordinates (a scroll view's content points).
    static GuiRect VisibleRect();
    // Control id with keyboard focus (0 for none).
    static int keyboardControl();
    static void SetKeyboardControl(int id);
    // The system clipboard, as the GUI's text fields copy and paste it.
    static std::string systemCopyBuffer();
    static void SetSystemCopyBuffer(const std::string& text);
};

}  // namespace Kinet
