#pragma once
// The main thread and its synchronisation context as recorded at start-up, the
// hidden persistent handler component that hosts engine routines and relays start,
// pause, focus and quit, and the awaiter for engine wait instructions.
#include <atomic>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "framework/type_name.h"
#include "kinet/event.h"
#include "kinet/objects.h"
#include "kinet/routine.h"
#include "kinet/thread.h"

namespace Terravel::GameServices {

class KinetContextAwaiter;

class KinetSyncContext {
public:
    // Records the calling thread and its current context; later calls change nothing.
    static void Install();
    // True on the recorded thread; false everywhere before Install.
    static bool IsKinetThread();
    static Kinet::SynchronizationContext* Context();
    static void SetContext(Kinet::SynchronizationContext* context);

    // Runs the action now when the caller's context is the recorded one, else posts it there.
    static void Post(std::function<void()> action);
    // Awaiting it continues on the main thread (synchronously when already there).
    static KinetContextAwaiter WaitForKinetThread();
    // Throws "Current Execute Not On Kinet Thread!" unless the caller's context is the recorded one.
    static void CheckKinetContext();
};

class KinetContextAwaiter {
public:
    explicit KinetContextAwaiter(Kinet::SynchronizationContext* context) : context_(context) {}

    bool IsCompleted() const { return Kinet::SynchronizationContext::Current() == context_; }
    void OnCompleted(std::function<void()> continuation) const;
    void GetResult() const {}
    KinetContextAwaiter& GetAwaiter() { return *this; }

    bool await_ready() const { return IsCompleted(); }
    void await_suspend(std::coroutine_handle<> handle) const {
        OnCompleted([handle] { handle.resume(); });
    }
    void await_resume() const {}

private:
    Kinet::SynchronizationContext* context_;
};

// Find-or-create base of a hidden component that survives scene loads, one per type.
template <typename T>
class SingletonComponent : public Kinet::Component {
public:
    // The stored instance; else one found in the loaded scenes; else a new one on a
    // new object named by ObjectName and kept across scene loads.
    static T& Instance() {
        if (T* alive = Slot().Get()) return *alive;
        if (T* found = Kinet::Object::FindObjectOfType<T>(true)) {
            Slot() = Kinet::Ref<T>(found);
            return *found;
        }
        auto* object = Kinet::GameObject::Create(SimpleTypeName<T>());
        Kinet::Object::DontDestroyOnLoad(object);
        T* created = object->template AddComponent<T>();
        Slot() = Kinet::Ref<T>(created);
        object->SetName(created->ObjectName());
        return *created;
    }

    static bool Exists() { return Slot().IsAlive(); }

    static void DestroySingleton() {
        if (T* alive = Slot().Get()) Kinet::Object::DestroyImmediate(alive->gameObject());
        Slot().Reset();
    }

    // The name of the hidden object.
    virtual std::string ObjectName() const { return SimpleTypeName<T>(); }

protected:
    // A second component of the type removes its own object. Subclasses that
    // override Awake call this first.
    void Awake() override {
        T* alive = Slot().Get();
        if (alive != nullptr && alive != static_cast<T*>(this)) {
            Kinet::Object::DestroyImmediate(gameObject());
            return;
        }
        Slot() = Kinet::Ref<T>(static_cast<T*>(this));
    }

private:
    static Kinet::Ref<T>& Slot() {
        static Kinet::Ref<T> instance;
        return instance;
    }
};

// The hidden component that hosts engine routines and relays the engine's start,
// pause, focus and quit notifications to framework code.
class KinetHandlerContext final : public SingletonComponent<KinetHandlerContext> {
public:
    using Token = std::uint64_t;

    // Runs the handler once, when the engine starts this component. Checked and
    // subscribed in one step: returns 0 and subscribes nothing when the component has
    // already started (the caller then runs the handler itself).
    Token SubscribeStart(std::function<void()> handler);
    bool UnsubscribeStart(Token token);
    std::size_t StartSubscriberCount() const;

    Kinet::Event<bool> OnPauseEvent;  // true: paused, false: resumed
    Kinet::Event<bool> OnFocusEvent;  // true: has focus
    Kinet::Event<> OnQuitEvent;

    bool IsStarted() const;
    void SetIsStarted(bool started);

protected:
    void Start() override;
    void OnApplicationPause(bool paused) override { OnPauseEvent.Raise(paused); }
    void OnApplicationFocus(bool hasFocus) override { OnFocusEvent.Raise(hasFocus); }
    void OnApplicationQuit() override { OnQuitEvent.Raise(); }

private:
    mutable std::mutex startMutex_;
    bool isStarted_ = false;
    Token nextToken_ = 1;
    std::vector<std::pair<Token, std::function<void()>>> startHandlers_;
};

namespace detail {

// Starts a routine on the handler component: now on the main thread, otherwise
// through a post to it.
void StartOnHandler(Kinet::Routine routine);

inline constexpr const char* kCalledAfterCompleted =
    "Method [OnCompleted] Called after completed in class CoroutineAwaiter.";
inline constexpr const char* kResultBeforeCompleted = "Can not call [GetResult] method before completed.";

// Forwards the await to an awaitable object that must not be copied.
template <typename A>
struct AwaitRef {
    A* self;
    bool await_ready() const { return self->await_ready(); }
    auto await_suspend(std::coroutine_handle<> handle) { return self->await_suspend(handle); }
    decltype(auto) await_resume() const { return self->await_resume(); }
};

// An awaiter with one continuation slot (a second registration replaces the first),
// completed on the main thread by an engine routine; the continuation goes through Post.
template <typename T>
class SingleSlotAwaiter {
public:
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    bool IsCompleted() const { return completed_.load(std::memory_order_acquire); }
    void SetCompleted(bool completed) { completed_.store(completed, std::memory_order_release); }

    void OnCompleted(std::function<void()> continuation) {
        std::lock_guard lock(mutex_);
        if (IsCompleted()) throw std::logic_error(kCalledAfterCompleted);
        continuation_ = std::move(continuation);
    }

    T GetResult() const {
        std::lock_guard lock(mutex_);
        if (!IsCompleted()) throw std::logic_error(kResultBeforeCompleted);
        if (failure_) std::rethrow_exception(failure_);
        if constexpr (!std::is_void_v<T>) return *result_;
    }

    // Completes and hands the waiting continuation, if any, to KinetSyncContext::Post.
    template <typename... U>
    void NotifyCompleted(std::exception_ptr failure, U&&... result) {
        std::function<void()> continuation;
        {
            std::lock_guard lock(mutex_);
            SetCompleted(true);
            failure_ = std::move(failure);
            if constexpr (!std::is_void_v<T>) result_.emplace(std::forward<U>(result)...);
            continuation.swap(continuation_);
        }
        if (continuation) KinetSyncContext::Post(std::move(continuation));
    }

    bool await_ready() const { return IsCompleted(); }
    // Completion may win the race with the registration: then the caller goes on at once.
    bool await_suspend(std::coroutine_handle<> handle) {
        std::lock_guard lock(mutex_);
        if (IsCompleted()) return false;
        continuation_ = [handle] { handle.resume(); };
        return true;
    }
    T await_resume() const { return GetResult(); }

    // `co_await *awaiter` waits on the object itself, never a copy.
    auto operator co_await() & { return AwaitRef<SingleSlotAwaiter>{this}; }

private:
    mutable std::mutex mutex_;
    std::atomic<bool> completed_{false};
    std::exception_ptr failure_;
    std::optional<Stored> result_;
    std::function<void()> continuation_;
};

}  // namespace detail

// Completes once the engine has finished waiting on an instruction.
class WaitUntilAWaiter final : public detail::SingleSlotAwaiter<void> {};

class WaitUntilExtension {
public:
    // Awaitable: `co_await *WaitUntilExtension::GetAwaiter(Kinet::WaitUntil(pred))`.
    static std::shared_ptr<WaitUntilAWaiter> GetAwaiter(Kinet::WaitUntil instruction);
    static std::shared_ptr<WaitUntilAWaiter> GetVoidAwaiter(std::shared_ptr<Kinet::YieldInstruction> instruction);
    // Yields the instruction, then completes the awaiter.
    static Kinet::Routine FromCoroutine(std::shared_ptr<WaitUntilAWaiter> awaiter,
                                        std::shared_ptr<Kinet::YieldInstruction> instruction);
};

}  // namespace Terravel::GameServices
