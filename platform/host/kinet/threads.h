#pragma once
// Work off the main thread: the shared worker pool and named dedicated threads.
// Neither installs a synchronization context, so a task awaited there continues
// on the thread that completes it; a task awaited on the main thread and
// completed here continues on the main thread (next posts drain).
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "kinet/task.h"

namespace Kinet {

namespace detail {
template <typename T>
struct IsTask : std::false_type {};
template <typename T>
struct IsTask<Task<T>> : std::true_type {
    using Value = T;
};

template <typename Fn>
using RunResult = std::conditional_t<IsTask<std::invoke_result_t<Fn&>>::value,
                                     std::invoke_result_t<Fn&>, Task<std::invoke_result_t<Fn&>>>;

// Completes `target` with the outcome of `task` once it has one.
template <typename T>
void Forward(const Task<T>& task, TaskCompletionSource<T> target) {
    task.OnCompleted([task, target]() mutable {
        try {
            if constexpr (std::is_void_v<T>) {
                task.Result();
                target.TrySetResult();
            } else {
                target.TrySetResult(task.Result());
            }
        } catch (...) {
            target.TrySetException(std::current_exception());
        }
    });
}

// A job that runs `fn` and completes the returned task with its outcome (following a
// returned Task to its end).
template <typename Fn>
std::pair<std::function<void()>, RunResult<Fn>> Package(Fn fn) {
    using T = typename IsTask<RunResult<Fn>>::Value;
    TaskCompletionSource<T> target;
    auto job = [fn = std::move(fn), target]() mutable {
        try {
            if constexpr (IsTask<std::invoke_result_t<Fn&>>::value) {
                Forward(fn(), target);
            } else if constexpr (std::is_void_v<T>) {
                fn();
                target.TrySetResult();
            } else {
                target.TrySetResult(fn());
            }
        } catch (...) {
            target.TrySetException(std::current_exception());
        }
    };
    return {std::function<void()>(std::move(job)), target.GetTask()};
}

// A FIFO of jobs served by one or more threads.
class JobQueue {
public:
    void Push(std::function<void()> job);
    // Blocks for the next job; false once stopped and empty.
    bool Pop(std::function<void()>& job);
    void Stop();
    bool Stopped() const;
    std::size_t Pending() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    bool stopped_ = false;
};
}  // namespace detail

// The process-wide pool of worker threads for short background tasks.
class WorkerPool {
public:
    // Runs `fn` on a worker; the task completes on that worker with fn's result or failure.
    // When fn returns a Task, the returned task follows it.
    template <typename Fn>
    static detail::RunResult<Fn> Run(Fn fn) {
        auto [job, task] = detail::Package(std::move(fn));
        Enqueue(std::move(job));
        return task;
    }

    static void Enqueue(std::function<void()> job);
    static std::size_t ThreadCount();
    // Blocks until every queued job has finished (tests, shutdown).
    static void WaitIdle();
    // Whether no job is queued or running (a moment's answer, for benchmarks).
    static bool IsIdle();
};

// A dedicated thread with a name (shown by debuggers) that runs posted jobs in order.
class DedicatedThread {
public:
    explicit DedicatedThread(std::string name);
    ~DedicatedThread();  // runs the jobs already posted, then joins
    DedicatedThread(const DedicatedThread&) = delete;
    DedicatedThread& operator=(const DedicatedThread&) = delete;

    const std::string& Name() const { return name_; }
    // Its small thread id (see CurrentThreadId), known once the thread has started.
    int ThreadId() const;
    bool IsCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

    void Post(std::function<void()> job);
    template <typename Fn>
    detail::RunResult<Fn> Run(Fn fn) {
        auto [job, task] = detail::Package(std::move(fn));
        Post(std::move(job));
        return task;
    }
    // Stops taking jobs, runs the queued ones and joins. Idempotent.
    void Stop();

private:
    void Loop();
    std::string name_;
    detail::JobQueue queue_;
    mutable std::mutex idMutex_;
    mutable std::condition_variable idReady_;
    int threadId_ = 0;
    std::thread thread_;
};

}  // namespace Kinet
