#pragma once
// Short messages over every window: each toast shows its text for one second of game time
// and hides itself; any number may show at once. Idle toasts are pooled (at most five kept).
#include <memory>
#include <string>
#include <unordered_map>

#include "game/app/base/singleton.h"
#include "kinet/assets.h"
#include "kinet/object_pool.h"
#include "kinet/objects.h"
#include "kinet/rect_transform.h"
#include "kinet/routine.h"
#include "kinet/ui_text.h"

class UIToast : public Kinet::Component {
public:
    Kinet::Ref<Kinet::Text> TipText;

    // Writes the text and starts the one-second timer that hides this toast.
    void SetText(const std::string& text);

private:
    Kinet::Routine HideLater();
};

class ToastManager final : public Singleton<ToastManager> {
public:
    static constexpr const char* kToastAddress = "UI/UIToast.prefab";
    static constexpr std::size_t kMaxIdleToasts = 5;

    ToastManager() { Init(); }
    void Init() override;

    void ShowToast(const std::string& text);
    void HideToast(UIToast* toast);

    Kinet::RectTransform* Root() const { return _root.Get(); }
    // Toasts made and not destroyed (idle or showing); tests.
    std::size_t LiveToasts() const { return _toastHandles.size(); }
    std::size_t IdleToasts() const { return _toastPools ? _toastPools->CountInactive() : 0; }

private:
    Kinet::Ref<UIToast> CreateToast();
    void DestroyToast(Kinet::Ref<UIToast>& toast);
    void EnsureRoot();

    std::unique_ptr<Kinet::ObjectPool<Kinet::Ref<UIToast>>> _toastPools;
    std::unordered_map<UIToast*, Kinet::AssetHandle<Kinet::GameObject*>> _toastHandles;
    Kinet::Ref<Kinet::RectTransform> _root;
};
