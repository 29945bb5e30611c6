#pragma once
// The base of every window: shown, hidden and closed through the window manager. A window
// asset carries, on its root object, the window component of the class it is opened as.
#include <string>

#include "kinet/objects.h"
#include "kinet/rect_transform.h"
#include "kinet/type_registry.h"

class UIWindow : public Kinet::Component {
public:
    enum class UIWindowType { Loading = 0, Normal = 1 };

    // When true the manager adds a UIResolutionAdaptor at creation (keeps clear of a cut-out).
    bool IsResolutionAdapted = true;
    UIWindowType WindowType = UIWindowType::Normal;

    // Activates the object, then OnVisible (again when it is already visible).
    void Show();
    // Deactivates the object, then OnInVisible.
    void Hide();
    // Asks the manager to close this window.
    void Close();

    // Windows are often saved inactive, so these do not wait for Awake.
    Kinet::RectTransform* WindowRoot() const { return GetComponent<Kinet::RectTransform>(); }
    Kinet::GameObject* WindowObject() const { return gameObject(); }

    // The default asset address of window class T: "UI/<T>.prefab".
    template <typename T>
    static std::string GetPrefabPath() {
        return "UI/" + Kinet::TypeRegistry::NameOf<T>() + ".prefab";
    }

    // The name the window is registered under: its runtime class name.
    std::string WindowName() const { return Kinet::TypeRegistry::NameOf(*this); }

protected:
    friend class UIManager;
    virtual void OnCreate() {}
    virtual void OnVisible() {}
    virtual void OnInVisible() {}
    virtual void OnClose() {}

};

// Moves its window's top edge down by the manager's TopSafeDistance when it is created.
class UIResolutionAdaptor final : public Kinet::Component {
public:
    // The manager calls it when it adds the adaptor: an inactive window would wake it only later.
    void Apply();

protected:
    void Awake() override { Apply(); }
};

// Puts the window manager's UI camera on the stack of this scene's main camera, so the
// windows draw over the scene.
class UIOverlayCamera final : public Kinet::Component {
public:
    Kinet::Ref<Kinet::Camera> MainCamera;

protected:
    void Start() override;
};
