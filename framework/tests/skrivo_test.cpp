/*
 * Follows a log call through the pipeline: LoggerObjects::Echo or the Log facade formats the
 * message, LoggerPrinter drops it when its priority is below the level, and the adapters write it,
 * either on the calling thread or on one logger thread. Recording adapters at the end show what
 * arrived. The default printer, the dispatcher, the log cache and the native log are shared by the
 * whole process, so tests reset them where leftovers would change the result.
 */
#include "framework/skrivo.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <future>

#include "debugconsole/logcache/log_cache.h"
#include "framework/skrivo_adapters.h"
#include "kinet/console.h"
#include "kinet/native_plugins.h"

using namespace Terravel::IO;

namespace SkrivoCaller {

// A caller with a name of its own, kept out of line so it is a frame.
[[gnu::noinline]] void LogThrough(IPrinter* printer) {
    LoggerObjects::Echo(printer, Priority::Info, "T", "with stack", nullptr, {});
    // Work after the call keeps it from becoming a tail call, which would take this function's
    // frame off the stack that the last test inspects.
    asm volatile("" ::: "memory");
}

}  // namespace SkrivoCaller

namespace {

// Records what reaches it, with the name of the thread it ran on.
class RecordingAdapter : public ILogAdapter {
public:
    struct Line {
        std::int32_t priority;
        std::string tag;
        std::string message;
        std::string thread;
    };
    // Accepts everything, so any line a test finds missing was stopped by the printer's level.
    bool IsLoggable(std::int32_t, std::string_view) override { return true; }
    void Log(std::int32_t priority, std::string_view tag, std::string_view message,
             const StackTrace&, const std::optional<ThreadInfo>&) override {
        char name[32] = {};
        // Has to run inside Log, on the thread that delivers the line, since that thread's name is
        // what the async test checks.
        pthread_getname_np(pthread_self(), name, sizeof name);
        std::lock_guard lock(mutex);
        lines.push_back({priority, std::string(tag), std::string(message), name});
        // Equality makes this fire once: a promise may be set a single time, and a second
        // set_value would throw. With expected at 0 it does not fire, because the size is at least
        // 1 after the push.
        if (lines.size() == expected) done.set_value();
    }
    bool StacktraceRequired() const override { return false; }
    bool ThreadInfoRequired() const override { return false; }

    std::mutex mutex;
    std::vector<Line> lines;
    std::size_t expected = 0;
    std::promise<void> done;
};

std::shared_ptr<LoggerPrinter> printerOver(std::shared_ptr<ILogAdapter> adapter,
                                           std::int32_t level = 0) {
    // The false selects direct delivery, so a test can read the adapter's lines as soon as Echo
    // returns.
    auto printer = std::make_shared<LoggerPrinter>(AdapterList{std::move(adapter)}, false);
    printer->SetLoggableLevel(level);
    return printer;
}

TEST(SkrivoEcho, Formatting) {
    struct Case {
        const char* name;
        // Missing and empty are different: std::nullopt is accepted when a failure comes with it
        // and throws otherwise.
        std::optional<std::string_view> message;
        FormatArgs args;
        bool failure;
        std::string expected;
    };
    // With no arguments the text is not formatted, so lone braces survive. If formatting fails for
    // whatever reason, the raw text is kept and all arguments are appended with spaces: "{0} and
    // {1}" with just "a" gives "{0} and {1} a". A width pads on the left and a negative one on the
    // right, so 7 in {1,5} becomes four spaces and 7, and "ab" in {2,-3} becomes "ab" and one
    // space.
    const Case cases[] = {
        {"placeholder filled", "value {0}", {"7"}, false, "value 7"},
        {"two placeholders, reordered", "{1}-{0}", {"a", "b"}, false, "b-a"},
        {"no arguments keeps braces", "value {0} {", {}, false, "value {0} {"},
        {"escaped braces", "{{{0}}}", {"x"}, false, "{x}"},
        {"extra arguments ignored", "{0}", {"a", "b"}, false, "a"},
        {"missing argument: unformatted, arguments appended",
         "{0} and {1}",
         {"a"},
         false,
         "{0} and {1} a"},
        {"bad brace: unformatted, arguments appended",
         "odd } here",
         {"a", "b"},
         false,
         "odd } here a b"},
        {"not a number", "{x}", {"a"}, false, "{x} a"},
        {"format and alignment", "{0:F2} and {1,5}|{2,-3}|", {1.5, 7, "ab"}, false, "1.50 and     7|ab |"},
        {"doubles round-trip", "{0} {1}", {0.1234567, 1e-5}, false, "0.1234567 1E-05"},
        {"appended arguments round-trip too", "{3}", {0.1234567, true}, false, "{3} 0.1234567 True"},
        {"format the value does not take", "{0:Q}", {2.5}, false, "{0:Q} 2.5"},
        {"failure after a line feed", "boom", {}, true, "boom\nbad thing"},
        {"failure without a message", std::nullopt, {}, true, "\nbad thing"},
    };
    for (const auto& c : cases) {
        // A new adapter for each case keeps the expected count at exactly one line.
        auto adapter = std::make_shared<RecordingAdapter>();
        auto printer = printerOver(adapter);
        const std::runtime_error failure("bad thing");
        LoggerObjects::Echo(printer.get(), Priority::Info, "T", c.message,
                            c.failure ? &failure : nullptr, c.args);
        ASSERT_EQ(adapter->lines.size(), 1u) << c.name;
        EXPECT_EQ(adapter->lines[0].message, c.expected) << c.name;
    }
}

TEST(SkrivoEcho, MissingMessageWithoutFailureThrows) {
    auto printer = printerOver(std::make_shared<RecordingAdapter>());
    try {
        LoggerObjects::Echo(printer.get(), Priority::Info, "T", std::nullopt, nullptr, {});
        // Reached if Echo did not throw, so a missing exception fails the test instead of passing
        // unnoticed.
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "object checked is null.");
    }
}

TEST(SkrivoEcho, LoggableLevelFilters) {
    // Each pair is a level and how many of the priorities 2 to 7 pass. A priority passes when it
    // is not below the level: level 5 lets 5, 6 and 7 through, so 3, and level 8 lets none
    // through.
    for (auto [level, passing] : {std::pair{0, 6}, {2, 6}, {5, 3}, {8, 0}}) {
        auto adapter = std::make_shared<RecordingAdapter>();
        auto printer = printerOver(adapter, level);
        for (int p = 2; p <= 7; ++p) LoggerObjects::Echo(printer.get(), p, "T", "m", nullptr, {});
        EXPECT_EQ(adapter->lines.size(), static_cast<std::size_t>(passing)) << "level " << level;
    }
}

TEST(SkrivoPrinter, AsyncModeKeepsOrderOnLoggerThread) {
    auto adapter = std::make_shared<RecordingAdapter>();
    // Set before the first Printf, because from then on the logger thread compares against it.
    adapter->expected = 3;
    auto future = adapter->done.get_future();
    LoggerPrinter printer(AdapterList{adapter}, true);
    // Building a printer in async mode has already prepared the shared dispatcher.
    EXPECT_TRUE(AsyncDispatcher::Default().IsPrepared());
    printer.Printf(Priority::Info, "T", "one", std::nullopt);
    printer.Printf(Priority::Warn, "T", "two", std::nullopt);
    printer.Printf(Priority::Error, "T", "three", std::nullopt);
    // The time limit turns a lost line into a failed test instead of an endless wait.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // The promise is set while Log still holds this mutex, so the future can be ready before Log
    // has returned. Taking the lock waits for that.
    std::lock_guard lock(adapter->mutex);
    ASSERT_EQ(adapter->lines.size(), 3u);
    const char* expected[] = {"one", "two", "three"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(adapter->lines[i].message, expected[i]);
        EXPECT_EQ(adapter->lines[i].thread, "Logger-Thread");
    }
}

TEST(SkrivoPrinter, ActionsPostedBeforePrepareAreDroppedAndFailuresSwallowed) {
    // An earlier test may have left the dispatcher prepared, and the next Post would then run
    // instead of being dropped.
    AsyncDispatcher::Default().Dispose();
    bool ran = false;
    AsyncDispatcher::Default().Post([&] { ran = true; });
    AsyncDispatcher::Default().Prepare();
    std::promise<void> done;
    AsyncDispatcher::Default().Post([] { throw std::runtime_error("ignored"); });
    // This action has two jobs. It arrives only if the logger thread survived the exception before
    // it, and since actions run in order, it proves that anything queued earlier has run, so ran
    // being false means dropped and not merely late.
    AsyncDispatcher::Default().Post([&] { done.set_value(); });
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_FALSE(ran);
}

TEST(SkrivoBuilder, BuildsPrintersOverTheFactoryOutput) {
    int calls = 0;
    // Counts how often the adapters are made. The builder asks once, in its constructor, and its
    // printers then share that list.
    auto factory = std::make_shared<const AdapterFactory>([&calls] {
        ++calls;
        return AdapterList{std::make_shared<RecordingAdapter>()};
    });
    LogBuilder builder(factory);
    EXPECT_EQ(calls, 1);
    auto a = builder.SetLogPriority(5).BuildOnly();
    auto b = builder.BuildOnly();
    ASSERT_TRUE(a && b);
    // Each build gives a new printer, so levels can differ between printers even though the
    // adapters behind them are the same objects.
    EXPECT_NE(a, b);
    EXPECT_EQ(a->Adapters()[0], b->Adapters()[0]);  // same adapter instances
    EXPECT_EQ(a->LoggableLevel(), 5);
    EXPECT_EQ(calls, 1);

    // With no adapters the three ways out differ: BuildOnly returns nullptr, BuildLogger throws,
    // and InstallAsDefault leaves the current default in place.
    LogBuilder empty(std::make_shared<const AdapterFactory>([] { return AdapterList{}; }));
    EXPECT_EQ(empty.BuildOnly(), nullptr);
    try {
        empty.BuildLogger();
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Please configure at least one LogAdapter instance");
    }
    LoggerObjects::ResetForTests();
    auto before = LoggerObjects::Default();
    empty.InstallAsDefault();
    EXPECT_EQ(LoggerObjects::Default(), before);
    builder.InstallAsDefault();
    EXPECT_NE(LoggerObjects::Default(), before);
    // Removes the installed printer so that it does not stay on as the default for later tests.
    LoggerObjects::ResetForTests();
}

TEST(SkrivoFacade, FallbackPrinterFeedsTheCapturedLogStore) {
    // With no printer installed, the facade falls back to one that feeds the log cache, which is
    // the path under test.
    LoggerObjects::ResetForTests();
    JXB::Box::LogCache::ResetForTests();
    JXB::Box::LogCache::SetIsEnable(true);
    Log::I("Ads", "loaded {0}", 3);
    Log::V("KinetLog", "plain");
    std::vector<JXB::Box::LogEntry> entries;
    JXB::Box::LogCache::GetLogEntries(entries, 63, false, "", true, true);
    ASSERT_EQ(entries.size(), 2u);
    // The fallback adds its base tag in front of "Ads", but a tag equal to the base, as in the
    // second entry, is not doubled.
    EXPECT_EQ(entries[0].tag, "KinetLog-Ads");
    EXPECT_EQ(entries[0].message, "loaded 3");
    EXPECT_EQ(entries[0].level, JXB::Box::LogLevel::Info);
    EXPECT_EQ(entries[1].tag, "KinetLog");
    // 8 is above the highest priority used here, 7, so even Wtf is blocked and the count stays at
    // 2.
    Log::SetDefaultLogLevel(8);
    Log::Wtf("T", "blocked");
    EXPECT_EQ(JXB::Box::LogCache::Count(), 2u);
    JXB::Box::LogCache::ResetForTests();
    LoggerObjects::ResetForTests();
}

TEST(SkrivoAdapters, TagRules) {
    struct Case {
        const char* adapter;
        std::string base;
        std::string tag;
        std::string expected;
    };
    // One rule covers the table: base and tag are joined by a separator unless one of them is
    // empty or both are equal, in which case a single name is written. The separator is a dash for
    // player and virtual, and the one handed to the constructor for logcat.
    const Case cases[] = {
        {"player", "KinetLog", "Ads", "KinetLog-Ads"},
        {"player", "KinetLog", "", "KinetLog"},
        {"player", "KinetLog", "KinetLog", "KinetLog"},
        {"player", "KinetLog", "[Firebase]", "KinetLog-[Firebase]"},
        {"virtual", "KinetLog", "Ads", "KinetLog-Ads"},
        {"virtual", "", "Ads", "Ads"},
        {"virtual", "KinetLog", "", "KinetLog"},
        {"logcat", "Mediation", "d", "Mediation::d"},
        {"logcat", "Mediation", "Mediation", "Mediation"},
        {"logcat", "Mediation", "", "Mediation"},
    };
    for (const auto& c : cases) {
        std::string written;
        // Wrapped in a string_view to compare the text, since == on two char pointers would
        // compare addresses.
        if (std::string_view(c.adapter) == "player") {
            written = KinetFormatStrategy(c.base).FormatTag(c.tag);
        } else if (std::string_view(c.adapter) == "virtual") {
            written = VirtualConsoleAdapter(c.base).FormatTag(c.tag);
        } else {
            written = LogCatAdapter2(c.base, "::").FormatTag(c.tag);
        }
        EXPECT_EQ(written, c.expected)
            << c.adapter << " base '" << c.base << "' tag '" << c.tag << "'";
    }
}

TEST(SkrivoAdapters, EngineConsoleSeverityByPriority) {
    KinetPlayerLogAdapter adapter("KinetLog");
    // Priorities 2 to 4 become Log, 5 becomes Warning, 6 and 7 become Error. The values just
    // outside, 1 and 8, have no entry and must write nothing.
    const std::pair<int, std::optional<Kinet::LogType>> table[] = {{1, std::nullopt},
                                                                   {2, Kinet::LogType::Log},
                                                                   {3, Kinet::LogType::Log},
                                                                   {4, Kinet::LogType::Log},
                                                                   {5, Kinet::LogType::Warning},
                                                                   {6, Kinet::LogType::Error},
                                                                   {7, Kinet::LogType::Error},
                                                                   {8, std::nullopt}};
    for (auto [priority, type] : table) {
        // A capture per round, so the entries belong to this one priority.
        Kinet::ConsoleCapture capture;
        adapter.Log(priority, "[Firebase]", "hello", std::nullopt, std::nullopt);
        auto entries = capture.Entries();
        if (!type) {
            EXPECT_TRUE(entries.empty()) << priority;
            continue;
        }
        ASSERT_EQ(entries.size(), 1u) << priority;
        EXPECT_EQ(entries[0].type, *type) << priority;
        // Looks for the tag and the text inside the line, which leaves the layout around them
        // open.
        EXPECT_NE(entries[0].condition.find("KinetLog-[Firebase]"), std::string::npos);
        EXPECT_NE(entries[0].condition.find("hello"), std::string::npos);
    }
}

TEST(SkrivoAdapters, LogCatFilterHandlerAndStore) {
    Kinet::Native::ResetForTests();
    LogCat::ResetForTests();
    JXB::Box::LogCache::ResetForTests();
    JXB::Box::LogCache::SetIsEnable(true);
    int handled = 0;
    // The handler holds a reference to the local counter, so it must be unsubscribed before the
    // test returns.
    auto token = Dumps::LogHandler::LogMessageReceived().Subscribe(
        [&](std::int32_t, std::string, std::string) { ++handled; });
    LogCatAdapter2 adapter(
        "Mediation", "::", [](std::int32_t priority, std::string_view) { return priority > 2; });
    // The adapter lives on the stack, so the shared pointer gets a deleter that does nothing. It
    // is declared before the printer and therefore outlives it.
    LoggerPrinter printer(AdapterList{std::shared_ptr<ILogAdapter>(&adapter, [](ILogAdapter*) {})},
                          false);
    printer.SetLoggableLevel(0);
    printer.Printf(2, "d", "verbose", std::nullopt);
    printer.Printf(4, "d", "info", std::nullopt);
    EXPECT_EQ(Kinet::Native::AndroidLog(),
              (std::vector<Kinet::Native::AndroidLogLine>{{4, "Mediation::d", "info"}}));
    // The refused line reached neither the native log, nor the handler, nor the store.
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(JXB::Box::LogCache::Count(), 1u);

    // With the store disabled the handler event still fires.
    JXB::Box::LogCache::SetIsEnable(false);
    printer.Printf(5, "d", "warn", std::nullopt);
    EXPECT_EQ(handled, 2);
    JXB::Box::LogCache::SetIsEnable(true);
    // The line written while the store was off was not kept for later: still 1, although the
    // handler has counted 2.
    EXPECT_EQ(JXB::Box::LogCache::Count(), 1u);
    Dumps::LogHandler::LogMessageReceived().Unsubscribe(token);
    JXB::Box::LogCache::ResetForTests();
}

TEST(SkrivoAdapters, MissingNativeLoggerWarnsOnceAndSwitchesTheAdapterOff) {
    Kinet::Native::ResetForTests();
    LogCat::ResetForTests();
    // Makes the native log call unavailable, which is the failure the adapter has to absorb.
    Kinet::Native::SetFunctionAvailable("logger", "_android_println", false);
    auto adapter = std::make_shared<LogCatAdapter2>("Mediation", "::");
    auto other = std::make_shared<RecordingAdapter>();
    // The failing adapter stands first, so an exception leaving it would keep the lines from the
    // second one.
    LoggerPrinter printer(AdapterList{adapter, other}, false);
    printer.SetLoggableLevel(0);
    Kinet::ConsoleCapture capture;
    for (int i = 0; i < 3; ++i) printer.Printf(4, "d", "line", std::nullopt);
    // Three lines but one warning: after the first failure the adapter is switched off and does
    // not try again.
    EXPECT_EQ(capture.CountOf(Kinet::LogType::Warning), 1u);
    EXPECT_TRUE(adapter->SwitchedOff());
    EXPECT_EQ(other->lines.size(), 3u);  // logging goes on
    // Makes the native function available again, since the switch is global and would affect later
    // tests.
    Kinet::Native::ResetForTests();
    LogCat::ResetForTests();
}

}  // namespace

namespace {

class StackAdapter : public ILogAdapter {
public:
    bool IsLoggable(std::int32_t, std::string_view) override { return true; }
    void Log(std::int32_t, std::string_view, std::string_view, const StackTrace& stack,
             const std::optional<ThreadInfo>&) override {
        stacks.push_back(stack);
    }
    // Asks the printer to supply a stack, which RecordingAdapter declines.
    bool StacktraceRequired() const override { return true; }
    bool ThreadInfoRequired() const override { return false; }
    std::vector<StackTrace> stacks;
};

TEST(SkrivoEcho, StackHoldsTheCallerAndNoneOfThePipelinesFrames) {
    auto adapter = std::make_shared<StackAdapter>();
    auto printer = printerOver(adapter);
    SkrivoCaller::LogThrough(printer.get());
    ASSERT_EQ(adapter->stacks.size(), 1u);
    ASSERT_TRUE(adapter->stacks[0].has_value());
    const std::string& stack = *adapter->stacks[0];
    // rfind from position 0 matches only at the start, so the first frame must be the function
    // that logged.
    EXPECT_EQ(stack.rfind("SkrivoCaller:LogThrough (IPrinter*) \n", 0), 0u) << stack;
    // No frame of the logging code itself may remain. The parameter type in the first frame is
    // written without its namespace, so it does not trip this search.
    EXPECT_EQ(stack.find("Terravel::IO"), std::string::npos) << stack;
}

}  // namespace
