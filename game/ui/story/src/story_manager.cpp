/*
 * Switches between story chapters and carries each one from request to running controller.
 * LoadStory checks the chapter and either swaps it inside the running Story scene or loads that
 * scene, whose StoryManager then loads the chapter in Start. LoadStoryChapter loads the chapter
 * scene on top, OnSceneLoaded makes it active, and InitStoryScene finds its controller and calls
 * Init. One chapter loads at a time: a switch requested meanwhile waits in DeferredChapter until
 * the load lands. The chapter ID must be set before LoadStoryChapter, which reads it to find the
 * scene.
 */
#include "game/ui/story/story_manager.h"

#include "game/app/ad_manager.h"
#include "game/app/base/nuvix_debug.h"
#include "game/app/bi_report.h"
#include "game/app/game_app.h"
#include "game/app/level_queries.h"
#include "game/level/config/level_mode.h"
#include "game/play/scene_controller.h"
#include "game/ui/core/ui_manager.h"
#include "game/ui/story/story_controller.h"
#include "game/ui/story/story_windows.h"
#include "game/ui/windows/level_effects.h"
#include "kinet/application.h"

namespace {

// A switch asked for while a chapter loads; carried out once that load has landed.
int& DeferredChapter() {
    // Zero means no switch is waiting; it cannot clash with a real chapter because LoadStory
    // rejects IDs of zero or less.
    static int chapter = 0;
    return chapter;
}

void ShowCurtain() {
    if (UIManager* manager = UIManager::Instance())
        if (UIEntryEffect* curtain = manager->OpenWindow<UIEntryEffect>()) curtain->Show();
}

}  // namespace

void StoryManager::GoStory(int chapterID) {
    if (GameApp* root = GameApp::Instance()) {
        root->GoStory(chapterID);
        return;
    }
    LoadStory(chapterID);
}

void StoryManager::LoadStory(int chapterID) {
    // Level IDs hold the chapter in their hundreds, so a highest level of 1205 makes 12 the last
    // chapter.
    const int maxChapter = LevelQueries::GetMaxLevelID(LevelMode::Story) / 100;
    if (chapterID <= 0 || chapterID > maxChapter) {
        NuvixDebug::LogErrorFormat("LoadStory error chapterID:{0}", chapterID);
        return;
    }
    // A chapter that exists but is still locked is ignored without a log entry. The banner and the
    // current chapter stay untouched.
    if (chapterID > LevelQueries::GetNewestUnlockedStoryChapterID()) return;
    AdManager::Instance().HideBannerAd();
    if (StoryManager* manager = Instance()) {
        if (UIManager* ui = UIManager::Instance()) ui->CloseWindow<UIStoryChapter>();
        const int previous = _chapterID;
        // Asking for the current chapter reloads nothing but cancels a waiting switch: while 2
        // loads, a request for 3 followed by one for 2 ends on 2.
        if (previous == chapterID) {
            DeferredChapter() = 0;
            return;
        }
        if (manager->IsLoading()) {
            // The chapter that is loading keeps its own id and rows; the switch follows it.
            DeferredChapter() = chapterID;
            return;
        }
        // The new ID goes in before the load that reads it; the old one was kept in previous for
        // the unload.
        _chapterID = chapterID;
        // The old chapter's camera goes away with its scene, so the manager's own camera is
        // switched on for the change.
        manager->EnableCamera(true);
        ShowCurtain();
        manager->UnloadStoryChapter(previous);
        manager->LoadStoryChapter();
        return;
    }
    // No manager exists yet. The ID is stored now because the StoryManager of the scene being
    // loaded reads it in Start.
    _chapterID = chapterID;
    DeferredChapter() = 0;
    ShowCurtain();
    if (UIManager* ui = UIManager::Instance()) ui->CloseNormalWindows();
    (void)SceneController::Instance().LoadStory();
}

// Empty until a registrar is assigned. LoadStoryChapter calls it with the scene name before
// loading, which gives a chapter scene the chance to be registered on first use.
std::function<bool(const std::string&)>& StoryManager::SceneRegistrar() {
    static std::function<bool(const std::string&)> registrar;
    return registrar;
}

StoryController* StoryManager::GetStoryController() const { return _storyController.Get(); }

void StoryManager::EnableCamera(bool on) {
    if (Kinet::Camera* camera = MainCamera.Get()) camera->SetEnabled(on);
}

void StoryManager::UnloadStoryChapter(int chapterID) {
    const auto row = LevelQueries::GetStoryChapterConfigByChapterID(chapterID);
    if (!row) return;
    if (Kinet::SceneManager::GetSceneByName(row->ChapterScene).IsValid())
        (void)Kinet::SceneManager::UnloadSceneAsync(row->ChapterScene);
    // The scene unloads asynchronously, but the reference is dropped at once so that music calls
    // no longer reach the old controller.
    _storyController.Reset();
}

void StoryManager::LoadStoryChapter() {
    // An operation in progress blocks a second one; OnSceneLoaded and the failure path below clear
    // it.
    if (_sceneLoadOp) return;
    const auto row = LevelQueries::GetStoryChapterConfigByChapterID(_chapterID);
    if (!row) return;
    Kinet::Ref<StoryManager> self(this);
    // Subscribed before the load begins so that its landing is not missed. A token of 0 means not
    // subscribed, which keeps a repeated call from adding a second handler.
    if (_loadedToken == 0)
        _loadedToken = Kinet::SceneManager::sceneLoaded.Subscribe([self](Kinet::Scene scene, Kinet::LoadSceneMode) {
            if (StoryManager* m = self.Get()) m->OnSceneLoaded(scene);
        });
    if (SceneRegistrar()) (void)SceneRegistrar()(row->ChapterScene);
    _pendingScene = row->ChapterScene;
    // Additive, so that the Story scene and this manager stay loaded underneath.
    _sceneLoadOp = Kinet::SceneManager::LoadSceneAsync(row->ChapterScene, Kinet::LoadSceneMode::Additive);
    if (!_sceneLoadOp) {
        NuvixDebug::LogErrorFormat("LoadStoryChapter failed chapterID:{0} scene={1}", _chapterID, row->ChapterScene);
        // Undoes the subscription and the pending name so that a later call starts afresh, and
        // opens the curtain, since no controller will do so.
        Kinet::SceneManager::sceneLoaded.Unsubscribe(_loadedToken);
        _loadedToken = 0;
        _pendingScene.clear();
        ReleaseCurtain();
    }
}

void StoryManager::OnSceneLoaded(Kinet::Scene scene) {
    // Only the chapter scene this manager asked for.
    if (!_sceneLoadOp || scene.Name() != _pendingScene) return;
    // Must be cleared before the deferred branch, where LoadStoryChapter would otherwise return at
    // its first check.
    _sceneLoadOp.reset();
    _pendingScene.clear();
    Kinet::SceneManager::sceneLoaded.Unsubscribe(_loadedToken);
    _loadedToken = 0;
    const int deferred = DeferredChapter();
    DeferredChapter() = 0;
    // If 3 was requested while 2 was loading, 2 has now landed: it is unloaded without being
    // initialised and 3 is loaded in its place.
    if (deferred != 0 && deferred != _chapterID) {
        const int loaded = _chapterID;
        _chapterID = deferred;
        UnloadStoryChapter(loaded);
        LoadStoryChapter();
        return;
    }
    // InitStoryScene compares controllers against the active scene, so this has to come first.
    Kinet::SceneManager::SetActiveScene(scene);
    InitStoryScene();
}

void StoryManager::InitStoryScene() {
    StoryController* found = nullptr;
    const Kinet::Scene active = Kinet::SceneManager::GetActiveScene();
    for (StoryController* controller : Kinet::Object::FindObjectsOfType<StoryController>(true)) {
        if (controller->IsDestroyRequested()) continue;
        // The loaded chapter's controller, not one of a chapter being unloaded.
        if (controller->gameObject()->GetScene() == active) {
            found = controller;
            break;
        }
        // Kept as a fallback, the first controller not being destroyed, in case none belongs to
        // the active scene.
        if (found == nullptr) found = controller;
    }
    _storyController = Kinet::Ref<StoryController>(found);
    if (found == nullptr) {
        // The scene stays on screen without its sequence; the curtain must not stay closed.
        ReleaseCurtain();
        return;
    }
    found->Init();
}

// For the paths on which no controller gets Init: a load that could not start and a scene without
// a controller. Otherwise StartAfterCurtain opens the curtain.
void StoryManager::ReleaseCurtain() {
    if (UIManager* manager = UIManager::Instance())
        if (UIEntryEffect* curtain = manager->GetWindow<UIEntryEffect>()) curtain->TriggerOutStage();
}

void StoryManager::PlayBackgroundMusic() {
    if (StoryController* c = _storyController.Get()) c->PlayBackgroundMusic();
}
void StoryManager::PauseBackgroundMusic() {
    if (StoryController* c = _storyController.Get()) c->PauseBackgroundMusic();
}
void StoryManager::UnpauseBackgroundMusic() {
    if (StoryController* c = _storyController.Get()) c->UnpauseBackgroundMusic();
}

void StoryManager::Start() {
    Kinet::Ref<StoryManager> self(this);
    _pauseToken = GameApp::SubscribePause([self](bool paused) {
        if (StoryManager* m = self.Get()) m->OnPause(paused);
    });
    LoadStoryChapter();
}

void StoryManager::OnPause(bool paused) {
    if (paused)
        BiReport::Instance().ReportAppQuit(BiReport::app_scene_story_scene, BiReport::app_type_front_to_back, false);
    else
        BiReport::Instance().ReportAppResume(BiReport::app_scene_story_scene, BiReport::app_type_back_to_front, false);
}

void StoryManager::OnDestroy() {
    if (_pauseToken) GameApp::UnsubscribePause(_pauseToken);
    if (_loadedToken) Kinet::SceneManager::sceneLoaded.Unsubscribe(_loadedToken);
    _pauseToken = _loadedToken = 0;
    if (_sceneLoadOp && !_pendingScene.empty()) {
        // The chapter still lands after the Story scene has gone: unload it then, so that it
        // does not stay over the next scene.
        auto token = std::make_shared<std::uint64_t>(0);
        // Copied because _pendingScene is cleared below while the callback lives on without the
        // manager.
        const std::string scene = _pendingScene;
        *token = Kinet::SceneManager::sceneLoaded.Subscribe([token, scene](Kinet::Scene loaded, Kinet::LoadSceneMode) {
            if (loaded.Name() != scene) return;
            // The callback ends its own subscription. The token is shared because its value is
            // known only after Subscribe has returned.
            Kinet::SceneManager::sceneLoaded.Unsubscribe(*token);
            (void)Kinet::SceneManager::UnloadSceneAsync(loaded);
        });
    }
    _sceneLoadOp.reset();
    _pendingScene.clear();
    // This value is static and outlives the manager; left set, it would divert the next visit to
    // an old request.
    DeferredChapter() = 0;
    MonoSingleton<StoryManager>::OnDestroy();
}
