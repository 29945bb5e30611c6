/*
 * Creates windows from assets, tracks them by name and closes them, and turns the screen size and
 * safe area into canvas units. Create enters a window in _windows (name to window) and
 * _windowHandles (window to asset handle); CloseWindow takes it out of both and releases the
 * instance. Opening and showing are separate steps: Create does not activate a window, while Show
 * and Hide switch the object and then run a hook. InitResolution must have run with the canvas
 * scaler wired before the ratio and safe-distance getters give useful values.
 */
#include "game/ui/core/ui_manager.h"

#include <vector>

#include "game/app/base/nuvix_debug.h"
#include "kinet/screen.h"
#include "kinet/serialized.h"
#include "kinet/trace.h"

// The object is activated before OnVisible runs. There is no check for an already visible window,
// so showing twice runs the hook twice.
void UIWindow::Show() {
    Kinet::Trace::Line("ui", "show " + WindowName());
    gameObject()->SetActive(true);
    OnVisible();
}

void UIWindow::Hide() {
    Kinet::Trace::Line("ui", "hide " + WindowName());
    gameObject()->SetActive(false);
    OnInVisible();
}

// Closing goes through the manager so that the maps and the asset handle are dropped together.
// Without a manager nothing happens.
void UIWindow::Close() {
    if (UIManager* manager = UIManager::Instance()) manager->CloseWindow(this);
}

void UIResolutionAdaptor::Apply() {
    auto* rect = GetComponent<Kinet::RectTransform>();
    UIManager* manager = UIManager::Instance();
    if (rect == nullptr || manager == nullptr) return;
    // On a rect stretched over its parent, a negative top offset lowers the upper edge: with a
    // safe distance of 120 in a 1920 high parent the window becomes 1800 high.
    rect->SetOffsetMax({0.0f, -manager->TopSafeDistance()});
    rect->SetOffsetMin({0.0f, 0.0f});
}

void UIOverlayCamera::Start() {
    Kinet::Camera* main = MainCamera.Get();
    // An unset MainCamera falls back to the camera on this same object.
    if (main == nullptr) main = GetComponent<Kinet::Camera>();
    UIManager* manager = UIManager::Instance();
    Kinet::Camera* ui = manager ? manager->UICamera() : nullptr;
    if (main == nullptr || ui == nullptr) return;
    auto& stack = main->CameraStack();
    for (const auto& entry : stack)
        if (entry.Get() == ui) return;  // a scene reloaded with its camera kept
    stack.emplace_back(ui);
}

UIWindow* UIManager::Find(const std::string& name) const {
    auto it = _windows.find(name);
    if (it == _windows.end()) return nullptr;
    return it->second;
}

// The take callback picks the window component out of the new object; a null from it counts as a
// failed open. Callers must look the name up first, because an existing entry would be overwritten
// here.
UIWindow* UIManager::Create(const std::string& name, const std::string& address,
                            UIWindow* (*take)(Kinet::GameObject*)) {
    // The status is read straight away, so a load that has not finished when this returns is
    // treated as a failure.
    auto handle = Kinet::Assets::InstantiateAsync(address, _root.Get() ? _root->transform() : nullptr);
    Kinet::GameObject* object =
        handle.Status() == Kinet::AsyncOperationStatus::Succeeded ? handle.Result() : nullptr;
    UIWindow* window = object ? take(object) : nullptr;
    if (window == nullptr) {
        // An asset without the window on its root would break the one-window-per-name rule.
        if (object != nullptr) Kinet::Assets::ReleaseInstance(handle);
        NuvixDebug::LogError("UIManager::OpenWindow " + name + " failed");
        return nullptr;
    }
    // Both maps are filled before OnCreate and the event, so code run from either can already find
    // the window by name.
    _windows[name] = window;
    _windowHandles[window] = handle;
    Kinet::Trace::Line("ui", "open " + name);
    if (window->IsResolutionAdapted) {
        // Applied before OnCreate, so the hook sees the window at its adapted size.
        if (auto* adaptor = object->AddComponent<UIResolutionAdaptor>()) adaptor->Apply();
    }
    window->OnCreate();
    OnWindowCreatedEvent.Raise(window, true);
    return window;
}

void UIManager::CloseWindow(const std::string& name) {
    auto it = _windows.find(name);
    if (it == _windows.end()) return;
    UIWindow* window = it->second;
    Kinet::Trace::Line("ui", "close " + name);
    // The window is still registered while OnClose runs, so the hook can look itself up.
    window->OnClose();
    // OnClose may have closed windows itself; look the name up again.
    it = _windows.find(name);
    // The second test covers a hook that closed this window and opened another under the same
    // name; the newcomer must stay.
    if (it == _windows.end() || it->second != window) return;
    _windows.erase(it);
    auto handle = _windowHandles.find(window);
    if (handle != _windowHandles.end()) {
        Kinet::Assets::ReleaseInstance(handle->second);
        _windowHandles.erase(handle);
    }
    // Raised after both maps have let go of the window, so a listener that looks the name up no
    // longer finds it.
    OnWindowCreatedEvent.Raise(window, false);
}

void UIManager::CloseWindow(UIWindow* window) {
    if (window == nullptr) return;
    const std::string name = window->WindowName();
    if (Find(name) != window) return;  // a closed window's late Close
    CloseWindow(name);
}

void UIManager::CloseNormalWindows() {
    // The names are copied first because CloseWindow erases from _windows, and an OnClose may
    // erase further entries, which would invalidate a running iterator. A name that has gone by
    // its turn gives null from Find and is skipped.
    std::vector<std::string> names;
    names.reserve(_windows.size());
    for (const auto& [name, window] : _windows) names.push_back(name);
    for (const auto& name : names) {
        UIWindow* window = Find(name);
        if (window != nullptr && window->WindowType == UIWindow::UIWindowType::Normal) CloseWindow(name);
    }
}

void UIManager::ShowWindow(UIWindow* window) {
    if (window != nullptr) window->Show();
}

void UIManager::HideWindow(UIWindow* window) {
    if (window != nullptr) window->Hide();
}

void UIManager::EnableInput(bool isEnabled) {
    if (isEnabled == _isInputEnabled) return;
    _isInputEnabled = isEnabled;
    // The flag above is kept even with no raycaster, so IsInputEnabled reflects the last request.
    if (auto* raycaster = _raycaster.Get()) raycaster->SetEnabled(isEnabled);
}

// Height over width, so 1080 x 1920 gives about 1.78. Zero stands for a width that has not been
// read.
float UIManager::CurrentResolutionRatio() const {
    return _currentResolution.x > 0.0f ? _currentResolution.y / _currentResolution.x : 0.0f;
}

// The strip above the safe area is the screen height minus the area's lower edge and its height,
// scaled from pixels to canvas units. For a 1920 high screen with y 60 and height 1780 that is 80
// pixels; a canvas 960 units high would give 40.
float UIManager::TopSafeDistance() const {
    const float h = _currentResolution.y;
    if (h <= 0.0f) return 0.0f;
    // Without a canvas rect, one canvas unit counts as one pixel.
    float canvasHeight = h;
    if (auto* canvas = _rootCanvas.Get()) {
        if (auto* rect = canvas->GetComponent<Kinet::RectTransform>()) canvasHeight = rect->rect().height;
    }
    return canvasHeight * (h - _safeArea.y - _safeArea.height) / h;
}

void UIManager::InitResolution() {
    _safeArea = Kinet::Screen::safeArea();
    _currentResolution = {static_cast<float>(Kinet::Screen::width()), static_cast<float>(Kinet::Screen::height())};
    _resolutionRead = true;
    auto* scaler = _canvasScaler.Get();
    // The screen values are already stored at this point, so a missing scaler leaves just the
    // design ratio and the match factor untouched.
    if (scaler == nullptr || scaler->referenceResolution.x <= 0.0f) return;
    _resolutionRatio = scaler->referenceResolution.y / scaler->referenceResolution.x;
    const float ratio = CurrentResolutionRatio();
    // A screen wider in shape than the design matches height (1), any other matches width (0).
    // With a 1080 x 1920 design, 1500 x 1995 has ratio 1.33, below 1.78, and gets 1.
    scaler->matchWidthOrHeight = ratio < _resolutionRatio ? 1.0f : 0.0f;
}

void UIManager::Start() {
    // Skipped if InitResolution was already called by hand before the first frame.
    if (!_resolutionRead) InitResolution();
}

void UIManager::OnDestroy() {
    MonoSingleton<UIManager>::OnDestroy();
}

void UIManager::RegisterTypes() {
    // The static initialiser runs its body once per process, however often RegisterTypes is
    // called.
    static const bool once = [] {
        using namespace Kinet;
        // The strings are the field names that saved assets use, so renaming one cuts off assets
        // that still hold the old name.
        Serialized<UIWindow>()
            .Field("IsResolutionAdapted", &UIWindow::IsResolutionAdapted)
            .Field("WindowType", &UIWindow::WindowType);
        Serialized<UIResolutionAdaptor>();
        Serialized<UIOverlayCamera>().Field("MainCamera", &UIOverlayCamera::MainCamera);
        Serialized<UIManager>()
            .Field("_camera", &UIManager::_camera)
            .Field("_root", &UIManager::_root)
            .Field("_rootCanvas", &UIManager::_rootCanvas)
            .Field("_canvasScaler", &UIManager::_canvasScaler)
            .Field("_eventSystem", &UIManager::_eventSystem)
            .Field("_raycaster", &UIManager::_raycaster);
        return true;
    }();
    (void)once;
}
