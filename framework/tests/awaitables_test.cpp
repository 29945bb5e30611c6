/*
 * Exercises how an awaited operation hands its result back, and on which thread the waiter
 * continues. An operation created on the main thread posts a worker's completion to that thread's
 * context, so a frame must run before the waiter resumes; one created on a worker has no context
 * and resumes wherever it is completed. AwaitAndReportThread is the shared probe, and its answer 1
 * is the main thread. The later tests cover counting, continuation order, misuse errors, a
 * registration race, and waits that advance with the frames.
 */
#include "framework/awaitables.h"

#include <gtest/gtest.h>

#include <thread>

#include "framework_fixture.h"
#include "kinet/host.h"
#include "kinet/task.h"

namespace Async::Dispatcher {
namespace {

using Terravel::GameServices::KinetHandlerContext;

class AwaitablesTest : public Terravel::GameServices::TestSupport::FrameworkTest {};

// The shared pointer is taken by value, so the coroutine frame keeps the operation alive while
// suspended. The id is read after the await and so names the resuming thread, not the caller's.
template <typename Operation>
Kinet::Task<int> AwaitAndReportThread(std::shared_ptr<Operation> operation) {
    co_await *operation;
    co_return Kinet::CurrentThreadId();
}

TEST_F(AwaitablesTest, ACallbackCompletedOnAWorkerResumesOnTheMainThread) {
    auto operation = CallbackOperation<>::Create();
    auto task = AwaitAndReportThread(operation);
    OnWorker([operation] { operation->Callback(); });
    EXPECT_FALSE(task.IsCompleted());  // completion was posted to the creating context
    // The posted completion runs inside this frame; until then the task stays suspended.
    Kinet::Host::RunFrames(1);
    ASSERT_TRUE(task.IsCompleted());
    EXPECT_EQ(task.Result(), 1);
}

TEST_F(AwaitablesTest, WithoutACapturedContextTheCompletingThreadResumes) {
    // Both live outside the lambdas because one worker job starts the wait and a second one ends
    // it.
    std::shared_ptr<CallbackOperation<>> operation;
    Kinet::Task<int> task;
    int completer = 0;
    OnWorker([&] {
        operation = CallbackOperation<>::Create();  // a worker has no context
        task = AwaitAndReportThread(operation);
    });
    OnWorker([&] {
        completer = Kinet::CurrentThreadId();
        operation->Callback();
    });
    // No frame is run here: the coroutine continued inside Callback, and OnWorker had already
    // waited for that job. The id was recorded there because nothing fixes which worker the pool
    // picks.
    ASSERT_TRUE(task.IsCompleted());
    EXPECT_EQ(task.Result(), completer);
}

TEST_F(AwaitablesTest, ACallbackWithAResultCarriesItOrItsFailure) {
    auto operation = CallbackOperation<std::string>::Create();
    std::optional<std::string> got;
    operation->OnCompleted([&] { got = operation->GetResult(); });
    OnWorker([operation] { operation->NotifyCompleted("granted"); });
    Kinet::Host::RunFrames(1);
    EXPECT_EQ(got, "granted");

    // With false, the failure can be read straight after NotifyCompleted, without a frame. A call
    // made too early would throw logic_error, which is not a runtime_error, so it could not
    // satisfy the expectation below.
    auto failing = CallbackOperation<int>::Create(false);
    failing->NotifyCompleted(0, std::make_exception_ptr(std::runtime_error("denied")));
    EXPECT_THROW(failing->GetResult(), std::runtime_error);
}

TEST_F(AwaitablesTest, CountOperationCompletesAtItsTargetAndRunsItsContinuationOnce) {
    // A target of zero is complete from creation: awaiting it does not suspend, and registering a
    // continuation is refused.
    auto zero = CountOperation::Create(0);
    EXPECT_TRUE(zero->IsCompleted());
    auto direct = AwaitAndReportThread(zero);
    EXPECT_TRUE(direct.IsCompleted());  // continued synchronously
    EXPECT_THROW(zero->OnCompleted([] {}), std::logic_error);

    auto three = CountOperation::Create(3);
    int runs = 0;
    three->OnCompleted([&] { ++runs; });
    three->Sync();
    three->Sync();
    EXPECT_FALSE(three->IsCompleted());
    EXPECT_EQ(runs, 0);
    three->Sync();
    EXPECT_TRUE(three->IsCompleted());
    EXPECT_EQ(runs, 1);
    // A signal past the target is still counted but does not run the continuation again: the count
    // ends at 4 while runs stays 1.
    three->Sync();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(three->Count(), 4);
}

TEST_F(AwaitablesTest, CountOperationSignalledFromManyThreadsLosesNoSignal) {
    constexpr int kSignals = 64;
    auto operation = CountOperation::Create(kSignals);
    auto task = AwaitAndReportThread(operation);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([operation] {
            // Each of the 8 threads signals 64 / 8 + 1 = 9 times, 72 in all against a target of
            // 64, so some signals arrive after completion.
            for (int j = 0; j < kSignals / 8 + 1; ++j) operation->Sync();
        });
    }
    for (auto& t : threads) t.join();
    // The 64th signal comes from a worker, so the continuation is posted and needs a frame on the
    // main thread, hence the expected id 1.
    EXPECT_TRUE(Kinet::Host::RunUntil([&] { return task.IsCompleted(); }, 2));
    EXPECT_EQ(task.Result(), 1);
    EXPECT_EQ(operation->Count(), 8 * (kSignals / 8 + 1));
}

TEST_F(AwaitablesTest, SeveralContinuationsRunInRegistrationOrder) {
    SyncContextAwaiter awaiter;
    std::vector<int> order;
    awaiter.OnCompleted([&] { order.push_back(1); });
    awaiter.Listen([&] { order.push_back(2); });
    awaiter.NotifyCompleted();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    // After completion the two ways of registering differ: Listen runs its callback at once, while
    // OnCompleted throws.
    awaiter.Listen([&] { order.push_back(3); });  // completed: runs at once
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    try {
        awaiter.OnCompleted([] {});
        // Reached only if nothing was thrown; without it a missing exception would let the test
        // pass.
        FAIL();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Method [OnCompleted] Called after completed in class CoroutineAwaiter.");
    }
}

TEST_F(AwaitablesTest, GetResultBeforeCompletionIsAnError) {
    auto operation = CallbackOperation<>::Create();
    try {
        operation->GetResult();
        FAIL();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Can not call [GetResult] method before completed.");
    }
}

// Registration on one thread races completion on another: every continuation
// must run exactly once, whichever side wins.
TEST_F(AwaitablesTest, NoContinuationIsLostWhenRegistrationRacesCompletion) {
    constexpr int kRounds = 300;
    std::atomic<int> resumed{0};
    for (int round = 0; round < kRounds; ++round) {
        // False keeps completion off the main thread's queue. That thread blocks in join below and
        // runs no frames, so a posted continuation would never be reached.
        auto operation = std::make_shared<CallbackOperation<>>(false);
        std::atomic<bool> go{false};
        std::thread completer([&] {
            // Spins until the waiter has started, so that registration and completion overlap as
            // closely as possible.
            while (!go.load()) {
            }
            operation->Callback();
        });
        std::thread waiter([&] {
            go.store(true);
            auto task = AwaitAndReportThread(operation);
            // A lost continuation would show up as a hang here, not as a wrong count at the end.
            task.Wait();
            resumed.fetch_add(1);
        });
        completer.join();
        waiter.join();
    }
    EXPECT_EQ(resumed.load(), kRounds);
}

TEST_F(AwaitablesTest, CoroutineAwaitersWaitForInstructionsAndNestedRoutines) {
    bool ready = false;
    auto wait = CoroutineExtensions::GetAwaiter(Kinet::WaitUntil([&] { return ready; }));
    std::vector<int> ran;
    wait->OnCompleted([&] { ran.push_back(1); });
    // Unlike SyncContextAwaiter, which keeps all its continuations, this awaiter holds one, so ran
    // ends as {2}.
    wait->OnCompleted([&] { ran.push_back(2); });  // replaces the first
    Kinet::Host::RunFrames(3);
    EXPECT_FALSE(wait->IsCompleted());
    ready = true;
    EXPECT_TRUE(Kinet::Host::RunUntil([&] { return wait->IsCompleted(); }, 2));
    EXPECT_EQ(ran, std::vector<int>{2});

    // The awaiter's result is the last value the routine yields: of 1, nullptr and 42, GetResult
    // returns 42.
    auto nested = [](int last) -> Kinet::Routine {
        co_yield 1;
        co_yield nullptr;
        co_yield last;
    };
    auto routine = CoroutineExtensions::GetAwaiter(nested(42));
    EXPECT_TRUE(Kinet::Host::RunUntil([&] { return routine->IsCompleted(); }, 10));
    EXPECT_EQ(std::any_cast<int>(routine->GetResult()), 42);
}

// Keeps waiting until a test sets done; the value of Asset() then becomes the awaiter's result.
struct FakeRequest final : Kinet::CustomYieldInstruction {
    bool KeepWaiting() override { return !done; }
    std::string Asset() const { return "texture"; }
    bool done = false;
};

TEST_F(AwaitablesTest, ARequestAwaiterYieldsTheLoadedAsset) {
    auto request = std::make_shared<FakeRequest>();
    std::shared_ptr<CoroutineAwaiter<std::any>> awaiter;
    // The awaiter is requested on a worker, yet the wait still advances with the host's frames on
    // the main thread.
    OnWorker([&] { awaiter = CoroutineExtensions::GetAwaiter(request); });
    Kinet::Host::RunFrames(2);
    EXPECT_FALSE(awaiter->IsCompleted());
    request->done = true;
    EXPECT_TRUE(Kinet::Host::RunUntil([&] { return awaiter->IsCompleted(); }, 2));
    EXPECT_EQ(std::any_cast<std::string>(awaiter->GetResult()), "texture");
}

TEST_F(AwaitablesTest, TheOlderCheckForwards) {
    EXPECT_NO_THROW(Async::Dispatcher::KinetSyncContext::CheckKinetContext());
    bool threw = false;
    OnWorker([&] {
        // The exception is caught inside the job and carried out as a flag, so the test does not
        // depend on how the pool passes exceptions on.
        try {
            Async::Dispatcher::KinetSyncContext::CheckKinetContext();
        } catch (const std::runtime_error&) {
            threw = true;
        }
    });
    EXPECT_TRUE(threw);
}

}  // namespace
}  // namespace Async::Dispatcher
