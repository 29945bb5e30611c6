#pragma once
// Kinet::Task<T>: an eager C++20 coroutine task. The body runs synchronously until
// its first real wait, exceptions are carried to the awaiter, and an awaiter
// continues on the synchronization context that was current where it awaited:
//  - awaited on the main thread: continues on the main thread, inline when the
//    completion happens there (before the completing call returns), otherwise
//    posted to the main-thread queue (next frame's drain), also when another thread
//    completed it before the await: whether a worker beat the await is a race, and
//    settled frames must not depend on it;
//  - awaited on a thread without a context (workers): continues on the completing thread.
#include <atomic>
#include <condition_variable>
#include <coroutine>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "kinet/cancellation.h"
#include "kinet/event.h"
#include "kinet/thread.h"

namespace Kinet {

// Failures of tasks that nobody observed (cancellations excluded), raised on the
// thread that found them, beside the console's threaded log-message event.
class TaskScheduler {
public:
    static Event<std::exception_ptr>& UnobservedTaskException();
};

template <typename T = void>
class Task;
template <typename T = void>
class TaskCompletionSource;

namespace detail {

// Runs `work` on `context`: inline when there is none or it is the caller's own, else posted.
inline void DispatchTo(SynchronizationContext* context, std::function<void()> work) {
    if (context == nullptr || context == SynchronizationContext::Current()) {
        work();
    } else {
        context->Post(std::move(work));
    }
}

// Logs a failure on the engine console.
void LogFailure(std::exception_ptr failure);
// Logs a failure nobody awaits (a cancellation is not a failure and is not logged).
void LogUnobservedFailure(std::exception_ptr failure);
bool IsCancellation(const std::exception_ptr& failure);

template <typename T>
class TaskState {
public:
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    bool IsDone() const { return done_.load(std::memory_order_acquire); }
    // Done, by a thread other than the caller's.
    bool DoneElsewhere() const {
        if (!IsDone()) return false;
        std::lock_guard lock(mutex_);
        return completer_ != CurrentThreadId();
    }

    // Registers `work` to run on `context` at completion. Returns false when already done
    // (nothing registered; the caller goes on itself).
    bool AddContinuation(SynchronizationContext* context, std::function<void()> work) {
        std::lock_guard lock(mutex_);
        if (done_.load(std::memory_order_relaxed)) return false;
        continuations_.emplace_back(context, std::move(work));
        return true;
    }

    // Stores without completing (the coroutine body stores, its final step publishes).
    template <typename... U>
    void StoreValue(U&&... value) {
        std::lock_guard lock(mutex_);
        value_.emplace(std::forward<U>(value)...);
    }
    void StoreException(std::exception_ptr failure) {
        std::lock_guard lock(mutex_);
        failure_ = std::move(failure);
    }
    // Completes with what was stored; false when already completed.
    bool Publish() {
        std::vector<std::pair<SynchronizationContext*, std::function<void()>>> continuations;
        {
            std::lock_guard lock(mutex_);
            if (done_.load(std::memory_order_relaxed)) return false;
            if constexpr (std::is_void_v<T>) {
                if (!failure_ && !value_) value_.emplace();
            }
            completer_ = CurrentThreadId();
            done_.store(true, std::memory_order_release);
            continuations.swap(continuations_);
        }
        doneSignal_.notify_all();
        for (auto& [context, work] : continuations) DispatchTo(context, std::move(work));
        return true;
    }

    template <typename... U>
    bool TrySetValue(U&&... value) {
        {
            std::lock_guard lock(mutex_);
            if (done_.load(std::memory_order_relaxed) || claimed_) return false;
            claimed_ = true;
            value_.emplace(std::forward<U>(value)...);
        }
        return Publish();
    }
    bool TrySetException(std::exception_ptr failure) {
        {
            std::lock_guard lock(mutex_);
            if (done_.load(std::memory_order_relaxed) || claimed_) return false;
            claimed_ = true;
            failure_ = std::move(failure);
        }
        return Publish();
    }

    void Wait() const {
        std::unique_lock lock(mutex_);
        doneSignal_.wait(lock, [this] { return done_.load(std::memory_order_relaxed); });
    }

    std::exception_ptr Failure() const {
        std::lock_guard lock(mutex_);
        return failure_;
    }

    // After completion: the value, or the stored failure rethrown.
    T Get() {
        if (!IsDone())
            throw std::logic_error("Can not read the result of a task before it has completed.");
        if (failure_) std::rethrow_exception(failure_);
        if constexpr (std::is_void_v<T>) {
            return;
        } else if constexpr (std::is_copy_constructible_v<T>) {
            return *value_;
        } else {
            return std::move(*value_);
        }
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable doneSignal_;
    std::atomic<bool> done_{false};
    int completer_ = 0;  // the host's id of the thread, which a stand-in thread takes on
    bool claimed_ = false;
    std::optional<Stored> value_;
    std::exception_ptr failure_;
    std::vector<std::pair<SynchronizationContext*, std::function<void()>>> continuations_;
};

template <typename T>
struct TaskAwaiter {
    std::shared_ptr<TaskState<T>> state;

    bool await_ready() const {
        if (!state) throw std::logic_error("Awaiting an empty task.");
        return state->IsDone() && !(SynchronizationContext::Current() && state->DoneElsewhere());
    }
    bool await_suspend(std::coroutine_handle<> handle) {
        SynchronizationContext* context = SynchronizationContext::Current();
        if (state->AddContinuation(context, [handle] { handle.resume(); })) return true;
        if (context == nullptr || !state->DoneElsewhere()) return false;
        context->Post([handle] { handle.resume(); });
        return true;
    }
    T await_resume() { return state->Get(); }
};

template <typename T>
struct TaskPromiseBase {
    std::shared_ptr<TaskState<T>> state = std::make_shared<TaskState<T>>();

    std::suspend_never initial_suspend() noexcept { return {}; }

    // Publishes after the body's locals are gone, then frees the frame: awaiters
    // resumed inline never run inside a half-finished frame.
    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <typename Promise>
        void await_suspend(std::coroutine_handle<Promise> handle) noexcept {
            std::shared_ptr<TaskState<T>> state = handle.promise().state;
            handle.destroy();
            state->Publish();
        }
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { state->StoreException(std::current_exception()); }
    Task<T> get_return_object() noexcept;
};

template <typename T>
struct TaskPromise : TaskPromiseBase<T> {
    template <typename U = T>
    void return_value(U&& value) {
        this->state->StoreValue(std::forward<U>(value));
    }
};

template <>
struct TaskPromise<void> : TaskPromiseBase<void> {
    void return_void() noexcept {}
};

}  // namespace detail

template <typename T>
class Task {
public:
    using promise_type = detail::TaskPromise<T>;
    using value_type = T;

    Task() = default;  // empty: IsValid() is false
    explicit Task(std::shared_ptr<detail::TaskState<T>> state) : state_(std::move(state)) {}

    bool IsValid() const { return state_ != nullptr; }
    bool IsCompleted() const { return state_ && state_->IsDone(); }
    bool IsFaulted() const {
        return IsCompleted() && state_->Failure() && !detail::IsCancellation(state_->Failure());
    }
    bool IsCanceled() const { return IsCompleted() && detail::IsCancellation(state_->Failure()); }
    bool IsCompletedSuccessfully() const { return IsCompleted() && !state_->Failure(); }
    std::exception_ptr Exception() const { return state_ ? state_->Failure() : nullptr; }

    // The result of a completed task (a failure is rethrown); throws std::logic_error before
    // completion.
    T Result() const {
        if (!state_) throw std::logic_error("Reading the result of an empty task.");
        return state_->Get();
    }
    // Blocks the calling thread until the task completes. Never call it on the main thread
    // for a task whose completion needs the frame loop.
    void Wait() const {
        if (state_) state_->Wait();
    }

    detail::TaskAwaiter<T> operator co_await() const { return {state_}; }

    // Runs `work` on the completing thread once the task has completed (at once when it has).
    void OnCompleted(std::function<void()> work) const {
        if (!state_) return;
        if (!state_->AddContinuation(nullptr, work)) work();
    }

    template <typename U = T>
    requires(!std::is_void_v<T>) static Task FromResult(U&& value) {
        auto state = std::make_shared<detail::TaskState<T>>();
        state->TrySetValue(std::forward<U>(value));
        return Task(std::move(state));
    }
    static Task CompletedTask() requires std::is_void_v<T> {
        auto state = std::make_shared<detail::TaskState<T>>();
        state->TrySetValue();
        return Task(std::move(state));
    }
    static Task FromException(std::exception_ptr failure) {
        auto state = std::make_shared<detail::TaskState<T>>();
        state->TrySetException(std::move(failure));
        return Task(std::move(state));
    }
    static Task FromCanceled() {
        return FromException(std::make_exception_ptr(OperationCanceledException()));
    }

    const std::shared_ptr<detail::TaskState<T>>& State() const { return state_; }

private:
    std::shared_ptr<detail::TaskState<T>> state_;
};

template <typename T>
Task<T> detail::TaskPromiseBase<T>::get_return_object() noexcept {
    return Task<T>(state);
}

// The producer side of a task that some callback completes.
template <typename T>
class TaskCompletionSource {
public:
    TaskCompletionSource() : state_(std::make_shared<detail::TaskState<T>>()) {}

    Task<T> GetTask() const { return Task<T>(state_); }
    bool IsCompleted() const { return state_->IsDone(); }

    template <typename U = T>
    requires(!std::is_void_v<T>) bool TrySetResult(U&& value) {
        return state_->TrySetValue(std::forward<U>(value));
    }
    bool TrySetResult() requires std::is_void_v<T> { return state_->TrySetValue(); }
    template <typename U = T>
    requires(!std::is_void_v<T>) void SetResult(U&& value) {
        if (!TrySetResult(std::forward<U>(value))) ThrowCompleted();
    }
    void SetResult() requires std::is_void_v<T> {
        if (!TrySetResult()) ThrowCompleted();
    }
    bool TrySetException(std::exception_ptr failure) {
        return state_->TrySetException(std::move(failure));
    }
    void SetException(std::exception_ptr failure) {
        if (!TrySetException(std::move(failure))) ThrowCompleted();
    }
    bool TrySetCanceled() {
        return TrySetException(std::make_exception_ptr(OperationCanceledException()));
    }
    void SetCanceled() {
        if (!TrySetCanceled()) ThrowCompleted();
    }

private:
    [[noreturn]] static void ThrowCompleted() {
        throw std::logic_error(
            "An attempt was made to complete a task that has already completed.");
    }
    std::shared_ptr<detail::TaskState<T>> state_;
};

// Return type of a fire-and-forget coroutine (the `async void` of this engine): it runs
// eagerly, nobody awaits it, and a failure that escapes it is logged, never lost.
struct FireAndForget {
    struct promise_type {
        FireAndForget get_return_object() noexcept { return {}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept {
            detail::LogUnobservedFailure(std::current_exception());
        }
    };
};

// Lets a task run on unobserved; its failure, if any, is logged when it completes.
template <typename T>
void Forget(const Task<T>& task) {
    if (!task.IsValid()) return;
    auto state = task.State();
    task.OnCompleted([state] {
        if (auto failure = state->Failure()) detail::LogUnobservedFailure(failure);
    });
}

// Completes when every task has; then rethrows the first failure in list order, if any.
Task<void> WhenAll(std::vector<Task<void>> tasks);

template <typename T>
requires(!std::is_void_v<T>) Task<std::vector<T>> WhenAll(std::vector<Task<T>> tasks) {
    std::exception_ptr first;
    std::vector<T> results;
    results.reserve(tasks.size());
    for (auto& task : tasks) {
        try {
            results.push_back(co_await task);
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    if (first) std::rethrow_exception(first);
    co_return results;
}

// Completes with the index of the first task to complete (on the completing thread's terms).
template <typename T>
Task<std::size_t> WhenAny(const std::vector<Task<T>>& tasks) {
    if (tasks.empty())
        return Task<std::size_t>::FromException(
            std::make_exception_ptr(std::invalid_argument("WhenAny of no tasks.")));
    TaskCompletionSource<std::size_t> source;
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        tasks[i].OnCompleted([source, i]() mutable { source.TrySetResult(i); });
    }
    return source.GetTask();
}

}  // namespace Kinet
