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

// A button a pass drew, in screen pixels from the top-left corner (scripts and tests tap it).
struct GuiButtonRecord {
    std::string label;
    GuiRect screen;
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
    // The same with a window style: its background texture fills the window, its text colour
    // colours the title and the body's text.
    static GuiRect Window(int id, GuiRect rect, const std::function<void(int)>& body, std::string_view title,
                          const GUIStyle& style);
    // Inside a window's body: the window follows the pointer while it is dragged.
    static void DragWindow();
    static void BringWindowToFront(int id);

    static void Label(GuiRect rect, std::string_view text, const GUIStyle& style = {});
    static bool Button(GuiRect rect, std::string_view text, const GUIStyle& style = {});

    static void SetNextControlName(std::string name);
    static void FocusControl(std::string name);
    static std::string GetNameOfFocusedControl();
    static Color color;
    // Tints the buttons drawn after it (white: the skin's own colours).
    static Color backgroundColor;

    // The buttons window `id` drew in the last finished pass, in drawing order, and that
    // window's screen rectangle (none: it was not drawn).
    static std::vector<GuiButtonRecord> LastPassButtons(int id);
    static std::optional<GuiRect> LastPassWindowRect(int id);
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
    static bool Toggle(bool value, std::string_view text, const GUIStyle& style,
                       const std::vector<GUILayoutOption>& options = {});
    static std::string TextField(const std::string& text, const std::vector<GUILayoutOption>& options = {});
    static float HorizontalSlider(float value, float min, float max, const std::vector<GUILayoutOption>& options = {});
    static int SelectionGrid(int selected, const std::vector<std::string>& texts, int xCount,
                             const std::vector<GUILayoutOption>& options = {});
    static glm::vec2 BeginScrollView(glm::vec2 position, const std::vector<GUILayoutOption>& options = {});
    // `scrollbars` false: the view scrolls with a drag only (horizontal menus).
    static glm::vec2 BeginScrollView(glm::vec2 position, bool scrollbars, const std::vector<GUILayoutOption>& options);
    static void EndScrollView();

    // Open groups and scroll views of the current window; UnwindTo closes the inner ones down
    // to `depth` (what a throwing drawer left open).
    static int Depth();
    static void UnwindTo(int depth);
    // Reserves a rectangle in the current group, in the clip area's content points.
    static GuiRect GetRect(float width, float height, const std::vector<GUILayoutOption>& options = {});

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
    // The pointer in the current clip area's content points.
    static glm::vec2 PointerInClip();
    // Control id with keyboard focus (0 for none).
    static int keyboardControl();
    static void SetKeyboardControl(int id);
    // The system clipboard, as the GUI's text fields copy and paste it.
    static std::string systemCopyBuffer();
    static void SetSystemCopyBuffer(const std::string& text);
};

}  // namespace Kinet
