/*
 * Pins down when and on which thread awaiting code continues. The tests start coroutines, step the
 * host frame by frame and compare the frame number, thread id or order of effects with exact
 * values. They cover main thread posts, frame waits, delays and timers, completion from workers
 * and other threads, and the ways out by exception, cancellation and shutdown. Frames advance only
 * where a test asks for them, so checks between the steps show what has not happened yet.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kinet/console.h"
#include "kinet/host_testing.h"
#include "kinet/kinet.h"

namespace Kinet {
namespace {

using AsyncTest = HostFixture;

TEST_F(AsyncTest, PostsRunInOrderAtTheNextFrameAndPostsFromADrainWaitAFrame) {
    std::vector<int> order;
    PostToMainThread([&] {
        order.push_back(1);
        PostToMainThread([&] { order.push_back(3); });
    });
    // The join makes sure this post is queued after the first one, so the order 1, 2 doesn't
    // depend on thread timing.
    std::thread([&] { PostToMainThread([&] { order.push_back(2); }); }).join();
    EXPECT_TRUE(order.empty());
    Host::RunFrames(1);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    Host::RunFrames(1);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(AsyncTest, TaskRunsEagerlyUntilItsFirstWait) {
    std::vector<std::string> steps;
    // A coroutine lambda reaches its captures through the lambda object, not through a copy in its
    // frame. It is therefore held in a local that outlives the wait; the other tests here do the
    // same.
    auto body = [&]() -> Task<int> {
        steps.push_back("start");
        co_await NextFrame();
        steps.push_back("after frame");
        co_return 7;
    };
    Task<int> task = body();
    // Checked before a frame runs: the body has gone as far as its first wait inside the call
    // itself.
    EXPECT_EQ(steps, (std::vector<std::string>{"start"}));
    EXPECT_FALSE(task.IsCompleted());
    Host::RunFrames(1);
    ASSERT_TRUE(task.IsCompleted());
    EXPECT_EQ(task.Result(), 7);
}

TEST_F(AsyncTest, WaitUntilResumesOnTheFirstFrameItsConditionHolds) {
    int resumedAt = -1;
    bool flag = false;
    auto body = [&]() -> Task<> {
        co_await WaitUntil([&] { return flag; });
        resumedAt = Time::frameCount();
    };
    Task<> task = body();
    Host::RunFrames(4);
    EXPECT_EQ(resumedAt, -1);
    // Raised in frame 7's Update, before the frame's await step.
    Host::AddFrameCallback(FramePhase::EarlyUpdate, [&] { flag = Time::frameCount() >= 7; });
    Host::RunFrames(5);
    EXPECT_EQ(resumedAt, 7);
    EXPECT_TRUE(task.IsCompletedSuccessfully());

    // A condition that already holds continues without a frame.
    bool inline_ = false;
    auto already = [&]() -> Task<> {
        co_await WaitUntil([] { return true; });
        inline_ = true;
    };
    Task<> t2 = already();
    EXPECT_TRUE(inline_);
}

TEST_F(AsyncTest, DelaysFireToTheFrameOnTheirClock) {
    // Boots again to get a fixed step of 0.1 s, which makes the frame numbers below exact.
    Host::ResetForTests();
    HostOptions options;
    options.fixedDeltaTime = 0.1;
    Host::Boot(options);
    std::vector<std::pair<std::string, int>> fired;
    auto wait = [&](std::string label, int ms, bool unscaled) -> Task<> {
        co_await Delay(ms, unscaled);
        fired.emplace_back(label, Time::frameCount());
    };
    Time::SetTimeScale(0.5f);
    Task<> scaled = wait("scaled", 1000, false);
    Task<> unscaled = wait("unscaled", 1000, true);
    Task<> immediate = wait("zero", 0, false);
    // A delay of zero continues at once, before a frame has run.
    EXPECT_EQ(fired, (std::vector<std::pair<std::string, int>>{{"zero", 0}}));
    Host::RunFor(30);
    // 1000 ms of unscaled time takes 10 frames of 0.1 s. At scale 0.5 each frame adds 0.05 s of
    // scaled time, so the scaled delay takes 20.
    EXPECT_EQ(fired, (std::vector<std::pair<std::string, int>>{
                         {"zero", 0}, {"unscaled", 10}, {"scaled", 20}}));
}

// Timers due in one frame fire earliest first, equal times in registration order, however
// many there are; the ones not yet due wait, and a timer set while others fire waits a frame.
TEST_F(AsyncTest, TimersDueInAFrameFireEarliestFirstAndEqualTimesInRegistrationOrder) {
    for (const int count : {4, 40}) {
        Host::ResetForTests();
        HostOptions options;
        options.fixedDeltaTime = 0.1;
        Host::Boot(options);
        std::vector<std::pair<int, int>> fired;  // (timer, frame)
        std::vector<int> expected;
        for (int i = 0; i < count; ++i) {
            const double at = 0.01 * ((i * 7) % 5);  // five times, each shared, out of order
            Host::AddTimer(at, true, [&fired, i] { fired.emplace_back(i, Time::frameCount()); });
        }
        // Builds the expected order by due time, then by index. With 4 timers the times are 0,
        // 0.02, 0.04 and 0.01, giving 0, 3, 1, 2; with 40, eight timers share each time and must
        // keep their registration order.
        for (int t = 0; t < 5; ++t) {
            for (int i = 0; i < count; ++i) {
                if ((i * 7) % 5 == t) expected.push_back(i);
            }
        }
        // Due at 0.15, between the first frame at 0.1 and the second at 0.2, so it must wait for
        // frame 2.
        Host::AddTimer(0.15, true, [&fired] { fired.emplace_back(-1, Time::frameCount()); });
        Host::AddTimer(0.0, true, [&fired] {
            Host::AddTimer(0.0, true, [&fired] { fired.emplace_back(-2, Time::frameCount()); });
        });
        Host::RunFrames(1);
        // An assert and not an expect, since the loop below indexes both lists by this size.
        ASSERT_EQ(fired.size(), static_cast<std::size_t>(count)) << count;
        for (std::size_t k = 0; k < fired.size(); ++k) {
            EXPECT_EQ(fired[k].first, expected[k]) << count << " at " << k;
            EXPECT_EQ(fired[k].second, 1);
        }
        Host::RunFrames(1);
        ASSERT_EQ(fired.size(), static_cast<std::size_t>(count) + 2) << count;
        // Both fire in frame 2. The timer set during frame 1 has the earlier due time, so it comes
        // before the one at 0.15 although it was registered later.
        EXPECT_EQ(fired[count], (std::pair<int, int>{-2, 2}));
        EXPECT_EQ(fired[count + 1], (std::pair<int, int>{-1, 2}));
    }
}

TEST_F(AsyncTest, CompletionOnAWorkerResumesTheMainThreadAwaiterOnTheMainThread) {
    TaskCompletionSource<int> source;
    int resumedOn = 0;
    int value = 0;
    auto body = [&]() -> Task<> {
        value = co_await source.GetTask();
        resumedOn = CurrentThreadId();
    };
    Task<> task = body();
    // After the join SetResult has returned, so the unchanged resumedOn shows that the
    // continuation was queued and not run on the completing thread.
    std::thread([&] { source.SetResult(5); }).join();
    EXPECT_EQ(resumedOn, 0) << "waits for the main thread's next drain";
    Host::RunFrames(1);
    EXPECT_EQ(resumedOn, 1);
    EXPECT_EQ(value, 5);

    auto pooled = []() -> Task<int> {
        int worker = co_await WorkerPool::Run([] { return CurrentThreadId(); });
        EXPECT_NE(worker, 1);
        co_return CurrentThreadId();
    };
    Task<int> fromPool = pooled();
    // Frames may pass faster than the worker finishes, hence the large limit.
    ASSERT_TRUE(Host::RunUntil([&] { return fromPool.IsCompleted(); }, 100000));
    EXPECT_EQ(fromPool.Result(), 1);
}

// The main thread doing another thread's work completes as that thread: its awaiters on the
// main thread continue in the next drain, as they would had that thread completed it.
TEST_F(AsyncTest, ACompletionByTheMainThreadStandingInForAnotherIsOneFromThatThread) {
    const ThreadIdentity other{CurrentThreadId() + 100, false, nullptr};
    TaskCompletionSource<int> before;
    TaskCompletionSource<int> after;
    std::vector<std::string> order;
    auto awaiter = [&](TaskCompletionSource<int>& source, std::string name) -> Task<> {
        co_await source.GetTask();
        order.push_back(name);
    };
    Task<> first = awaiter(before, "awaited before");
    {
        // The identity holds for this block only; the main thread is itself again at the closing
        // brace.
        AsThread as(other);
        EXPECT_FALSE(IsMainThread());
        EXPECT_EQ(SynchronizationContext::Current(), nullptr);
        before.SetResult(1);
        after.SetResult(2);
    }
    EXPECT_TRUE(IsMainThread());
    // The source is already complete here, yet the await still waits for the drain, because its
    // completion counts as another thread's.
    Task<> second = awaiter(after, "awaited after");
    EXPECT_TRUE(order.empty());
    Host::RunFrames(1);
    EXPECT_EQ(order, (std::vector<std::string>{"awaited before", "awaited after"}));
}

TEST_F(AsyncTest, RunUntilSettledLetsWorkersFinishBeforeEachFrame) {
    auto pooled = []() -> Task<int> {
        co_await WorkerPool::Run([] { return 0; });
        co_return CurrentThreadId();
    };
    Task<int> fromPool = pooled();
    // The worker is idle before the first frame, whose drain runs the posted continuation.
    ASSERT_TRUE(Host::RunUntilSettled([&] { return fromPool.IsCompleted(); }, 1));
    EXPECT_EQ(fromPool.Result(), 1);
}

// The pointer is a parameter and so is copied into the coroutine's frame. It stays usable after
// the timer callback that passed it has returned, as long as the int itself lives.
Task<> NoteFrameAfterAJob(int* landed) {
    // Long enough that the drain would start before the worker is done.
    co_await WorkerPool::Run([] {
        // Volatile keeps the compiler from dropping the loop, whose sum is not used.
        volatile std::uint64_t sum = 0;
        for (std::uint64_t i = 0; i < 200000; ++i) sum = sum + i;
    });
    *landed = Time::frameCount();
}

// A job a timer starts lands in that frame's drain on every run, however the threads race.
TEST_F(AsyncTest, RunUntilSettledLandsAJobATimerStartedInThatFramesDrain) {
    std::vector<std::pair<int, int>> frames;  // (frame the timer fired, frame the result landed)
    // The race could go well by chance in one round, so the frames of 20 rounds are collected and
    // compared.
    for (int round = 0; round < 20; ++round) {
        int fired = -1, landed = -1;
        Host::AddTimer(0.05, true, [&] {
            fired = Time::frameCount();
            NoteFrameAfterAJob(&landed);
        });
        ASSERT_TRUE(Host::RunUntilSettled([&] { return landed >= 0; }, 100));
        frames.emplace_back(fired, landed);
    }
    for (const auto& [fired, landed] : frames) EXPECT_EQ(landed, fired);
}

TEST_F(AsyncTest, CompletionOnTheMainThreadResumesAwaitersInlineBeforeItReturns) {
    TaskCompletionSource<> source;
    std::vector<std::string> order;
    auto awaiter = [&](std::string name) -> Task<> {
        co_await source.GetTask();
        order.push_back(name);
    };
    Task<> a = awaiter("a");
    Task<> b = awaiter("b");
    source.SetResult();
    order.push_back("after SetResult");
    // Both awaiters ran inside SetResult, in the order they began to wait, with no frame in
    // between.
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "after SetResult"}));
    EXPECT_THROW(source.SetResult(), std::logic_error);
}

TEST_F(AsyncTest, AwaitOnAThreadWithoutContextContinuesOnTheCompletingThread) {
    TaskCompletionSource<> source;
    // Atomic because the completing thread writes it. The plain int completer below needs no such
    // care: it is read after the join.
    std::atomic<int> resumedOn{0};
    DedicatedThread waiter("waiter");
    auto body = [&]() -> Task<> {
        co_await source.GetTask();
        resumedOn = CurrentThreadId();
    };
    // The wait has to begin on the dedicated thread, as the thread that awaits decides where the
    // body continues. Awaited on the main thread, it would come back there.
    Task<> task = waiter.Run([&] { return body(); });
    waiter.Run([] {}).Wait();  // jobs run in order: the body has reached its wait
    int completer = 0;
    std::thread([&] {
        completer = CurrentThreadId();
        source.SetResult();
    }).join();
    task.Wait();
    EXPECT_EQ(resumedOn.load(), completer);
}

TEST_F(AsyncTest, ExceptionsTravelToTheAwaiterAndFireAndForgetLogsThem) {
    auto failing = []() -> Task<int> {
        co_await NextFrame();
        throw std::runtime_error("boom");
    };
    bool caught = false;
    auto outer = [&]() -> Task<> {
        // The exception thrown after the frame comes out of the co_await, so an ordinary catch
        // handles it and outer itself doesn't fail.
        try {
            co_await failing();
        } catch (const std::runtime_error& e) {
            caught = std::string(e.what()) == "boom";
        }
    };
    Task<> task = outer();
    ConsoleCapture capture;
    auto forgotten = [&]() -> FireAndForget {
        co_await NextFrame();
        throw std::runtime_error("lost?");
    };
    forgotten();
    Forget(failing());
    Host::RunFrames(2);
    EXPECT_TRUE(caught);
    EXPECT_TRUE(capture.Contains("lost?"));
    // This text can come only from the forgotten call, since outer caught its own "boom" without
    // logging it.
    EXPECT_TRUE(capture.Contains("boom"));
}

TEST_F(AsyncTest, OwnerDestructionCancelsItsWaits) {
    class Owner : public Component {};
    auto* object = GameObject::Create("owner");
    auto* owner = object->AddComponent<Owner>();
    bool cancelled = false;
    bool ranOn = false;
    auto body = [&](CancellationToken token) -> Task<> {
        try {
            // Ten seconds is far more than the few frames run here, so the wait can't end by
            // itself.
            co_await Delay(10000, false, token);
            ranOn = true;
        } catch (const OperationCanceledException&) {
            cancelled = true;
        }
    };
    Task<> task = body(owner->DestroyCancellationToken());
    Host::RunFrames(1);
    Object::Destroy(object);
    Host::RunFrames(2);
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(ranOn);
    // The body caught the cancellation and returned normally, so its task counts as successful and
    // not as cancelled.
    EXPECT_TRUE(task.IsCompletedSuccessfully());
}

TEST_F(AsyncTest, ShutdownResumesPendingWaitsWithCancellation) {
    bool cancelled = false;
    auto body = [&]() -> Task<> {
        try {
            // The condition stays false and no frame is run, which leaves the shutdown as the one
            // thing that can end the wait.
            co_await WaitUntil([] { return false; });
        } catch (const OperationCanceledException&) {
            cancelled = true;
        }
    };
    Task<> task = body();
    Host::Shutdown();
    EXPECT_TRUE(cancelled);
}

TEST_F(AsyncTest, WhenAllAndWhenAny) {
    TaskCompletionSource<int> a, b;
    Task<std::vector<int>> all = WhenAll(std::vector<Task<int>>{a.GetTask(), b.GetTask()});
    Task<std::size_t> any = WhenAny(std::vector<Task<int>>{a.GetTask(), b.GetTask()});
    // Completing the second task first tells the two apart: WhenAny gives its index, 1, at once,
    // while WhenAll still waits for the first.
    b.SetResult(2);
    EXPECT_EQ(any.Result(), 1u);
    EXPECT_FALSE(all.IsCompleted());
    a.SetResult(1);
    // Results follow the order of the input and not of completion, so the value of a comes first
    // although it was set last.
    EXPECT_EQ(all.Result(), (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace Kinet
