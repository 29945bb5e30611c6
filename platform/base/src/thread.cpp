/*
 * Numbers threads, records which one is the main thread, and queues work for it. RecordMainThread
 * must run on the main thread itself, since it stores the caller's id. AsThread lends one thread
 * the identity of another by overwriting the thread-local values that the query functions read.
 * Posted work waits in MainThreadQueue until Drain runs it on the thread that calls Drain.
 */
#include "kinet/thread.h"

#include <atomic>

#include "kinet/console.h"

namespace Kinet {
namespace {
std::atomic<int> g_nextThreadId{2};
std::atomic<bool> g_mainRecorded{false};
std::thread::id g_mainThread;
thread_local int t_threadId = 0;
thread_local SynchronizationContext* t_context = nullptr;
// -1: the thread is itself; 0 or 1: it stands in for another thread, the main one or not.
thread_local int t_mainAs = -1;
}  // namespace

int CurrentThreadId() {
    // Zero means not numbered yet. The counter starts at 2 because 1 belongs to the main thread.
    if (t_threadId == 0) {
        if (g_mainRecorded.load(std::memory_order_acquire) && std::this_thread::get_id() == g_mainThread) {
            t_threadId = 1;
        } else {
            t_threadId = g_nextThreadId.fetch_add(1);
        }
    }
    return t_threadId;
}

void RecordMainThread() {
    g_mainThread = std::this_thread::get_id();
    // Stored after the id, with release, so a thread that loads true with acquire also sees
    // g_mainThread.
    g_mainRecorded.store(true, std::memory_order_release);
    t_threadId = 1;
    SynchronizationContext::SetCurrent(&MainThreadQueue::Instance());
}

bool IsMainThread() {
    if (t_mainAs >= 0) return t_mainAs == 1;
    return g_mainRecorded.load(std::memory_order_acquire) && std::this_thread::get_id() == g_mainThread;
}

std::thread::id MainThreadId() { return g_mainThread; }

SynchronizationContext* SynchronizationContext::Current() { return t_context; }
void SynchronizationContext::SetCurrent(SynchronizationContext* context) { t_context = context; }

ThreadIdentity ThreadIdentity::Current() { return {CurrentThreadId(), IsMainThread(), t_context}; }

// CurrentThreadId() assigns a number first if there is none, so the destructor restores a real id.
// Nested scopes must end in reverse order, on the thread that opened them.
AsThread::AsThread(const ThreadIdentity& other) : savedId_(CurrentThreadId()), savedMain_(t_mainAs), savedContext_(t_context) {
    t_threadId = other.id;
    t_mainAs = other.main ? 1 : 0;
    t_context = other.context;
}

AsThread::~AsThread() {
    t_threadId = savedId_;
    t_mainAs = savedMain_;
    t_context = savedContext_;
}

void MainThreadQueue::Post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
    posted_.store(true, std::memory_order_release);
}

std::size_t MainThreadQueue::Drain() {
    // A post that lands after this look runs in the next drain, as one after the swap would.
    if (!posted_.load(std::memory_order_acquire)) return 0;
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return 0;
        batch.swap(queue_);
        queue_.swap(spare_);
        posted_.store(false, std::memory_order_relaxed);
    }
    // Callbacks run without the lock, so one may call Post; its work waits for the next Drain.
    for (auto& work : batch) {
        try {
            work();
        } catch (const std::exception& e) {
            Debug::LogException(e);
        } catch (...) {
            Debug::LogError("Unknown exception in a main-thread callback");
        }
    }
    const std::size_t ran = batch.size();
    // Destroys the callbacks before locking, so a destructor of something they captured can post
    // too. The capacity survives clear(), which makes the buffer worth keeping as spare_.
    batch.clear();
    std::lock_guard lock(mutex_);
    if (spare_.capacity() < batch.capacity()) spare_.swap(batch);
    return ran;
}

std::size_t MainThreadQueue::Pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

MainThreadQueue& MainThreadQueue::Instance() {
    static MainThreadQueue queue;
    return queue;
}

void PostToMainThread(std::function<void()> work) { MainThreadQueue::Instance().Post(std::move(work)); }

}  // namespace Kinet
