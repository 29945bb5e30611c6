/*
 * Draws an immediate-mode debug overlay: a collapsible window of tabs, windows holding one panel
 * each, and a stack of messages. One box component, created on first use, owns the windows and
 * raises an event in each GUI pass, through which they draw themselves. Panels for the tabbed
 * window are collected by a scan on a worker pool and handed over when it ends. The box holds
 * windows by shared pointer and its event handlers hold them weakly; a close requested during a
 * pass waits until the pass is over. A raycaster reports touches that land on the overlay.
 */
#include "debugconsole/legacy_box.h"

#include <algorithm>
#include <climits>
#include <optional>

#include <fmt/format.h>

#include "kinet/assets.h"
#include "kinet/console.h"
#include "kinet/input.h"
#include "kinet/screen.h"
#include "kinet/task.h"
#include "kinet/texture.h"
#include "kinet/threads.h"
#include "kinet/time.h"
#include "kinet/trace.h"

namespace JXB::Box {

using namespace Kinet;

namespace {

// Holds the current box; it is empty before GetOrCreateDebugBox and again after that box's
// OnDestroy.
Ref<ObsoleteDebugBox>& Instance() {
    static Ref<ObsoleteDebugBox> box;
    return box;
}

// Raised before use, so the first single window gets id 1015.
int& SingleWindowCounter() {
    static int counter = 1014;
    return counter;
}

// A screen area that takes touches, measured from the top left. The frame stamp limits its life:
// one added in frame 100 counts in frames 100 and 101 and must be added again to last longer.
struct BlockingRect {
    GuiRect rect;
    int frame;
};

std::vector<BlockingRect>& BlockingRects() {
    static std::vector<BlockingRect> rects;
    return rects;
}

std::string FormatNumber(float v) { return fmt::format("{}", v); }

// The raw window pointer is followed only after the token shows that the window was not disposed
// during the wait. The token is held weakly, so the scan does not prolong it.
FireAndForget Scan(std::weak_ptr<int> alive, DebugWindow* window) {
    std::optional<std::vector<std::shared_ptr<IDebugPanel>>> found;
    try {
        found = co_await WorkerPool::Run([] { return DebugWindow::FindPanels(); });
    } catch (const std::exception& e) {
        Debug::LogError(std::string("JXB: panel scan failed: ") + e.what());
    }
    // A window disposed while the scan ran never initialises what it found.
    if (alive.expired()) co_return;
    // An empty optional means that the scan threw. A scan that finds no panels gives an empty list
    // and still completes.
    if (!found) {
        window->State = InitializeState::Error;
        co_return;
    }
    window->TakePanels(std::move(*found));
}

}  // namespace

// ---- WindowDelegate

void WindowDelegate::LayoutWindow() {
    // The body runs inside GUI::Window and may change WindowRect, so the rectangle is copied first
    // and compared afterwards. The post hook comes last because it places buttons by the settled
    // rectangle.
    OnPreLayoutWindow();
    const GuiRect before = WindowRect;
    const GuiRect laidOut = GUI::Window(WindowId(), WindowRect, [this](int id) { OnWindow(id); }, WindowTitle(), WindowStyle());
    // A body that moved or resized its own window (expanding, collapsing) keeps its rectangle.
    if (WindowRect == before) WindowRect = laidOut;
    OnPostLayoutWindow();
}

// Styles are made on the first GUI pass, and CustomBackground is asked only then. The sub-window
// style is copied after the text colour is set, so it shares that colour but drops the background.
void WindowDelegate::OnGUIDelegate() {
    if (!stylesMade_) {
        stylesMade_ = true;
        if (CustomBackground()) {
            windowStyle_.background = Resources::Load<Texture2D>("jxb_background");
            windowStyle_.textColor = Color::white();
        }
        subWindowStyle_ = windowStyle_;
        subWindowStyle_.background = nullptr;
        subWindowStyle_.fixedWidth = UsefulWidth;
    }
    LayoutWindow();
}

void WindowDelegate::UpdateWindowPosition(float x, float y) {
    WindowRect.x = x;
    WindowRect.y = y;
}

void WindowDelegate::ResizeWindow(float width, float height) {
    WindowRect.width = width;
    WindowRect.height = height;
}

// Keeps a throwing panel from breaking the window around it: the layout depth is noted first, and
// after a failure the groups the panel left open are closed down to that depth.
void WindowDelegate::DrawPanel(IDebugPanel& panel) {
    const int depth = GUILayout::Depth();
    std::string error;
    try {
        panel.OnDraw();
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "unknown error";
    }
    if (error.empty()) return;
    // What the drawer opened is closed here, so the window itself still ends well.
    GUILayout::UnwindTo(depth);
    // A failing panel may throw on every pass, so each panel is logged once per window, recognised
    // by its address. The red label below is still drawn on each failing pass.
    if (std::find(loggedPanels_.begin(), loggedPanels_.end(), &panel) == loggedPanels_.end()) {
        loggedPanels_.push_back(&panel);
        Debug::LogError(fmt::format("JXB: panel {} failed: {}", TypeRegistry::NameOf(panel), error));
    }
    GUIStyle red;
    red.textColor = Color::red();
    GUILayout::Label(error, red, {GUILayout::ExpandWidth(true)});
}

// ---- DebugWindow

DebugWindow::DebugWindow() = default;
// A window the box has already disposed passes through here without a second OnDestroy for its
// panels.
DebugWindow::~DebugWindow() { Dispose(); }

// The collapsed window has no title because its button already shows the frame rate.
std::string DebugWindow::WindowTitle() const {
    return expanded_ ? fmt::format("JXB[FPS:{}]", calculator.FPS) : std::string();
}

bool DebugWindow::InterceptTouchEvent() const { return expanded_ && selected_ && selected_->InterceptTouchEvent(); }

// Runs on the worker pool, so panel constructors do too. A type that throws or yields no panel is
// left out and the rest go on. The sort is stable: priorities 10, 5, 10 come out as first, third,
// second.
std::vector<std::shared_ptr<IDebugPanel>> DebugWindow::FindPanels() {
    std::vector<std::shared_ptr<IDebugPanel>> panels;
    for (const TypeInfo* info : TypeRegistry::Marked(kDebugInjector)) {
        try {
            if (auto panel = info->Create<IDebugPanel>()) panels.push_back(std::move(panel));
        } catch (const std::exception& e) {
            Debug::LogError(fmt::format("JXB: panel {} failed: {}", info->name, e.what()));
        }
    }
    std::stable_sort(panels.begin(), panels.end(),
                     [](const auto& a, const auto& b) { return a->Priority() > b->Priority(); });
    return panels;
}

// State and token are set before Scan starts, since Scan changes the first and watches the second.
// A new token also cuts off a scan begun under an earlier one.
void DebugWindow::OnInitialized() {
    expanded_ = false;
    disposed_ = false;
    State = InitializeState::Initializing;
    lastCollapsed_ = {0, 76};
    WindowRect = {0, 76, 76, 76};
    alive_ = std::make_shared<int>(0);
    Scan(alive_, this);
}

// A panel is kept only if its OnInitialized returns; one that throws is logged and dropped. The
// pointer is moved after that call, so the handler can still name the panel.
void DebugWindow::TakePanels(std::vector<std::shared_ptr<IDebugPanel>> panels) {
    std::vector<std::shared_ptr<IDebugPanel>> ready;
    for (auto& p : panels) {
        try {
            p->OnInitialized();
            ready.push_back(std::move(p));
        } catch (const std::exception& e) {
            Debug::LogError(fmt::format("JXB: panel {} failed: {}", TypeRegistry::NameOf(*p), e.what()));
        }
    }
    panels_ = std::move(ready);
    State = InitializeState::Completed;
    // The user may have expanded the window while the scan ran. It then shows only a waiting text,
    // and gets its first panel, size and position here.
    if (!panels_.empty() && expanded_) {
        const float h = OnSelectedPanel(0);
        UpdateWindowPosition(0, (DesignHeight - h) / 2);
    }
}

// The body has three forms: the small frame-rate button when collapsed, a waiting or error text
// until the scan has completed, and the tab row with the selected panel.
void DebugWindow::OnWindow(int) {
    if (!ownStyles_) {
        ownStyles_ = true;
        fpsLabel_.fontSize = 6;
        fpsLabel_.textColor = Color(0, 1, 0, 1);
        fpsButton_.fontSize = 12;
        fpsButton_.textColor = Color::white();
        menuButton_.fontSize = 14;
        menuContainer_.fixedWidth = UsefulWidth;
    }
    if (!expanded_) {
        GUILayout::BeginHorizontal();
        GUILayout::Space(Offset);
        GUILayout::BeginVertical();
        GUILayout::Space(Offset);
        if (GUILayout::Button(fmt::format("{}", calculator.FPS), fpsButton_,
                              {GUILayout::Width(ButtonSize), GUILayout::Height(ButtonSize)}))
            OpenDebugPanel(0);
        GUILayout::Space(Offset);
        GUILayout::EndVertical();
        GUILayout::Space(Offset);
        GUILayout::EndHorizontal();
        GUI::DragWindow();
        return;
    }
    if (State != InitializeState::Completed) {
        GUILayout::Label(State == InitializeState::Error ? "扫描面板出错了，请检查." : "请等待...");
        GUI::DragWindow();
        return;
    }
    GUILayout::Space(5);
    // Up to five tabs share the row without scrolling; from six on the row scrolls and each tab
    // gets a minimum width.
    const bool scrolls = panels_.size() >= 6;
    if (scrolls) {
        menuScroll_ = GUILayout::BeginScrollView(menuScroll_, false,
                                                 {GUILayout::ExpandWidth(true), GUILayout::Height(24)});
    }
    GUILayout::BeginHorizontal();
    // A press is only noted here and acted on after the layout is finished. Switching inside the
    // loop would highlight one tab and draw another's panel in the same pass.
    int pressed = -1;
    for (std::size_t i = 0; i < panels_.size(); ++i) {
        GUI::backgroundColor = panels_[i] == selected_ ? Color(0, 1, 0, 1) : Color(0, 0, 0, 1);
        std::vector<GUILayoutOption> options;
        if (scrolls) options.push_back(GUILayout::MinWidth(MenuMinWidth));
        if (GUILayout::Button(panels_[i]->Title(), menuButton_, options)) pressed = static_cast<int>(i);
    }
    // The background colour is shared GUI state; without this reset the last tab's colour would
    // tint the panel below.
    GUI::backgroundColor = Color::white();
    GUILayout::EndHorizontal();
    if (scrolls) GUILayout::EndScrollView();
    GUILayout::Space(3);
    if (selected_) {
        GUILayout::BeginVertical({GUILayout::ExpandWidth(true)});
        DrawPanel(*selected_);
        GUILayout::EndVertical();
    }
    GUI::DragWindow();
    // Pressing the open tab does nothing, so its panel is not disabled and enabled again.
    if (pressed >= 0 && panels_[static_cast<std::size_t>(pressed)] != selected_) {
        const float h = OnSelectedPanel(pressed);
        // Recentred: a taller tab would otherwise run off the screen.
        UpdateWindowPosition(0, (DesignHeight - h) / 2);
        Trace::Line("console", fmt::format("legacy select panel={} size={}x{} at={},{}", TypeRegistry::NameOf(*selected_),
                                           FormatNumber(WindowRect.width), FormatNumber(WindowRect.height),
                                           FormatNumber(WindowRect.x), FormatNumber(WindowRect.y)));
    }
}

// The button lies outside the window, 5 units under its lower edge: a window at y 100 with height
// 565 puts it at y 670.
void DebugWindow::OnPostLayoutWindow() {
    if (!expanded_) return;
    if (GUI::Button({WindowRect.x + 210, WindowRect.y + WindowRect.height + 5, 100, 30}, "返回")) OpenFps();
}

// The old panel is disabled before the new one is enabled. The window gets 65 units more than the
// panel asks for, so a panel of 500 makes it 565 high. Only the size is set here; callers use the
// returned height to centre the window. An index out of range throws.
float DebugWindow::OnSelectedPanel(int index) {
    if (selected_) selected_->OnDisable();
    selected_ = panels_.at(static_cast<std::size_t>(index));
    selected_->OnEnable();
    const float height = static_cast<float>(selected_->Height() + 65);
    ResizeWindow(DesignWidth, height);
    return height;
}

// The collapsed position is saved before anything moves, for OpenFps to restore. With no panel to
// show yet, the window opens at a fixed place and TakePanels corrects it once panels arrive.
void DebugWindow::OpenDebugPanel(int index) {
    lastCollapsed_ = {WindowRect.x, WindowRect.y};
    expanded_ = true;
    if (State == InitializeState::Completed && !panels_.empty()) {
        const float h = OnSelectedPanel(index);
        UpdateWindowPosition(0, (DesignHeight - h) / 2);
        Trace::Line("console", fmt::format("legacy expand panel={} size={}x{}", TypeRegistry::NameOf(*selected_),
                                           FormatNumber(WindowRect.width), FormatNumber(WindowRect.height)));
    } else {
        ResizeWindow(DesignWidth, 0);
        UpdateWindowPosition(0, 460);
        Trace::Line("console", "legacy expand panel=none");
    }
}

// The selection is dropped, not remembered: the collapsed button opens panel 0 again.
void DebugWindow::OpenFps() {
    expanded_ = false;
    WindowRect = {lastCollapsed_.x, lastCollapsed_.y, 76, 76};
    if (selected_) selected_->OnDisable();
    selected_.reset();
    Trace::Line("console", "legacy collapse");
}

// The flag is set first, so a nested call returns at once, and dropping the token makes a running
// scan discard its result. The selected panel gets OnDisable before OnDestroy. The list is emptied
// beforehand, so a panel calling back during OnDestroy finds no panels here.
void DebugWindow::Dispose() {
    if (disposed_) return;
    disposed_ = true;
    alive_.reset();
    if (selected_) selected_->OnDisable();
    selected_.reset();
    auto former = std::move(panels_);
    panels_.clear();
    for (auto& p : former) p->OnDestroy();
    State = InitializeState::Idle;
}

// ---- SingleWindow

SingleWindow::SingleWindow(std::shared_ptr<IDebugPanel> panel)
    : panel_(std::move(panel)), id_(++SingleWindowCounter()), title_(panel_->Title()) {}

SingleWindow::~SingleWindow() { Dispose(); }

bool SingleWindow::InterceptTouchEvent() const { return panel_->InterceptTouchEvent(); }

// A panel of height 500 gives a window 565 high at y 197.5. The panel is enabled straight away and
// stays so until Dispose, as this window has no tabs to switch.
void SingleWindow::OnInitialized() {
    const float h = static_cast<float>(panel_->Height());
    WindowRect = {0, (895 - h) / 2, DesignWidth, h + 65};
    panel_->OnInitialized();
    panel_->OnEnable();
}

void SingleWindow::OnWindow(int) {
    GUILayout::BeginVertical({GUILayout::ExpandWidth(true)});
    DrawPanel(*panel_);
    GUILayout::EndVertical();
    GUI::DragWindow();
}

// This runs during a GUI pass, so DestroyWindow only queues the close and the window stays valid
// until the pass ends.
void SingleWindow::OnPostLayoutWindow() {
    if (GUI::Button({WindowRect.x + 210, WindowRect.y + WindowRect.height + 5, 100, 30}, "关闭"))
        if (auto* box = ObsoleteDebugBox::Get()) box->DestroyWindow(this);
}

// Reached from the box and from the destructor; the flag makes sure the panel is told only once.
void SingleWindow::Dispose() {
    if (disposed_) return;
    disposed_ = true;
    panel_->OnDisable();
    panel_->OnDestroy();
}

// ---- AlertsManager

Color AlertsManager::ColorOf(MessageType type) {
    // Types other than Error and Warning are drawn in white.
    switch (type) {
        case MessageType::Error: return Color(1, 0, 0, 1);
        case MessageType::Warning: return Color(1, 0.92156863f, 0.015686275f, 1);
        default: return Color::white();
    }
}

// Text made only of whitespace, or none at all, is dropped and does not make the alert appear.
void AlertsManager::Queue(const std::string& text, MessageType type) {
    if (text.find_first_not_of(" \t\r\n\v\f") == std::string::npos) return;
    slices_.push_back(MessageSlice::Create(type, text));
    show_ = true;
}

void AlertsManager::Queue(std::shared_ptr<MessageSlice> slice) {
    if (!slice) return;
    slices_.push_back(std::move(slice));
    show_ = true;
}

// With nothing left to show, the alert asks the box to close its window. That test comes before
// the pause, so the last message does not wait for it.
void AlertsManager::Layout() {
    if (!show_) {
        if (auto* box = ObsoleteDebugBox::Get()) box->DestroyWindow(window_);
        return;
    }
    // After a message is closed nothing is drawn for 0.2 seconds: one closed at 10.0 lets the next
    // appear at about 10.2.
    if (Time::realtimeSinceStartupAsDouble() - lastClose_ < 0.2) return;
    rect_ = GUI::Window(AlertWindow::kWindowId, rect_, [this](int id) { Content(id); }, window_->WindowTitle(),
                        window_->WindowStyle());
}

// Messages form a stack: with A queued before B, B is shown first and A after B is closed.
void AlertsManager::Content(int) {
    if (!styled_) {
        styled_ = true;
        label_.textColor = Color::white();
        label_.fontSize = 14;
        label_.fixedWidth = 280;
    }
    GUI::BringWindowToFront(AlertWindow::kWindowId);
    std::shared_ptr<MessageSlice> top = slices_.empty() ? nullptr : slices_.back();
    if (top) {
        label_.textColor = ColorOf(top->Type);
        GUILayout::Space(5);
        GUILayout::Label(top->Message.value_or(""), label_, {GUILayout::ExpandWidth(true)});
        GUILayout::FlexibleSpace();
        GUILayout::BeginHorizontal();
        std::function<void()> run;
        bool closed = false;
        for (const MenuAction& m : top->Menus()) {
            // Button is called before `closed` is tested, so the remaining buttons are still laid
            // out after a press. If several report one, the first wins.
            if (GUILayout::Button(m.Title) && !closed) {
                closed = true;
                run = m.Action;
            }
        }
        GUILayout::EndHorizontal();
        if (closed) {
            // The message is removed before its action runs, because the action may queue another,
            // which pop_back would then take instead. The rectangle returns to its default for the
            // next message, and the pause is timed from the end of the action.
            slices_.pop_back();
            rect_ = kRect;
            if (run) run();
            lastClose_ = Time::realtimeSinceStartupAsDouble();
        }
    }
    // Evaluated after the action, so a message queued by it keeps the alert open.
    show_ = !slices_.empty();
    GUI::DragWindow();
}

// ---- ObsoleteDebugBox

ObsoleteDebugBox* ObsoleteDebugBox::Get() { return Instance().Get(); }

// Instance is set last, after both components are added, so until then Get returns what it did
// before.
ObsoleteDebugBox& ObsoleteDebugBox::GetOrCreateDebugBox() {
    if (ObsoleteDebugBox* box = Get()) return *box;
    DebugGui::Install();
    GameObject* o = GameObject::Create("JXB");
    o->hideFlags = 61;
    Object::DontDestroyOnLoad(o);
    auto* box = o->AddComponent<ObsoleteDebugBox>();
    o->AddComponent<Raycaster>();
    Instance() = Ref<ObsoleteDebugBox>(box);
    return *box;
}

// Permission is checked before the box is fetched, so a refused call creates nothing. A repeated
// call keeps the existing window and also returns true.
bool ObsoleteDebugBox::Run() {
    if (!DebugBox::Allowed("RunLegacy")) return false;
    ObsoleteDebugBox& box = GetOrCreateDebugBox();
    if (box.FindWindow<DebugWindow>() == nullptr) box.CreateWindow(std::make_shared<DebugWindow>());
    return true;
}

bool DebugBox::RunLegacy() { return ObsoleteDebugBox::Run(); }

// `make` is called only when no open window holds this panel type; otherwise that window is asked
// to the front on a coming pass. The result is false only when `make` gives no panel.
bool ObsoleteDebugBox::OpenPanelOf(const std::type_info& type, const std::function<std::shared_ptr<IDebugPanel>()>& make) {
    ObsoleteDebugBox& box = GetOrCreateDebugBox();
    if (SingleWindow* shown = box.FindSingleWindowByPanel(type)) {
        box.front_ = shown->WindowId();
        return true;
    }
    auto panel = make();
    if (!panel) return false;
    box.CreateWindow(std::make_shared<SingleWindow>(std::move(panel)));
    return true;
}

// Uses Get, so closing a panel does not create a box just to search it.
void ObsoleteDebugBox::CloseSingleWindowOf(const std::type_info& type) {
    if (ObsoleteDebugBox* box = Get())
        if (SingleWindow* w = box->FindSingleWindowByPanel(type)) box->DestroyWindow(w);
}

// The exact dynamic type is compared, so a class derived from the requested one does not match.
// Windows waiting to close are passed over: reopening a panel in the pass that closed it makes a
// new window.
SingleWindow* ObsoleteDebugBox::FindSingleWindowByPanel(const std::type_info& type) const {
    for (const auto& w : windows_) {
        auto* single = dynamic_cast<SingleWindow*>(w.get());
        if (single && typeid(single->Panel()) == type && !IsClosing(single)) return single;
    }
    return nullptr;
}

// True means the call was allowed, not that something was queued, since Queue drops blank text.
bool ObsoleteDebugBox::Alert(const std::string& message, MessageType type) {
    if (!DebugBox::Allowed("Alert")) return false;
    ObsoleteDebugBox& box = GetOrCreateDebugBox();
    box.Alerts().manager.Queue(message, type);
    return true;
}

bool ObsoleteDebugBox::Message(std::shared_ptr<MessageSlice> slice) {
    if (!DebugBox::Allowed("Message")) return false;
    ObsoleteDebugBox& box = GetOrCreateDebugBox();
    box.Alerts().manager.Queue(std::move(slice));
    return true;
}

// An alert window already waiting to close is not reused, as a new message would vanish with it.
// The reference stays valid after the move because windows_ then owns the object.
AlertWindow& ObsoleteDebugBox::Alerts() {
    AlertWindow* a = FindWindow<AlertWindow>();
    if (a != nullptr && !IsClosing(a)) return *a;
    auto created = std::make_shared<AlertWindow>();
    AlertWindow& ref = *created;
    CreateWindow(std::move(created));
    return ref;
}

void ObsoleteDebugBox::BackDebugWindow() {
    if (ObsoleteDebugBox* box = Get())
        if (DebugWindow* w = box->FindWindow<DebugWindow>()) w->OpenFps();
}

// Unsubscribing first keeps a window from being drawn twice per pass. The window must already be
// in windows_, where its weak pointer is taken from; otherwise the handlers would do nothing.
// Locking that pointer keeps the window alive while it draws.
void ObsoleteDebugBox::Subscribe(WindowDelegate& window) {
    Unsubscribe(window);
    Subscription s{&window, 0, 0};
    std::weak_ptr<WindowDelegate> weak;
    for (const auto& w : windows_)
        if (w.get() == &window) weak = w;
    s.gui = OnGUIEvent.Subscribe([weak] {
        if (auto w = weak.lock()) w->OnGUIDelegate();
    });
    // Only windows that handle frames get the second subscription; for others `frame` stays 0,
    // which Unsubscribe reads as none.
    if (dynamic_cast<IFrameHandler*>(&window) != nullptr) {
        s.frame = OnFrameEvent.Subscribe([weak] {
            if (auto w = weak.lock()) dynamic_cast<IFrameHandler&>(*w).DoFrame();
        });
    }
    subscriptions_.push_back(s);
}

void ObsoleteDebugBox::Unsubscribe(WindowDelegate& window) {
    for (auto it = subscriptions_.begin(); it != subscriptions_.end();) {
        if (it->window != &window) {
            ++it;
            continue;
        }
        OnGUIEvent.Unsubscribe(it->gui);
        if (it->frame) OnFrameEvent.Unsubscribe(it->frame);
        it = subscriptions_.erase(it);
    }
}

// The order matters: Subscribe looks the window up in windows_, and initialising before
// subscribing means it is not drawn half set up. A null window is ignored.
void ObsoleteDebugBox::CreateWindow(std::shared_ptr<WindowDelegate> window) {
    if (!window) return;
    WindowDelegate& w = *window;
    windows_.push_back(std::move(window));
    w.OnInitialized();
    Subscribe(w);
    front_ = w.WindowId();
    Trace::Line("console", fmt::format("legacy open window={}", w.WindowId()));
}

bool ObsoleteDebugBox::IsClosing(const WindowDelegate* window) const {
    return std::find(pendingClose_.begin(), pendingClose_.end(), window) != pendingClose_.end();
}

// A pointer that is not in windows_ is ignored without being followed, so asking twice does no
// harm.
void ObsoleteDebugBox::DestroyWindow(WindowDelegate* window) {
    if (window == nullptr) return;
    auto it = std::find_if(windows_.begin(), windows_.end(), [&](const auto& w) { return w.get() == window; });
    if (it == windows_.end()) return;
    if (inPass_) {
        // The pass is still walking its windows: the window goes when the pass is over.
        if (!IsClosing(window)) pendingClose_.push_back(window);
        return;
    }
    // This copy keeps the window alive past the erase, for the disposal and the trace below.
    std::shared_ptr<WindowDelegate> held = *it;
    Unsubscribe(*window);
    windows_.erase(it);
    if (auto* d = dynamic_cast<DebugWindow*>(window)) d->Dispose();
    if (auto* s = dynamic_cast<SingleWindow*>(window)) s->Dispose();
    Trace::Line("console", fmt::format("legacy close window={}", window->WindowId()));
}

// Scales the design area and centres it. A portrait screen of width DesignWidth + 20 and twice
// DesignHeight gets min(1, 2) = 1, leaving 10 pixels at each side. In landscape only the height
// counts.
GUI::Matrix ObsoleteDebugBox::MatrixFor(float w, float h) {
    GUI::Matrix m;
    float a = 1;
    if (w < h) {
        // The whole design fits: on a tall screen its width binds, on a wide one its height.
        a = std::min((w - 20) / WindowDelegate::DesignWidth, h / WindowDelegate::DesignHeight);
    } else {
        a = h / WindowDelegate::DesignHeight;
    }
    // A portrait width of 20 or less would make the scale zero or negative, so it is held at 0.01.
    a = std::max(a, 0.01f);
    m.scale = {a, a};
    m.offset = {(w - WindowDelegate::DesignWidth * a) / 2, (h - WindowDelegate::DesignHeight * a) / 2};
    return m;
}

void ObsoleteDebugBox::AddBlockingRect(GuiRect screen) { BlockingRects().push_back({screen, Time::frameCount()}); }

// Asks the panels first, then compares the point with what the last pass drew, then with the
// blocking rectangles. Windows waiting to close no longer count.
bool ObsoleteDebugBox::Hits(glm::vec2 screen) const {
    for (const auto& w : windows_)
        if (!IsClosing(w.get()) && w->InterceptTouchEvent()) return true;
    // The incoming y runs from the bottom and the rectangles from the top: on a screen 1920 high,
    // y 1900 becomes 20.
    const glm::vec2 top{screen.x, static_cast<float>(Screen::height()) - screen.y};
    // Every drawn window and its buttons (the collapsed button, "返回", "关闭") keep their taps.
    for (const auto& w : windows_) {
        if (IsClosing(w.get())) continue;
        if (auto r = GUI::LastPassWindowRect(w->WindowId()); r && r->Contains(top)) return true;
        for (const GuiButtonRecord& b : GUI::LastPassButtons(w->WindowId()))
            if (b.screen.Contains(top)) return true;
    }
    const int frame = Time::frameCount();
    for (const BlockingRect& b : BlockingRects())
        if (b.frame >= frame - 1 && b.rect.Contains(top)) return true;
    return false;
}

void ObsoleteDebugBox::Awake() { matrix_ = MatrixFor(static_cast<float>(Screen::width()), static_cast<float>(Screen::height())); }

void ObsoleteDebugBox::Update() { OnFrameEvent.Raise(); }

// Raises the draw event with the design matrix in place. Matrix and flag are put back on both
// paths, as a flag left set would make later closes wait for a pass that is not running.
void ObsoleteDebugBox::OnGUI() {
    const GUI::Matrix saved = GUI::matrix;
    GUI::matrix = matrix_;
    inPass_ = true;
    try {
        OnGUIEvent.Raise();
        // Zero means no request. A request is used up by one pass, and the latest of several wins.
        if (front_ != 0) GUI::BringWindowToFront(front_);
        front_ = 0;
    } catch (...) {
        inPass_ = false;
        GUI::matrix = saved;
        throw;
    }
    inPass_ = false;
    GUI::matrix = saved;
    // This runs after inPass_ is cleared, or DestroyWindow would only queue the windows again. The
    // list is moved out first because disposing a panel may close further windows, which now
    // happens at once; an entry closed that way is ignored when its turn comes.
    auto closing = std::move(pendingClose_);
    pendingClose_.clear();
    for (WindowDelegate* w : closing) DestroyWindow(w);
    const int frame = Time::frameCount();
    std::erase_if(BlockingRects(), [frame](const BlockingRect& b) { return b.frame < frame - 1; });
}

// The list is emptied before the panels are told, so one that calls back finds no windows.
// Instance is cleared only if it still names this box, which leaves a newer one in place.
void ObsoleteDebugBox::OnDestroy() {
    auto windows = std::move(windows_);
    windows_.clear();
    for (auto& w : windows) {
        Unsubscribe(*w);
        if (auto* d = dynamic_cast<DebugWindow*>(w.get())) d->Dispose();
        if (auto* s = dynamic_cast<SingleWindow*>(w.get())) s->Dispose();
    }
    if (Instance().Get() == this) Instance() = Ref<ObsoleteDebugBox>();
    GuiBehaviour::OnDestroy();
}

void ObsoleteDebugBox::ResetForTests() {
    if (ObsoleteDebugBox* box = Get()) Object::DestroyImmediate(box->gameObject());
    Instance() = Ref<ObsoleteDebugBox>();
    SingleWindowCounter() = 1014;
    BlockingRects().clear();
}

// ---- Raycaster

int ObsoleteDebugBox::Raycaster::sortOrderPriority() const { return INT_MAX; }

// Adds one result, naming the box's own object, when the pointer is over the overlay; otherwise
// the list is left as it was.
void ObsoleteDebugBox::Raycaster::Raycast(const PointerEventData& data, std::vector<RaycastResult>& results) {
    ObsoleteDebugBox* box = Get();
    if (box == nullptr) return;
    const bool hit = box->Hits(data.position);
    const int frame = Time::frameCount();
    // Traces at most one touch per frame, and only in the frame it began. Misses are traced too,
    // which is why this comes before the return.
    if (frame != tracedFrame_) {
        for (const Touch& t : Input::touches()) {
            if (t.phase != TouchPhase::Began || t.fingerId != data.pointerId) continue;
            tracedFrame_ = frame;
            Trace::Line("console", fmt::format("legacy raycast x={} y={} hit={}", FormatNumber(data.position.x),
                                               FormatNumber(data.position.y), hit ? 1 : 0));
            break;
        }
    }
    if (!hit) return;
    RaycastResult r;
    r.gameObject = gameObject();
    r.module = this;
    r.distance = 0;
    // The result's index is its place in the shared list: with three results already there it gets
    // 3.
    r.index = static_cast<int>(results.size());
    r.depth = 0;
    r.sortingOrder = 10000;
    r.screenPosition = data.position;
    results.push_back(r);
}

}  // namespace JXB::Box
