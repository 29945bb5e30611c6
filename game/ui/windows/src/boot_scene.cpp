/*
 * Builds the persistent UI objects and connects the application's startup steps to real windows.
 * Registering installs an adapter through which GameApp shows, queries and closes the startup
 * windows, and defines the "Boot" scene. When that scene is built, it creates the UI root first,
 * then the splash under it, and the GameApp object last. The adapter looks up UIManager anew on
 * each call that needs it, so it can be installed before any UI exists.
 */
#include "game/ui/windows/boot_scene.h"

#include <memory>

#include "game/app/game_app.h"
#include "game/ui/core/ui_manager.h"
#include "game/ui/windows/start_windows.h"
#include "kinet/host.h"
#include "kinet/scene.h"
#include "kinet/ui.h"

namespace {

// Makes three separate objects (canvas, event system, manager) and keeps each across scene loads.
// The manager's references are filled in before InitResolution runs. Returns null when the manager
// component could not be added.
UIManager* BuildUiRoot() {
    using namespace Kinet;
    GameObject* rootObject = GameObject::Create("UIRoot");
    rootObject->SetLayer(5);
    auto* rect = rootObject->AddComponent<RectTransform>();
    auto* canvas = rootObject->AddComponent<Canvas>();
    canvas->SetRenderMode(RenderMode::ScreenSpaceOverlay);
    auto* scaler = rootObject->AddComponent<CanvasScaler>();
    scaler->uiScaleMode = CanvasScaler::ScaleMode::ScaleWithScreenSize;
    scaler->referenceResolution = {1080.0f, 1920.0f};
    auto* raycaster = rootObject->AddComponent<GraphicRaycaster>();
    Object::DontDestroyOnLoad(rootObject);
    GameObject* events = GameObject::Create("EventSystem");
    auto* eventSystem = events->AddComponent<EventSystem>();
    Object::DontDestroyOnLoad(events);
    GameObject* managerObject = GameObject::Create("UIManager");
    auto* manager = managerObject->AddComponent<UIManager>();
    Object::DontDestroyOnLoad(managerObject);
    if (manager == nullptr) return nullptr;
    manager->_root = Ref<RectTransform>(rect);
    manager->_rootCanvas = Ref<Canvas>(canvas);
    manager->_canvasScaler = Ref<CanvasScaler>(scaler);
    manager->_eventSystem = Ref<EventSystem>(eventSystem);
    manager->_raycaster = Ref<BaseRaycaster>(raycaster);
    manager->InitResolution();
    return manager;
}

// Each call tolerates a missing manager or window: the Show calls and IsPrivacyOpen then return
// false, the others do nothing.
class ManagedStartupWindows : public IStartupWindows {
public:
    void CloseSplash() override {
        // The Boot scene creates the splash directly instead of opening it through UIManager, so
        // it is found by type.
        if (auto* splash = Kinet::Object::FindObjectOfType<UISplash>(true)) splash->Close();
    }
    bool ShowPrivacy() override {
        UIManager* manager = UIManager::Instance();
        UIPrivacy* privacy = manager ? manager->OpenWindow<UIPrivacy>() : nullptr;
        if (privacy == nullptr) return false;
        privacy->Show();
        return true;
    }
    bool IsPrivacyOpen() const override {
        UIManager* manager = UIManager::Instance();
        return manager && manager->GetWindow<UIPrivacy>() != nullptr;
    }
    void AcceptPrivacy() override {
        UIManager* manager = UIManager::Instance();
        if (UIPrivacy* privacy = manager ? manager->GetWindow<UIPrivacy>() : nullptr) privacy->ClickAcceptButton();
    }
    bool ShowLoading() override {
        UIManager* manager = UIManager::Instance();
        UILoading* loading = manager ? manager->OpenWindow<UILoading>() : nullptr;
        if (loading == nullptr) return false;
        loading->Show();
        // Kept as a Ref so that progress arriving after the window is gone is dropped.
        _loading = Kinet::Ref<UILoading>(loading);
        return true;
    }
    void RefreshLoading(float progress) override {
        if (UILoading* loading = _loading.Get()) loading->RefreshLoading(progress);
    }

private:
    Kinet::Ref<UILoading> _loading;
};

}  // namespace

// Builds the root only when no manager exists; it adds neither splash nor GameApp.
void BootScene::EnsureUiRoot() {
    if (UIManager::Instance() == nullptr) BuildUiRoot();
}

void BootScene::Register() {
    RegisterStartWindowTypes();
    GameApp::InstallWindows(std::make_shared<ManagedStartupWindows>());
    UIPrivacy::SetEnterGame([] {
        // GameApp is looked up when the callback fires, because the Boot scene creates it only
        // later.
        if (GameApp* app = GameApp::Instance()) app->EnterGame();
    });
    // Guards the scene registration alone; the steps above run again on every call.
    if (Kinet::SceneManager::HasScene("Boot")) return;
    Kinet::SceneManager::RegisterScene("Boot", [](Kinet::Scene) {
        UIManager* manager = BuildUiRoot();
        if (manager == nullptr) return;
        Kinet::GameObject* splashObject = Kinet::GameObject::Create("UISplash", manager->UIRoot()->transform());
        splashObject->AddComponent<Kinet::RectTransform>();
        auto* splash = splashObject->AddComponent<UISplash>();
        // The image is assigned before Init, so the splash has it by then.
        splash->Splash = Kinet::Ref<Kinet::Image>(splashObject->AddComponent<Kinet::Image>());
        splash->Init();
        Kinet::GameObject* appObject = Kinet::GameObject::Create("GameApp");
        Kinet::Object::DontDestroyOnLoad(appObject);
        if (auto* app = appObject->AddComponent<GameApp>()) app->DontDestroyWhenLoad = true;
    });
}
