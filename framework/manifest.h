#pragma once
// Start-up: the manifest (after the code has loaded), the launcher (before the splash
// screen), the generated registry's hooks, and the small start-up context that gives
// framework code first-frame and per-frame events and engine routines.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "kinet/host.h"
#include "kinet/objects.h"
#include "kinet/routine.h"
#include "kinet/task.h"

namespace Terravel::Initializer {

// RegistryTypeAttribute: the hook at which the generated registry creates a class.
struct RegistryTypeAttribute {
    Kinet::LoadHook LoadType;
};

class IContext {
public:
    using Token = std::uint64_t;  // 0: nothing to remove
    virtual ~IContext() = default;

    // Runs once at the engine's first frame; after it, runs now and returns 0.
    virtual Token AddFirstFrameEvent(std::function<void()> action) = 0;
    virtual void RemoveFirstFrameEvent(Token token) = 0;
    // Runs every frame until removed.
    virtual Token AddUpdateEvent(std::function<void()> action) = 0;
    virtual void RemoveUpdateEvent(Token token) = 0;
    virtual Kinet::RoutineHandle StartCoroutine(Kinet::Routine routine) = 0;
    virtual void StopCoroutine(const Kinet::RoutineHandle& handle) = 0;

    struct KinetContext {
        static IContext& Instance();
    };
};

// Invokes its handlers every frame; lives while it has any.
class FrameComponent final : public Kinet::Component {
public:
    void Subscribe(IContext::Token token, std::function<void()> action);
    // Returns the number of handlers left.
    std::size_t Unsubscribe(IContext::Token token);
    std::size_t GetCurrentObserverCount() const;

protected:
    void Update() override;

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<IContext::Token, std::shared_ptr<std::function<void()>>>> handlers_;
};

class KinetContextImpl final : public IContext {
public:
    Token AddFirstFrameEvent(std::function<void()> action) override;
    void RemoveFirstFrameEvent(Token token) override;
    // Component work runs on the main thread: from other threads it is posted there. Adds
    // and removes take effect in the order they were made, whatever thread made them.
    Token AddUpdateEvent(std::function<void()> action) override;
    void RemoveUpdateEvent(Token token) override;
    Kinet::RoutineHandle StartCoroutine(Kinet::Routine routine) override;
    void StopCoroutine(const Kinet::RoutineHandle& handle) override;

    // The frame component that currently carries the handlers, if any (tests).
    FrameComponent* CurrentFrameComponent() const;

private:
    struct Change {
        Token token;
        std::function<void()> action;  // empty: a remove
    };

    void Enqueue(Change change);
    // Applies the queued changes in order (main thread).
    void ApplyOnMain();
    void AttachOnMain(Token token, std::function<void()> action);
    void DetachOnMain(Token token);

    mutable std::mutex mutex_;
    Token nextToken_ = 1;
    std::deque<Change> pending_;
    std::unordered_map<Token, Kinet::Ref<FrameComponent>> attached_;
};

class InitializerUtils {
public:
    static bool IsMonoStarted();
    // Completes at the engine's first frame; callers before it share one task.
    static Kinet::Task<bool> WaitForMonoFirstStarted();
    // Back to "not started"; a pending wait is cancelled (tests).
    static void ResetForTests();
};

}  // namespace Terravel::Initializer

namespace Terravel::GameServices {

class AutoRegistryCompat {
public:
    static constexpr const char* AutoRegistryType = "Terravel.Initializer.Generated.AutoRegistry";
    // Runs the generated registry's "InitializedWhen<hook>" unless the engine calls it itself.
    static void CallWithLoadType(Kinet::LoadHook hook);
};

class Manifest {
public:
    static constexpr const char* kInjectionsClass =
        "Terravel.Settings.Injections,Terravel.Settings.Generator";

    // After the code has loaded: record the main thread, register the settings and the packages.
    static void Boost();
    static void RegisterSettings();
    static void RegisterPackages();

    // Binds the manifest, the launcher and the marked registry methods to the host's load-time
    // hooks.
    static void BindToHost();
};

class Launcher {
public:
    // Before the splash screen: start every registered package once, in order.
    static void StartApplication();
};

}  // namespace Terravel::GameServices
