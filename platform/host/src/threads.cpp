/*
 * Runs queued jobs on background threads: a shared pool of two to four workers built at first use,
 * and named threads that run their own jobs one at a time. Both loop on JobQueue::Pop, which
 * blocks until work arrives and returns false once the queue is stopped and empty. A job that
 * throws is logged and its thread carries on.
 */
#include "kinet/threads.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <memory>

#include "kinet/console.h"

namespace Kinet {

namespace detail {

void JobQueue::Push(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    ready_.notify_one();
}

bool JobQueue::Pop(std::function<void()>& job) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return stopped_ || !jobs_.empty(); });
    // Emptiness decides, not stopped_, so jobs queued before Stop are still handed out.
    if (jobs_.empty()) return false;
    job = std::move(jobs_.front());
    jobs_.pop_front();
    return true;
}

void JobQueue::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    ready_.notify_all();
}

bool JobQueue::Stopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
}

std::size_t JobQueue::Pending() const {
    std::lock_guard lock(mutex_);
    return jobs_.size();
}

namespace {

// An exception that left a thread's function would end the process through std::terminate.
void RunJob(const std::function<void()>& job) {
    try {
        job();
    } catch (...) {
        LogFailure(std::current_exception());
    }
}

void NameThisThread(const std::string& name) {
    // The kernel keeps 15 characters.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

class Pool {
public:
    static Pool& Get() {
        static Pool pool;
        return pool;
    }

    void Enqueue(std::function<void()> job) {
        {
            std::lock_guard lock(mutex_);
            // Counted before the push: a worker could otherwise finish the job first and take the
            // unsigned count below zero.
            outstanding_.fetch_add(1, std::memory_order_relaxed);
        }
        queue_.Push(std::move(job));
    }

    void WaitIdle() {
        std::unique_lock lock(mutex_);
        // A running job still counts as outstanding, so a pool job that calls this waits for
        // itself.
        idle_.wait(lock, [this] { return outstanding_ == 0; });
    }

    // Asked every frame by a caller that waits only when there is work: a look at the count
    // spares it the lock the workers take as each job ends.
    bool IsIdle() { return outstanding_.load(std::memory_order_acquire) == 0; }

    std::size_t Size() const { return threads_.size(); }

    ~Pool() {
        queue_.Stop();
        for (auto& thread : threads_) thread.join();
    }

private:
    Pool() {
        // hardware_concurrency may return 0 when the number is unknown, which gives 2 workers; 16
        // cores give 4.
        unsigned count = std::clamp(std::thread::hardware_concurrency(), 2u, 4u);
        for (unsigned i = 0; i < count; ++i) {
            threads_.emplace_back([this, i] {
                NameThisThread("kinet-worker-" + std::to_string(i + 1));
                std::function<void()> job;
                while (queue_.Pop(job)) {
                    RunJob(job);
                    // Frees what the job captured before it is counted as done, so WaitIdle
                    // returns after those destructors have run.
                    job = nullptr;
                    std::lock_guard lock(mutex_);
                    // fetch_sub returns the old count, so 1 means this was the last job. The
                    // release pairs with the acquire in IsIdle: a caller that sees zero also sees
                    // what the jobs wrote.
                    if (outstanding_.fetch_sub(1, std::memory_order_release) == 1) idle_.notify_all();
                }
            });
        }
    }

    JobQueue queue_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable idle_;
    // Changed under mutex_, so that WaitIdle misses no end; read without it by IsIdle.
    std::atomic<std::size_t> outstanding_{0};
};

}  // namespace
}  // namespace detail

void WorkerPool::Enqueue(std::function<void()> job) { detail::Pool::Get().Enqueue(std::move(job)); }
std::size_t WorkerPool::ThreadCount() { return detail::Pool::Get().Size(); }
void WorkerPool::WaitIdle() { detail::Pool::Get().WaitIdle(); }
bool WorkerPool::IsIdle() { return detail::Pool::Get().IsIdle(); }

DedicatedThread::DedicatedThread(std::string name) : name_(std::move(name)) {
    // Started in the body, when the members that Loop uses are already built.
    thread_ = std::thread([this] { Loop(); });
}

DedicatedThread::~DedicatedThread() { Stop(); }

void DedicatedThread::Loop() {
    detail::NameThisThread(name_);
    {
        std::lock_guard lock(idMutex_);
        threadId_ = CurrentThreadId();
    }
    idReady_.notify_all();
    std::function<void()> job;
    while (queue_.Pop(job)) {
        detail::RunJob(job);
        job = nullptr;
    }
}

int DedicatedThread::ThreadId() const {
    std::unique_lock lock(idMutex_);
    // Zero stands for an id not yet stored, so a caller that comes right after construction waits
    // for Loop to publish it.
    idReady_.wait(lock, [this] { return threadId_ != 0; });
    return threadId_;
}

void DedicatedThread::Post(std::function<void()> job) {
    if (queue_.Stopped()) {
        Debug::LogWarning("A job posted to the stopped thread '" + name_ + "' was dropped");
        return;
    }
    queue_.Push(std::move(job));
}

void DedicatedThread::Stop() {
    queue_.Stop();
    if (!thread_.joinable()) return;
    if (IsCurrent()) {
        thread_.detach();  // stopped from one of its own jobs: it ends after this job
    } else {
        thread_.join();
    }
}

}  // namespace Kinet
