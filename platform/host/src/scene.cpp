/*
 * Keeps the scene table and carries out loading, unloading and activation. SceneManager's calls
 * check their input and mostly queue a request; Engine::RunSceneRequests takes requests in order
 * in a later frame and hands them to LoadNow or UnloadNow. LoadNow builds the scene first, then
 * marks it loaded, and only then enables its components and raises sceneLoaded. Scene is a bare
 * handle looked up in the engine's table on each query, while loadOrder lists the loaded scenes
 * apart from the keep-alive one.
 */
#include "kinet/scene.h"

#include <algorithm>

#include "engine.h"
#include "kinet/console.h"

namespace Kinet {

using detail::Engine;

Event<Scene, LoadSceneMode> SceneManager::sceneLoaded;
Event<Scene> SceneManager::sceneUnloaded;
Event<Scene, Scene> SceneManager::activeSceneChanged;

// ---------------------------------------------------------------- Scene

namespace {
const detail::SceneData* Data(int handle) {
    auto& scenes = Engine::Get().scenes;
    auto it = scenes.find(handle);
    return it == scenes.end() ? nullptr : &it->second;
}
}  // namespace

// Valid means known, not loaded: the entry exists before the builder runs, and UnloadNow keeps it,
// so an unloaded scene still has its name and index.
bool Scene::IsValid() const { return Data(handle) != nullptr; }
bool Scene::IsLoaded() const {
    auto* data = Data(handle);
    return data && data->loaded;
}
std::string Scene::Name() const {
    auto* data = Data(handle);
    return data ? data->name : std::string();
}
int Scene::BuildIndex() const {
    auto* data = Data(handle);
    return data ? data->buildIndex : -1;
}
// Scans the engine's whole object list. The result is a separate list, which lets UnloadNow
// destroy the roots while walking it.
std::vector<GameObject*> Scene::GetRootGameObjects() const {
    std::vector<GameObject*> roots;
    for (const auto& object : Engine::Get().objects) {
        if (object && !object->IsDestroyed() && object->transform()->Parent() == nullptr &&
            object->GetScene().handle == handle)
            roots.push_back(object.get());
    }
    return roots;
}
int Scene::RootCount() const { return static_cast<int>(GetRootGameObjects().size()); }

// ---------------------------------------------------------------- AsyncOperation

AsyncOperation::AsyncOperation() = default;

// State is set before completed is raised, so handlers already see the operation as done. Repeated
// calls do nothing, and the event fires once.
void AsyncOperation::Finish() {
    if (done_) return;
    progress_ = 1.0f;
    done_ = true;
    completed.Raise(*this);
    doneTask_.TrySetResult();
}

// ---------------------------------------------------------------- SceneManager

void SceneManager::RegisterScene(std::string name, SceneBuilder build) {
    auto& registry = Engine::Get().registry;
    // Registering a known name replaces its builder in place. The position in the registry is the
    // build index, so existing indices stay the same.
    for (auto& entry : registry) {
        if (entry.first == name) {
            entry.second = std::move(build);
            return;
        }
    }
    registry.emplace_back(std::move(name), std::move(build));
}

bool SceneManager::HasScene(std::string_view name) {
    return Engine::Get().FindRegistered(name) >= 0;
}
int SceneManager::SceneCountInBuildSettings() {
    return static_cast<int>(Engine::Get().registry.size());
}
std::string SceneManager::SceneNameByBuildIndex(int buildIndex) {
    auto& registry = Engine::Get().registry;
    if (buildIndex < 0 || buildIndex >= static_cast<int>(registry.size())) return {};
    return registry[static_cast<std::size_t>(buildIndex)].first;
}

namespace {
void LogUnregistered(std::string_view name) {
    Debug::LogError("Scene '" + std::string(name) +
                    "' couldn't be loaded because it has not been registered");
}
}  // namespace

void SceneManager::LoadScene(std::string_view name, LoadSceneMode mode) {
    auto& engine = Engine::Get();
    if (engine.FindRegistered(name) < 0) {
        LogUnregistered(name);
        return;
    }
    // In the middle of a frame the load is put off, so objects still being updated are not
    // destroyed under the running code. Without an operation the request cannot be held back by
    // its own activation flag, but it still queues behind earlier ones.
    if (engine.inFrame) {
        engine.sceneRequests.push_back({detail::SceneRequest::Kind::Load, std::string(name), 0,
                                        mode, nullptr, engine.clock.frameCount});
    } else {
        engine.LoadNow(std::string(name), mode);
    }
}

std::shared_ptr<AsyncOperation> SceneManager::LoadSceneAsync(std::string_view name,
                                                             LoadSceneMode mode) {
    auto& engine = Engine::Get();
    if (engine.FindRegistered(name) < 0) {
        LogUnregistered(name);
        return nullptr;
    }
    auto operation = std::make_shared<AsyncOperation>();
    engine.sceneRequests.push_back({detail::SceneRequest::Kind::Load, std::string(name), 0, mode,
                                    operation, engine.clock.frameCount});
    return operation;
}

std::shared_ptr<AsyncOperation> SceneManager::UnloadSceneAsync(std::string_view name) {
    return UnloadSceneAsync(GetSceneByName(name));
}

std::shared_ptr<AsyncOperation> SceneManager::UnloadSceneAsync(Scene scene) {
    auto& engine = Engine::Get();
    // The keep-alive scene is marked loaded, so IsLoaded alone would let it through.
    if (!scene.IsLoaded() || scene.handle == engine.keepAliveScene) {
        Debug::LogError("Scene to unload is not loaded");
        return nullptr;
    }
    if (SceneCount() <= 1) {
        Debug::LogError("Unloading the last loaded scene '" + scene.Name() + "' is not supported");
        return nullptr;
    }
    auto operation = std::make_shared<AsyncOperation>();
    engine.sceneRequests.push_back({detail::SceneRequest::Kind::Unload, scene.Name(), scene.handle,
                                    LoadSceneMode::Single, operation, engine.clock.frameCount});
    return operation;
}

Scene SceneManager::GetActiveScene() { return Scene{Engine::Get().activeScene}; }

bool SceneManager::SetActiveScene(Scene scene) {
    auto& engine = Engine::Get();
    if (!scene.IsLoaded() || scene.handle == engine.keepAliveScene) return false;
    engine.SetActive(scene.handle);
    return true;
}

int SceneManager::SceneCount() { return static_cast<int>(Engine::Get().loadOrder.size()); }

Scene SceneManager::GetSceneAt(int index) {
    auto& order = Engine::Get().loadOrder;
    if (index < 0 || index >= static_cast<int>(order.size())) return {};
    return Scene{order[static_cast<std::size_t>(index)]};
}

// Searches loadOrder, so the keep-alive scene is not found, nor is a scene whose builder is still
// running. Of several loaded scenes with the same name, the one loaded first wins.
Scene SceneManager::GetSceneByName(std::string_view name) {
    for (int handle : Engine::Get().loadOrder) {
        if (Scene{handle}.Name() == name) return Scene{handle};
    }
    return {};
}

Scene SceneManager::GetSceneByBuildIndex(int buildIndex) {
    for (int handle : Engine::Get().loadOrder) {
        if (Scene{handle}.BuildIndex() == buildIndex) return Scene{handle};
    }
    return {};
}

void SceneManager::MoveGameObjectToScene(GameObject* object, Scene scene) {
    if (object == nullptr || object->IsDestroyed() || !scene.IsLoaded()) return;
    if (object->transform()->Parent() != nullptr) {
        Debug::LogError("Only root objects can be moved to another scene");
        return;
    }
    Engine::Get().SetScene(object, scene.handle);
}

// ---------------------------------------------------------------- engine side

namespace detail {

int Engine::FindRegistered(std::string_view name) const {
    for (std::size_t i = 0; i < registry.size(); ++i) {
        if (registry[i].first == name) return static_cast<int>(i);
    }
    return -1;
}

// Each call takes a fresh handle, so loading the same name twice gives two separate scenes. Handle
// 0 is used elsewhere to mean no scene.
int Engine::NewScene(const std::string& name, int buildIndex) {
    int handle = nextSceneHandle++;
    scenes[handle] = SceneData{handle, name, buildIndex, false};
    return handle;
}

// Created on first use and left out of loadOrder, which keeps it out of SceneCount and out of the
// unloading done by a Single load.
int Engine::KeepAliveScene() {
    if (keepAliveScene == 0) {
        keepAliveScene = NewScene("DontDestroyOnLoad", -1);
        scenes[keepAliveScene].loaded = true;
    }
    return keepAliveScene;
}

// While a builder runs, its own scene takes precedence. This matters for an additive load, which
// leaves the active scene as it was.
int Engine::TargetScene() const {
    if (buildingScene != 0) return buildingScene;
    return activeScene;
}

void Engine::SetActive(int handle) {
    if (handle == activeScene) return;
    Scene previous{activeScene};
    // Stored before the event, so listeners that ask for the active scene get the new one.
    activeScene = handle;
    SceneManager::activeSceneChanged.Raise(previous, Scene{handle});
}

void Engine::UnloadNow(int handle) {
    auto it = scenes.find(handle);
    if (it == scenes.end() || !it->second.loaded) return;
    for (GameObject* root : Scene{handle}.GetRootGameObjects()) DestroyNow(root);
    // Both records are updated before sceneUnloaded is raised, so listeners see the scene as gone
    // yet can still read its name.
    it->second.loaded = false;
    std::erase(loadOrder, handle);
    SceneManager::sceneUnloaded.Raise(Scene{handle});
    // The earliest loaded of the remaining scenes takes over, or 0 when none is left.
    if (activeScene == handle) SetActive(loadOrder.empty() ? 0 : loadOrder.front());
}

void Engine::LoadNow(const std::string& name, LoadSceneMode mode, int prepared) {
    int index = FindRegistered(name);
    int handle = prepared != 0 ? prepared : NewScene(name, index);
    if (mode == LoadSceneMode::Single) {
        // A copy, because UnloadNow erases from loadOrder. With scenes 1 and 2 loaded, 1 active
        // and 3 being loaded, the active scene goes from 1 to 2, to 0 and finally to 3, raising
        // activeSceneChanged three times.
        std::vector<int> old = loadOrder;
        for (int other : old) {
            if (other != handle) UnloadNow(other);
        }
    }
    // Objects the builder creates and keeps alive across loads are woken with the scene's own.
    const std::size_t firstBuilt = objects.size();
    if (index >= 0) {
        // Copy: a builder may register scenes.
        SceneManager::SceneBuilder build = registry[static_cast<std::size_t>(index)].second;
        // The previous value is restored afterwards, so a load started from inside a builder does
        // not make the outer one lose its target scene.
        int outer = buildingScene;
        buildingScene = handle;
        try {
            if (build) build(Scene{handle});
        } catch (...) {
            // A failing builder does not cancel the load: whatever it made so far is kept, and the
            // scene goes on to be marked loaded.
            LogFailure(std::current_exception());
        }
        buildingScene = outer;
    }
    scenes[handle].loaded = true;
    if (std::find(loadOrder.begin(), loadOrder.end(), handle) == loadOrder.end())
        loadOrder.push_back(handle);
    if (mode == LoadSceneMode::Single) {
        SetActive(handle);
        clock.levelLoadScaled = clock.scaled;
    }
    // The scene exists as a whole now: wake its objects in creation order.
    for (std::size_t i = 0; i < objects.size(); ++i) {
        GameObject* object = objects[i].get();
        if (object == nullptr || object->IsDestroyed()) continue;
        const int scene = object->GetScene().handle;
        if (scene != handle && !(i >= firstBuilt && scene == KeepAliveScene())) continue;
        if (!object->ActiveInHierarchy()) continue;
        for (Component* c : object->Components()) DeliverEnable(c);
    }
    SceneManager::sceneLoaded.Raise(Scene{handle}, mode);
}

void Engine::RunSceneRequests() {
    // In request order; a load held at 0.9 holds the ones behind it.
    while (!sceneRequests.empty()) {
        SceneRequest& request = sceneRequests.front();
        // Requests made while this loop runs carry the current frame number and therefore wait for
        // a later frame, which keeps a scene that loads another from looping here.
        if (request.frame >= clock.frameCount) return;  // requested in this frame
        if (request.kind == SceneRequest::Kind::Load) {
            if (request.operation) {
                request.operation->SetProgress(0.9f);
                if (!request.operation->AllowSceneActivation()) return;
            }
            // Moved out and erased before loading, because builders and listeners may queue
            // requests, which could move the list and invalidate the reference.
            SceneRequest taken = std::move(request);
            sceneRequests.erase(sceneRequests.begin());
            LoadNow(taken.name, taken.mode);
            if (taken.operation) taken.operation->Finish();
        } else {
            SceneRequest taken = std::move(request);
            sceneRequests.erase(sceneRequests.begin());
            // Checked again, since requests pile up: with two scenes loaded, unloading both in one
            // frame passes the check in UnloadSceneAsync twice, but the second one finds a single
            // scene left here.
            if (loadOrder.size() > 1) {
                UnloadNow(taken.sceneHandle);
            } else {
                Debug::LogError("Unloading the last loaded scene '" + taken.name +
                                "' is not supported");
            }
            // Finished even when the unload was refused, so code waiting on the operation goes on.
            if (taken.operation) taken.operation->Finish();
        }
    }
}

}  // namespace detail
}  // namespace Kinet
