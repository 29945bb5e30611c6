// Failures nobody observed are raised as a host event on the thread that found them;
// cancellations are not failures.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kinet/console.h"
#include "kinet/host_testing.h"
#include "kinet/task.h"
#include "kinet/threads.h"

namespace {

using namespace Kinet;

class UnobservedFailures : public HostFixture {};

// The exception behind an exception_ptr is only reachable by rethrowing it, so the pointer must
// not be null.
std::string MessageOf(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "?";
}

TEST_F(UnobservedFailures, RaisedForForgottenTasksAndFireAndForget) {
    Debug::SetEcho(false);
    std::vector<std::string> seen;
    std::mutex mutex;
    const auto token = TaskScheduler::UnobservedTaskException().Subscribe([&](std::exception_ptr failure) {
        // The third failure comes from a pool thread, so this handler may run off the test thread.
        std::lock_guard lock(mutex);
        seen.push_back(MessageOf(failure));
    });
    Forget(Task<void>::FromException(std::make_exception_ptr(std::runtime_error("forgotten"))));
    // Must add nothing to the list.
    Forget(Task<void>::FromCanceled());
    [&]() -> FireAndForget {
        throw std::runtime_error("fire and forget");
        // Never reached, but it makes the lambda a coroutine, so the throw lands in its promise
        // instead of leaving the call.
        co_return;
    }();
    Forget(WorkerPool::Run([] { throw std::logic_error("on a worker"); }));
    // Without this wait the worker's failure could arrive after Unsubscribe and be missed.
    WorkerPool::WaitIdle();
    TaskScheduler::UnobservedTaskException().Unsubscribe(token);
    Debug::SetEcho(true);
    EXPECT_EQ(seen, (std::vector<std::string>{"forgotten", "fire and forget", "on a worker"}));
}

}  // namespace
