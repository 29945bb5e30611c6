#pragma once
// Loads the game's scenes one at a time, each replacing whatever is loaded, and raises the load
// progress every frame so that the start-up can drive its loading bar and hold the activation
// back. A load the host refuses (an unknown scene) completes with false and is logged. A second
// request while one runs replaces it; the earlier request's wait then follows the new load.
// Main thread only.
#include <memory>
#include <string>
#include <string_view>

#include "game/app/base/singleton.h"
#include "kinet/event.h"
#include "kinet/scene.h"
#include "kinet/task.h"

class SceneController : public Singleton<SceneController> {
public:
    static constexpr const char* MainScene = "Main";
    static constexpr const char* LevelScene = "Level";
    static constexpr const char* StoryScene = "Story";
    static constexpr const char* LoadScene = "Load";

    // (progress) from 0 to 1.
    using SceneLoadedEvent = Kinet::Event<float>;

    ~SceneController() override;

    // Follows the host's scene notifications; Deinit stops.
    void Init() override;
    void Deinit() override;

    Kinet::Task<bool> LoadMain();
    Kinet::Task<bool> LoadLevel();
    Kinet::Task<bool> LoadStory();
    // Completes with true once the scene is loaded, false (logged) when the host refused it.
    Kinet::Task<bool> LoadSceneAsync(std::string name);

    // The running load has reached 0.9 (loaded, waiting for activation).
    bool IsLoadSuccess() const;
    const std::shared_ptr<Kinet::AsyncOperation>& AsyncLoadOperation() const { return _loadOperation; }
    bool IsAnySceneLoading() const { return _loadOperation != nullptr; }
    const std::string& CurScene() const { return _curScene; }

    SceneLoadedEvent OnSceneLoadingEvent;

private:
    void OnSceneLoaded(Kinet::Scene scene, Kinet::LoadSceneMode mode);
    void OnSceneUnloaded(Kinet::Scene scene);
    void OnActiveSceneChanged(Kinet::Scene previous, Kinet::Scene next);

    std::shared_ptr<Kinet::AsyncOperation> _loadOperation;
    std::string _curScene;
    Kinet::Event<Kinet::Scene, Kinet::LoadSceneMode>::Token _loadedToken = 0;
    Kinet::Event<Kinet::Scene>::Token _unloadedToken = 0;
    Kinet::Event<Kinet::Scene, Kinet::Scene>::Token _activeToken = 0;
};
