#pragma once
// The engine host: owns the process's frame loop, the load-time hooks and the clock.
//
// Boot (main thread): record the main thread and install the main-thread queue as its
// synchronization context, start the clock, run the hooks AfterAssembliesLoaded,
// BeforeSplashScreen, BeforeSceneLoad, load the first scene, run AfterSceneLoad.
//
// One frame, always in this order:
//   clock       advance the clock
//   input       FramePhase::Input callbacks (the window's event pump, script commands), then
//               FramePhase::InputCommit callbacks (the input publishes the frame's touches)
//   timers      fire due timers and delays
//   posts       drain main-thread posts (posts made here run in the next frame's posts)
//   scenes      scene loads and unloads, then FramePhase::EarlyUpdate callbacks
//   Start       Start of new components
//   Update      Update, then FramePhase::Update callbacks
//   routines    routines, NextFrame and WaitUntil awaits
//   animators   FramePhase::Animators callbacks (animators step on scaled time)
//   LateUpdate  LateUpdate, then FramePhase::LateUpdate callbacks
//   render      FramePhase::Render callbacks (canvases, cameras, present, screenshot)
//   end of frame  end-of-frame waits, then FramePhase::EndOfFrame callbacks
//   destroy     deferred destroys
//   quit        quit, when requested
// While the application is paused on the real clock, Run runs no frames; it calls the
// FramePhase::Input callbacks alone every 10 ms (Host::InFrame() is false then), so the
// window still hears its restore and a script its `resume`.
//
// Tests run on the virtual clock, which advances a fixed step per frame; the game runs on
// the real clock, paced to Application::targetFrameRate. Everything here is main-thread
// only, except Quit.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace Kinet {

enum class LoadHook {
    AfterAssembliesLoaded = 0,
    BeforeSplashScreen = 1,
    BeforeSceneLoad = 2,
    AfterSceneLoad = 3
};

// "AfterAssembliesLoaded", "BeforeSplashScreen", "BeforeSceneLoad", "AfterSceneLoad".
const char* LoadHookName(LoadHook hook);

enum class ClockMode { Virtual, Real };

// Animators: after routines, before LateUpdate (the animators of platform/scene).
// Render: after LateUpdate, before the end-of-frame waits (platform/render draws the frame).
enum class FramePhase { Input, InputCommit, EarlyUpdate, Update, LateUpdate, EndOfFrame, Animators, Render };
inline constexpr std::size_t kFramePhaseCount = 8;
static_assert(static_cast<std::size_t>(FramePhase::Render) + 1 == kFramePhaseCount);

struct HostOptions {
    ClockMode clock = ClockMode::Virtual;
    // Seconds per frame on the virtual clock, rounded to whole microseconds.
    double fixedDeltaTime = 1.0 / 60.0;
    // UTC epoch milliseconds at boot; by default the system clock's.
    std::optional<std::int64_t> utcStartMs;
    // Scene to load at boot; empty: the first registered scene, if any.
    std::string firstScene;
    // Called as each load-time hook begins, before the callbacks registered for it.
    std::function<void(LoadHook)> onHook;
};

class Host {
public:
    using CallbackId = std::uint64_t;

    // Registers a callback for a load-time hook; callbacks of one hook run in registration order.
    // Registered after that hook has run at boot, it is logged as an error and never runs.
    static void AddLoadHook(LoadHook hook, std::function<void()> callback);

    static void Boot(const HostOptions& options = {});
    static bool IsBooted();
    static const HostOptions& Options();

    // Run frames on the virtual clock (or the real clock, unpaced, when booted with it).
    // They return early once the host has quit. RunFrames returns the number run.
    static int RunFrames(int frames);
    // Runs frames until the unscaled clock has advanced by at least `seconds`.
    static int RunFor(double seconds);
    // Runs frames until `predicate` holds (checked before the first frame and after each);
    // returns whether it held within maxFrames frames.
    static bool RunUntil(const std::function<bool()>& predicate, int maxFrames);
    // The same, but lets the worker pool and the Java side's thread go idle before each frame
    // and again after its timers, so background work, Java callbacks and the main-thread
    // continuations they post settle frame by frame (headless runs, tools, tests, benchmarks).
    static bool RunUntilSettled(const std::function<bool()>& predicate, int maxFrames);
    // Runs paced frames on the real clock until quit (or maxFrames when >= 0); returns frames run.
    static int Run(int maxFrames = -1);

    // Asks the host to quit at the end of the current frame (any thread; the same as
    // Application::Quit). Quitting delivers OnApplicationQuit and Application::quitting, then the
    // loops stop.
    static void Quit();
    static bool HasQuit();

    // Pause and focus as the platform reports them; each change reaches components and the
    // Application events at once.
    static void SetPaused(bool paused);
    static bool IsPaused();
    static void SetFocus(bool hasFocus);
    static bool HasFocus();

    // Per-frame callbacks at fixed points of the frame (for engine services without a component).
    static CallbackId AddFrameCallback(FramePhase phase, std::function<void()> callback);
    static void RemoveFrameCallback(CallbackId id);

    // Runs `callback` at the timer step once the scaled (or unscaled) clock has advanced by
    // `seconds`.
    static CallbackId AddTimer(double seconds, bool ignoreTimeScale,
                               std::function<void()> callback);
    static void CancelTimer(CallbackId id);

    // True while a frame runs.
    static bool InFrame();

    // Ends the run: destroys every object (OnDisable, OnDestroy), resumes every pending
    // frame-loop await with OperationCanceledException and runs the posts still queued, so
    // that no coroutine is left hanging.
    static void Shutdown();
    // Shutdown, then forgets everything (hooks, scenes, timers, callbacks, clock, time scale)
    // so that the next Boot starts afresh. For tests.
    static void ResetForTests();
};

}  // namespace Kinet
