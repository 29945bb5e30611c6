#include "kinet/cancellation.h"

#include <exception>

#include "kinet/console.h"

namespace Kinet::detail {

void CancellationState::Cancel() {
    std::vector<std::pair<std::uint64_t, std::function<void()>>> callbacks;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) return;
        cancelled_ = true;
        callbacks.swap(callbacks_);
    }
    for (auto& entry : callbacks) {
        try {
            entry.second();
        } catch (const std::exception& e) {
            Debug::LogException(e);
        } catch (...) {
            Debug::LogError("Unknown exception in a cancellation callback");
        }
    }
}

}  // namespace Kinet::detail
