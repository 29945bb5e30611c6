/*
 * Implements immediate-mode GUI calls on top of ImGui, taking sizes in design units that
 * GUI::matrix turns into pixels. A layout control is placed by BeforeItem, drawn, and given its
 * pending name by AfterItem; a control with an explicit rectangle goes through Placement instead.
 * Open groups, windows, button records and the current event live in one PassState, which
 * BeginPass prepares and EndPass turns into the records of the last pass. Layout happens while
 * drawing, so flexible spaces use sizes measured one pass earlier. Begin and End calls have to
 * balance within an OnGUI.
 */
#include "kinet/imgui_facade.h"

#include <algorithm>
#include <map>
#include <optional>

#include <imgui.h>
#include <imgui_internal.h>

#include "kinet/debug_gui.h"
#include "kinet/screen.h"
#include "gui_internal.h"

namespace Kinet {

// These three are not reset between passes, so a caller that changes one for a few controls has to
// set it back.
GUI::Matrix GUI::matrix;
Color GUI::color = Color::white();
Color GUI::backgroundColor = Color::white();

namespace {

// One open group. The start and the available room are taken when it opens; the flexible count and
// size add up while its content is drawn.
struct Group {
    bool horizontal = false;
    int items = 0;
    bool scroll = false;
    // Flexible spaces share the slack the group's fixed content left last pass.
    ImGuiID id = 0;
    ImVec2 start{0, 0};
    float avail = 0;
    int flexCount = 0;
    float flexUsed = 0;
};

struct FlexMemory {
    float fixed = 0;
    int count = 0;
};

// Lifetimes differ here: groups and counters last one pass, while the focus request, drag flags
// and flex measurements carry over to later ones.
struct PassState {
    std::vector<Group> groups;  // the innermost last; the window body is a vertical group
    int windowDepth = 0;
    std::string nextName;
    // Waits, over several passes if need be, until a layout control with this name is drawn.
    std::string focusRequest;
    std::string focused;
    std::map<ImGuiID, std::string> names;
    std::map<int, bool> dragging;
    GUIEvent event;
    // Numbers groups in call order, so the same layout gets the same group ids in the next pass
    // and finds its measurements again.
    int groupCounter = 0;
    std::map<ImGuiID, FlexMemory> flex;
    // Windows being drawn, the innermost last; what each drew this pass and in the last one.
    std::vector<int> windowIds;
    std::map<int, std::vector<GuiButtonRecord>> buttons, lastButtons;
    std::map<int, GuiRect> windowRects, lastWindowRects;
    int lastEndedWindow = 0;
    int looseCounter = 0;
};

PassState& P() {
    static PassState p;
    return p;
}

// Notes the item just drawn as a button of the window being drawn.
void RecordButton(std::string_view label) {
    auto& p = P();
    // A button drawn outside any window belongs to the window drawn just before it.
    const int owner = p.windowIds.empty() ? p.lastEndedWindow : p.windowIds.back();
    // ImGui reports the rectangle of the item drawn last, so nothing may be drawn between the
    // control and this call. The record is in screen pixels with y from the top.
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    p.buttons[owner].push_back({std::string(label), GuiRect{a.x, a.y, b.x - a.x, b.y - a.y}});
}

// Tints the frame of the buttons while GUI::backgroundColor is not white.
struct TintScope {
    // The destructor pops what was really pushed, even if GUI::backgroundColor has changed in the
    // meantime.
    int pushed = 0;
    TintScope() {
        const Color& c = GUI::backgroundColor;
        if (c == Color::white()) return;
        for (ImGuiCol col : {ImGuiCol_Button, ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive, ImGuiCol_FrameBg,
                             ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive}) {
            ImGui::PushStyleColor(col, ImVec4(c.r, c.g, c.b, c.a));
            ++pushed;
        }
    }
    ~TintScope() {
        if (pushed) ImGui::PopStyleColor(pushed);
    }
    TintScope(const TintScope&) = delete;
    TintScope& operator=(const TintScope&) = delete;
};

float Sx() { return GUI::matrix.scale.x; }
float Sy() { return GUI::matrix.scale.y; }

void Require(const char* what) {
    RequireMainThread(what);
    // Controls are valid only between NewFrame and Render. The exception from a misplaced call
    // within a pass is caught and logged by RunPass.
    if (ImGui::GetCurrentContext() == nullptr || !ImGui::GetCurrentContext()->WithinFrameScope)
        throw std::logic_error(std::string(what) + " is called outside OnGUI");
}

// Places the next control: beside the previous one in a horizontal group.
void BeforeItem() {
    auto& p = P();
    if (!p.groups.empty()) {
        Group& g = p.groups.back();
        // The first item of a horizontal group must not call SameLine, or it would join the line
        // before the group.
        if (g.horizontal && g.items > 0) ImGui::SameLine();
        ++g.items;
    }
    // SetKeyboardFocusHere applies to the next item, so this has to happen before the control is
    // drawn.
    if (!p.focusRequest.empty() && p.focusRequest == p.nextName) {
        ImGui::SetKeyboardFocusHere();
        p.focusRequest.clear();
    }
}

void AfterItem() {
    auto& p = P();
    if (!p.nextName.empty()) {
        // Reads the id of the item just drawn, then clears the name so that it applies to one
        // control.
        p.names[ImGui::GetItemID()] = p.nextName;
        if (ImGui::IsItemFocused() || ImGui::IsItemActive()) p.focused = p.nextName;
        p.nextName.clear();
    }
}

// Gives pixels: 0 leaves the size to ImGui and -FLT_MIN stretches to the right edge. Options
// override the style and later ones win: a fixed width of 100 at scale 1.5 gives 150, and a Width
// option of 40 turns that into 60.
float ItemWidth(const std::vector<GUILayoutOption>& options, const GUIStyle* style = nullptr) {
    float w = style && style->fixedWidth > 0 ? style->fixedWidth * Sx() : 0.0f;
    for (const auto& o : options) {
        if (o.kind == GUILayoutOption::Kind::Width) w = o.value * Sx();
        if (o.kind == GUILayoutOption::Kind::ExpandWidth && o.value > 0) w = -FLT_MIN;
    }
    return w;
}

float ItemHeight(const std::vector<GUILayoutOption>& options, const GUIStyle* style = nullptr) {
    float h = style && style->fixedHeight > 0 ? style->fixedHeight * Sy() : 0.0f;
    for (const auto& o : options)
        if (o.kind == GUILayoutOption::Kind::Height) h = o.value * Sy();
    return h;
}

// Applies a style for the lifetime of the object. Exactly one control should be drawn inside it,
// because the destructor places the background on the rectangle of the last item.
struct StyleScope {
    int colors = 0;
    bool font = false;
    bool bold = false;
    ImTextureID background = nullptr;
    ImDrawList* drawList = nullptr;
    explicit StyleScope(const GUIStyle& style, bool frame = false) {
        if (style.bold) {
            ImGui::PushFont(gui_internal::BoldFont());
            bold = true;
        }
        if (style.background) {
            // The texture replaces the control's frame: drawn under it once its rect is known.
            background = gui_internal::TextureId(style.background);
            drawList = ImGui::GetWindowDrawList();
            // The control is drawn into channel 1 first; once its size is known the background
            // goes into channel 0, and merging puts that one underneath.
            drawList->ChannelsSplit(2);
            drawList->ChannelsSetCurrent(1);
            if (frame) {
                for (ImGuiCol c : {ImGuiCol_Button, ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive}) {
                    ImGui::PushStyleColor(c, ImVec4(0, 0, 0, 0));
                    ++colors;
                }
            }
        }
        if (style.textColor) {
            const Color& c = *style.textColor;
            ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(c.r, c.g, c.b, c.a));
            ++colors;
        }
        // Relative to the font now in use, so it comes after the bold font is pushed: size 20 at
        // scale 1.5 over a 28 pixel font gives 30 / 28, about 1.07.
        float scale = style.fontSize > 0 ? style.fontSize * Sy() / ImGui::GetFontSize() : 1.0f;
        if (scale != 1.0f) {
            font = true;
            ImGui::SetWindowFontScale(scale);
        }
    }
    ~StyleScope() {
        if (drawList != nullptr) {
            drawList->ChannelsSetCurrent(0);
            drawList->AddImage(background, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
            drawList->ChannelsMerge();
        }
        if (colors) ImGui::PopStyleColor(colors);
        if (font) ImGui::SetWindowFontScale(1.0f);
        if (bold) ImGui::PopFont();
    }
};

// Call it after ImGui::BeginGroup, so that the cursor stands at the group's origin when the start
// and the available room are read.
void BeginGroupState(bool horizontal) {
    auto& p = P();
    Group g;
    g.horizontal = horizontal;
    g.id = ImGui::GetID(("##group" + std::to_string(p.groupCounter++)).c_str());
    g.start = ImGui::GetCursorScreenPos();
    ImVec2 avail = ImGui::GetContentRegionAvail();
    g.avail = horizontal ? avail.x : avail.y;
    p.groups.push_back(g);
}

// Remembers how much of the group its fixed content took, for the next pass's flexible spaces.
void EndGroupState(const Group& g, ImVec2 max) {
    // A row from x 10 to 210 with 60 pixels of flexible space has an extent of 200 and a fixed
    // part of 140. Spacing between items counts as fixed.
    float extent = g.horizontal ? max.x - g.start.x : max.y - g.start.y;
    P().flex[g.id] = FlexMemory{std::max(0.0f, extent - g.flexUsed), g.flexCount};
}

}  // namespace

namespace gui_internal {
void BeginPass() {
    auto& p = P();
    p.groups.clear();
    p.groupCounter = 0;
    p.windowDepth = 0;
    p.looseCounter = 0;
    p.lastEndedWindow = 0;
    p.nextName.clear();
    // The frame's first press or key is the pass's current event.
    GUIEvent e;
    e.type = EventType::Repaint;
    for (const Touch& t : Input::touches()) {
        if (t.fingerId != 0) continue;
        glm::vec2 top{t.position.x, static_cast<float>(Screen::height()) - t.position.y};
        // The inverse of how windows are placed: with offset 0 and scale 2, a touch at pixel (200,
        // 100) from the top left becomes (100, 50).
        e.mousePosition = (top - GUI::matrix.offset) / GUI::matrix.scale;
        if (t.phase == TouchPhase::Began) e.type = EventType::MouseDown;
        else if (t.phase == TouchPhase::Ended) e.type = EventType::MouseUp;
        else if (t.phase == TouchPhase::Moved) e.type = EventType::MouseDrag;
    }
    // There is one event per pass and a touch event takes precedence. Among several keys pressed
    // in the same frame, the lowest key code wins.
    if (e.type == EventType::Repaint) {
        for (int k = 1; k <= static_cast<int>(KeyCode::F12); ++k) {
            if (Input::GetKeyDown(static_cast<KeyCode>(k))) {
                e.type = EventType::KeyDown;
                e.keyCode = static_cast<KeyCode>(k);
                break;
            }
        }
    }
    p.event = e;
}
// Keeps the bottom entry of the window stack, which is ImGui's own fallback window and is closed
// by ImGui itself at the end of the frame.
void AbortPass() {
    auto& p = P();
    // Unwind what the OnGUI opened so the frame still ends well.
    ImGuiContext& g = *ImGui::GetCurrentContext();
    while (g.CurrentWindowStack.Size > 1) ImGui::End();
    p.groups.clear();
    p.windowDepth = 0;
}
void EndPass() {
    AbortPass();
    auto& p = P();
    // Queries read these finished copies, so their answer does not depend on how far the current
    // pass has come.
    p.lastButtons = std::move(p.buttons);
    p.buttons.clear();
    p.lastWindowRects = std::move(p.windowRects);
    p.windowRects.clear();
    p.windowIds.clear();
}
}  // namespace gui_internal

GUIEvent& GUIEvent::current() { return P().event; }

void GUI::ScaleToDesignSize(float width, float height) {
    (void)height;
    // Width alone sets the scale, which keeps proportions: a 1920 pixel screen with a design width
    // of 1280 gives 1.5 on both axes. The width must not be zero.
    float k = static_cast<float>(Screen::width()) / width;
    matrix.scale = {k, k};
    matrix.offset = {0.0f, 0.0f};
}

GuiRect GUI::Window(int id, GuiRect rect, const std::function<void(int)>& body, std::string_view title) {
    return Window(id, rect, body, title, GUIStyle{});
}

// Draws the body inside an ImGui window and returns the rectangle, moved if it is being dragged.
// The position is forced on each call, so the caller must pass the returned rectangle next time
// for a drag to show.
GuiRect GUI::Window(int id, GuiRect rect, const std::function<void(int)>& body, std::string_view title,
                    const GUIStyle& style) {
    Require("GUI.Window");
    auto& p = P();
    DebugGui::UseText(title);
    // ImGui identifies a window by the part from ### on, so the title may change without making a
    // new window. Title "Shop" with id 7 gives "Shop###gui7"; DragWindow and BringWindowToFront
    // rely on this form.
    std::string name = std::string(title) + "###gui" + std::to_string(id);
    ImGui::SetNextWindowPos(ImVec2(matrix.offset.x + rect.x * Sx(), matrix.offset.y + rect.y * Sy()), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(rect.width * Sx(), rect.height * Sy()), ImGuiCond_Always);
    int textColors = 0;
    if (style.textColor) {
        const Color& c = *style.textColor;
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(c.r, c.g, c.b, c.a));
        textColors = 1;
    }
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                             ImGuiWindowFlags_NoSavedSettings;
    if (title.empty()) flags |= ImGuiWindowFlags_NoTitleBar;
    ImGui::Begin(name.c_str(), nullptr, flags);
    // Added before the body runs, so the controls are drawn over it.
    if (style.background) {
        ImGuiWindow* w = ImGui::GetCurrentWindow();
        ImGui::GetWindowDrawList()->AddImage(gui_internal::TextureId(style.background), w->Pos,
                                             ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y));
    }
    {
        ImGuiWindow* w = ImGui::GetCurrentWindow();
        p.windowRects[id] = GuiRect{w->Pos.x, w->Pos.y, w->Size.x, w->Size.y};
    }
    p.windowIds.push_back(id);
    // The body gets a group stack and numbering of its own, so its group ids do not depend on what
    // was drawn before the window.
    auto saved = std::move(p.groups);
    p.groups.clear();
    const int savedCounter = p.groupCounter;
    p.groupCounter = 0;
    BeginGroupState(false);
    ++p.windowDepth;
    GuiRect result = rect;
    try {
        if (body) body(id);
    } catch (...) {
        // Restores the outer state and balances Begin and the pushed colour before the exception
        // travels on, so an enclosing window can unwind in the same way.
        --p.windowDepth;
        p.groups = std::move(saved);
        p.groupCounter = savedCounter;
        p.windowIds.pop_back();
        ImGui::End();
        if (textColors) ImGui::PopStyleColor(textColors);
        throw;
    }
    if (p.dragging[id]) {
        const ImGuiIO& io = ImGui::GetIO();
        if (io.MouseDown[0]) {
            // Mouse movement is in pixels and the rectangle in design units: 30 pixels at scale
            // 1.5 move it by 20.
            result.x += io.MouseDelta.x / Sx();
            result.y += io.MouseDelta.y / Sy();
        } else {
            p.dragging[id] = false;
        }
    }
    --p.windowDepth;
    if (!p.groups.empty()) {
        ImVec2 end = ImGui::GetCursorScreenPos();
        // After an item the cursor already includes the spacing below it, which is not part of the
        // content.
        end.y -= ImGui::GetStyle().ItemSpacing.y;
        EndGroupState(p.groups.front(), end);
    }
    p.groups = std::move(saved);
    p.groupCounter = savedCounter;
    p.windowIds.pop_back();
    p.lastEndedWindow = id;
    ImGui::End();
    if (textColors) ImGui::PopStyleColor(textColors);
    return result;
}

void GUI::DragWindow() {
    Require("GUI.DragWindow");
    ImGuiContext& g = *ImGui::GetCurrentContext();
    int id = 0;
    std::string_view name = g.CurrentWindow->Name;
    auto at = name.rfind("###gui");
    // Skips the six characters of "###gui", so "Shop###gui7" gives 7; atoi stops at the first
    // character that is not a digit. A window without the marker counts as id 0.
    if (at != std::string_view::npos) id = std::atoi(std::string(name.substr(at + 6)).c_str());
    // A press on the window itself (not on one of its controls) starts the drag.
    if (ImGui::IsWindowHovered() && ImGui::IsMouseClicked(0) && !ImGui::IsAnyItemHovered()) P().dragging[id] = true;
}

void GUI::BringWindowToFront(int id) {
    Require("GUI.BringWindowToFront");
    ImGuiContext& g = *ImGui::GetCurrentContext();
    std::string suffix = "###gui" + std::to_string(id);
    for (ImGuiWindow* w : g.Windows) {
        // Matching the end of the name keeps id 1 from also raising window 11.
        if (std::string_view(w->Name).ends_with(suffix)) ImGui::BringWindowToDisplayFront(w);
    }
}

// Outside every window a control gets a frameless window of its own at its rectangle, through
// the GUI matrix; inside one it is placed in the window's content points.
struct Placement {
    bool loose = false;
    explicit Placement(GuiRect rect) {
        auto& p = P();
        if (p.windowIds.empty() && p.windowDepth == 0) {
            loose = true;
            ImGui::SetNextWindowPos(ImVec2(GUI::matrix.offset.x + rect.x * Sx(), GUI::matrix.offset.y + rect.y * Sy()),
                                    ImGuiCond_Always);
            ImGui::SetNextWindowSize(ImVec2(rect.width * Sx(), rect.height * Sy()), ImGuiCond_Always);
            // Without padding and border the control fills its rectangle exactly. The destructor
            // pops both values.
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
            ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
            const std::string name = "##loose" + std::to_string(p.looseCounter++);
            ImGui::Begin(name.c_str(), nullptr,
                         ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                             ImGuiWindowFlags_NoMove);
            ImGui::SetCursorPos(ImVec2(0, 0));
        } else {
            // The matrix offset is left out here because the window's own position already
            // includes it.
            ImGui::SetCursorPos(ImVec2(rect.x * Sx(), rect.y * Sy()));
        }
    }
    ~Placement() {
        if (!loose) return;
        ImGui::End();
        ImGui::PopStyleVar(2);
    }
    Placement(const Placement&) = delete;
    Placement& operator=(const Placement&) = delete;
};

void GUI::Label(GuiRect rect, std::string_view text, const GUIStyle& style) {
    Require("GUI.Label");
    DebugGui::UseText(text);
    // Declared before the style scope, so it is destroyed after it: the background must be drawn
    // before the window of a loose control ends.
    Placement at(rect);
    StyleScope scope(style);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
}

bool GUI::Button(GuiRect rect, std::string_view text, const GUIStyle& style) {
    Require("GUI.Button");
    DebugGui::UseText(text);
    Placement at(rect);
    TintScope tint;
    StyleScope scope(style, true);
    // ImGui needs a terminated string, which a string_view does not promise.
    std::string label(text);
    const bool pressed = ImGui::Button(label.c_str(), ImVec2(rect.width * Sx(), rect.height * Sy()));
    RecordButton(text);
    return pressed;
}

// Returns a copy, in screen pixels, or an empty list if the window recorded no button in the last
// finished pass.
std::vector<GuiButtonRecord> GUI::LastPassButtons(int id) {
    auto& p = P();
    auto it = p.lastButtons.find(id);
    return it == p.lastButtons.end() ? std::vector<GuiButtonRecord>{} : it->second;
}

std::optional<GuiRect> GUI::LastPassWindowRect(int id) {
    auto& p = P();
    auto it = p.lastWindowRects.find(id);
    if (it == p.lastWindowRects.end()) return std::nullopt;
    return it->second;
}

void GUI::SetNextControlName(std::string name) { P().nextName = std::move(name); }
void GUI::FocusControl(std::string name) { P().focusRequest = std::move(name); }
std::string GUI::GetNameOfFocusedControl() { return P().focused; }

void GUILayout::BeginHorizontal(const std::vector<GUILayoutOption>&) {
    Require("GUILayout.BeginHorizontal");
    // The group counts as one item of its parent, so it is placed before its own state goes on the
    // stack.
    BeforeItem();
    ImGui::BeginGroup();
    BeginGroupState(true);
}
void GUILayout::EndHorizontal() {
    auto& p = P();
    std::optional<Group> closed;
    // The bottom entry is the window's body group, which Window closes itself, so it stays even
    // after one End too many.
    if (p.groups.size() > 1) {
        closed = p.groups.back();
        p.groups.pop_back();
    }
    ImGui::EndGroup();
    // After EndGroup the whole group is ImGui's last item, so this is its bottom right corner.
    if (closed) EndGroupState(*closed, ImGui::GetItemRectMax());
}
void GUILayout::BeginVertical(const std::vector<GUILayoutOption>&) {
    Require("GUILayout.BeginVertical");
    BeforeItem();
    ImGui::BeginGroup();
    BeginGroupState(false);
}
void GUILayout::EndVertical() { EndHorizontal(); }

void GUILayout::Space(float pixels) {
    Require("GUILayout.Space");
    auto& p = P();
    bool horizontal = !p.groups.empty() && p.groups.back().horizontal;
    BeforeItem();
    // The gap runs along the group: 10 units at scale 1.5 are 15 pixels of width in a row and 15
    // of height otherwise.
    ImGui::Dummy(horizontal ? ImVec2(pixels * Sx(), 0) : ImVec2(0, pixels * Sy()));
}

void GUILayout::FlexibleSpace() {
    Require("GUILayout.FlexibleSpace");
    auto& p = P();
    if (p.groups.empty()) {
        BeforeItem();
        ImGui::Dummy(ImVec2(0, 0));
        return;
    }
    Group& g = p.groups.back();
    // The slack last pass's fixed content left, shared by the group's flexible spaces.
    float share = 0;
    // With 300 pixels available, 140 fixed and two flexible spaces, each gets 80. In the first
    // pass nothing is remembered and the share is 0, so the layout settles in the second.
    if (auto it = p.flex.find(g.id); it != p.flex.end() && it->second.count > 0)
        share = std::max(0.0f, g.avail - it->second.fixed) / static_cast<float>(it->second.count);
    BeforeItem();
    ++g.flexCount;
    // Counted here so that EndGroupState can subtract it; otherwise the slack would be taken for
    // fixed content in the next pass.
    g.flexUsed += share;
    ImGui::Dummy(g.horizontal ? ImVec2(share, 0) : ImVec2(0, share));
}

void GUILayout::Label(std::string_view text, const GUIStyle& style, const std::vector<GUILayoutOption>& options) {
    Require("GUILayout.Label");
    DebugGui::UseText(text);
    BeforeItem();
    StyleScope scope(style);
    float w = ItemWidth(options, &style);
    // The wrap position is an x in the window, hence the cursor plus the width. A stretched width
    // is negative and sets no wrap here.
    if (w > 0) ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (w > 0) ImGui::PopTextWrapPos();
    AfterItem();
}

bool GUILayout::Button(std::string_view text, const GUIStyle& style, const std::vector<GUILayoutOption>& options) {
    Require("GUILayout.Button");
    DebugGui::UseText(text);
    BeforeItem();
    TintScope tint;
    StyleScope scope(style, true);
    std::string label(text);
    bool pressed = ImGui::Button(label.c_str(), ImVec2(ItemWidth(options, &style), ItemHeight(options, &style)));
    RecordButton(text);
    AfterItem();
    return pressed;
}

bool GUILayout::Toggle(bool value, std::string_view text, const std::vector<GUILayoutOption>& options) {
    return Toggle(value, text, GUIStyle{}, options);
}

bool GUILayout::Toggle(bool value, std::string_view text, const GUIStyle& style, const std::vector<GUILayoutOption>&) {
    Require("GUILayout.Toggle");
    DebugGui::UseText(text);
    BeforeItem();
    StyleScope scope(style);
    std::string label(text);
    // Flips the local copy of the value, so the caller has to store what is returned.
    ImGui::Checkbox(label.c_str(), &value);
    RecordButton(text);
    AfterItem();
    return value;
}

std::string GUILayout::TextField(const std::string& text, const std::vector<GUILayoutOption>& options) {
    Require("GUILayout.TextField");
    DebugGui::UseText(text);
    BeforeItem();
    char buffer[1024];
    // At most 1023 bytes are kept, plus the terminator; a longer text comes back cut to that
    // length.
    std::size_t n = std::min(text.size(), sizeof buffer - 1);
    std::copy_n(text.data(), n, buffer);
    buffer[n] = '\0';
    float w = ItemWidth(options);
    if (w != 0) ImGui::SetNextItemWidth(w);
    // The label is the same for each field, so the vertical cursor position tells them apart.
    ImGui::PushID(static_cast<int>(ImGui::GetCursorPosY()));
    ImGui::InputText("##field", buffer, sizeof buffer);
    ImGui::PopID();
    AfterItem();
    return buffer;
}

float GUILayout::HorizontalSlider(float value, float min, float max, const std::vector<GUILayoutOption>& options) {
    Require("GUILayout.HorizontalSlider");
    BeforeItem();
    float w = ItemWidth(options);
    if (w != 0) ImGui::SetNextItemWidth(w);
    ImGui::PushID(static_cast<int>(ImGui::GetCursorPosY()));
    ImGui::SliderFloat("##slider", &value, min, max);
    ImGui::PopID();
    AfterItem();
    return value;
}

int GUILayout::SelectionGrid(int selected, const std::vector<std::string>& texts, int xCount,
                             const std::vector<GUILayoutOption>& options) {
    Require("GUILayout.SelectionGrid");
    BeforeItem();
    // A column count of zero or less becomes 1, since it is used as a divisor below.
    xCount = std::max(1, xCount);
    float total = ItemWidth(options);
    if (total <= 0) total = ImGui::GetContentRegionAvail().x;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // A total of 320 with spacing 10 and three columns gives (320 - 20) / 3 = 100 per cell.
    const float cell = std::max(1.0f, (total - spacing * static_cast<float>(xCount - 1)) / static_cast<float>(xCount));
    ImGui::BeginGroup();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        DebugGui::UseText(texts[i]);
        if (i % static_cast<std::size_t>(xCount) != 0) ImGui::SameLine();
        // The index keeps cells with equal texts apart.
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(texts[i].c_str(), static_cast<int>(i) == selected, 0, ImVec2(cell, 0)))
            selected = static_cast<int>(i);
        RecordButton(texts[i]);
        ImGui::PopID();
    }
    ImGui::EndGroup();
    AfterItem();
    return selected;
}

glm::vec2 GUILayout::BeginScrollView(glm::vec2 position, const std::vector<GUILayoutOption>& options) {
    return BeginScrollView(position, true, options);
}

glm::vec2 GUILayout::BeginScrollView(glm::vec2 position, bool scrollbars, const std::vector<GUILayoutOption>& options) {
    Require("GUILayout.BeginScrollView");
    BeforeItem();
    ImGuiID id = ImGui::GetID(("scroll" + std::to_string(static_cast<int>(ImGui::GetCursorPosY()))).c_str());
    // A size of 0 lets the view fill the room that is left in the parent.
    ImGui::BeginChild(id, ImVec2(ItemWidth(options), ItemHeight(options)), false,
                      scrollbars ? ImGuiWindowFlags_None : ImGuiWindowFlags_NoScrollbar);
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    // The caller's position holds: set it when it differs from where the view is.
    if (std::abs(w->Scroll.x - position.x * Sx()) > 0.5f) ImGui::SetScrollX(position.x * Sx());
    if (std::abs(w->Scroll.y - position.y * Sy()) > 0.5f) ImGui::SetScrollY(position.y * Sy());
    BeginGroupState(false);
    // Tells UnwindTo to close this entry with EndChild rather than EndGroup.
    P().groups.back().scroll = true;
    glm::vec2 now{w->Scroll.x / Sx(), w->Scroll.y / Sy()};
    // A scroll request takes effect the next time the view begins, and until then Scroll holds the
    // old value. If the caller asks for 120 while the view is at 0, it gets 120 back; returning 0
    // would make it undo its own request.
    if (w->ScrollTarget.x < FLT_MAX) now.x = position.x;
    if (w->ScrollTarget.y < FLT_MAX) now.y = position.y;
    return now;
}

void GUILayout::EndScrollView() {
    auto& p = P();
    // The body is not measured as other groups are, so a flexible space placed directly in it
    // takes no room.
    if (p.groups.size() > 1) p.groups.pop_back();
    ImGui::EndChild();
}

int GUILayout::Depth() { return static_cast<int>(P().groups.size()); }

// Closes groups from the innermost out until `depth`, as Depth() gave it earlier, is reached
// again. The window's body group stays even for depth 0.
void GUILayout::UnwindTo(int depth) {
    auto& p = P();
    while (static_cast<int>(p.groups.size()) > std::max(depth, 1)) {
        if (p.groups.back().scroll) EndScrollView();
        else EndHorizontal();
    }
}

GuiRect GUILayout::GetRect(float width, float height, const std::vector<GUILayoutOption>& options) {
    Require("GUILayoutUtility.GetRect");
    BeforeItem();
    // Read after BeforeItem has chosen the line and before Dummy moves the cursor. The result is
    // in window coordinates, as GUI::Button and GUI::Label expect inside a window.
    const ImVec2 at = ImGui::GetCursorPos();
    float w = width * Sx();
    for (const auto& o : options)
        if (o.kind == GUILayoutOption::Kind::ExpandWidth && o.value > 0) w = std::max(w, ImGui::GetContentRegionAvail().x);
    const ImVec2 size(std::max(w, 1.0f), std::max(height * Sy(), 1.0f));
    ImGui::Dummy(size);
    return {at.x / Sx(), at.y / Sy(), size.x / Sx(), size.y / Sy()};
}

GuiRect GUIUtility::VisibleRect() {
    Require("GUIUtility.VisibleRect");
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    const ImRect& clip = w->InnerClipRect;
    // In the clip area's content coordinates: scrolled content points.
    float x = (clip.Min.x - w->Pos.x + w->Scroll.x) / Sx();
    // Scrolled down by 100 pixels at scale 2, a clip area starting at the window's top gives y 50.
    // Lists can use this to draw just the rows in view.
    float y = (clip.Min.y - w->Pos.y + w->Scroll.y) / Sy();
    return {x, y, clip.GetWidth() / Sx(), clip.GetHeight() / Sy()};
}

glm::vec2 GUIUtility::PointerInClip() {
    Require("GUIUtility.PointerInClip");
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    const ImVec2 m = ImGui::GetIO().MousePos;
    // Same coordinates as VisibleRect, so the two can be compared. With no touch the mouse lies at
    // -FLT_MAX and the result is far outside.
    return {(m.x - w->Pos.x + w->Scroll.x) / Sx(), (m.y - w->Pos.y + w->Scroll.y) / Sy()};
}

int GUIUtility::keyboardControl() {
    ImGuiContext* g = ImGui::GetCurrentContext();
    return g ? static_cast<int>(g->ActiveId) : 0;
}

void GUIUtility::SetKeyboardControl(int id) {
    Require("GUIUtility.keyboardControl");
    // Zero releases the control that has the keyboard; other ids have no effect.
    if (id == 0) ImGui::ClearActiveID();
}

std::string GUIUtility::systemCopyBuffer() {
    RequireMainThread("GUIUtility.systemCopyBuffer");
    // Needs a context but no running frame, and goes through the clipboard callbacks set in
    // Install.
    const char* t = ImGui::GetCurrentContext() ? ImGui::GetClipboardText() : nullptr;
    return t ? t : "";
}

void GUIUtility::SetSystemCopyBuffer(const std::string& text) {
    RequireMainThread("GUIUtility.systemCopyBuffer");
    if (ImGui::GetCurrentContext()) ImGui::SetClipboardText(text.c_str());
}

}  // namespace Kinet
