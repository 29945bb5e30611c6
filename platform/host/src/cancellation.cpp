/*
 * Cancels at most once: the first call takes the registered callbacks and runs them in list order.
 */
#include "kinet/cancellation.h"

#include <exception>

#include "kinet/task.h"

namespace Kinet::detail {

void CancellationState::Cancel() {
    std::vector<std::pair<std::uint64_t, std::function<void()>>> callbacks;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) return;
        cancelled_ = true;
        callbacks.swap(callbacks_);
    }
    // Runs unlocked, so a callback that calls Cancel again returns at the flag instead of
    // deadlocking.
    for (auto& entry : callbacks) {
        try {
            entry.second();
        } catch (...) {
            // Logged, not rethrown, so the remaining callbacks still run.
            LogFailure(std::current_exception());
        }
    }
}

}  // namespace Kinet::detail
