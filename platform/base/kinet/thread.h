#pragma once
// Threads of the engine host: the main thread recorded at boot, small stable
// thread ids, per-thread synchronization contexts and the main-thread post queue.
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace Kinet {

// Small stable id of the calling thread; the thread that called RecordMainThread is 1,
// other threads get 2, 3, ... in the order they first ask.
int CurrentThreadId();

// Records the calling thread as the main thread (the host does this at boot).
void RecordMainThread();
bool IsMainThread();
std::thread::id MainThreadId();

// A place to post work to, as each thread may have one (the main thread's is the host's queue).
class SynchronizationContext {
public:
    virtual ~SynchronizationContext() = default;
    virtual void Post(std::function<void()> work) = 0;

    // The calling thread's current context, or nullptr.
    static SynchronizationContext* Current();
    static void SetCurrent(SynchronizationContext* context);
};

// What a thread is to the host: its small id, whether it is the main thread, its context.
struct ThreadIdentity {
    int id = 0;
    bool main = false;
    SynchronizationContext* context = nullptr;

    static ThreadIdentity Current();
};

// While it lives, the calling thread is to the host the thread `other` describes: for a
// thread that does an idle thread's work itself, so the work sees the thread it was meant for.
class AsThread {
public:
    explicit AsThread(const ThreadIdentity& other);
    ~AsThread();
    AsThread(const AsThread&) = delete;
    AsThread& operator=(const AsThread&) = delete;

private:
    int savedId_;
    int savedMain_;
    SynchronizationContext* savedContext_;
};

// FIFO queue of callbacks that the frame loop drains once per frame. Posts made
// while a drain runs wait for the next drain.
class MainThreadQueue final : public SynchronizationContext {
public:
    void Post(std::function<void()> work) override;
    // Runs every callback queued before the call; returns how many ran.
    std::size_t Drain();
    std::size_t Pending() const;

    static MainThreadQueue& Instance();

private:
    mutable std::mutex mutex_;
    std::vector<std::function<void()>> queue_;
    // Whether `queue_` holds work, set and cleared under `mutex_`: most frames find nothing,
    // and a look at it spares them the lock the posting threads also take.
    std::atomic<bool> posted_{false};
    // The last drained batch, kept for its capacity so a steady stream of posts does not
    // allocate a new queue every frame.
    std::vector<std::function<void()>> spare_;
};

// Posts to the main thread's queue from any thread (always queued, never inline).
void PostToMainThread(std::function<void()> work);

}  // namespace Kinet
