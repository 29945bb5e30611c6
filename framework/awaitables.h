#pragma once
// Awaitable operations that some other party completes: by a callback, by a count
// of signals, or by an engine routine on the handler component. Each is its own
// awaiter: `co_await *operation`. Hold operations in a std::shared_ptr (Create):
// a completion made on another thread may need to keep one alive until it reaches
// the creating context.
#include <any>
#include <atomic>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "framework/sync_context.h"
#include "kinet/routine.h"
#include "kinet/thread.h"

namespace Async::Dispatcher {

// Obsolete: the main-thread check under its older name; use Terravel::GameServices::KinetSyncContext.
struct KinetSyncContext {
    static void CheckKinetContext() { Terravel::GameServices::KinetSyncContext::CheckKinetContext(); }
};

namespace detail {

using Terravel::GameServices::detail::kCalledAfterCompleted;
using Terravel::GameServices::detail::kResultBeforeCompleted;

// Several continuations may wait; completion may move to the creating thread's
// context. The continuation list and the completed flag share one lock, so a
// continuation registered while another thread completes is never lost.
template <typename T>
class MulticastAwaiter : public std::enable_shared_from_this<MulticastAwaiter<T>> {
public:
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    explicit MulticastAwaiter(bool syncContext)
        : context_(Kinet::SynchronizationContext::Current()), syncContext_(syncContext) {}
    MulticastAwaiter(const MulticastAwaiter&) = delete;
    MulticastAwaiter& operator=(const MulticastAwaiter&) = delete;
    virtual ~MulticastAwaiter() = default;

    virtual bool IsCompleted() const { return completed_.load(std::memory_order_acquire); }

    // Registers a continuation; an error once the operation has completed.
    virtual void OnCompleted(std::function<void()> continuation) {
        std::lock_guard lock(mutex_);
        if (IsCompleted()) throw std::logic_error(kCalledAfterCompleted);
        continuations_.push_back(std::move(continuation));
    }

    // Registers a continuation, or runs it now when the operation has completed.
    void Listen(std::function<void()> continuation) {
        {
            std::lock_guard lock(mutex_);
            if (!IsCompleted()) {
                continuations_.push_back(std::move(continuation));
                return;
            }
        }
        continuation();
    }

    T GetResult() const {
        std::lock_guard lock(mutex_);
        if (!IsCompleted()) throw std::logic_error(kResultBeforeCompleted);
        if (failure_) std::rethrow_exception(failure_);
        if constexpr (!std::is_void_v<T>) return *result_;
    }

    bool await_ready() const { return IsCompleted(); }
    // When completion won the race the caller goes on at once, on its own thread.
    bool await_suspend(std::coroutine_handle<> handle) {
        std::lock_guard lock(mutex_);
        if (IsCompleted()) return false;
        continuations_.push_back([handle] { handle.resume(); });
        return true;
    }
    T await_resume() const { return GetResult(); }

    // `co_await *operation` waits on the object itself, never a copy.
    auto operator co_await() & { return Terravel::GameServices::detail::AwaitRef<MulticastAwaiter>{this}; }

protected:
    virtual void SetCompleted(bool completed) { completed_.store(completed, std::memory_order_release); }

    // With the sync flag, completion runs on the creating thread's context.
    void Complete(std::exception_ptr failure, std::optional<Stored> result) {
        auto* current = Kinet::SynchronizationContext::Current();
        if (syncContext_ && context_ != nullptr && context_ != current) {
            auto self = this->weak_from_this().lock();
            if (!self) {
                throw std::logic_error("An operation completed from another context must be held in a std::shared_ptr.");
            }
            context_->Post([self, failure = std::move(failure), result = std::move(result)]() mutable {
                self->CompleteHere(std::move(failure), std::move(result));
            });
            return;
        }
        CompleteHere(std::move(failure), std::move(result));
    }

private:
    void CompleteHere(std::exception_ptr failure, std::optional<Stored> result) {
        std::vector<std::function<void()>> continuations;
        {
            std::lock_guard lock(mutex_);
            failure_ = std::move(failure);
            if (result) result_ = std::move(result);
            SetCompleted(true);
            if (!IsCompleted()) return;
            continuations.swap(continuations_);
        }
        for (auto& continuation : continuations) continuation();
    }

    mutable std::mutex mutex_;
    std::atomic<bool> completed_{false};
    std::exception_ptr failure_;
    std::optional<Stored> result_;
    std::vector<std::function<void()>> continuations_;
    Kinet::SynchronizationContext* context_;
    bool syncContext_;
};

}  // namespace detail

// Captures the creating thread's context; with the sync flag its continuations
// run there (the main thread for an operation created there).
class SyncContextAwaiter : public detail::MulticastAwaiter<void> {
public:
    explicit SyncContextAwaiter(bool syncContext = true) : MulticastAwaiter(syncContext) {}
    virtual void NotifyCompleted(std::exception_ptr failure = nullptr) { Complete(std::move(failure), std::nullopt); }
};

template <typename T = void>
class CallbackOperation;

// Completed by its callback.
template <>
class CallbackOperation<void> : public SyncContextAwaiter {
public:
    explicit CallbackOperation(bool syncContext = true) : SyncContextAwaiter(syncContext) {}
    static std::shared_ptr<CallbackOperation> Create(bool syncContext = true) {
        return std::make_shared<CallbackOperation>(syncContext);
    }
    void Callback() { NotifyCompleted(nullptr); }
};

// Completed with a result.
template <typename T>
class CallbackOperation : public detail::MulticastAwaiter<T> {
public:
    explicit CallbackOperation(bool syncContext = true) : detail::MulticastAwaiter<T>(syncContext) {}
    static std::shared_ptr<CallbackOperation> Create(bool syncContext = true) {
        return std::make_shared<CallbackOperation>(syncContext);
    }
    virtual void NotifyCompleted(T result, std::exception_ptr failure = nullptr) {
        this->Complete(std::move(failure), std::optional<T>(std::move(result)));
    }
};

// Completed once it has been signalled `initCount` times; a target of 0 is complete
// from the start. Every signal at or past the target completes again, but a
// continuation runs only once. Signals are always counted atomically, so
// `requireThreadSafe` costs nothing to honour and is kept for callers that state it.
class CountOperation : public SyncContextAwaiter {
public:
    CountOperation(int initCount, bool requireThreadSafe = true, bool syncContext = true)
        : SyncContextAwaiter(syncContext), initCount_(initCount), requireThreadSafe_(requireThreadSafe) {}
    static std::shared_ptr<CountOperation> Create(int initCount, bool requireThreadSafe = true,
                                                  bool syncContext = true) {
        return std::make_shared<CountOperation>(initCount, requireThreadSafe, syncContext);
    }

    void Sync() {
        int now = count_.fetch_add(1, std::memory_order_acq_rel) + 1;
        if (now < initCount_) return;
        NotifyCompleted(nullptr);
    }

    bool IsCompleted() const override { return count_.load(std::memory_order_acquire) >= initCount_; }
    int Count() const { return count_.load(std::memory_order_acquire); }
    int Target() const { return initCount_; }
    bool RequireThreadSafe() const { return requireThreadSafe_; }

protected:
    void SetCompleted(bool) override {}  // the count decides

private:
    const int initCount_;
    const bool requireThreadSafe_;
    std::atomic<int> count_{0};
};

// Completed by an engine routine on the main thread; one continuation slot.
template <typename T = void>
class CoroutineAwaiter : public Terravel::GameServices::detail::SingleSlotAwaiter<T> {};

// The engine routines behind CoroutineExtensions: yield, then complete the awaiter.
class Instructions {
public:
    static Kinet::Routine FromCoroutine(std::shared_ptr<CoroutineAwaiter<>> awaiter,
                                        std::shared_ptr<Kinet::YieldInstruction> instruction);
    // Completes with the request's loaded asset, as `loadedAsset` reads it once the request is done.
    static Kinet::Routine FromRequest(std::shared_ptr<CoroutineAwaiter<std::any>> awaiter,
                                      std::shared_ptr<Kinet::YieldInstruction> request,
                                      std::function<std::any()> loadedAsset);
    // Completes with the nested routine's last value.
    static Kinet::Routine FromIEnumerator(std::shared_ptr<CoroutineAwaiter<std::any>> awaiter, Kinet::Routine routine);
};

// Awaiters for engine yield instructions, asynchronous requests and nested routines,
// run on the handler component (started through a post when called off the main thread).
class CoroutineExtensions {
public:
    static std::shared_ptr<CoroutineAwaiter<>> GetAwaiter(Kinet::WaitUntil instruction);
    static std::shared_ptr<CoroutineAwaiter<>> GetVoidAwaiter(std::shared_ptr<Kinet::YieldInstruction> instruction);
    // An asynchronous request (a yield instruction the engine waits on) whose Asset()
    // is the loaded object once it is done.
    template <typename Request>
        requires std::is_base_of_v<Kinet::YieldInstruction, Request> && requires(Request& r) { r.Asset(); }
    static std::shared_ptr<CoroutineAwaiter<std::any>> GetAwaiter(std::shared_ptr<Request> request) {
        auto awaiter = std::make_shared<CoroutineAwaiter<std::any>>();
        std::function<std::any()> asset = [request] { return std::any(request->Asset()); };
        Terravel::GameServices::detail::StartOnHandler(
            Instructions::FromRequest(awaiter, std::move(request), std::move(asset)));
        return awaiter;
    }
    // Runs a nested routine to its end; the result is its last yielded value.
    static std::shared_ptr<CoroutineAwaiter<std::any>> GetAwaiter(Kinet::Routine routine);
};

}  // namespace Async::Dispatcher
