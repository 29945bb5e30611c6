#pragma once
// The window manager: creates, finds, shows, hides and closes the windows. At most one open
// window per class name; a new window is the last child of the UI root and so draws above
// older ones; asking for an open window returns it as it is. There is no queue and no back key.
#include <concepts>
#include <string>
#include <type_traits>
#include <unordered_map>

#include "game/app/base/mono_singleton.h"
#include "game/ui/core/ui_window.h"
#include "kinet/assets.h"
#include "kinet/camera.h"
#include "kinet/canvas.h"
#include "kinet/event.h"
#include "kinet/event_system.h"

// A window class that declares its own `static std::string GetPrefabPath()`.
template <typename T>
concept HasOwnPrefabPath = requires {
    { T::GetPrefabPath() } -> std::convertible_to<std::string>;
};

class UIManager : public MonoSingleton<UIManager> {
public:
    static constexpr float kDesignResolutionRatio = 1.7777778f;

    // Set in the boot scene.
    Kinet::Ref<Kinet::Camera> _camera;
    Kinet::Ref<Kinet::RectTransform> _root;
    Kinet::Ref<Kinet::Canvas> _rootCanvas;
    Kinet::Ref<Kinet::CanvasScaler> _canvasScaler;
    Kinet::Ref<Kinet::EventSystem> _eventSystem;
    Kinet::Ref<Kinet::BaseRaycaster> _raycaster;

    // (window, true) after a window was created, (window, false) after one was closed and
    // released: listeners compare the reference only.
    Kinet::Event<UIWindow*, bool> OnWindowCreatedEvent;

    // The open window of class T, created first when none is open; null (logged) when its
    // asset cannot be made. Never shows the window.
    template <typename T>
    T* OpenWindow() {
        static_assert(std::is_base_of_v<UIWindow, T>, "windows derive from UIWindow");
        const std::string& name = WindowName<T>();
        if (UIWindow* open = Find(name)) return dynamic_cast<T*>(open);
        std::string address;
        if constexpr (HasOwnPrefabPath<T>) address = T::GetPrefabPath();
        if (address.empty()) address = UIWindow::GetPrefabPath<T>();
        return dynamic_cast<T*>(Create(name, address, [](Kinet::GameObject* o) -> UIWindow* {
            return o->GetComponent<T>();
        }));
    }

    // The open window under T's name when it is a T; never creates one.
    template <typename T>
    T* GetWindow() const {
        return dynamic_cast<T*>(Find(WindowName<T>()));
    }
    // T's class name, looked up once (reopening an open window is a per-frame call for some).
    template <typename T>
    static const std::string& WindowName() {
        static const std::string name = Kinet::TypeRegistry::NameOf<T>();
        return name;
    }
    UIWindow* GetWindow(const std::string& name) const { return Find(name); }

    template <typename T>
    void CloseWindow() {
        CloseWindow(WindowName<T>());
    }
    // Closing a name that is not open does nothing.
    void CloseWindow(const std::string& name);
    void CloseWindow(UIWindow* window);
    void CloseNormalWindows();

    void ShowWindow(UIWindow* window);
    void HideWindow(UIWindow* window);

    void EnableInput(bool isEnabled);
    bool IsInputEnabled() const { return _isInputEnabled; }

    Kinet::Camera* UICamera() const { return _camera.Get(); }
    Kinet::RectTransform* UIRoot() const { return _root.Get(); }
    Kinet::Canvas* UIRootCanvas() const { return _rootCanvas.Get(); }
    glm::vec2 Resolution() const { return _currentResolution; }
    float DesignResolutionRatio() const { return kDesignResolutionRatio; }
    float CurrentResolutionRatio() const;
    // The screen above the safe area, in canvas units.
    float TopSafeDistance() const;

    // Reads the screen and sets the scaler's match factor; the engine runs it at Start.
    void InitResolution();

    // Open windows by name (bench and tests).
    const std::unordered_map<std::string, UIWindow*>& OpenWindows() const { return _windows; }

    static void RegisterTypes();

    // Lets scripts open a window class by name (`open UIPrivacy`).
    template <typename T>
    static void RegisterWindowClass() {
        Openers()[Kinet::TypeRegistry::NameOf<T>()] = [](UIManager& m) -> UIWindow* { return m.OpenWindow<T>(); };
    }
    // Null when the class is not registered or its window cannot be made.
    UIWindow* OpenWindowByName(const std::string& name);
    // The script commands press, wait-window and open. Idempotent.
    static void RegisterScriptCommands();

protected:
    void Start() override;
    void OnDestroy() override;

private:
    static std::unordered_map<std::string, UIWindow* (*)(UIManager&)>& Openers();
    UIWindow* Find(const std::string& name) const;
    UIWindow* Create(const std::string& name, const std::string& address, UIWindow* (*take)(Kinet::GameObject*));

    std::unordered_map<std::string, UIWindow*> _windows;
    std::unordered_map<UIWindow*, Kinet::AssetHandle<Kinet::GameObject*>> _windowHandles;
    Kinet::Rect _safeArea{};
    glm::vec2 _currentResolution{0.0f};
    float _resolutionRatio = 0.0f;
    bool _isInputEnabled = true;
    bool _resolutionRead = false;
};
