#include "game/play/scene_controller.h"

#include <utility>

#include "game/app/base/nuvix_debug.h"
#include "kinet/async.h"

SceneController::~SceneController() {
    Kinet::SceneManager::sceneLoaded.Unsubscribe(_loadedToken);
    Kinet::SceneManager::sceneUnloaded.Unsubscribe(_unloadedToken);
    Kinet::SceneManager::activeSceneChanged.Unsubscribe(_activeToken);
}

void SceneController::Init() {
    if (_loadedToken != 0) return;
    // The singleton is parked, never destroyed, after Deinit: `this` outlives every notification.
    _loadedToken = Kinet::SceneManager::sceneLoaded.Subscribe(
        [this](Kinet::Scene scene, Kinet::LoadSceneMode mode) { OnSceneLoaded(scene, mode); });
    _unloadedToken = Kinet::SceneManager::sceneUnloaded.Subscribe([this](Kinet::Scene scene) { OnSceneUnloaded(scene); });
    _activeToken = Kinet::SceneManager::activeSceneChanged.Subscribe(
        [this](Kinet::Scene previous, Kinet::Scene next) { OnActiveSceneChanged(previous, next); });
}

void SceneController::Deinit() {
    Kinet::SceneManager::sceneLoaded.Unsubscribe(_loadedToken);
    Kinet::SceneManager::sceneUnloaded.Unsubscribe(_unloadedToken);
    Kinet::SceneManager::activeSceneChanged.Unsubscribe(_activeToken);
    _loadedToken = _unloadedToken = _activeToken = 0;
    Singleton<SceneController>::Deinit();
}

Kinet::Task<bool> SceneController::LoadMain() { return LoadSceneAsync(MainScene); }
Kinet::Task<bool> SceneController::LoadLevel() { return LoadSceneAsync(LevelScene); }
Kinet::Task<bool> SceneController::LoadStory() { return LoadSceneAsync(StoryScene); }

Kinet::Task<bool> SceneController::LoadSceneAsync(std::string name) {
    std::shared_ptr<Kinet::AsyncOperation> operation =
        Kinet::SceneManager::LoadSceneAsync(name, Kinet::LoadSceneMode::Single);
    if (!operation) {
        // Nothing was started: a load already running goes on undisturbed.
        NuvixDebug::LogErrorFormat("LoadSceneAsync failed scene={0}: the host refused the load", name);
        co_return false;
    }
    _curScene = std::move(name);
    _loadOperation = std::move(operation);
    while (_loadOperation && !_loadOperation->IsDone()) {
        OnSceneLoadingEvent.Raise(_loadOperation->Progress());
        co_await Kinet::NextFrame();
    }
    // A finished load whose scene notification named another scene is not left running.
    if (_loadOperation && _loadOperation->IsDone()) _loadOperation.reset();
    co_return true;
}

bool SceneController::IsLoadSuccess() const { return _loadOperation && _loadOperation->Progress() >= 0.9f; }

void SceneController::OnSceneLoaded(Kinet::Scene scene, Kinet::LoadSceneMode) {
    if (scene.Name() != _curScene) return;
    OnSceneLoadingEvent.Raise(1.0f);
    _loadOperation.reset();
}

void SceneController::OnSceneUnloaded(Kinet::Scene) {}
void SceneController::OnActiveSceneChanged(Kinet::Scene, Kinet::Scene) {}
