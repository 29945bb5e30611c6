/*
 * Runs the queued jobs of a path one at a time on the worker pool. busy_ means that somebody owns
 * the lane, either a drain or a RunInline caller. Enqueue starts a drain only when nobody does, so
 * an owner has to look at jobs_ under mutex_ before giving busy_ up.
 */
#include "persistence/archive/file_lane.h"

#include <unordered_map>

#include "kinet/threads.h"

namespace Terravel::Archive {

std::shared_ptr<FileLane> FileLane::For(const std::string& path) {
    // Lanes live as long as the process: there is one per archive file, and few files.
    static std::mutex mutex;
    static std::unordered_map<std::string, std::shared_ptr<FileLane>> lanes;
    std::lock_guard lock(mutex);
    // The key is the path text as given, so two spellings of one file would get two lanes.
    auto& lane = lanes[path];
    if (!lane) lane = std::make_shared<FileLane>();
    return lane;
}

void FileLane::Enqueue(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    if (!busy_) {
        busy_ = true;
        StartDrain();
    }
}

void FileLane::StartDrain() {
    // The captured pointer keeps the lane alive until the drain ends.
    Kinet::WorkerPool::Enqueue([self = shared_from_this()] { self->Drain(); });
}

void FileLane::Drain() {
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard lock(mutex_);
            if (jobs_.empty()) {
                busy_ = false;
                idle_.notify_all();
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Called without mutex_, so other threads can queue meanwhile.
        job();  // jobs catch their own failures
    }
}

void FileLane::RunInline(const std::function<void()>& work) {
    {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return !busy_ && jobs_.empty(); });
        busy_ = true;
    }
    auto release = [this] {
        std::lock_guard lock(mutex_);
        if (jobs_.empty()) {
            busy_ = false;
            idle_.notify_all();
        } else {
            // busy_ stays true here: ownership passes straight to the new drain.
            StartDrain();
        }
    };
    try {
        work();
    } catch (...) {
        release();
        throw;
    }
    release();
}

bool FileLane::WaitIdleFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, timeout, [this] { return !busy_ && jobs_.empty(); });
}

bool FileLane::IsIdle() const {
    std::lock_guard lock(mutex_);
    return !busy_ && jobs_.empty();
}

}  // namespace Terravel::Archive
