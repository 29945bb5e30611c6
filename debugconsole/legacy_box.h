#pragma once
// The older console, drawn with the immediate-mode GUI on a 480 x 960 design: one hidden host
// object "JXB" keeps the open windows (the main window: a frame-rate button that expands into a
// tabbed panel window; single-panel windows; the alert window) and draws them every GUI pass.
// Its panels implement IDebugPanel and are found through the same "DebugInjector" marker as the
// newer console's. Like the newer console it opens only in debug packages.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "debugconsole/debug_box.h"
#include "debugconsole/message_panel.h"
#include "kinet/debug_gui.h"
#include "kinet/event.h"
#include "kinet/event_system.h"
#include "kinet/imgui_facade.h"

namespace JXB::Box {


// The legacy panel contract. OnDraw draws inside the window's current layout group on every
// GUI pass while the panel is shown; constructors run on a worker.
class IDebugPanel {
public:
    virtual ~IDebugPanel() = default;
    virtual std::string Title() const = 0;
    virtual int Priority() const = 0;
    virtual int Height() const = 0;
    virtual bool InterceptTouchEvent() const = 0;
    virtual void OnInitialized() = 0;
    virtual void OnEnable() = 0;
    virtual void OnDraw() = 0;
    virtual void OnDisable() = 0;
    virtual void OnDestroy() = 0;
};

// Registers a class as a tab of the legacy console.
template <typename T>
void RegisterLegacyPanel(std::string_view name = {}) {
    Kinet::TypeRegistry::Register<T, IDebugPanel>({kDebugInjector}, name);
}

class IFrameHandler {
public:
    virtual ~IFrameHandler() = default;
    virtual void DoFrame() = 0;
};

enum class InitializeState { Idle = 0, Initializing = 1, Completed = 2, Error = 3 };

struct LayoutOptions {
    static Kinet::GUILayoutOption ExpandWidth() { return Kinet::GUILayout::ExpandWidth(true); }
    static Kinet::GUILayoutOption MenuBarHeight() { return Kinet::GUILayout::Height(24); }
    static Kinet::GUILayoutOption Height20() { return Kinet::GUILayout::Height(20); }
};

class ObsoleteDebugBox;

// The base of every legacy window.
class WindowDelegate {
public:
    static constexpr float DesignWidth = 480;
    static constexpr float DesignHeight = 960;
    static constexpr float UsefulWidth = 460;

    virtual ~WindowDelegate() = default;
    Kinet::GuiRect WindowRect{};

    virtual void LayoutWindow();
    virtual int WindowId() const = 0;
    virtual std::string WindowTitle() const = 0;
    virtual const Kinet::GUIStyle& WindowStyle() const { return windowStyle_; }
    virtual bool CustomBackground() const { return false; }
    virtual bool InterceptTouchEvent() const { return true; }
    virtual void OnInitialized() {}
    virtual void OnPreLayoutWindow() {}
    virtual void OnWindow(int windowId) { (void)windowId; }
    virtual void OnPostLayoutWindow() {}

    void Initialize() { OnInitialized(); }
    void OnGUIDelegate();
    void UpdateWindowPosition(float x, float y);
    void ResizeWindow(float width, float height);
    const Kinet::GUIStyle& SubWindowStyle() const { return subWindowStyle_; }

    // Draws `panel`'s content; a throw closes what it left open, shows the error in the window
    // and is logged once per panel.
    void DrawPanel(IDebugPanel& panel);

protected:
    bool stylesMade_ = false;
    Kinet::GUIStyle windowStyle_;
    Kinet::GUIStyle subWindowStyle_;
    std::string lastError_;
    std::vector<const IDebugPanel*> loggedPanels_;
};

class DebugWindow final : public WindowDelegate, public IFrameHandler {
public:
    static constexpr int kWindowId = 666;
    static constexpr float ButtonSize = 36;
    static constexpr float Offset = 20;
    static constexpr float MenuMinWidth = 90;

    DebugWindow();
    ~DebugWindow() override;
    int WindowId() const override { return kWindowId; }
    std::string WindowTitle() const override;
    bool CustomBackground() const override { return true; }
    bool InterceptTouchEvent() const override;
    void OnInitialized() override;
    void OnWindow(int windowId) override;
    void OnPostLayoutWindow() override;
    void DoFrame() override { calculator.UpdateEvent(); }

    float OnSelectedPanel(int index);
    void OpenDebugPanel(int index);
    void OpenFps();
    void Dispose();

    bool Expanded() const { return expanded_; }
    InitializeState State = InitializeState::Idle;
    const std::vector<std::shared_ptr<IDebugPanel>>& Panels() const { return panels_; }
    IDebugPanel* SelectedPanel() const { return selected_.get(); }
    // Whether the menu drew as a scroll view (six panels or more) in the last pass.
    bool MenuScrolls() const { return panels_.size() >= 6; }
    FPSCalculator calculator;

    // Takes the result of the panel scan (main thread); dropped when the window was disposed.
    void TakePanels(std::vector<std::shared_ptr<IDebugPanel>> panels);
    static std::vector<std::shared_ptr<IDebugPanel>> FindPanels();

private:
    bool expanded_ = false;
    glm::vec2 lastCollapsed_{0, 76};
    std::vector<std::shared_ptr<IDebugPanel>> panels_;
    std::shared_ptr<IDebugPanel> selected_;
    bool ownStyles_ = false;
    Kinet::GUIStyle fpsLabel_, fpsButton_, menuButton_, menuContainer_;
    glm::vec2 menuScroll_{0, 0};
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::uint64_t generation_ = 0;
    bool disposed_ = false;
};

class SingleWindow final : public WindowDelegate {
public:
    explicit SingleWindow(std::shared_ptr<IDebugPanel> panel);
    ~SingleWindow() override;
    int WindowId() const override { return id_; }
    std::string WindowTitle() const override { return title_; }
    bool CustomBackground() const override { return true; }
    bool InterceptTouchEvent() const override;
    void OnInitialized() override;
    void OnWindow(int windowId) override;
    void OnPostLayoutWindow() override;
    void Dispose();
    IDebugPanel& Panel() const { return *panel_; }

private:
    std::shared_ptr<IDebugPanel> panel_;
    int id_;
    std::string title_;
    bool disposed_ = false;
};

class AlertWindow;

class AlertsManager {
public:
    static constexpr Kinet::GuiRect kRect{100, 400, 280, 160};
    explicit AlertsManager(AlertWindow& window) : window_(&window) {}
    void Queue(const std::string& text, MessageType type);
    void Queue(std::shared_ptr<MessageSlice> slice);
    void Layout();
    std::size_t Count() const { return slices_.size(); }
    bool Showing() const { return show_; }
    // The newest slice, or null.
    const MessageSlice* Top() const { return slices_.empty() ? nullptr : slices_.back().get(); }
    static Kinet::Color ColorOf(MessageType type);

private:
    void Content(int windowId);
    AlertWindow* window_;
    Kinet::GuiRect rect_ = kRect;
    std::vector<std::shared_ptr<MessageSlice>> slices_;
    double lastClose_ = -1e9;
    bool show_ = false;
    Kinet::GUIStyle label_;
    bool styled_ = false;
};

class AlertWindow final : public WindowDelegate {
public:
    static constexpr int kWindowId = 667;
    AlertWindow() : manager(*this) {}
    int WindowId() const override { return kWindowId; }
    std::string WindowTitle() const override { return "提示"; }
    void LayoutWindow() override { manager.Layout(); }
    AlertsManager manager;
};

// The host: a raycaster of the event system that keeps touches on the console from the game.
class ObsoleteDebugBox final : public Kinet::GuiBehaviour {
public:
    static ObsoleteDebugBox* Get();
    static ObsoleteDebugBox& GetOrCreateDebugBox();

    // DebugBox.RunLegacy: opens the main window once; false in a production package.
    static bool Run();
    template <typename T>
    static bool OpenPanel() {
        if constexpr (std::is_abstract_v<T> || !std::is_base_of_v<IDebugPanel, T>) {
            return false;
        } else {
            if (!DebugBox::Allowed("OpenPanel")) return false;
            return OpenPanelOf(typeid(T), [] { return std::static_pointer_cast<IDebugPanel>(std::make_shared<T>()); });
        }
    }
    template <typename T>
    static void CloseSingleWindow() {
        CloseSingleWindowOf(typeid(T));
    }
    template <typename T>
    static void CloseWindow() {
        if constexpr (std::is_base_of_v<SingleWindow, T>) {
            throw std::logic_error("Call CloseSingleWindow instead");
        } else {
            if (auto* box = Get())
                if (T* w = box->template FindWindow<T>()) box->DestroyWindow(w);
        }
    }
    static bool Alert(const std::string& message, MessageType type);
    static bool Message(std::shared_ptr<MessageSlice> slice);
    static void BackDebugWindow();

    void CreateWindow(std::shared_ptr<WindowDelegate> window);
    // Closes `window`; inside a GUI pass the window goes once the pass is over.
    void DestroyWindow(WindowDelegate* window);
    template <typename T>
    T* FindWindow() const {
        for (const auto& w : windows_)
            if (typeid(*w) == typeid(T)) return static_cast<T*>(w.get());
        return nullptr;
    }
    SingleWindow* FindSingleWindowByPanel(const std::type_info& type) const;
    const std::vector<std::shared_ptr<WindowDelegate>>& Windows() const { return windows_; }
    // The alert window, opened when missing.
    AlertWindow* FindAlerts() const { return FindWindow<AlertWindow>(); }

    // The design-to-screen matrix of a w x h screen: the whole 480 x 960 design fits, centred.
    static Kinet::GUI::Matrix MatrixFor(float w, float h);
    const Kinet::GUI::Matrix& Matrix() const { return matrix_; }
    // Whether a touch at `screen` (pixels from the bottom-left) is kept from the game.
    bool Hits(glm::vec2 screen) const;

    Kinet::Event<> OnGUIEvent;
    Kinet::Event<> OnFrameEvent;

    // Screen rectangles, from the top-left, that also keep touches from the game (the input
    // debug rows of a level); cleared after every pass.
    static void AddBlockingRect(Kinet::GuiRect screen);
    static void ResetForTests();

    class Raycaster;

protected:
    void Awake() override;
    void Update() override;
    void OnDestroy() override;
    void OnGUI() override;

private:
    static bool OpenPanelOf(const std::type_info& type, const std::function<std::shared_ptr<IDebugPanel>()>& make);
    static void CloseSingleWindowOf(const std::type_info& type);
    void Subscribe(WindowDelegate& window);
    void Unsubscribe(WindowDelegate& window);
    bool IsClosing(const WindowDelegate* window) const;
    AlertWindow& Alerts();
    int front_ = 0;
    Kinet::GUI::Matrix matrix_;
    std::vector<std::shared_ptr<WindowDelegate>> windows_;
    struct Subscription {
        WindowDelegate* window;
        Kinet::Event<>::Token gui = 0, frame = 0;
    };
    std::vector<Subscription> subscriptions_;
    std::vector<WindowDelegate*> pendingClose_;
    bool inPass_ = false;
};

class ObsoleteDebugBox::Raycaster final : public Kinet::BaseRaycaster {
public:
    void Raycast(const Kinet::PointerEventData& data, std::vector<Kinet::RaycastResult>& results) override;
    int sortOrderPriority() const override;

private:
    int tracedFrame_ = -1;
};

}  // namespace JXB::Box
