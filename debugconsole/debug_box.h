#pragma once
// The console shell: the settings resource, the two console components (the tabbed console
// behind its floating button, and single-panel windows), the frame-rate meter, the drag
// manipulator and the static facade DebugBox. Panels are found through the type registry's
// "DebugInjector" marker (registered as IUIDebugPanel) on a worker, then driven on the main
// thread.
//
// The console shows logs and stored data, so it only opens in debug packages: in a production
// package every facade entry that would create something creates nothing and answers false.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "debugconsole/debug_panel.h"
#include "debugconsole/message_panel.h"
#include "kinet/objects.h"
#include "kinet/type_registry.h"
#include "kinet/ui_document.h"

namespace UI::Settings {

// The resource "DebugSettings" (Resources/DebugSettings.json): the addresses of the theme, the
// font and the two layouts, read and parsed once.
struct DebugSettings {
    static constexpr int ResolutionX = 1080;
    static constexpr int ResolutionY = 1920;
    nlohmann::json Theme;
    std::string FontAsset;
    nlohmann::json DebugBoxLayout;
    nlohmann::json SingleWindowLayout;
    bool IsValid() const;
    // The loaded settings, or null with `error` naming what is missing or malformed (not cached:
    // a later call tries again).
    static std::shared_ptr<const DebugSettings> Get(std::string* error = nullptr);
    static void ResetForTests();
};

}  // namespace UI::Settings

namespace JXB::Box {

inline constexpr std::string_view kDebugInjector = "DebugInjector";

// Registers a class as a console tab.
template <typename T>
void RegisterDebugPanel(std::string_view name = {}) {
    Kinet::TypeRegistry::Register<T, IUIDebugPanel>({kDebugInjector}, name);
}

// The short name traces use for a panel: "Log", "Environment", "Archive", ...
std::string PanelTraceName(const IUIDebugPanel& panel);

class FPSCalculator {
public:
    int FPS = 0;
    // Counts a frame; with `now` the real time since start-up.
    void UpdateEvent(double now);
    void UpdateEvent();

private:
    int frames_ = 0;
    double last_ = 0.0;
};

namespace Draggable {
// Moves its element with the pointer. A press that moves more than kClickSlop panel pixels is a
// drag: the element's own click is cancelled. The element keeps kOnScreen pixels on the panel.
class DraggerPanel {
public:
    static constexpr float kClickSlop = 10.0f;
    static constexpr float kOnScreen = 48.0f;
    static void Attach(Kinet::UIElements::VisualElement& target);
};
}  // namespace Draggable

class KinetDebugBridge : public Kinet::Component {
public:
    ~KinetDebugBridge() override;
    Kinet::UIElements::UIDocument* Document() const { return document_.get(); }
    int LastScreenOrientation = 0;
    // False when the start-up failed (settings or a named layout part missing): nothing shows.
    bool Ready() const { return ready_; }
    // Hides the document now and destroys the object at the end of the frame (safe from the
    // object's own handlers).
    void CloseSoon();

    static void DoEnterAnimation(Kinet::UIElements::VisualElement& animated, std::function<void()> onCompleted);

protected:
    void Awake() override;
    void Update() override;
    virtual void OnUpdate() {}
    virtual std::unique_ptr<Kinet::UIElements::UIDocument> CreateUIDocument(const UI::Settings::DebugSettings& settings) = 0;
    // Finds the named parts; an error text naming a missing one, or empty.
    virtual std::string OnInitialize(Kinet::UIElements::UIDocument& document) = 0;
    static std::unique_ptr<Kinet::UIElements::UIDocument> CreateUIDocument(const UI::Settings::DebugSettings& settings,
                                                                          const std::string& rootName,
                                                                          const nlohmann::json& layout, int sortOrder);
    void ApplyOrientation();
    bool ready_ = false;
    std::unique_ptr<Kinet::UIElements::UIDocument> document_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

class DebugController final : public KinetDebugBridge {
public:
    FPSCalculator calculator;
    Kinet::UIElements::Label* FpsLabel = nullptr;
    Kinet::UIElements::Label* FpsExpandLabel = nullptr;
    int LastSelectedIndex = -1;
    Kinet::UIElements::VisualElement* Shrink = nullptr;
    Kinet::UIElements::VisualElement* Expand = nullptr;
    IUIDebugPanel* SelectedPanel = nullptr;
    bool IsDestroy = false;
    std::vector<std::shared_ptr<IUIDebugPanel>> DebugPanels;
    bool discovered = false;  // the discovery's result was taken

    void ExpandWindow();
    void Collapse();
    void OnTabSelected(int index);
    void MoveShrink(float x, float y);
    // Builds the tab bar from discovered panels (main thread).
    void UpdateExpandPanel(std::vector<std::shared_ptr<IUIDebugPanel>> panels);
    // Discovery off the main thread: one instance of each marked panel, highest priority first;
    // a constructor that throws is skipped with an error line.
    static std::vector<std::shared_ptr<IUIDebugPanel>> FindPanels();

protected:
    std::unique_ptr<Kinet::UIElements::UIDocument> CreateUIDocument(const UI::Settings::DebugSettings& settings) override;
    std::string OnInitialize(Kinet::UIElements::UIDocument& document) override;
    void OnUpdate() override;
    void OnDestroy() override;

private:
    void LoadPanels();
    Kinet::UIElements::Button* close_ = nullptr;
    Kinet::UIElements::VisualElement* mainContent_ = nullptr;
    Kinet::UIElements::ScrollView* topBar_ = nullptr;
    Kinet::UIElements::VisualElement* subPanel_ = nullptr;
    std::vector<Kinet::UIElements::Button*> tabs_;
    std::unique_ptr<Kinet::UIElements::VisualElement> parking_;
    bool animated_ = false;
};

class WindowController : public KinetDebugBridge {
public:
    Kinet::UIElements::Label* TitleElement = nullptr;
    Kinet::UIElements::VisualElement* SubContainer = nullptr;
    Kinet::UIElements::VisualElement* MainContent = nullptr;
    Kinet::UIElements::Button* CloseButton = nullptr;
    std::shared_ptr<IUIDebugPanel> SubPanel;
    void AttachPanel(std::shared_ptr<IUIDebugPanel> panel);

protected:
    std::unique_ptr<Kinet::UIElements::UIDocument> CreateUIDocument(const UI::Settings::DebugSettings& settings) override;
    std::string OnInitialize(Kinet::UIElements::UIDocument& document) override;
    void OnDestroy() override;
};

class MessageController final : public WindowController {
public:
    void SetMessage(const std::string& message, MessageType type);
    void SetMessage(std::shared_ptr<MessageSlice> slice);

protected:
    void OnDestroy() override;

private:
    std::shared_ptr<MessageSlice> slice_;
    Kinet::Event<>::Token closeToken_ = 0;
};

class DebugBoxToolKit {
public:
    static DebugController* Debugger();
};

class DebugBox {
public:
    static bool Run();
    static bool Run(float x, float y);
    // The older immediate-mode console (legacy_box.h): its main window, opened once.
    static bool RunLegacy();
    template <typename T>
    static bool OpenUIPanel() {
        if constexpr (std::is_abstract_v<T> || !std::is_base_of_v<IUIDebugPanel, T>) {
            return false;
        } else {
            if (!Allowed("OpenUIPanel")) return false;
            return OpenPanel(std::make_shared<T>());
        }
    }
    // Opens `panel` alone in a new window; false when nothing was created.
    static bool OpenPanel(std::shared_ptr<IUIDebugPanel> panel);
    static bool Alert(const std::string& message, MessageType type);
    static bool Message(std::shared_ptr<MessageSlice> slice);
    static void BackDebugWindow();
    [[deprecated("Call BackDebugWindow instead")]] static void Back() { BackDebugWindow(); }
    static void CloseDebugWindow();
    static void SetLogCache(bool enable, std::int32_t maxCacheSize);
    // The console toggle of F12: Run when none is shown, else CloseDebugWindow.
    static void Toggle();
    // Registers this console's own panels and the log-panel hook of the logging package.
    static void Install();
    // Package-internal: the controller forgets itself.
    static void OnDestroy(DebugController* controller);
    // False (warning once) in a production package.
    static bool Allowed(std::string_view what);
    static void ResetForTests();
};

}  // namespace JXB::Box
