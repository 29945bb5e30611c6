#pragma once
// Internal state of the engine host, shared by its source files. Main thread only.
#include <array>
#include <chrono>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kinet/async.h"
#include "kinet/host.h"
#include "kinet/objects.h"
#include "kinet/routine.h"
#include "kinet/scene.h"

namespace Kinet::detail {

void DeliverPause(bool paused);
void DeliverFocus(bool focused);

struct ClockState {
    ClockMode mode = ClockMode::Virtual;
    std::int64_t stepMicros = 16667;
    std::int64_t unscaled = 0;
    std::int64_t scaled = 0;
    std::int64_t unscaledDelta = 0;
    std::int64_t scaledDelta = 0;
    std::int64_t levelLoadScaled = 0;
    int frameCount = 0;
    float timeScale = 1.0f;
    std::int64_t utcStartMs = 0;
    std::chrono::steady_clock::time_point realStart = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastFrameReal = realStart;

    std::int64_t RealNow() const;
    void Advance();
};

struct TimerEntry {
    Host::CallbackId id = 0;
    std::int64_t due = 0;
    bool unscaled = false;
    std::function<void()> callback;  // a plain timer, or
    std::coroutine_handle<> handle;  // a suspended Delay
    std::exception_ptr* failure = nullptr;
    CancellationToken token;
    bool cancelled = false;
};

struct PendingFrameWait {
    FrameWait wait;
    int frame = 0;  // frame count at registration
};

class RoutineRun {
public:
    enum class Wait {
        None,
        NextFrame,
        ScaledUntil,
        RealtimeUntil,
        Custom,
        EndOfFrame,
        Handle,
        Operation
    };

    Component* owner = nullptr;
    std::vector<Routine> stack;  // the started routine, then nested ones
    Wait wait = Wait::None;
    int waitFrame = 0;
    std::int64_t until = 0;
    std::shared_ptr<YieldInstruction> instruction;
    std::shared_ptr<RoutineRun> awaited;
    bool finished = false;
};

struct SceneData {
    int handle = 0;
    std::string name;
    int buildIndex = -1;
    bool loaded = false;
};

struct SceneRequest {
    enum class Kind { Load, Unload } kind = Kind::Load;
    std::string name;
    int sceneHandle = 0;  // unloads
    LoadSceneMode mode = LoadSceneMode::Single;
    std::shared_ptr<AsyncOperation> operation;
    int frame = 0;
};

struct FrameCallback {
    Host::CallbackId id = 0;
    // Shared, so that a pass's snapshot of the list copies no function.
    std::shared_ptr<const std::function<void()>> callback;
};

class Engine {
public:
    static Engine& Get();

    // ---- host
    bool booted = false;
    bool inFrame = false;
    // Set while RunUntilSettled runs frames: background work started by the clock's timers and
    // the input step also lands before the frame's posts are drained.
    bool settling = false;
    bool hasQuit = false;
    bool paused = false;
    // Focus arrives once after the first frame's Start, as a phone gives it at launch.
    bool focused = false;
    bool launchFocusPending = true;
    int hooksRun = -1;  // index of the last hook that ran at boot
    HostOptions options;
    std::vector<std::function<void()>> loadHooks[4];
    // Per phase, by its value: every frame asks each phase for its callbacks.
    std::array<std::vector<FrameCallback>, kFramePhaseCount> frameCallbacks;
    Host::CallbackId nextId = 1;
    ClockState clock;

    void RunFrame();
    // Most phases have no callbacks: the look is inline, the pass is not.
    void RunFrameCallbacks(FramePhase phase) {
        if (!frameCallbacks[static_cast<std::size_t>(phase)].empty()) RunFrameCallbackPass(phase);
    }
    void RunFrameCallbackPass(FramePhase phase);
    void DeliverQuit();
    void CancelPendingWaits();

    // ---- timers and awaits
    std::vector<TimerEntry> timers;
    std::vector<PendingFrameWait> frameWaits;
    void FireTimers();
    void ResumeFrameWaits(FrameWaitKind kind);

    // ---- routines
    std::vector<std::shared_ptr<RoutineRun>> routines;
    void StepRoutine(const std::shared_ptr<RoutineRun>& run);
    void RunRoutines(bool endOfFrame);
    void StopRoutines(Component* owner);

    // ---- objects
    std::vector<std::shared_ptr<GameObject>> objects;  // creation order; null once destroyed
    std::vector<Component*> behaviours;  // every non-Transform component; null once destroyed
    std::vector<Component*> startQueue;
    std::vector<std::shared_ptr<Object>> destroyQueue;
    std::vector<std::shared_ptr<Object>> graveyard;  // destroyed, freed at the end of the frame
    bool holes = false;  // `objects` or `behaviours` has a null entry for Compact to remove
    std::uint64_t nextInstanceId = 1;

    bool LifecycleDeferred(const GameObject* object) const;
    void DeliverEnable(Component* component);
    void DeliverDisable(Component* component);
    void ActivationChanged(GameObject* object, bool active);
    void RunStarts();
    void RunUpdates(bool late);
    void RunDestroys();
    void DestroyNow(Object* object);
    void DestroyGameObject(GameObject* object, bool detach);
    void DestroyComponent(Component* component);
    void Forget(Component* component);
    void SetScene(GameObject* object, int scene);
    void Compact();

    // ---- scenes
    std::vector<std::pair<std::string, SceneManager::SceneBuilder>> registry;
    std::map<int, SceneData> scenes;
    std::vector<int> loadOrder;
    int activeScene = 0;
    int keepAliveScene = 0;
    int buildingScene = 0;
    int nextSceneHandle = 1;
    std::vector<SceneRequest> sceneRequests;

    int NewScene(const std::string& name, int buildIndex);
    int KeepAliveScene();
    int TargetScene() const;
    void LoadNow(const std::string& name, LoadSceneMode mode, int prepared = 0);
    void UnloadNow(int handle);
    void SetActive(int handle);
    void RunSceneRequests();
    int FindRegistered(std::string_view name) const;

    void Reset();
};

}  // namespace Kinet::detail
