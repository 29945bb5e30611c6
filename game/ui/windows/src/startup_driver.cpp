/*
 * Takes the program from a booted host to a full loading bar. Start registers the window types,
 * builds the UI root, holds a splash up while language and data load, then goes either to the
 * consent window or straight to EnterGame. UIPrivacy gets EnterGame as a callback, so both routes
 * end in the same loading bar, filled by a per-frame callback that removes itself when done. The
 * UI root objects survive scene loads, and the window manager holds references that tie them
 * together.
 */
#include "game/ui/windows/startup_driver.h"

#include <algorithm>
#include <memory>

#include "game/app/data_manager.h"
#include "game/ui/core/ui_manager.h"
#include "game/ui/windows/start_windows.h"
#include "kinet/host.h"
#include "kinet/text_system.h"
#include "kinet/time.h"
#include "kinet/ui.h"

namespace {

void FollowLanguage(LocaleLanguage language) {
    Kinet::TextSystem::Get().SetLanguage(Kinet::LanguageTag(LocaleLanguageName(language)));
}

// Builds three separate objects, each kept across scene loads, and hands the canvas parts to the
// manager before InitResolution runs. Null means there is no manager component.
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

}  // namespace

void StartupDriver::ApplyLanguage(std::optional<LocaleLanguage> language) {
    I18nManager& i18n = I18nManager::Instance();
    i18n.Init();
    if (language) i18n.ChangeToLocaleLanguage(*language);
    FollowLanguage(i18n.CurrentLocaleLanguage());
    // Process-wide flag: repeated calls must not subscribe FollowLanguage twice. The current
    // language has already been applied directly above, without waiting for a change event.
    static bool following = false;
    if (!following) i18n.OnLanguageChangedEvent.Subscribe(&FollowLanguage);
    following = true;
}

void StartupDriver::EnsureUiRoot() {
    if (UIManager::Instance() == nullptr) BuildUiRoot();
}

std::optional<LocaleLanguage> StartupDriver::ParseLanguage(const std::string& name) {
    // Starts at 1, so value 0 is never returned, and relies on English being the highest value: a
    // language numbered above it would not be found. The match is exact, including case.
    for (int value = 1; value <= static_cast<int>(LocaleLanguage::English); ++value) {
        const auto language = static_cast<LocaleLanguage>(value);
        if (LocaleLanguageName(language) == name) return language;
    }
    return std::nullopt;
}

void StartupDriver::Start(std::optional<LocaleLanguage> language) {
    RegisterStartWindowTypes();
    UIManager* manager = BuildUiRoot();
    if (manager == nullptr) return;
    // The boot scene's splash, up until the tables are loaded.
    Kinet::GameObject* splashObject = Kinet::GameObject::Create("UISplash", manager->UIRoot()->transform());
    splashObject->AddComponent<Kinet::RectTransform>();
    auto* splash = splashObject->AddComponent<UISplash>();
    splash->Splash = Kinet::Ref<Kinet::Image>(splashObject->AddComponent<Kinet::Image>());
    splash->Init();
    ApplyLanguage(language);
    if (!DataManager::Instance().IsInitialized()) DataManager::Instance().Init();
    splash->Close();
    // Installed before the window opens, so an accept tap finds it.
    UIPrivacy::SetEnterGame(&StartupDriver::EnterGame);
    if (DataManager::Instance().SettingData().IsPrivacyAgreed()) {
        EnterGame();
        return;
    }
    UIPrivacy* privacy = manager->OpenWindow<UIPrivacy>();
    if (privacy == nullptr) {
        EnterGame();  // a broken layout must not lock the player out
        return;
    }
    privacy->Show();
}

void StartupDriver::EnterGame() {
    UIManager* manager = UIManager::Instance();
    if (manager == nullptr) return;
    UILoading* loading = manager->OpenWindow<UILoading>();
    if (loading == nullptr) return;
    loading->Show();
    loading->RefreshLoading(0.0f);
    // A Ref instead of a raw pointer: the callback outlives this call, and a null from Get() tells
    // it that the window is gone.
    Kinet::Ref<UILoading> watched(loading);
    auto started = std::make_shared<double>(Kinet::Time::unscaledTimeAsDouble());
    // The callback needs its own id to remove itself, but the id is known only after
    // AddFrameCallback returns; the shared cell is filled then and read when the callback runs.
    auto id = std::make_shared<Kinet::Host::CallbackId>(0);
    *id = Kinet::Host::AddFrameCallback(Kinet::FramePhase::Update, [watched, started, id] {
        UILoading* bar = watched.Get();
        // Elapsed seconds are the progress: 0.25 s gives 25%, and 1.4 s is capped at 1, which
        // shows 100% and ends the callback.
        const float progress =
            static_cast<float>(std::min(1.0, Kinet::Time::unscaledTimeAsDouble() - *started));
        if (bar != nullptr) bar->RefreshLoading(progress);
        if (bar == nullptr || progress >= 1.0f) Kinet::Host::RemoveFrameCallback(*id);
    });
}
