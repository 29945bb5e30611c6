/*
 * Covers events, the main thread's queue, thread ids and log callbacks, both on one thread and
 * across several. An event raise works on a snapshot of its handlers, and a queue drain works on
 * the posts present when it starts, so changes made meanwhile count from the next round. An
 * exception thrown by a handler or a post is logged and doesn't stop the ones after it. Log lines
 * reach threaded callbacks on the thread that logs, while main-thread callbacks get a worker's
 * lines through MainThreadQueue, which has to be drained.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kinet/console.h"
#include "kinet/event.h"
#include "kinet/thread.h"

using namespace Kinet;

TEST(Event, RaiseRunsASnapshotInOrder) {
    Event<int> event;
    std::vector<std::string> calls;
    // Declared ahead of the first handler, which captures it by reference and reads it during the
    // raise, when the real token has been stored.
    Event<int>::Token second = 0;
    bool added = false;
    event.Subscribe([&](int v) {
        calls.push_back("first " + std::to_string(v));
        // Changes made during a raise apply from the next raise.
        if (!added) event.Subscribe([&](int) { calls.push_back("late"); });
        added = true;
        event.Unsubscribe(second);
    });
    second = event.Subscribe([&](int) { calls.push_back("second"); });
    event.Subscribe([&](int) { throw std::runtime_error("handler failed"); });
    event.Subscribe([&](int) { calls.push_back("after the thrower"); });

    ConsoleCapture capture;
    event.Raise(1);
    // The second handler still runs although the first has just unsubscribed it, and the late one
    // waits. The thrower leaves no entry but doesn't keep the handler behind it from running.
    EXPECT_EQ(calls, (std::vector<std::string>{"first 1", "second", "after the thrower"}));
    EXPECT_EQ(capture.CountOf(LogType::Exception), 1u);
    EXPECT_TRUE(capture.Contains("handler failed"));

    calls.clear();
    event.Raise(2);
    EXPECT_EQ(calls, (std::vector<std::string>{"first 2", "after the thrower", "late"}));
    // It was removed during the first raise, so there is nothing left to remove.
    EXPECT_FALSE(event.Unsubscribe(second));
}

// The first handler is held apart from the others: one added after it left still runs
// after every handler that was there before it.
TEST(Event, HandlersKeepTheirOrderWhenTheFirstLeaves) {
    Event<> event;
    std::string calls;
    const auto a = event.Subscribe([&] { calls += 'a'; });
    const auto b = event.Subscribe([&] { calls += 'b'; });
    EXPECT_TRUE(event.Unsubscribe(a));
    const auto c = event.Subscribe([&] { calls += 'c'; });
    event.Raise();
    EXPECT_EQ(calls, "bc");
    EXPECT_EQ(event.Count(), 2u);
    // A token that was removed stays dead: the handler added after it did not take it over.
    EXPECT_FALSE(event.Unsubscribe(a));
    EXPECT_TRUE(event.Unsubscribe(b));
    EXPECT_TRUE(event.Unsubscribe(c));
    // With the list emptied, new handlers must again run in the order they were added.
    event.Subscribe([&] { calls += 'd'; });
    event.Subscribe([&] { calls += 'e'; });
    calls.clear();
    event.Raise();
    EXPECT_EQ(calls, "de");
    event.Clear();
    EXPECT_EQ(event.Count(), 0u);
}

// Every handler gets the raised value itself: one that takes its own copy and empties it
// leaves the next handlers theirs, and handlers taking a reference copy nothing.
TEST(Event, HandlersShareTheRaisedArguments) {
    Event<std::shared_ptr<int>, std::string> event;
    std::vector<long> uses;
    std::vector<std::string> texts;
    event.Subscribe([&](std::shared_ptr<int> value, std::string text) {
        // Takes the handler's own pointer and lets it go at the end of the call, so it no longer
        // counts when the next handler reads use_count.
        auto taken = std::move(value);
        texts.push_back(std::move(text));
    });
    event.Subscribe([&](const std::shared_ptr<int>& value, const std::string& text) {
        uses.push_back(value.use_count());
        texts.push_back(text);
    });
    auto value = std::make_shared<int>(7);
    event.Raise(value, "seven");
    // The caller's pointer and the raise's own argument, no copy for the handler.
    EXPECT_EQ(uses, (std::vector<long>{2}));
    EXPECT_EQ(texts, (std::vector<std::string>{"seven", "seven"}));
    // Once the raise is over the event holds no reference to the argument.
    EXPECT_EQ(value.use_count(), 1);
}

// A raise takes its arguments as its signature says: a value once, at the call (a
// temporary is not copied at all), a reference as it is, a converted one for the whole
// raise. A handler that changes what the caller passed changes nothing the later handlers see.
TEST(Event, ArgumentsAreTakenOnceAndSharedByTheHandlers) {
    // Copies add to a shared counter and moves do not, so the counter shows how often a raise
    // duplicates its argument.
    struct Counted {
        Counted(int* c, std::string t) : copies(c), text(std::move(t)) {}
        Counted(const Counted& other) : copies(other.copies), text(other.text) { ++*copies; }
        Counted(Counted&&) noexcept = default;
        int* copies;
        std::string text;
    };
    int copies = 0;
    Event<Counted> event;
    Counted passed(&copies, "first");
    std::vector<std::string> seen;
    event.Subscribe([&](const Counted& c) {
        seen.push_back(c.text);
        // Changes the caller's object in the middle of the raise. The next handler must still read
        // "first", because the raise made its own copy at the call.
        passed.text = "changed";
    });
    event.Subscribe([&](const Counted& c) { seen.push_back(c.text); });
    event.Raise(passed);
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "first"}));
    event.Raise(Counted(&copies, "made"));
    // Still 1 from the raise before: the temporary was moved, not copied.
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(seen.back(), "made");

    struct Base {
        virtual ~Base() = default;
        int value = 7;
    };
    struct Derived : Base {};
    Event<const std::shared_ptr<Base>&> byReference;
    std::vector<int> values;
    for (int i = 0; i < 2; ++i) byReference.Subscribe([&](const std::shared_ptr<Base>& b) { values.push_back(b->value); });
    // The pointer to Derived is converted to a temporary pointer to Base. That temporary has to
    // live until the last handler returns, or the second one would read a dangling reference.
    byReference.Raise(std::make_shared<Derived>());
    EXPECT_EQ(values, (std::vector<int>{7, 7}));
}

// A raise copies its handlers on the stack when there are few and on the heap beyond:
// both copies must keep a handler another one unsubscribes running for that raise.
TEST(Event, ASnapshotOfAnySizeOutlivesUnsubscribing) {
    for (int n : {1, 4, 5, 9}) {
        Event<std::shared_ptr<int>> event;
        std::vector<Event<std::shared_ptr<int>>::Token> tokens;
        int calls = 0;
        // Captures tokens by reference, so it also sees the tokens pushed after it and removes all
        // handlers but itself.
        tokens.push_back(event.Subscribe([&](std::shared_ptr<int> value) {
            calls += *value;
            for (std::size_t i = 1; i < tokens.size(); ++i) event.Unsubscribe(tokens[i]);
        }));
        for (int i = 1; i < n; ++i) {
            auto held = std::make_shared<int>(1);
            // held belongs to the handler's own state. If unsubscribing destroyed a handler that
            // the running raise still has to call, this read would touch freed memory.
            tokens.push_back(event.Subscribe([&, held](const std::shared_ptr<int>& value) { calls += *value * *held; }));
        }
        event.Raise(std::make_shared<int>(1));
        // Each handler adds 1, so five handlers give 5. The next raise reaches only the first
        // handler and gives 6.
        EXPECT_EQ(calls, n) << n << " handlers";
        EXPECT_EQ(event.Count(), 1u);
        event.Raise(std::make_shared<int>(1));
        EXPECT_EQ(calls, n + 1) << n << " handlers";
    }
}

TEST(Event, SubscribeAndRaiseFromManyThreads) {
    Event<> event;
    std::atomic<int> hits{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                // Another thread's snapshot may call this handler even after it is unsubscribed.
                // It touches only hits, which outlives all the threads.
                const auto token = event.Subscribe([&] { hits.fetch_add(1); });
                event.Raise();
                event.Unsubscribe(token);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(event.Count(), 0u);
    // 4 threads times 200 raises is 800. The sum can be higher, as a raise may also reach handlers
    // of the other threads.
    EXPECT_GE(hits.load(), 800);  // each raise sees at least its own handler
}

TEST(MainThreadQueue, FifoAndPostsDuringADrainWaitForTheNext) {
    MainThreadQueue queue;
    std::vector<int> order;
    queue.Post([&] { order.push_back(1); });
    queue.Post([&] {
        order.push_back(2);
        queue.Post([&] { order.push_back(4); });
    });
    queue.Post([&] { throw std::runtime_error("post failed"); });
    queue.Post([&] { order.push_back(3); });

    ConsoleCapture capture;
    // The count includes the post that threw, but not the one added during the drain.
    EXPECT_EQ(queue.Drain(), 4u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(capture.Contains("post failed"));
    EXPECT_EQ(queue.Pending(), 1u);
    EXPECT_EQ(queue.Drain(), 1u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST(MainThreadQueue, PostsFromOtherThreadsKeepEachThreadsOrder) {
    MainThreadQueue queue;
    std::vector<std::pair<int, int>> seen;
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        // t is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) queue.Post([&seen, t, i] { seen.emplace_back(t, i); });
        });
    }
    for (auto& t : threads) t.join();
    // The posts run here, after the joins, so seen needs no lock.
    queue.Drain();
    ASSERT_EQ(seen.size(), 300u);
    int next[3] = {0, 0, 0};
    // Posts of different threads may interleave in any way, but within one thread i must count up
    // from 0 without gaps.
    for (auto [t, i] : seen) EXPECT_EQ(i, next[t]++);
}

TEST(Threads, MainIsOneAndOthersGetStableIds) {
    // Has to come first: it makes the calling thread the main one, which the checks below rely on.
    RecordMainThread();
    EXPECT_TRUE(IsMainThread());
    EXPECT_EQ(CurrentThreadId(), 1);
    EXPECT_EQ(SynchronizationContext::Current(), &MainThreadQueue::Instance());
    int a1 = 0, a2 = 0, b = 0;
    // main and context start with the opposite of what is expected, so the checks can't pass
    // unless the thread has set them.
    bool main = true;
    SynchronizationContext* context = &MainThreadQueue::Instance();
    std::thread ta([&] {
        a1 = CurrentThreadId();
        a2 = CurrentThreadId();
        main = IsMainThread();
        context = SynchronizationContext::Current();
    });
    ta.join();
    std::thread tb([&] { b = CurrentThreadId(); });
    tb.join();
    EXPECT_GT(a1, 1);
    EXPECT_EQ(a1, a2);
    // The first thread has ended before the second starts, and its id must still not be given out
    // again.
    EXPECT_NE(a1, b);
    EXPECT_FALSE(main);
    EXPECT_EQ(context, nullptr);
}

TEST(Console, CallbacksOnTheLoggingThreadAndOnTheMainThread) {
    RecordMainThread();
    // Runs posts left over from earlier tests, so that they can't reach the callbacks added below.
    MainThreadQueue::Instance().Drain();
    Debug::SetEcho(false);
    struct Seen {
        std::string condition;
        LogType type;
        int thread;
    };
    // Guards threaded, whose callback runs on whichever thread logs. onMain needs no lock, as its
    // callback is expected on the main thread alone.
    std::mutex mutex;
    std::vector<Seen> threaded, onMain;
    const int t1 = Debug::AddLogMessageReceivedThreaded([&](const std::string& c, const std::string&, LogType type) {
        std::lock_guard lock(mutex);
        threaded.push_back({c, type, CurrentThreadId()});
    });
    const int t2 = Debug::AddLogMessageReceived([&](const std::string& c, const std::string&, LogType type) {
        onMain.push_back({c, type, CurrentThreadId()});
    });

    ConsoleCapture capture;
    Debug::LogWarning("on main");
    int workerId = 0;
    std::thread worker([&] {
        workerId = CurrentThreadId();
        Debug::LogError("from worker");
    });
    worker.join();

    ASSERT_EQ(threaded.size(), 2u);
    EXPECT_EQ(threaded[1].condition, "from worker");
    EXPECT_EQ(threaded[1].thread, workerId);
    ASSERT_EQ(onMain.size(), 1u);  // the worker's line waits for the main thread
    MainThreadQueue::Instance().Drain();
    ASSERT_EQ(onMain.size(), 2u);
    EXPECT_EQ(onMain[1].condition, "from worker");
    EXPECT_EQ(onMain[1].type, LogType::Error);
    EXPECT_EQ(onMain[1].thread, 1);

    // A capture takes in lines from every thread as they are logged, without waiting for a drain.
    EXPECT_EQ(capture.Lines(), (std::vector<std::string>{"on main", "from worker"}));
    EXPECT_EQ(capture.Entries()[1].threadId, workerId);
    {
        ConsoleCapture inner;  // captures nest
        Debug::Log(LogType::Log, "Tag", "tagged");
        EXPECT_EQ(inner.Lines(), std::vector<std::string>{"Tag: tagged"});
    }
    // The outer capture also receives what the inner one saw.
    EXPECT_EQ(capture.Count("tagged"), 1u);
    EXPECT_EQ(static_cast<int>(LogType::Exception), 4);

    Debug::RemoveLogMessageReceivedThreaded(t1);
    Debug::RemoveLogMessageReceived(t2);
    Debug::Log("after removal");
    // Draining makes sure a queued delivery would have arrived before the counts are checked.
    MainThreadQueue::Instance().Drain();
    EXPECT_EQ(threaded.size(), 3u);  // "tagged" only
    EXPECT_EQ(onMain.size(), 3u);
    Debug::SetEcho(true);
}
