/*
 * Checks the start-up event context, the logger module, load-hook dispatch and a Java permission
 * callback on a host whose frames the tests run by hand with RunFrames. The pattern is to
 * subscribe or post, look at the state, run frames and look again, which tells work done at once
 * from work held for the main thread. The context, logger, cache and sync context are
 * process-wide, so the fixture resets them around each test.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "debugconsole/logcache/log_cache.h"
#include "framework/device_kits.h"
#include "framework/logger_module.h"
#include "framework/manifest.h"
#include "framework/static_registry.h"
#include "framework/sync_context.h"
#include "framework/testing.h"
#include "kinet/console.h"
#include "kinet/host_testing.h"

namespace GS = Terravel::GameServices;
namespace IO = Terravel::IO;
using Terravel::Initializer::FrameComponent;
using Terravel::Initializer::IContext;
using Terravel::Initializer::InitializerUtils;
using Terravel::Initializer::KinetContextImpl;

namespace {

class StartupContextTest : public Kinet::HostFixture {
protected:
    // Install records the calling thread's context as the main one, so it runs here on the test
    // thread, last, once the old state is wiped and the host is up.
    void SetUp() override {
        GS::Testing::ResetFramework();
        InitializerUtils::ResetForTests();
        IO::LoggerObjects::ResetForTests();
        JXB::Box::LogCache::ResetForTests();
        Kinet::Debug::SetEcho(false);
        HostFixture::SetUp();
        GS::KinetSyncContext::Install();
    }
    // The host goes down first, so state its shutdown leaves behind is cleared by the resets that
    // follow.
    void TearDown() override {
        HostFixture::TearDown();
        GS::Testing::ResetFramework();
        InitializerUtils::ResetForTests();
        IO::LoggerObjects::ResetForTests();
        JXB::Box::LogCache::ResetForTests();
        Kinet::Debug::SetEcho(true);
    }
    static IContext& Context() { return IContext::KinetContext::Instance(); }
};

TEST_F(StartupContextTest, FirstFrameEventRunsOnceAtTheFirstFrameThenAtOnce) {
    int early = 0;
    Context().AddFirstFrameEvent([&] { ++early; });
    // The 100 makes a failed removal visible: early would end at 101 instead of 1.
    auto removed = Context().AddFirstFrameEvent([&] { early += 100; });
    Context().RemoveFirstFrameEvent(removed);
    EXPECT_EQ(early, 0);
    Kinet::Host::RunFrames(2);
    EXPECT_EQ(early, 1);
    int late = 0;
    // Token 0 means nothing was stored: the handler has already run, so there is nothing to remove
    // later.
    EXPECT_EQ(Context().AddFirstFrameEvent([&] { ++late; }), 0u);
    EXPECT_EQ(late, 1);  // inside the subscription call
}

TEST_F(StartupContextTest, WaitForMonoFirstStartedSharesOneTaskUntilTheFirstFrame) {
    auto a = InitializerUtils::WaitForMonoFirstStarted();
    auto b = InitializerUtils::WaitForMonoFirstStarted();
    EXPECT_EQ(a.State(), b.State());
    EXPECT_FALSE(a.IsCompleted());
    EXPECT_FALSE(InitializerUtils::IsMonoStarted());
    Kinet::Host::RunFrames(1);
    EXPECT_TRUE(a.IsCompleted());
    EXPECT_TRUE(a.Result());
    EXPECT_TRUE(InitializerUtils::IsMonoStarted());
    auto c = InitializerUtils::WaitForMonoFirstStarted();
    EXPECT_TRUE(c.IsCompleted());
}

TEST_F(StartupContextTest, PerFrameHandlersLiveOnAFrameComponentThatGoesWithTheLastOne) {
    auto& impl = static_cast<KinetContextImpl&>(Context());
    int a = 0, b = 0;
    auto tokenA = Context().AddUpdateEvent([&] { ++a; });
    Kinet::Host::RunFrames(3);
    EXPECT_EQ(a, 3);
    FrameComponent* first = impl.CurrentFrameComponent();
    ASSERT_NE(first, nullptr);
    // A Ref reads as null once its object is destroyed, whereas the raw pointer would dangle, so
    // the later check goes through it.
    Kinet::Ref<FrameComponent> firstRef(first);

    // Removing the last handler destroys the component at the end of the frame; a handler
    // added right after must not attach to the dying one.
    Context().RemoveUpdateEvent(tokenA);
    Context().AddUpdateEvent([&] { ++b; });
    FrameComponent* second = impl.CurrentFrameComponent();
    ASSERT_NE(second, nullptr);
    // The old component is still allocated here, because it goes at the end of the frame, so a
    // different address does prove a new component.
    EXPECT_NE(second, first);
    Kinet::Host::RunFrames(2);
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(firstRef.Get(), nullptr);
    EXPECT_EQ(impl.CurrentFrameComponent()->GetCurrentObserverCount(), 1u);
}

TEST_F(StartupContextTest, PerFrameHandlersAddedFromAWorkerStartOnTheMainThread) {
    std::atomic<int> runs{0};
    std::atomic<bool> onMain{true};
    std::thread([&] {
        Context().AddUpdateEvent([&] {
            ++runs;
            if (!Kinet::IsMainThread()) onMain = false;
        });
    }).join();
    Kinet::Host::RunFrames(3);
    // The add reaches the main thread through a post, so the first of the three frames may pass
    // before the handler is attached; two runs are the guaranteed minimum.
    EXPECT_GE(runs.load(), 2);
    EXPECT_TRUE(onMain.load());
}

// Packages subscribe from SDK callbacks on their own threads: a remove made on the main
// thread after such an add must still win, though the add reaches the main thread later.
TEST_F(StartupContextTest, AddsAndRemovesApplyInTheOrderMadeAcrossThreads) {
    auto& impl = static_cast<KinetContextImpl&>(Context());
    GS::KinetHandlerContext::Instance();  // created on the main thread, as start-up does

    int first = 0;
    IContext::Token firstToken = 0;
    std::thread([&] { firstToken = Context().AddFirstFrameEvent([&] { ++first; }); }).join();
    Context().RemoveFirstFrameEvent(firstToken);

    std::atomic<int> runs{0};
    IContext::Token token = 0;
    std::thread([&] { token = Context().AddUpdateEvent([&] { ++runs; }); }).join();
    Context().RemoveUpdateEvent(token);  // before any frame ran the posted add
    Kinet::Host::RunFrames(3);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(runs.load(), 0);
    EXPECT_EQ(impl.CurrentFrameComponent(), nullptr);

    // Threads adding and removing their own handlers while the main thread runs frames:
    // afterwards nothing is left and the frame component is gone.
    constexpr int kWorkers = 6;
    // Counts workers that are done, so the main thread can keep running frames while they work;
    // joining straight away would remove the overlap under test.
    std::atomic<int> finished{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&] {
            // The inner call returns the token the outer one removes, 6 x 200 = 1200 pairs in all.
            // A frame may fall between the two, so runs can end above zero; what matters is that
            // it stops changing.
            for (int i = 0; i < 200; ++i) Context().RemoveUpdateEvent(Context().AddUpdateEvent([&] { ++runs; }));
            ++finished;
        });
    }
    while (finished.load() < kWorkers) Kinet::Host::RunFrames(1);
    for (auto& t : workers) t.join();
    // Posts made after the loop's last frame still have to be drained, and the component is
    // destroyed at the end of a frame.
    Kinet::Host::RunFrames(2);
    EXPECT_EQ(impl.CurrentFrameComponent(), nullptr);
    const int settled = runs.load();
    Kinet::Host::RunFrames(2);
    EXPECT_EQ(runs.load(), settled);
}

// Log adapter that accepts every line and keeps it as priority plus "tag|message" for the tests to
// compare. The vector has no lock, so lines must be logged and read on one thread at a time.
class RecordingAdapter : public IO::ILogAdapter {
public:
    bool IsLoggable(std::int32_t, std::string_view) override { return true; }
    void Log(std::int32_t priority, std::string_view tag, std::string_view message,
             const IO::StackTrace&, const std::optional<IO::ThreadInfo>&) override {
        lines.emplace_back(priority, std::string(tag) + "|" + std::string(message));
    }
    bool StacktraceRequired() const override { return false; }
    bool ThreadInfoRequired() const override { return false; }
    std::vector<std::pair<std::int32_t, std::string>> lines;
};

// Call it before the module's Init, which takes its configuration from the registered settings.
// The returned adapter is the one the factory hands out, so the test sees what the logger writes.
std::shared_ptr<RecordingAdapter> registerLoggerSettings(bool enable) {
    auto adapter = std::make_shared<RecordingAdapter>();
    auto settings = std::make_shared<IO::LoggerSettings>();
    settings->AndroidBuilder = std::make_shared<IO::LogBuilder>(
        std::make_shared<const IO::AdapterFactory>([adapter] { return IO::AdapterList{adapter}; }));
    settings->Enable = enable;
    settings->MaxCacheSize = 321;
    GS::SettingStore::RegisterSettings(settings);
    return adapter;
}

TEST_F(StartupContextTest, LoggerModuleInstallsItsPrinterAndRoutesFrameworkLoggers) {
    auto adapter = registerLoggerSettings(true);
    auto module = std::make_shared<IO::LoggerModule>();
    static_cast<GS::IAPI&>(*module).Init();
    EXPECT_EQ(module->CurrentStatus(), GS::Status::Initialized);
    EXPECT_EQ(JXB::Box::LogCache::MaxCacheSize(), 321);

    IO::Log::D("Ads", "loaded {0}", 2);
    GS::LogUtils::Provide("Firebase", GS::LogLevel::All)->Log("ready {0}", GS::LogLevel::Info);
    ASSERT_EQ(adapter->lines.size(), 2u);
    EXPECT_EQ(adapter->lines[0], std::make_pair(3, std::string("Ads|loaded 2")));
    // Framework lines are taken as they are: no format arguments.
    EXPECT_EQ(adapter->lines[1], std::make_pair(4, std::string("[Firebase]|ready {0}")));
}

TEST_F(StartupContextTest, DisabledLoggingBlocksTheFacadeAndLeavesFrameworkLoggersOnTheConsole) {
    auto adapter = registerLoggerSettings(false);
    auto module = std::make_shared<IO::LoggerModule>();
    static_cast<GS::IAPI&>(*module).Init();
    EXPECT_EQ(module->CurrentStatus(), GS::Status::Initialized);
    // The cache is switched on by hand so that a count of 0 shows the facade dropped the line, not
    // that the cache was off.
    JXB::Box::LogCache::SetIsEnable(true);
    IO::Log::Wtf("T", "dropped");
    EXPECT_EQ(JXB::Box::LogCache::Count(), 0u);
    Kinet::ConsoleCapture capture;
    GS::LogUtils::Provide("Firebase", GS::LogLevel::All)->Log("still here", GS::LogLevel::Warn);
    EXPECT_TRUE(capture.Contains("[Firebase]"));
    EXPECT_TRUE(adapter->lines.empty());
}

TEST_F(StartupContextTest, FrameworkLevelsMapToOneFacadePriority) {
    auto adapter = registerLoggerSettings(true);
    auto module = std::make_shared<IO::LoggerModule>();
    static_cast<GS::IAPI&>(*module).Init();
    // Levels are bit flags and the highest mapped one decides: 16 | 2 gives 7, not the 4 of 2
    // alone, and 4 | 1 gives 5, not the 3 of 1 alone. No flag (0) and an unmapped one (32) both
    // fall to 2.
    const std::pair<std::int32_t, std::int32_t> table[] = {{16 | 2, 7}, {8, 6}, {4 | 1, 5}, {2, 4},
                                                           {1, 3},      {0, 2}, {32, 2}};
    IO::InternalPrinterProvider printer;
    for (auto [level, priority] : table) {
        adapter->lines.clear();
        printer.Println("T", "m", static_cast<GS::LogLevel>(level));
        ASSERT_EQ(adapter->lines.size(), 1u) << level;
        EXPECT_EQ(adapter->lines[0].first, priority) << level;
    }
}

TEST_F(StartupContextTest, CallWithLoadTypeLeavesMarkedMethodsToTheEngine) {
    GS::StaticTypes::ResetForTests();
    int unmarked = 0, marked = 0;
    GS::StaticTypes::RegisterMethod(GS::AutoRegistryCompat::AutoRegistryType,
                                    "InitializedWhenBeforeSplashScreen",
                                    {[&] { ++unmarked; }, std::nullopt});
    // A method with a hook is called by the engine itself; if CallWithLoadType ran it too, it
    // would run twice at start-up.
    GS::StaticTypes::RegisterMethod(GS::AutoRegistryCompat::AutoRegistryType,
                                    "InitializedWhenBeforeSceneLoad",
                                    {[&] { ++marked; }, Kinet::LoadHook::BeforeSceneLoad});
    GS::AutoRegistryCompat::CallWithLoadType(Kinet::LoadHook::BeforeSplashScreen);
    GS::AutoRegistryCompat::CallWithLoadType(Kinet::LoadHook::BeforeSceneLoad);
    GS::AutoRegistryCompat::CallWithLoadType(Kinet::LoadHook::AfterSceneLoad);
    EXPECT_EQ(unmarked, 1);
    EXPECT_EQ(marked, 0);
    // The registered lambdas hold references to this test's locals, so they must be dropped before
    // it returns.
    GS::StaticTypes::ResetForTests();
}

TEST_F(StartupContextTest, PermissionAnswerFromTheJavaThreadArrivesOnTheMainThread) {
    using Terravel::Kits::PermissionResult;
    using Terravel::Kits::RequestPermissionCallback;
    const std::pair<Kinet::Java::Args, PermissionResult> table[] = {
        {{true}, PermissionResult::DeniedWithNeverRemind}, {{false}, PermissionResult::Denied}};
    for (const auto& [args, expected] : table) {
        auto callback = std::make_shared<RequestPermissionCallback>();
        std::optional<PermissionResult> seen;
        bool onMain = false;
        // The continuation captures locals by reference, so the frame that runs it must come
        // before the loop body ends.
        callback->Awaitable()->OnCompleted([&] {
            seen = callback->Awaitable()->GetResult();
            onMain = Kinet::IsMainThread();
        });
        Kinet::Java::JavaProxy::InvokeFromJava(callback, "OnDenied", args);
        Kinet::Java::JavaProxy::InvokeFromJava(callback, "OnGranted",
                                               {});  // a second answer is ignored
        // Waits until the Java thread has handled both calls. Without it seen could be empty just
        // because that thread was slow, and the check below would prove nothing.
        Kinet::Java::Bridge::WaitForJavaThread();
        EXPECT_FALSE(seen.has_value());
        Kinet::Host::RunFrames(1);
        ASSERT_TRUE(seen.has_value());
        EXPECT_EQ(*seen, expected);
        EXPECT_TRUE(onMain);
    }
}

}  // namespace
