/*
 * Drives one process-wide Engine from boot through its frames to shutdown. Boot comes first: the
 * calls that run frames refuse until it has been made, and then loop on Stopped and RunFrame.
 * RunFrame sets the order in which timers, posted work, component callbacks, routines and
 * suspended coroutines get their turn. Timers and frame waits are plain lists on the Engine,
 * swapped or split before anything in them is resumed, so that resumed code can register more.
 * Awaits made on other threads reach those lists through the MainThreadQueue. Shutdown destroys
 * the objects first and then cancels whatever still waits.
 */
#include "kinet/host.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "engine.h"
#include "kinet/application.h"
#include "kinet/console.h"
#include "kinet/java_interop.h"
#include "kinet/thread.h"
#include "kinet/threads.h"
#include "kinet/time.h"
#include "kinet/trace.h"

namespace Kinet {

using detail::Engine;

const char* LoadHookName(LoadHook hook) {
    switch (hook) {
        case LoadHook::AfterAssembliesLoaded:
            return "AfterAssembliesLoaded";
        case LoadHook::BeforeSplashScreen:
            return "BeforeSplashScreen";
        case LoadHook::BeforeSceneLoad:
            return "BeforeSceneLoad";
        case LoadHook::AfterSceneLoad:
            return "AfterSceneLoad";
    }
    return "Unknown";
}

namespace detail {

// The static is built on the first call, so code that runs during static initialisation also gets
// a constructed engine.
Engine& Engine::Get() {
    static Engine engine;
    return engine;
}

// Walks a copy of the phase's list, so callbacks may add and remove entries freely. One added
// during the pass first runs in the next pass of its phase.
void Engine::RunFrameCallbackPass(FramePhase phase) {
    auto& live = frameCallbacks[static_cast<std::size_t>(phase)];
    // Copying an entry shares its function through the shared_ptr, so a callback that removes
    // itself stays alive until its call returns.
    std::vector<FrameCallback> snapshot = live;
    for (auto& entry : snapshot) {
        // Skip callbacks removed by an earlier one in this pass.
        if (std::none_of(live.begin(), live.end(),
                         [&](const FrameCallback& c) { return c.id == entry.id; }))
            continue;
        try {
            (*entry.callback)();
        } catch (...) {
            LogFailure(std::current_exception());
        }
    }
}

// Moves the due timers out of the list before running them. A timer registered by one of them
// therefore waits for the next call, even with a delay of zero.
void Engine::FireTimers() {
    // A cancelled timer counts as due whatever its time, so its coroutine wakes on the next pass
    // instead of sleeping out the delay.
    auto isDue = [this](const TimerEntry& timer) {
        return timer.token.IsCancellationRequested() || (timer.unscaled ? clock.unscaled : clock.scaled) >= timer.due;
    };
    // Most frames fire nothing: look before moving every timer into new lists.
    if (std::none_of(timers.begin(), timers.end(), isDue)) return;
    // The waiting timers close up in place, so the list keeps its room for the next ones.
    std::vector<TimerEntry> due;
    // The next slot to fill with a waiting timer. With A due, B waiting, C due and D waiting, B
    // moves to slot 0, D to slot 1, kept ends at 2 and the erase below drops the two emptied
    // slots.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < timers.size(); ++i) {
        if (isDue(timers[i])) {
            due.push_back(std::move(timers[i]));
        } else {
            // An entry already in its place is left alone, since moving an object onto itself may
            // empty it.
            if (kept != i) timers[kept] = std::move(timers[i]);
            ++kept;
        }
    }
    timers.erase(timers.begin() + static_cast<std::ptrdiff_t>(kept), timers.end());
    // Earliest first; equal times in registration order. A frame fires a few at most: an
    // insertion sort, stable, needs no buffer.
    const auto earlier = [](const TimerEntry& a, const TimerEntry& b) { return a.due < b.due; };
    if (due.size() > 16) {
        std::stable_sort(due.begin(), due.end(), earlier);
    } else {
        for (std::size_t i = 1; i < due.size(); ++i) {
            // The strict comparison stops at equal times, which keeps the sort stable: due times
            // 30, 10a, 10b become 10a, 10b, 30.
            for (std::size_t j = i; j > 0 && earlier(due[j], due[j - 1]); --j) std::swap(due[j], due[j - 1]);
        }
    }
    for (auto& timer : due) {
        if (timer.handle) {
            // The failure is stored before the resume, so the coroutine finds it in place when it
            // wakes.
            if (timer.token.IsCancellationRequested() && timer.failure) {
                *timer.failure = std::make_exception_ptr(OperationCanceledException());
            }
            timer.handle.resume();
        } else if (timer.callback) {
            try {
                timer.callback();
            } catch (...) {
                LogFailure(std::current_exception());
            }
        }
    }
}

// Called once per kind at that kind's point in the frame. Waits of other kinds are put back in
// their order, unless they have been cancelled.
void Engine::ResumeFrameWaits(FrameWaitKind kind) {
    if (frameWaits.empty()) return;
    std::vector<PendingFrameWait> pending;
    // Taking the list away first lets a resumed coroutine register its next wait without
    // disturbing this loop.
    pending.swap(frameWaits);
    std::vector<PendingFrameWait> kept;
    for (auto& entry : pending) {
        FrameWait& wait = entry.wait;
        bool resume = false;
        // Cancellation is tested before the kind, so a cancelled EndOfFrame wait already wakes in
        // the NextFrame call.
        if (wait.token.IsCancellationRequested()) {
            *wait.failure = std::make_exception_ptr(OperationCanceledException());
            resume = true;
        } else if (wait.kind == kind) {
            switch (kind) {
                case FrameWaitKind::NextFrame:
                    // A wait registered in frame 7 holds while frameCount is 7 and resumes at 8.
                    // Without the comparison, a wait made in Update would end later in that same
                    // frame.
                    resume = entry.frame < clock.frameCount;
                    break;
                case FrameWaitKind::EndOfFrame:
                    resume = true;
                    break;
                case FrameWaitKind::Predicate:
                    try {
                        // No frame number is compared here, so a predicate that already holds can
                        // end its wait in the frame that made it. If it throws, the exception goes
                        // to the waiting coroutine instead of the log.
                        resume = wait.ready();
                    } catch (...) {
                        *wait.failure = std::current_exception();
                        resume = true;
                    }
                    break;
            }
        }
        if (resume) {
            wait.handle.resume();
        } else {
            kept.push_back(std::move(entry));
        }
    }
    // Waits registered while resuming go after the ones still waiting.
    for (auto& entry : frameWaits) kept.push_back(std::move(entry));
    frameWaits = std::move(kept);
}

// Resumes suspended coroutines with an OperationCanceledException. A coroutine may catch it and
// await again, hence the rounds; the limit of 64 ends the loop for one that keeps doing so.
void Engine::CancelPendingWaits() {
    for (int round = 0; round < 64; ++round) {
        std::vector<PendingFrameWait> waits;
        waits.swap(frameWaits);
        std::vector<TimerEntry> pendingTimers;
        pendingTimers.swap(timers);
        // Posted work counts as well: a round with no waits and no timers must still reach Drain,
        // because posted work can register new ones.
        std::size_t posted = MainThreadQueue::Instance().Pending();
        if (waits.empty() && pendingTimers.empty() && posted == 0) return;
        for (auto& entry : waits) {
            *entry.wait.failure =
                std::make_exception_ptr(OperationCanceledException("The host shut down."));
            entry.wait.handle.resume();
        }
        for (auto& timer : pendingTimers) {
            // Timers with a plain callback are dropped without being called; just the coroutines
            // need waking.
            if (!timer.handle) continue;
            if (timer.failure)
                *timer.failure =
                    std::make_exception_ptr(OperationCanceledException("The host shut down."));
            timer.handle.resume();
        }
        MainThreadQueue::Instance().Drain();
    }
    Debug::LogWarning("Shutdown left awaits pending after 64 rounds of cancellation");
}

// Runs one frame. The order of the steps is what components and awaits rely on, so moving a step
// changes which frame its effects are seen in.
void Engine::RunFrame() {
    inFrame = true;
    clock.Advance();
    RunFrameCallbacks(FramePhase::Input);
    RunFrameCallbacks(FramePhase::InputCommit);
    // Timers fire before the queue is drained, so work they post to the main thread still runs in
    // this frame.
    FireTimers();
    if (settling) {
        // Otherwise a job a timer started lands in this drain or the next one as the threads race.
        WorkerPool::WaitIdle();
        Java::Bridge::WaitForJavaThread();
    }
    MainThreadQueue::Instance().Drain();
    RunSceneRequests();
    RunFrameCallbacks(FramePhase::EarlyUpdate);
    // Starts come before the updates, so a component queued by now gets its Start and its first
    // Update in the same frame.
    RunStarts();
    // The focus gain of the launch is held back until the first Starts have run, so that
    // components made during boot have started when they hear of it.
    if (launchFocusPending) {
        launchFocusPending = false;
        Host::SetFocus(true);
    }
    RunUpdates(false);
    RunFrameCallbacks(FramePhase::Update);
    RunRoutines(false);
    ResumeFrameWaits(FrameWaitKind::NextFrame);
    ResumeFrameWaits(FrameWaitKind::Predicate);
    RunFrameCallbacks(FramePhase::Animators);
    RunUpdates(true);
    RunFrameCallbacks(FramePhase::LateUpdate);
    RunRoutines(true);
    RunFrameCallbacks(FramePhase::Render);
    ResumeFrameWaits(FrameWaitKind::EndOfFrame);
    RunFrameCallbacks(FramePhase::EndOfFrame);
    // Destroy requests are carried out last, so an object passed to Destroy in this frame stays
    // usable through the steps above.
    RunDestroys();
    inFrame = false;
    if (Application::QuitRequested() && !hasQuit) {
        // Set before the handlers run, so that Stopped does not deliver the quit a second time.
        hasQuit = true;
        DeliverQuit();
        Application::quitting.Raise();
    }
}

// Returns the state to that before Boot. nextId is not touched, so a callback or timer id kept
// from before does not match one handed out afterwards.
void Engine::Reset() {
    Engine& e = *this;
    e.booted = false;
    e.inFrame = false;
    e.settling = false;
    e.hasQuit = false;
    e.paused = false;
    e.focused = false;
    e.launchFocusPending = true;
    // One below the lowest hook index, so AddLoadHook accepts callbacks for the first hook again.
    e.hooksRun = -1;
    e.options = {};
    for (auto& list : e.loadHooks) list.clear();
    for (auto& list : e.frameCallbacks) list.clear();
    e.clock = {};
    e.timers.clear();
    e.frameWaits.clear();
    e.routines.clear();
    e.objects.clear();
    e.behaviours.clear();
    e.startQueue.clear();
    e.destroyQueue.clear();
    e.graveyard.clear();
    e.registry.clear();
    e.scenes.clear();
    e.loadOrder.clear();
    e.activeScene = 0;
    e.keepAliveScene = 0;
    e.buildingScene = 0;
    e.sceneRequests.clear();
}

// On another thread the call posts itself to the main thread, so the list is changed and the frame
// number read there. The lambda is mutable because it moves the wait out of its capture.
void RegisterFrameWait(FrameWait wait) {
    if (!IsMainThread()) {
        PostToMainThread(
            [wait = std::move(wait)]() mutable { RegisterFrameWait(std::move(wait)); });
        return;
    }
    auto& engine = Engine::Get();
    engine.frameWaits.push_back({std::move(wait), engine.clock.frameCount});
}

// Off the main thread this reposts itself too, and the delay then counts from when the posted call
// runs. The failure pointer is kept in the timer and written on cancellation, so its target must
// outlive the wait.
void RegisterDelay(std::int64_t micros, bool ignoreTimeScale, CancellationToken token,
                   std::coroutine_handle<> handle, std::exception_ptr* failure) {
    if (!IsMainThread()) {
        PostToMainThread([=]() { RegisterDelay(micros, ignoreTimeScale, token, handle, failure); });
        return;
    }
    auto& engine = Engine::Get();
    TimerEntry timer;
    timer.id = engine.nextId++;
    timer.unscaled = ignoreTimeScale;
    // With the chosen clock at 1000000 and a delay of 250000 microseconds, the timer is due at
    // 1250000. Later changes of the time scale affect just timers on the scaled clock.
    timer.due = (ignoreTimeScale ? engine.clock.unscaled : engine.clock.scaled) + micros;
    timer.handle = handle;
    timer.failure = failure;
    timer.token = std::move(token);
    engine.timers.push_back(std::move(timer));
}

// On the main thread the coroutine goes on without suspending; elsewhere its handle is posted and
// resumes when the queue is drained.
bool MainThreadAwaiter::await_ready() const noexcept { return IsMainThread(); }
void MainThreadAwaiter::await_suspend(std::coroutine_handle<> handle) const {
    MainThreadQueue::Instance().Post([handle] { handle.resume(); });
}

}  // namespace detail

// ---------------------------------------------------------------- Host

void Host::AddLoadHook(LoadHook hook, std::function<void()> callback) {
    auto& engine = Engine::Get();
    int index = static_cast<int>(hook);
    // Boot raises hooksRun before it calls a hook's callbacks, so a registration for the hook now
    // running is refused too.
    if (index <= engine.hooksRun) {
        Debug::LogError(std::string("Load hook ") + LoadHookName(hook) +
                        " has already run; the callback will not run");
        return;
    }
    engine.loadHooks[index].push_back(std::move(callback));
}

// Prepares thread, clock and first scene, then runs the hooks around the scene load. A second call
// changes nothing.
void Host::Boot(const HostOptions& options) {
    auto& engine = Engine::Get();
    if (engine.booted) {
        Debug::LogWarning("The host is already booted");
        return;
    }
    // The calling thread becomes the main thread, so Boot belongs on the thread that will run the
    // frames. It comes before the hooks, which may already await or post.
    RecordMainThread();
    SynchronizationContext::SetCurrent(&MainThreadQueue::Instance());
    engine.booted = true;
    engine.options = options;
    auto& clock = engine.clock;
    clock.mode = options.clock;
    // A delta of 0.02 gives 20000 microseconds. Zero or a negative value is raised to 1, so the
    // step stays positive.
    clock.stepMicros = std::max<std::int64_t>(1, std::llround(options.fixedDeltaTime * 1e6));
    clock.realStart = std::chrono::steady_clock::now();
    clock.lastFrameReal = clock.realStart;
    clock.utcStartMs = options.utcStartMs ? *options.utcStartMs
                                          : std::chrono::duration_cast<std::chrono::milliseconds>(
                                                std::chrono::system_clock::now().time_since_epoch())
                                                .count();

    Trace::SetClock([] { return Time::unscaledTimeAsDouble(); });

    // The first scene exists from the start, so that objects made by the early hooks live in it.
    std::string first = options.firstScene;
    // An empty name picks the scene registered first. An unregistered name is logged and cleared,
    // and boot goes on with a scene called "Untitled".
    if (first.empty() && !engine.registry.empty()) first = engine.registry.front().first;
    if (!first.empty() && engine.FindRegistered(first) < 0) {
        Debug::LogError("First scene '" + first + "' is not registered");
        first.clear();
    }
    int bootScene =
        engine.NewScene(first.empty() ? "Untitled" : first, engine.FindRegistered(first));
    engine.scenes[bootScene].loaded = true;
    engine.loadOrder.push_back(bootScene);
    engine.activeScene = bootScene;

    auto runHook = [&](LoadHook hook) {
        int index = static_cast<int>(hook);
        engine.hooksRun = index;
        if (options.onHook) options.onHook(hook);
        // Index loop: a hook may register further callbacks for later hooks only.
        auto callbacks = std::move(engine.loadHooks[index]);
        engine.loadHooks[index].clear();
        for (auto& callback : callbacks) {
            try {
                callback();
            } catch (...) {
                detail::LogFailure(std::current_exception());
            }
        }
    };
    runHook(LoadHook::AfterAssembliesLoaded);
    runHook(LoadHook::BeforeSplashScreen);
    runHook(LoadHook::BeforeSceneLoad);
    // Passes on the scene created above instead of asking for a new one, so objects made by the
    // earlier hooks are in the scene being loaded.
    engine.LoadNow(first, LoadSceneMode::Single, bootScene);
    runHook(LoadHook::AfterSceneLoad);
}

bool Host::IsBooted() { return Engine::Get().booted; }
const HostOptions& Host::Options() { return Engine::Get().options; }

namespace {
// More than a test: a quit requested between frames is delivered here, once. The frame loops check
// their own limit first, so a call for zero frames does not deliver it.
bool Stopped() {
    auto& engine = Engine::Get();
    if (engine.hasQuit) return true;
    if (Application::QuitRequested() && !engine.inFrame) {
        // Asked between frames: quit without another frame.
        engine.hasQuit = true;
        engine.DeliverQuit();
        Application::quitting.Raise();
        return true;
    }
    return false;
}

// Refuses to run frames before Boot or from inside a frame. A nested frame would clear the start
// and destroy queues while the outer frame is still walking them.
bool CheckFrameCall() {
    auto& engine = Engine::Get();
    if (!engine.booted) {
        Debug::LogError("The host must boot before it runs frames");
        return false;
    }
    if (engine.inFrame) {
        Debug::LogError("Frames cannot be run from inside a frame");
        return false;
    }
    return true;
}
}  // namespace

// Returns the number of frames run, which is lower than asked when a quit ends the loop.
int Host::RunFrames(int frames) {
    if (!CheckFrameCall()) return 0;
    int run = 0;
    while (run < frames && !Stopped()) {
        Engine::Get().RunFrame();
        ++run;
    }
    return run;
}

int Host::RunFor(double seconds) {
    if (!CheckFrameCall()) return 0;
    auto& engine = Engine::Get();
    // Measured on the unscaled clock, so the time scale has no influence. If a frame advances it
    // by 20000, a request for 0.05 seconds ends after three frames, at 60000, past the target of
    // 50000.
    std::int64_t target = engine.clock.unscaled + std::llround(seconds * 1e6);
    int run = 0;
    while (engine.clock.unscaled < target && !Stopped()) {
        engine.RunFrame();
        ++run;
    }
    return run;
}

// Tests the predicate before the first frame and after each one, so a condition that already holds
// costs no frame. With maxFrames at 3 it is called at most four times.
bool Host::RunUntil(const std::function<bool()>& predicate, int maxFrames) {
    if (!CheckFrameCall()) return false;
    if (predicate()) return true;
    for (int run = 0; run < maxFrames && !Stopped(); ++run) {
        Engine::Get().RunFrame();
        if (predicate()) return true;
    }
    return false;
}

// Waits for the worker pool and the Java thread before each frame, so the result does not depend
// on how fast they run.
bool Host::RunUntilSettled(const std::function<bool()>& predicate, int maxFrames) {
    if (!CheckFrameCall()) return false;
    for (int run = 0; run < maxFrames && !Stopped(); ++run) {
        if (predicate()) return true;
        WorkerPool::WaitIdle();
        // Java callbacks posted so far land before this frame too.
        Java::Bridge::WaitForJavaThread();
        auto& engine = Engine::Get();
        // Makes RunFrame wait once more after its timers, so jobs those timers start have finished
        // before the queue is drained.
        engine.settling = true;
        engine.RunFrame();
        engine.settling = false;
    }
    return predicate();
}

// Runs frames at the target rate. A negative maxFrames sets no limit.
int Host::Run(int maxFrames) {
    if (!CheckFrameCall()) return 0;
    auto& engine = Engine::Get();
    using Clock = std::chrono::steady_clock;
    auto next = Clock::now();
    int run = 0;
    while ((maxFrames < 0 || run < maxFrames) && !Stopped()) {
        int fps = Application::targetFrameRate();
        // A rate of zero or less falls back to 60, which gives a period of 16666 microseconds
        // after the integer division.
        if (fps <= 0) fps = 60;
        auto period = std::chrono::microseconds(1000000 / fps);
        // Paused turns do not count towards maxFrames, and Stopped is still checked, so a quit
        // ends a paused loop. With another clock mode the frames go on while paused.
        if (engine.paused && engine.clock.mode == ClockMode::Real) {
            // A paused application runs no frames; its input sources still listen.
            engine.RunFrameCallbacks(FramePhase::Input);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            next = Clock::now();
            continue;
        }
        engine.RunFrame();
        ++run;
        // Deadlines are counted from the previous deadline, not from the present, so small
        // oversleeps do not add up. With a period of 16666, being 40000 late resets the deadline
        // to now.
        next += period;
        auto now = Clock::now();
        if (next < now - period) next = now;  // fell behind: do not try to catch up
        std::this_thread::sleep_until(next);
    }
    return run;
}

void Host::Quit() { Application::Quit(); }
bool Host::HasQuit() { return Engine::Get().hasQuit; }

// The flag changes before anyone is told, so handlers that ask IsPaused see the new state.
// Components hear of it before the subscribers of pauseChanged.
void Host::SetPaused(bool paused) {
    auto& engine = Engine::Get();
    if (engine.paused == paused) return;
    engine.paused = paused;
    detail::DeliverPause(paused);
    Application::pauseChanged.Raise(paused);
}
bool Host::IsPaused() { return Engine::Get().paused; }

// Repeated reports are dropped, yet they still settle the launch: a loss reported before the first
// frame delivers nothing, as focus starts out false, but cancels the pending gain.
void Host::SetFocus(bool hasFocus) {
    auto& engine = Engine::Get();
    // The platform reported focus before the launch's gain: its word stands.
    engine.launchFocusPending = false;
    if (engine.focused == hasFocus) return;
    engine.focused = hasFocus;
    detail::DeliverFocus(hasFocus);
    Application::focusChanged.Raise(hasFocus);
}
bool Host::HasFocus() { return Engine::Get().focused; }

Host::CallbackId Host::AddFrameCallback(FramePhase phase, std::function<void()> callback) {
    auto& engine = Engine::Get();
    CallbackId id = engine.nextId++;
    engine.frameCallbacks[static_cast<std::size_t>(phase)].push_back({id, std::make_shared<const std::function<void()>>(std::move(callback))});
    return id;
}

// The id does not tell its phase, so each list is searched. An unknown id removes nothing.
void Host::RemoveFrameCallback(CallbackId id) {
    for (auto& list : Engine::Get().frameCallbacks) {
        std::erase_if(list, [id](const detail::FrameCallback& c) { return c.id == id; });
    }
}

Host::CallbackId Host::AddTimer(double seconds, bool ignoreTimeScale,
                                std::function<void()> callback) {
    auto& engine = Engine::Get();
    detail::TimerEntry timer;
    timer.id = engine.nextId++;
    timer.unscaled = ignoreTimeScale;
    // A delay of 0.25 seconds adds 250000 microseconds. The callback runs in the first FireTimers
    // that finds the clock at or past this time, not at the exact moment.
    timer.due = (ignoreTimeScale ? engine.clock.unscaled : engine.clock.scaled) +
                std::llround(seconds * 1e6);
    timer.callback = std::move(callback);
    CallbackId id = timer.id;
    engine.timers.push_back(std::move(timer));
    return id;
}

void Host::CancelTimer(CallbackId id) {
    // Timers that hold a coroutine are spared even if the id matches: erasing one would leave its
    // coroutine suspended for good.
    std::erase_if(Engine::Get().timers,
                  [id](const detail::TimerEntry& t) { return t.id == id && !t.handle; });
}

bool Host::InFrame() { return Engine::Get().inFrame; }

void Host::Shutdown() {
    auto& engine = Engine::Get();
    for (auto& run : engine.routines) run->finished = true;
    engine.routines.clear();
    engine.sceneRequests.clear();
    // Every object, children with their roots, keep-alive ones included.
    std::vector<GameObject*> roots;
    // The roots are gathered before the first destroy, because DestroyNow empties slots of this
    // list and an OnDestroy may add to it.
    for (const auto& object : engine.objects) {
        if (object && !object->IsDestroyed() && object->transform()->Parent() == nullptr)
            roots.push_back(object.get());
    }
    for (GameObject* root : roots) engine.DestroyNow(root);
    engine.destroyQueue.clear();
    // Comes after the destroys, so awaits begun in OnDisable or OnDestroy are cancelled too. The
    // resumed coroutines may start routines, hence the second clear below.
    engine.CancelPendingWaits();
    engine.routines.clear();
    engine.Compact();
    // Released last, so that coroutines resumed above can still reach the destroyed objects they
    // point to.
    engine.graveyard.clear();
}

// Shutdown must come before Reset, which merely clears the lists and would neither call OnDestroy
// nor wake a coroutine. The remaining lines clear static state that lives outside the Engine.
void Host::ResetForTests() {
    Shutdown();
    Engine::Get().Reset();
    Application::ClearQuitRequest();
    Time::SetTimeScale(1.0f);
    SceneManager::sceneLoaded.Clear();
    SceneManager::sceneUnloaded.Clear();
    SceneManager::activeSceneChanged.Clear();
}

}  // namespace Kinet
