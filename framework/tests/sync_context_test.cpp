/*
 * Checks which thread the sync context takes as the main one and how work reaches it: run inline
 * there, held for a frame when it comes from a worker. The same question is then asked of what
 * builds on it: the co_await hop, the singleton handler component and the WaitUntil awaiter. Tests
 * read worker results right after OnWorker returns and run posted work with RunFrames, so a check
 * between the two shows whether something was done too early.
 */
#include "framework/sync_context.h"

#include <gtest/gtest.h>

#include "framework_fixture.h"
#include "kinet/host.h"
#include "kinet/task.h"

namespace Terravel::GameServices {
namespace {

// The base fixture has the sync context installed before a test body starts, and a test that needs
// the uninstalled state removes it itself.
class SyncContextTest : public TestSupport::FrameworkTest {};

TEST_F(SyncContextTest, InstallRecordsTheFirstCallerOnly) {
    auto* context = KinetSyncContext::Context();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context, Kinet::SynchronizationContext::Current());
    // A worker's Install must change nothing, or later posts would go to the worker's context
    // instead of the main one.
    OnWorker([] { KinetSyncContext::Install(); });
    KinetSyncContext::Install();
    EXPECT_EQ(KinetSyncContext::Context(), context);
    EXPECT_TRUE(KinetSyncContext::IsKinetThread());
    // Starts as true so the check also fails if the worker never ran the lambda.
    bool onWorker = true;
    OnWorker([&] { onWorker = KinetSyncContext::IsKinetThread(); });
    EXPECT_FALSE(onWorker);
}

TEST_F(SyncContextTest, BeforeInstallNoThreadIsTheMainOne) {
    Testing::UninstallKinetSyncContext();
    EXPECT_FALSE(KinetSyncContext::IsKinetThread());
    bool onWorker = true;
    OnWorker([&] { onWorker = KinetSyncContext::IsKinetThread(); });
    EXPECT_FALSE(onWorker);
    // Without a recorded context a post would have nowhere safe to go.
    EXPECT_THROW(KinetSyncContext::Post([] {}), std::logic_error);
    EXPECT_THROW(KinetSyncContext::CheckKinetContext(), std::runtime_error);
}

TEST_F(SyncContextTest, PostRunsInlineOnTheMainThreadAndLaterFromAWorker) {
    std::vector<std::string> order;
    KinetSyncContext::Post([&] { order.push_back("inline"); });
    order.push_back("returned");
    std::atomic<int> runsOnThread{0};
    OnWorker([&] {
        KinetSyncContext::Post([&] {
            order.push_back("posted");
            runsOnThread = Kinet::CurrentThreadId();
        });
    });
    EXPECT_EQ(order, (std::vector<std::string>{"inline", "returned"}));
    Kinet::Host::RunFrames(1);
    EXPECT_EQ(order.back(), "posted");
    EXPECT_EQ(runsOnThread.load(), 1);
}

TEST_F(SyncContextTest, CheckKinetContextFailsOffTheMainContext) {
    EXPECT_NO_THROW(KinetSyncContext::CheckKinetContext());
    std::string message;
    OnWorker([&] {
        // Caught on the worker, because an exception leaving a thread's entry function ends the
        // process; only the text is carried out.
        try {
            KinetSyncContext::CheckKinetContext();
        } catch (const std::runtime_error& e) {
            message = e.what();
        }
    });
    EXPECT_EQ(message, "Current Execute Not On Kinet Thread!");
}

// Returns the id of the thread it resumes on, so a caller can tell whether the wait moved it.
Kinet::Task<int> HopToMain() {
    co_await KinetSyncContext::WaitForKinetThread();
    co_return Kinet::CurrentThreadId();
}

TEST_F(SyncContextTest, WaitForKinetThreadContinuesOnTheMainThread) {
    auto here = HopToMain();
    EXPECT_TRUE(here.IsCompleted());  // no hop needed
    EXPECT_EQ(here.Result(), 1);

    Kinet::Task<int> there;
    // The coroutine runs on the worker up to its co_await and is parked there; the frame resumes
    // it on the main thread, so it finishes with 1 and not the worker's id.
    OnWorker([&] { there = HopToMain(); });
    EXPECT_FALSE(there.IsCompleted());
    Kinet::Host::RunFrames(1);
    ASSERT_TRUE(there.IsCompleted());
    EXPECT_EQ(there.Result(), 1);
}

TEST_F(SyncContextTest, StartHandlersRunOnceAndLateOnesAreRefused) {
    auto& handler = KinetHandlerContext::Instance();
    EXPECT_EQ(&handler, &KinetHandlerContext::Instance());
    EXPECT_EQ(handler.gameObject()->Name(), "KinetHandlerContext");
    int runs = 0;
    auto token = handler.SubscribeStart([&] { ++runs; });
    auto removed = handler.SubscribeStart([&] { runs += 100; });
    EXPECT_NE(token, 0u);
    EXPECT_TRUE(handler.UnsubscribeStart(removed));
    EXPECT_FALSE(handler.IsStarted());

    Kinet::Host::RunFrames(2);
    EXPECT_TRUE(handler.IsStarted());
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(handler.StartSubscriberCount(), 0u);
    // Once started, the handler refuses: it returns 0 and does not run the callback, unlike
    // AddFirstFrameEvent, which runs a late one at once. So runs stays at 1.
    EXPECT_EQ(handler.SubscribeStart([&] { ++runs; }), 0u);
    Kinet::Host::RunFrames(1);
    EXPECT_EQ(runs, 1);
}

TEST_F(SyncContextTest, HandlerRelaysPauseFocusAndQuit) {
    auto& handler = KinetHandlerContext::Instance();
    std::vector<std::string> seen;
    // All three subscribers append to one list, so the order across the events is checked as well.
    handler.OnPauseEvent.Subscribe([&](bool paused) { seen.push_back(paused ? "paused" : "resumed"); });
    handler.OnFocusEvent.Subscribe([&](bool focus) { seen.push_back(focus ? "focus" : "blur"); });
    handler.OnQuitEvent.Subscribe([&] { seen.push_back("quit"); });
    PauseResumeBlurQuit();
    // The launch's focus gain arrives in the first frame.
    EXPECT_EQ(seen, (std::vector<std::string>{"focus", "paused", "resumed", "blur", "quit"}));
}

TEST_F(SyncContextTest, ASecondSingletonComponentRemovesItself) {
    auto& first = KinetHandlerContext::Instance();
    auto* other = Kinet::GameObject::Create("Other");
    other->AddComponent<KinetHandlerContext>();
    // No frame has run since AddComponent, so the duplicate must mark its whole object destroyed
    // while being added.
    EXPECT_TRUE(other->IsDestroyed());
    EXPECT_EQ(&KinetHandlerContext::Instance(), &first);
    EXPECT_TRUE(KinetHandlerContext::Exists());
}

TEST_F(SyncContextTest, WaitUntilAwaiterFromAWorkerStartsOnlyOnceTheMainThreadRunsThePost) {
    bool ready = false;
    std::shared_ptr<WaitUntilAWaiter> awaiter;
    OnWorker([&] { awaiter = WaitUntilExtension::GetAwaiter(Kinet::WaitUntil([&] { return ready; })); });
    EXPECT_FALSE(KinetHandlerContext::Exists());  // the routine's start waits for the main thread
    ready = true;
    Kinet::Host::RunFrames(1);
    EXPECT_TRUE(KinetHandlerContext::Exists());
    EXPECT_TRUE(Kinet::Host::RunUntil([&] { return awaiter->IsCompleted(); }, 3));
    EXPECT_NO_THROW(awaiter->GetResult());
}

TEST_F(SyncContextTest, WaitUntilAwaiterKeepsOneContinuationAndGuardsMisuse) {
    bool ready = false;
    auto awaiter = WaitUntilExtension::GetAwaiter(Kinet::WaitUntil([&] { return ready; }));
    try {
        awaiter->GetResult();
        FAIL() << "GetResult before completion must throw";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Can not call [GetResult] method before completed.");
    }
    std::vector<int> ran;
    awaiter->OnCompleted([&] { ran.push_back(1); });
    // The second continuation replaces the first, so only 2 is recorded, not 1 then 2.
    awaiter->OnCompleted([&] { ran.push_back(2); });
    ready = true;
    Kinet::Host::RunFrames(2);
    EXPECT_EQ(ran, std::vector<int>{2});
    try {
        awaiter->OnCompleted([] {});
        FAIL() << "OnCompleted after completion must throw";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Method [OnCompleted] Called after completed in class CoroutineAwaiter.");
    }
}

TEST_F(SyncContextTest, AStoredFailureIsRaisedAgain) {
    // Completed by hand with no routine behind it: NotifyCompleted keeps the exception and
    // GetResult throws it with its type intact.
    WaitUntilAWaiter awaiter;
    awaiter.NotifyCompleted(std::make_exception_ptr(std::runtime_error("late failure")));
    EXPECT_THROW(awaiter.GetResult(), std::runtime_error);
}

}  // namespace
}  // namespace Terravel::GameServices
