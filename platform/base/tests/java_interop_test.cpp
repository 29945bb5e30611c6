/*
 * Drives the Java bridge with handlers written in C++: a test defines classes by name, calls them
 * through JavaClass or JavaObject, and reads the call log to see what arrived. Calls in the other
 * direction go through proxies and jobs on the Java thread, which run in order, so a test waits
 * for that thread before it looks at their effects. The last two tests cover native plugin entry
 * points. Both parts keep static state, so tests reset it before and after.
 */
#include "kinet/java_interop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kinet/native_plugins.h"
#include "kinet/thread.h"

using namespace Kinet::Java;

namespace {

// Definitions and the call log live in Bridge and not in the fixture, so a reset on both sides
// keeps one test's classes and records out of the next.
class JavaInteropTest : public ::testing::Test {
protected:
    void SetUp() override { Bridge::Reset(); }
    void TearDown() override { Bridge::Reset(); }
};

TEST_F(JavaInteropTest, StaticCallsAreLoggedAndAnswered) {
    // Arguments arrive as variants, so the handler must ask for the type that was passed; the int
    // 21 is held as an int32.
    Bridge::Define("com.example.Math").Static("Twice", [](const Args& a) -> Value {
        return std::get<std::int32_t>(a.at(0)) * 2;
    });
    JavaClass math("com.example.Math");
    EXPECT_EQ(math.CallStatic<std::int32_t>("Twice", {21}), 42);
    EXPECT_EQ(Bridge::CallLog(),
              (std::vector<CallRecord>{{"com.example.Math", "Twice", {std::int32_t{21}}}}));
}

TEST_F(JavaInteropTest, TheCallLogKeepsTheMostRecentCalls) {
    Bridge::Define("com.example.Count").Static("N", [](const Args&) -> Value { return {}; });
    JavaClass counter("com.example.Count");
    // With 25 calls more than the log can hold, calls 0 to 24 drop out and the oldest record left
    // is 25.
    const int total = static_cast<int>(Bridge::kCallLogCapacity) + 25;
    for (int i = 0; i < total; ++i) counter.CallStatic("N", {i});
    const auto log = Bridge::CallLog();
    ASSERT_EQ(log.size(), Bridge::kCallLogCapacity);
    EXPECT_EQ(log.front().args, (Args{std::int32_t{25}}));
    EXPECT_EQ(log.back().args, (Args{std::int32_t{total - 1}}));

    // Records kept after a clear are the new calls only, oldest first, whatever the slots
    // they reuse held before.
    Bridge::ClearCallLog();
    counter.CallStatic("N", {std::string("a string in place of a number")});
    // The temporary object is made for its constructor call alone, which is logged under the name
    // "<init>".
    JavaObject("com.example.Count");
    counter.CallStatic("N");
    EXPECT_EQ(Bridge::CallLog(), (std::vector<CallRecord>{{"com.example.Count", "N", {std::string("a string in place of a number")}},
                                                          {"com.example.Count", "<init>", {}},
                                                          {"com.example.Count", "N", {}}}));
}

TEST_F(JavaInteropTest, CallsGoUnrecordedWhileTheLogIsOffUntilAReset) {
    Bridge::Define("com.example.Log").Static("N", [](const Args&) -> Value { return std::int32_t{7}; });
    JavaClass cls("com.example.Log");
    cls.CallStatic("N", {1});
    Bridge::SetCallLogEnabled(false);
    // The call still runs and answers 7; only its record is left out, and the earlier record
    // stays.
    EXPECT_EQ(cls.CallStatic<std::int32_t>("N", {2}), 7);
    EXPECT_EQ(Bridge::CallLog(), (std::vector<CallRecord>{{"com.example.Log", "N", {std::int32_t{1}}}}));
    // The reset empties the log, switches it on again and drops the definitions, so the class is
    // defined once more before the next call.
    Bridge::Reset();
    Bridge::Define("com.example.Log").Static("N", [](const Args&) -> Value { return std::int32_t{7}; });
    cls.CallStatic("N", {3});
    EXPECT_EQ(Bridge::CallLog(), (std::vector<CallRecord>{{"com.example.Log", "N", {std::int32_t{3}}}}));
}

TEST_F(JavaInteropTest, MissingClassMethodOrWrongResultTypeIsAJavaException) {
    Bridge::Define("com.example.A").Static("Void", [](const Args&) -> Value { return {}; });
    EXPECT_THROW(JavaClass("com.example.Missing").CallStatic("X"), JavaException);
    EXPECT_THROW(JavaClass("com.example.A").CallStatic("Nope"), JavaException);
    // The method exists, but its empty result cannot be read as a bool.
    EXPECT_THROW(JavaClass("com.example.A").CallStatic<bool>("Void"), JavaException);
    Bridge::Define("com.example.Throws").Static("Boom", [](const Args&) -> Value {
        throw std::runtime_error("x");
    });
    // The handler's runtime_error does not come through as it is: the caller sees a JavaException.
    EXPECT_THROW(JavaClass("com.example.Throws").CallStatic("Boom"), JavaException);
    // Failed calls are still logged: they did reach the bridge.
    EXPECT_EQ(Bridge::CallLog().size(), 4u);
}

TEST_F(JavaInteropTest, ObjectsGetTheInstanceMethodsOfTheirClass) {
    Bridge::Define("com.example.Counter").Instance("Name", [](const Args&) -> Value {
        return std::string("c");
    });
    JavaObject counter("com.example.Counter");
    EXPECT_EQ(std::get<std::string>(counter.Call("Name")), "c");
    EXPECT_THROW(counter.Call("Other"), JavaException);
    // An undefined class already fails when the object is constructed, before any method is
    // called.
    EXPECT_THROW(JavaObject("com.example.Missing"), JavaException);
}

// Notes which thread each callback runs on. The fields are atomic because OnInvoke writes them on
// the Java thread while the test reads them on its own.
class RecordingProxy : public JavaProxy {
public:
    RecordingProxy() : JavaProxy("com.example.Callback") {}
    std::atomic<bool> onJavaThread{false};
    std::atomic<int> calls{0};

protected:
    Value OnInvoke(std::string_view method, const Args&) override {
        if (method != "OnDone") throw JavaException("no such method");
        onJavaThread = Bridge::IsJavaThread();
        ++calls;
        return {};
    }
};

TEST_F(JavaInteropTest, ProxiesAreInvokedOnTheJavaThreadInOrder) {
    auto proxy = std::make_shared<RecordingProxy>();
    JavaProxy::InvokeFromJava(proxy, "OnDone", {true});
    JavaProxy::InvokeFromJava(proxy, "OnDone", {false});
    // The calls are handed to the Java thread, so without this wait the checks below could run
    // before them.
    Bridge::WaitForJavaThread();
    EXPECT_TRUE(proxy->onJavaThread);
    EXPECT_EQ(proxy->calls, 2);
    EXPECT_FALSE(Bridge::IsJavaThread());
    auto log = Bridge::CallLog();
    ASSERT_EQ(log.size(), 2u);
    // Calls into a proxy are logged like outgoing ones, under the interface name given to the
    // JavaProxy constructor.
    EXPECT_EQ(log[0], (CallRecord{"com.example.Callback", "OnDone", {true}}));
    EXPECT_EQ(log[1], (CallRecord{"com.example.Callback", "OnDone", {false}}));
}

TEST_F(JavaInteropTest, RunAndWaitRunsAfterEarlierPostsAndReturnsWhenDone) {
    std::vector<int> order;  // touched by one thread at a time: the Java thread, then this one
    // The index is captured by value because a job may run after the loop has moved on; order is
    // captured by reference and must outlive the jobs.
    for (int i = 0; i < 3; ++i) Bridge::RunOnJavaThread([&order, i] { order.push_back(i); });
    bool onJava = false;
    Bridge::RunOnJavaThreadAndWait([&] {
        onJava = Bridge::IsJavaThread();
        order.push_back(3);
        // Asked again from the Java thread itself: runs at once instead of waiting on itself.
        Bridge::RunOnJavaThreadAndWait([&order] { order.push_back(4); });
    });
    EXPECT_TRUE(onJava);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    // A job that throws still releases its caller, and the thread goes on.
    Bridge::RunOnJavaThreadAndWait([] { throw std::runtime_error("java side"); });
    bool after = false;
    Bridge::RunOnJavaThreadAndWait([&after] { after = true; });
    EXPECT_TRUE(after);
}

TEST_F(JavaInteropTest, AJobForTheIdleJavaThreadRunsOnItsCallerAsTheJavaThread) {
    // Marks this thread as the main one, which the identity checks at the end of the test rely on.
    Kinet::RecordMainThread();
    Kinet::ThreadIdentity java;  // as a job the Java thread runs itself sees it
    Bridge::RunOnJavaThread([&java] { java = Kinet::ThreadIdentity::Current(); });
    // The wait alone does not show that the thread is idle, so the loop below yields until it
    // stops being busy. The job further down runs on its caller only when the Java thread is idle.
    Bridge::WaitForJavaThread();
    while (Bridge::JavaThreadBusy()) std::this_thread::yield();
    // If both ids were equal, the later comparison of identities would prove nothing.
    ASSERT_NE(java.id, Kinet::CurrentThreadId());
    EXPECT_FALSE(java.main);
    EXPECT_EQ(java.context, nullptr);

    std::vector<std::string> order;  // the job, then the Java thread
    std::thread::id ranOn;
    Kinet::ThreadIdentity seen;
    bool onJava = false;
    bool busy = false;
    Bridge::RunOnJavaThreadAndWait([&] {
        // get_id tells the real thread, while ThreadIdentity tells which thread the code passes
        // for. The checks below expect the caller's id from the first and the Java thread's id
        // from the second.
        ranOn = std::this_thread::get_id();
        seen = Kinet::ThreadIdentity::Current();
        onJava = Bridge::IsJavaThread();
        busy = Bridge::JavaThreadBusy();
        // The Java side still runs one job at a time: this one waits for the job in hand.
        Bridge::RunOnJavaThread([&order] { order.push_back("posted"); });
        order.push_back("job");
    });
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_TRUE(onJava);
    EXPECT_TRUE(busy);
    EXPECT_EQ(seen.id, java.id);
    EXPECT_FALSE(seen.main);
    EXPECT_EQ(seen.context, nullptr);
    // The caller is itself again.
    EXPECT_FALSE(Bridge::IsJavaThread());
    EXPECT_TRUE(Kinet::IsMainThread());
    EXPECT_EQ(Kinet::CurrentThreadId(), 1);
    EXPECT_EQ(Kinet::SynchronizationContext::Current(), &Kinet::MainThreadQueue::Instance());
    Bridge::WaitForJavaThread();
    // "posted" was queued before "job" was added, yet comes second, because it had to wait until
    // the running job was done.
    EXPECT_EQ(order, (std::vector<std::string>{"job", "posted"}));
}

// The start value -1 cannot be a length, so it shows that no command has arrived yet.
std::atomic<int> g_lastCommandLength{-1};
// Stores only the length and does not keep the pointer. Its return value 1 differs from the 0 that
// DeliverCommand gives when no handler is set.
std::int32_t lengthHandler(const char* command) {
    g_lastCommandLength = static_cast<int>(std::string_view(command).size());
    return 1;
}

TEST(NativePluginsTest, CommandsReachTheRegisteredHandler) {
    // There is no fixture here, so each plugin test resets the shared state itself at its start
    // and end.
    Kinet::Native::ResetForTests();
    EXPECT_EQ(Kinet::Native::DeliverCommand("x"), 0);
    Kinet::Native::SetHandles(&lengthHandler);
    EXPECT_EQ(Kinet::Native::SetHandlesCallCount(), 1);
    EXPECT_EQ(Kinet::Native::DeliverCommandFromPluginThread("-mode s"), 1);
    EXPECT_EQ(g_lastCommandLength, 7);
    Kinet::Native::ResetForTests();
}

TEST(NativePluginsTest, MissingFunctionsThrowAndTheAndroidLogIsBounded) {
    Kinet::Native::ResetForTests();
    // Availability is set by library and function name, and a function that is switched off throws
    // when called.
    Kinet::Native::SetFunctionAvailable("runtime", "SetHandles", false);
    EXPECT_THROW(Kinet::Native::SetHandles(&lengthHandler), Kinet::Native::EntryPointNotFound);
    Kinet::Native::_android_println(4, "T", "first");
    EXPECT_EQ(Kinet::Native::AndroidLog(),
              (std::vector<Kinet::Native::AndroidLogLine>{{4, "T", "first"}}));
    // Filling the log to its capacity after "first" pushes that line out, so the size stays at the
    // limit and the front is an "m".
    for (std::size_t i = 0; i < Kinet::Native::kAndroidLogCapacity; ++i)
        Kinet::Native::_android_println(3, "T", "m");
    auto log = Kinet::Native::AndroidLog();
    EXPECT_EQ(log.size(), Kinet::Native::kAndroidLogCapacity);
    EXPECT_EQ(log.front().message, "m");
    Kinet::Native::SetFunctionAvailable("logger", "_android_println", false);
    EXPECT_THROW(Kinet::Native::_android_println(4, "T", "m"), Kinet::Native::EntryPointNotFound);
    Kinet::Native::ResetForTests();
}

}  // namespace
