#pragma once
// One lane per file path: every piece of file work on a path (loads, writer runs,
// compactions, deletions) runs through it, one at a time in the order queued, so
// that two archive instances of one name (a released one still writing and its
// reopened successor) never touch the file at once and a load never reads a file
// that is being written.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

#include "kinet/task.h"

namespace Terravel::Archive {

class FileLane : public std::enable_shared_from_this<FileLane> {
public:
    static std::shared_ptr<FileLane> For(const std::string& path);

    // Queues work to run on a worker after everything queued before it.
    template <typename R, typename F>
    Kinet::Task<R> Run(F work) {
        Kinet::TaskCompletionSource<R> source;
        // The work travels inside the one queued job rather than a function of its own.
        Enqueue([source, work = std::move(work)]() mutable {
            try {
                if constexpr (std::is_void_v<R>) {
                    work();
                    source.TrySetResult();
                } else {
                    source.TrySetResult(work());
                }
            } catch (...) {
                source.TrySetException(std::current_exception());
            }
        });
        return source.GetTask();
    }

    // Runs work on the calling thread once the queued work has finished; nothing else
    // runs on the lane meanwhile. Never call it from work running on the same lane.
    void RunInline(const std::function<void()>& work);

    // Whether nothing is queued or running (for tests).
    bool IsIdle() const;
    // Blocks until nothing is queued or running, for at most `timeout`; true when idle.
    bool WaitIdleFor(std::chrono::milliseconds timeout);

private:
    void Enqueue(std::function<void()> job);
    void StartDrain();  // with mutex_ held and busy_ just set
    void Drain();

    mutable std::mutex mutex_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> jobs_;
    bool busy_ = false;
};

}  // namespace Terravel::Archive
