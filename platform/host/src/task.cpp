/*
 * Sorts task failures: LogUnobservedFailure drops cancellations, logs the rest and raises them on
 * one shared event, while WhenAll passes a failure on to its awaiter. An exception pointer's type
 * is found by rethrowing it.
 */
#include "kinet/task.h"

#include <string>

#include "kinet/console.h"

namespace Kinet {

Event<std::exception_ptr>& TaskScheduler::UnobservedTaskException() {
    static Event<std::exception_ptr> event;
    return event;
}

namespace detail {

bool IsCancellation(const std::exception_ptr& failure) {
    if (!failure) return false;
    try {
        std::rethrow_exception(failure);
    } catch (const OperationCanceledException&) {
        return true;
    } catch (...) {
        return false;
    }
}

void LogFailure(std::exception_ptr failure) {
    if (!failure) return;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        Debug::LogException(e);
    } catch (...) {
        Debug::LogException(std::string_view("Unknown exception"));
    }
}

void LogUnobservedFailure(std::exception_ptr failure) {
    if (IsCancellation(failure)) return;
    LogFailure(failure);
    TaskScheduler::UnobservedTaskException().Raise(failure);
}

}  // namespace detail

Task<void> WhenAll(std::vector<Task<void>> tasks) {
    std::exception_ptr first;
    for (auto& task : tasks) {
        try {
            co_await task;
        } catch (...) {
            // The loop goes on after a failure, so each task has ended before WhenAll throws. The
            // exception kept is the first in vector order, which need not be the earliest in time.
            if (!first) first = std::current_exception();
        }
    }
    if (first) std::rethrow_exception(first);
}

}  // namespace Kinet
