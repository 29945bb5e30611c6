/*
 * Shows short messages on a layer of their own and recycles the toast objects through a pool.
 * ShowToast takes a toast, activates it and sets its text; that starts a one-second routine which
 * hands the toast back through HideToast. Init must run before the first ShowToast or HideToast,
 * since both use the pool unchecked. The asset handle of each toast is kept beside the pool so
 * that destroying the toast can release its instance.
 */
#include "game/app/base/nuvix_debug.h"
#include "game/ui/core/toast_manager.h"
#include "game/ui/core/ui_manager.h"
#include "kinet/canvas.h"
#include "kinet/physics.h"
#include "kinet/trace.h"

void UIToast::SetText(const std::string& text) {
    Kinet::Trace::Line("toast", text);
    if (auto* tip = TipText.Get()) tip->SetText(text);
    StartRoutine(HideLater());
}

Kinet::Routine UIToast::HideLater() {
    co_yield Kinet::WaitForSeconds(1.0f);
    ToastManager::Instance().HideToast(this);
}

void ToastManager::Init() {
    // A second Init keeps the existing pool and its toasts.
    if (_toastPools) return;
    _toastPools = std::make_unique<Kinet::ObjectPool<Kinet::Ref<UIToast>>>(
        [this] { return CreateToast(); }, Kinet::ObjectPool<Kinet::Ref<UIToast>>::Action{},
        Kinet::ObjectPool<Kinet::Ref<UIToast>>::Action{}, [this](Kinet::Ref<UIToast>& toast) { DestroyToast(toast); },
        false, 2, kMaxIdleToasts);
    _toastHandles.reserve(10);
    EnsureRoot();
}

void ToastManager::EnsureRoot() {
    // The Ref reads null once the layer has been destroyed, so the next toast created builds a new
    // one.
    if (_root.Get() != nullptr) return;
    UIManager* manager = UIManager::Instance();
    Kinet::Transform* parent = manager && manager->UIRoot() ? manager->UIRoot()->transform() : nullptr;
    Kinet::GameObject* layer = Kinet::GameObject::Create("Toast", parent);
    const int uiLayer = Kinet::LayerMask::NameToLayer("UI");
    if (uiLayer >= 0) layer->SetLayer(uiLayer);
    auto* rect = layer->AddComponent<Kinet::RectTransform>();
    // Anchors at the two corners with a zero size delta stretch the layer over its whole parent.
    rect->SetAnchorMin({0.0f, 0.0f});
    rect->SetAnchorMax({1.0f, 1.0f});
    rect->SetSizeDelta({0.0f, 0.0f});
    rect->SetAnchoredPosition({0.0f, 0.0f});
    layer->transform()->SetLocalScale({1.0f, 1.0f, 1.0f});
    auto* canvas = layer->AddComponent<Kinet::Canvas>();
    canvas->SetOverrideSorting(true);
    canvas->SetSortingOrder(999);
    // With no UI root to live under, the layer has to survive scene loads by itself.
    if (parent == nullptr) Kinet::Object::DontDestroyOnLoad(layer);
    _root = Kinet::Ref<Kinet::RectTransform>(rect);
}

Kinet::Ref<UIToast> ToastManager::CreateToast() {
    EnsureRoot();
    auto handle = Kinet::Assets::InstantiateAsync(kToastAddress, _root.Get() ? _root->transform() : nullptr);
    if (handle.Status() != Kinet::AsyncOperationStatus::Succeeded) return {};
    UIToast* toast = handle.Result()->GetComponent<UIToast>();
    if (toast == nullptr) {
        NuvixDebug::LogError(std::string(kToastAddress) + " carries no UIToast");
        // The handle is not in _toastHandles yet, so DestroyToast could never release this
        // instance.
        Kinet::Assets::ReleaseInstance(handle);
        return {};
    }
    _toastHandles[toast] = handle;
    return Kinet::Ref<UIToast>(toast);
}

void ToastManager::DestroyToast(Kinet::Ref<UIToast>& toast) {
    auto it = _toastHandles.find(toast.Get());
    if (it == _toastHandles.end()) return;
    Kinet::Assets::ReleaseInstance(it->second);
    _toastHandles.erase(it);
}

void ToastManager::ShowToast(const std::string& text) {
    Kinet::Ref<UIToast> toast;
    for (;;) {
        // An idle toast whose object went away (its layer destroyed) is dropped for the next.
        const bool fromIdle = _toastPools->CountInactive() > 0;
        toast = _toastPools->Get();
        if (toast.Get() != nullptr || !fromIdle) break;
    }
    UIToast* shown = toast.Get();
    if (shown == nullptr) {
        // The message is traced even when no toast could be made, with the same line SetText would
        // write.
        Kinet::Trace::Line("toast", text);
        return;
    }
    shown->gameObject()->SetActive(true);
    shown->SetText(text);
}

void ToastManager::HideToast(UIToast* toast) {
    if (toast == nullptr) return;
    toast->gameObject()->SetActive(false);
    _toastPools->Release(Kinet::Ref<UIToast>(toast));
}
