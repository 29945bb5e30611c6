/*
 * Keeps the name of the scene last requested. The three load methods pass their own scene constant
 * to one coroutine, which stores it and completes with false.
 */
#include "game/play/scene_controller.h"

SceneController::~SceneController() = default;
void SceneController::Init() {}
void SceneController::Deinit() { Singleton<SceneController>::Deinit(); }
Kinet::Task<bool> SceneController::LoadMain() { return LoadSceneAsync(MainScene); }
Kinet::Task<bool> SceneController::LoadLevel() { return LoadSceneAsync(LevelScene); }
Kinet::Task<bool> SceneController::LoadStory() { return LoadSceneAsync(StoryScene); }
// Taking the name by value keeps it alive in the coroutine frame.
Kinet::Task<bool> SceneController::LoadSceneAsync(std::string name) {
    _curScene = std::move(name);
    co_return false;
}
// With no load operation this is false, not an error.
bool SceneController::IsLoadSuccess() const { return _loadOperation && _loadOperation->Progress() >= 0.9f; }
void SceneController::OnSceneLoaded(Kinet::Scene, Kinet::LoadSceneMode) {}
void SceneController::OnSceneUnloaded(Kinet::Scene) {}
void SceneController::OnActiveSceneChanged(Kinet::Scene, Kinet::Scene) {}
