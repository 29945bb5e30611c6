#pragma once
// Scenes: a registry of named scenes built in code, single and additive loads
// (synchronous or asynchronous), unloads, the active scene and notifications.
//
// An asynchronous load advances in the frame loop's scene step: the frame after
// the request its progress is 0.9 and it waits there while activation is not
// allowed; once allowed, the scene is built and activated in that step
// (progress 1, done, `completed` raised, sceneLoaded raised).
// While a scene is built, Awake and OnEnable of its objects wait until the whole
// scene exists, then run object by object in creation order.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kinet/event.h"
#include "kinet/routine.h"
#include "kinet/task.h"

namespace Kinet {

class GameObject;

enum class LoadSceneMode { Single = 0, Additive = 1 };

// A handle to a loaded (or once loaded) scene; the default handle is invalid.
struct Scene {
    int handle = 0;

    bool IsValid() const;
    bool IsLoaded() const;
    std::string Name() const;
    int BuildIndex() const;  // registration order; -1 for the start-up and keep-alive scenes
    int RootCount() const;
    std::vector<GameObject*> GetRootGameObjects() const;
    bool operator==(const Scene& other) const { return handle == other.handle; }
};

// Progress of an asynchronous scene operation. Yield it in a routine or co_await it.
class AsyncOperation : public YieldInstruction {
public:
    AsyncOperation();
    float Progress() const { return progress_; }
    bool IsDone() const { return done_; }
    bool AllowSceneActivation() const { return allowSceneActivation_; }
    void SetAllowSceneActivation(bool allow) { allowSceneActivation_ = allow; }
    // Raised once, on the main thread, when the operation is done.
    Event<AsyncOperation&> completed;
    // Completes when the operation is done.
    Task<void> AsTask() const { return doneTask_.GetTask(); }

    // For the operation's driver.
    void SetProgress(float progress) { progress_ = progress; }
    void Finish();

private:
    float progress_ = 0.0f;
    bool done_ = false;
    bool allowSceneActivation_ = true;
    TaskCompletionSource<void> doneTask_;
};

inline detail::TaskAwaiter<void> operator co_await(
    const std::shared_ptr<AsyncOperation>& operation) {
    return operation->AsTask().operator co_await();
}

class SceneManager {
public:
    // Builds the scene's objects; GameObject::Create inside it creates them in the scene being
    // built.
    using SceneBuilder = std::function<void(Scene scene)>;

    // Registers (or replaces) a named scene; its build index is the registration order.
    static void RegisterScene(std::string name, SceneBuilder build);
    static bool HasScene(std::string_view name);
    static int SceneCountInBuildSettings();
    static std::string SceneNameByBuildIndex(int buildIndex);  // empty when out of range

    // Loads now when called between frames; inside a frame the load waits for the next
    // frame's scene step (so no running object is torn down under its own feet).
    // An unregistered name logs an error and changes nothing.
    static void LoadScene(std::string_view name, LoadSceneMode mode = LoadSceneMode::Single);
    // Null (with an error line) for an unregistered name.
    static std::shared_ptr<AsyncOperation> LoadSceneAsync(
        std::string_view name, LoadSceneMode mode = LoadSceneMode::Single);
    // Unloads in the next frame's scene step. Null (with an error line) when the scene is not
    // loaded or is the last loaded scene.
    static std::shared_ptr<AsyncOperation> UnloadSceneAsync(std::string_view name);
    static std::shared_ptr<AsyncOperation> UnloadSceneAsync(Scene scene);

    static Scene GetActiveScene();
    static bool SetActiveScene(Scene scene);
    // Loaded scenes, in load order (the keep-alive scene of DontDestroyOnLoad is not counted).
    static int SceneCount();
    static Scene GetSceneAt(int index);
    static Scene GetSceneByName(std::string_view name);  // the first loaded one; invalid when none
    static Scene GetSceneByBuildIndex(int buildIndex);
    // Moves a root object to another loaded scene.
    static void MoveGameObjectToScene(GameObject* object, Scene scene);

    // Raised on the main thread.
    static Event<Scene, LoadSceneMode> sceneLoaded;
    static Event<Scene> sceneUnloaded;
    static Event<Scene, Scene> activeSceneChanged;  // (previous, next)
};

}  // namespace Kinet
