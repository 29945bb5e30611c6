/*
 * Checks the captured-log store and the open-panel hook through their public calls. Both are
 * process-wide, so state would leak from one test to the next: the fixture resets the store around
 * each of its tests and switches capture on, while the tests without the fixture do their own
 * cleaning up. Most tests push lines through one or both feeds, read them back with GetLogEntries
 * and compare them in push order. The last one holds incremental updates against a full refilter.
 */
#include "debugconsole/logcache/log_cache.h"

#include <gtest/gtest.h>

// g++ 12 reports a false maybe-uninitialized inside <regex> at -O1 and above.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#include <algorithm>
#include <stdexcept>
#include <thread>

#include "debugconsole/logcache/debug_hooks.h"
#include "kinet/stack_trace.h"
#include "kinet/thread.h"

using namespace JXB::Box;

namespace LogCacheCaller {

// A caller with a name of its own, kept out of line so it is a frame.
[[gnu::noinline]] void PushWithoutStack() {
    LogCache::PushLog(Log::Info, "t", "no stack given");
    // The barrier leaves work to do after the call, so the compiler cannot turn it into a tail
    // call that would remove this function's frame from the captured stack.
    asm volatile("" ::: "memory");
}

}  // namespace LogCacheCaller

namespace {

class LogCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A reset leaves capture off and the cap at 0, so capture has to be switched on afterwards
        // or the tests' pushes would be ignored.
        LogCache::ResetForTests();
        LogCache::SetIsEnable(true);
    }
    void TearDown() override { LogCache::ResetForTests(); }

    // Reads back every stored line, oldest first: all levels, both sources and a blank filter.
    static std::vector<LogEntry> All() {
        std::vector<LogEntry> out;
        LogCache::GetLogEntries(out, kAllLogLevelsMask, false, "", true, true);
        return out;
    }
};

TEST_F(LogCacheTest, DisabledStoreIgnoresBothFeedsAndRaisesNothing) {
    LogCache::SetIsEnable(false);
    int raised = 0;
    auto token = LogCache::DataChanged().Subscribe([&] { ++raised; });
    LogCache::PushLog(Log::Info, "t", "m");
    LogCache::LogCallback("m", "", Kinet::LogType::Log);
    // The event outlives the test and the handler refers to a local, so it must be removed before
    // the test ends.
    LogCache::DataChanged().Unsubscribe(token);
    EXPECT_EQ(LogCache::Count(), 0u);
    EXPECT_EQ(raised, 0);
}

TEST_F(LogCacheTest, PriorityMapsToLevelWithTimeText) {
    // Plain numbers instead of the Log constants, so that a changed constant makes the test fail.
    const std::pair<int, LogLevel> table[] = {{2, LogLevel::Verbose}, {3, LogLevel::Debug},
                                              {4, LogLevel::Info},    {5, LogLevel::Warning},
                                              {6, LogLevel::Error},   {7, LogLevel::Assert}};
    for (auto [priority, level] : table)
        LogCache::PushLog(priority, "tag", "msg", std::string("stack"));
    auto entries = All();
    ASSERT_EQ(entries.size(), 6u);
    const std::regex time(R"(\d\d:\d\d:\d\d\.\d\d\d)");
    // Lines come back in push order, so entry i belongs to table row i.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].level, table[i].second);
        EXPECT_EQ(entries[i].tag, "tag");
        EXPECT_EQ(entries[i].stacktrace, "stack");
        EXPECT_FALSE(entries[i].debugLog);
        EXPECT_TRUE(std::regex_match(entries[i].datetime, time)) << entries[i].datetime;
        // Each level was pushed once, so a count other than 1 would mean a line was booked under
        // the wrong level.
        EXPECT_EQ(LogCache::LogsCount(table[i].second), 1);
    }
}

TEST_F(LogCacheTest, EngineFeedMapsTypesAndHasNoTag) {
    // Five types end in four levels, since Error and Exception both become Error.
    const std::pair<Kinet::LogType, LogLevel> table[] = {
        {Kinet::LogType::Error, LogLevel::Error},
        {Kinet::LogType::Assert, LogLevel::Assert},
        {Kinet::LogType::Warning, LogLevel::Warning},
        {Kinet::LogType::Log, LogLevel::Debug},
        {Kinet::LogType::Exception, LogLevel::Error}};
    for (auto [type, level] : table) LogCache::LogCallback("m", "engine stack", type);
    auto entries = All();
    ASSERT_EQ(entries.size(), 5u);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].level, table[i].second);
        EXPECT_EQ(entries[i].tag, "");
        EXPECT_TRUE(entries[i].debugLog);
        EXPECT_EQ(entries[i].stacktrace, "engine stack");
    }
    // The value 9 matches none of the handled types and reaches the throw after the switch.
    EXPECT_THROW(LogCache::LogCallback("m", "", static_cast<Kinet::LogType>(9)), std::out_of_range);
}

TEST_F(LogCacheTest, CapAndTrim) {
    struct Case {
        int cap;
        int stored;
        bool engineFeed;
        std::size_t expected;
    };
    const Case cases[] = {
        {10000, 10000, false, 9991},                    // ten removed, one added
        {10000, 10000, true, 9991},                     // the engine feed is capped as well
        {10000, 9999, false, 10000},                    // below the cap: nothing removed
        {20, 5, false, 6},           {5, 5, false, 1},  // fewer than ten stored: all of them go
        {0, 10000, false, 10001},                       // no cap
        {-3, 50, true, 51},
    };
    for (const auto& c : cases) {
        // Clearing also zeroes the counts, which the check on LogsCount below needs for each case.
        LogCache::Clear();
        // The store is filled without a cap, so the single line pushed after the cap is set is the
        // only one that can trim.
        LogCache::SetMaxCacheSize(0);
        for (int i = 0; i < c.stored; ++i) LogCache::PushLog(Log::Debug, "t", std::to_string(i));
        LogCache::SetMaxCacheSize(c.cap);
        if (c.engineFeed) {
            // LogType::Log is stored as Debug, the level the fill uses, so one count check serves
            // both feeds.
            LogCache::LogCallback("last", "", Kinet::LogType::Log);
        } else {
            LogCache::PushLog(Log::Debug, "t", "last");
        }
        EXPECT_EQ(LogCache::Count(), c.expected) << "cap " << c.cap << " stored " << c.stored;
        // Trimming keeps the counts of removed lines.
        EXPECT_EQ(LogCache::LogsCount(LogLevel::Debug), c.stored + 1);
    }
    LogCache::Clear();
    EXPECT_EQ(LogCache::LogsCount(LogLevel::Debug), 0);
}

TEST_F(LogCacheTest, TrimRemovesOldestFirst) {
    LogCache::SetMaxCacheSize(12);
    for (int i = 0; i < 13; ++i) LogCache::PushLog(Log::Info, "t", std::to_string(i));
    auto entries = All();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].message, "10");
    EXPECT_EQ(entries[2].message, "12");
}

TEST_F(LogCacheTest, BadPriorityIsRefusedBeforeTrimming) {
    LogCache::SetMaxCacheSize(3);
    // Fills the store exactly to its cap: a push that trimmed before checking its priority would
    // empty it, and the final count would show that.
    for (int i = 0; i < 3; ++i) LogCache::PushLog(Log::Info, "t", "m");
    // 1 and 8 lie just outside the accepted range of 2 to 7.
    for (int bad : {1, 8, -1}) {
        // Caught by hand, not with EXPECT_THROW, because the message has to be compared as well.
        try {
            LogCache::PushLog(bad, "t", "m");
            ADD_FAILURE() << "priority " << bad << " accepted";
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "priority");
        }
    }
    EXPECT_EQ(LogCache::Count(), 3u);
}

TEST_F(LogCacheTest, Filters) {
    LogCache::PushLog(Log::Error, "Net", "error 5");
    LogCache::PushLog(Log::Error, "Net", "Error 5");
    LogCache::PushLog(Log::Info, "Ads", "loaded a+b");
    // The one line from the engine feed; it has no tag and is what the two source switches tell
    // apart.
    LogCache::LogCallback("engine error 7", "", Kinet::LogType::Error);

    struct Case {
        const char* name;
        int mask;
        bool regex;
        const char* filter;
        bool virtualLog;
        bool debugLog;
        std::vector<std::string> messages;
    };
    // The anchored expression leaves out "engine error 7" because that line does not start with
    // "error". The literal "err" misses "Error 5" because plain search is case-sensitive too.
    const Case cases[] = {
        {"all", 63, false, "", true, true, {"error 5", "Error 5", "loaded a+b", "engine error 7"}},
        {"blank text is no filter",
         63,
         true,
         " \t",
         true,
         true,
         {"error 5", "Error 5", "loaded a+b", "engine error 7"}},
        {"case counts", 63, false, "err", true, true, {"error 5", "engine error 7"}},
        {"mask info only", static_cast<int>(LogLevel::Info), false, "", true, true, {"loaded a+b"}},
        {"mask excludes", static_cast<int>(LogLevel::Warning), false, "", true, true, {}},
        {"engine lines only", 63, false, "", false, true, {"engine error 7"}},
        {"package lines only", 63, false, "", true, false, {"error 5", "Error 5", "loaded a+b"}},
        {"tag matches", 63, false, "Ads", true, true, {"loaded a+b"}},
        {"regex", 63, true, "^[Ee]rror \\d$", true, true, {"error 5", "Error 5"}},
        {"regex is case-sensitive", 63, true, "^ERROR", true, true, {}},
        {"regex falls back to literal text", 63, true, "a+b", true, true, {"loaded a+b"}},
    };
    for (const auto& c : cases) {
        // Starts with a stale entry, so the cases also show that the output is emptied before it
        // is filled.
        std::vector<LogEntry> out{LogEntry{}};
        LogCache::GetLogEntries(out, c.mask, c.regex, c.filter, c.virtualLog, c.debugLog);
        std::vector<std::string> messages;
        for (const auto& e : out) messages.push_back(e.message);
        EXPECT_EQ(messages, c.messages) << c.name;
    }
}

TEST_F(LogCacheTest, InvalidRegexThrowsAfterEmptyingTheList) {
    // At least one line is needed: with an empty store GetLogEntries returns before it compiles
    // the expression.
    LogCache::PushLog(Log::Info, "t", "m");
    std::vector<LogEntry> out{LogEntry{}};
    EXPECT_THROW(LogCache::GetLogEntries(out, 63, true, "([", true, true), std::regex_error);
    EXPECT_TRUE(out.empty());
    try {
        LogCache::GetLogEntries(out, 63, true, "(a", true, true);
        ADD_FAILURE() << "no throw";
    } catch (const std::regex_error& e) {
        // Read through the base class reference, which shows that the parser's own text reaches
        // callers that know only std::regex_error.
        EXPECT_NE(std::string(e.what()).find("parenthesis"), std::string::npos) << e.what();
    }
}

// Expressions that std::regex took seconds over or crashed on, Unicode classes and lines that
// are not valid UTF-8.
TEST_F(LogCacheTest, ExpressionsOnLongCostlyAndBadLines) {
    const std::string longLine(100000, 'a');
    // Tags that no expression below matches.
    LogCache::PushLog(Log::Info, "L 1", longLine);
    // The trailing x lets ".*x" match this line and not the one before, and makes "(a+)+$" fail
    // after a long run.
    LogCache::PushLog(Log::Info, "L 2", longLine + "x");
    LogCache::PushLog(Log::Info, "C J", "日志");
    // Neither 0xFF nor 0xFE can occur in valid UTF-8. The search has to go on past them to find
    // "error 9", while "^\w+$" must reject the line.
    LogCache::PushLog(Log::Info, "B D", std::string("\xff\xfe error 9"));
    // Forty letters can be split among the nested repeats in 2^39 ways, and the final b makes each
    // split fail, so only the match limit ends the search in reasonable time.
    LogCache::PushLog(Log::Info, "N S", std::string(40, 'a') + "b");
    struct Case {
        const char* filter;
        std::vector<std::string> tags;
    } cases[] = {
        {".*x", {"L 2"}},
        {"^\\w+$", {"L 1", "L 2", "C J", "N S"}},
        {"error \\d", {"B D"}},
        // Nested repeats that fail at the end run into the match limit: no match, no hang.
        {"(a+)+$", {"L 1"}},
    };
    for (const auto& c : cases) {
        std::vector<LogEntry> out;
        LogCache::GetLogEntries(out, 63, true, c.filter, true, true);
        std::vector<std::string> tags;
        for (const auto& e : out) tags.push_back(e.tag);
        EXPECT_EQ(tags, c.tags) << c.filter;
    }
}

TEST_F(LogCacheTest, LevelColoursAndMarksRefuseMasks) {
    EXPECT_EQ(Mark(LogLevel::Warning), "【警告】");
    EXPECT_EQ(Color(LogLevel::Verbose), (LevelColor{0.5f, 0.5f, 0.5f, 1.0f}));
    // 3 is Verbose and Debug together. The enum's fixed underlying type makes such a cast well
    // defined, so the functions must refuse it themselves.
    EXPECT_THROW(Mark(static_cast<LogLevel>(3)), std::out_of_range);
    EXPECT_THROW(Color(static_cast<LogLevel>(63)), std::out_of_range);
    EXPECT_EQ(LogCache::AllLogLevels().front(), LogLevel::Verbose);
    EXPECT_EQ(LogCache::AllLogLevels().back(), LogLevel::Assert);
}

TEST_F(LogCacheTest, InitializedEnablesAndSubscribesTheEngineFeedOnce) {
    // Undoes the fixture's switch, so that the check below proves Initialized turned capture on.
    LogCache::SetIsEnable(false);
    Kinet::RecordMainThread();
    Kinet::Debug::SetEcho(false);
    LogCache::Initialized();
    // A second subscription would store the warning below twice, and the size check would then see
    // two entries.
    LogCache::Initialized();
    EXPECT_TRUE(LogCache::IsEnable());
    Kinet::Debug::LogWarning("from the engine");
    Kinet::Debug::SetEcho(true);
    auto entries = All();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, LogLevel::Warning);
    EXPECT_TRUE(entries[0].debugLog);
}

TEST_F(LogCacheTest, ConcurrentPushesAndFiltersStayConsistent) {
    // Far below the 4000 lines pushed, so trimming goes on while other threads push and read.
    LogCache::SetMaxCacheSize(500);
    // Atomic because the handler runs on whichever thread pushed, so four threads may increment it
    // at once.
    std::atomic<int> raised{0};
    auto token = LogCache::DataChanged().Subscribe([&] { ++raised; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 1000; ++i) LogCache::PushLog(Log::Debug, "t", "m");
        });
    }
    // Reads during the pushes without checking results; it is here to run the copying under the
    // lock against concurrent trims.
    threads.emplace_back([] {
        std::vector<LogEntry> out;
        for (int i = 0; i < 200; ++i) LogCache::GetLogEntries(out, 63, false, "m", true, true);
    });
    // All pushes must have finished before the handler is removed and the totals are compared.
    for (auto& th : threads) th.join();
    LogCache::DataChanged().Unsubscribe(token);
    EXPECT_EQ(raised.load(), 4000);
    EXPECT_EQ(LogCache::LogsCount(LogLevel::Debug), 4000);
    // Trimming and appending share one lock, so at most 499 lines are stored when a line is added
    // and the cap is never passed.
    EXPECT_LE(LogCache::Count(), 500u);
}

TEST(DebugHooksTest, OpenLogPanelAnswersOnlyWhenAConsoleRegistered) {
    // Null becomes an empty hook, which removes whatever another test may have registered.
    DebugHooks::SetOpenLogPanel(nullptr);
    EXPECT_FALSE(DebugHooks::HasOpenLogPanel());
    EXPECT_EQ(DebugHooks::OpenLogPanel(), std::nullopt);
    int calls = 0;
    // Answers true once and then false, so a hook's own "false" can be told from the missing value
    // that means no hook.
    DebugHooks::SetOpenLogPanel([&] { return ++calls == 1; });
    EXPECT_EQ(DebugHooks::OpenLogPanel(), true);
    EXPECT_EQ(DebugHooks::OpenLogPanel(), false);
    // The hook refers to the local counter and must not stay registered after the test.
    DebugHooks::SetOpenLogPanel(nullptr);
}

TEST_F(LogCacheTest, LineWithoutStackGetsTheCallersFramesAndNoneOfThePipelines) {
    LogCacheCaller::PushWithoutStack();
    LogCache::PushLog(Log::Info, "t", "given", std::string("given stack"));
    const auto entries = All();
    ASSERT_EQ(entries.size(), 2u);
    ASSERT_TRUE(entries[0].stacktrace.has_value());
    const std::string& stack = *entries[0].stacktrace;
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(stack.rfind("LogCacheCaller:PushWithoutStack () \n", 0), 0u) << stack;  // innermost first
    // The colon matters: without it the search would also find the caller's own name,
    // LogCacheCaller.
    EXPECT_EQ(stack.find("LogCache:"), std::string::npos) << stack;
    EXPECT_EQ(stack.find("StackTrace:"), std::string::npos) << stack;
    EXPECT_LE(std::count(stack.begin(), stack.end(), '\n'), Kinet::StackTrace::kMaxFrames);
    EXPECT_EQ(entries[1].stacktrace, "given stack");
}

}  // namespace


namespace JXB::Box {
namespace {

// Appending only the new lines keeps a list equal to a full refilter, through trims and a clear.
TEST(LogCacheAppend, NewLinesOnlyMatchAFullRefilter) {
    LogCache::ResetForTests();
    LogCache::SetIsEnable(true);
    // Each round pushes 17 lines, so the 51st line, in the third round, is the first to trim; from
    // then on lists also lose lines at their front.
    LogCache::SetMaxCacheSize(50);
    // The seq numbers identify lines exactly, whereas the message texts repeat every seven lines.
    auto seqs = [](const std::vector<LogEntry>& v) {
        std::vector<std::uint64_t> out;
        for (const auto& e : v) out.push_back(e.seq);
        return out;
    };
    struct Filter {
        std::int32_t mask;
        bool regex;
        const char* text;
    } filters[] = {{kAllLogLevelsMask, false, ""}, {static_cast<std::int32_t>(LogLevel::Error), false, ""},
                   {kAllLogLevelsMask, true, "err.*[13]"}};
    for (const auto& f : filters) {
        LogCache::Clear();
        std::vector<LogEntry> list;
        std::uint64_t seen = 0;
        // The store is empty here, yet `seen` receives the current sequence number, which keeps
        // growing from one filter to the next.
        LogCache::GetLogEntries(list, f.mask, f.regex, f.text, true, true, &seen);
        int n = 0;
        for (int round = 0; round < 6; ++round) {
            // Odd lines are errors and even ones infos, with digits running from 0 to 6; the
            // expression keeps those ending in 1 or 3.
            for (int i = 0; i < 17; ++i, ++n)
                LogCache::PushLog(n % 2 ? Log::Error : Log::Info, "Net", "error " + std::to_string(n % 7));
            // Clears between the push and the update, so the update must drop the whole list and
            // add none of the 17 lines it never saw.
            if (round == 3) LogCache::Clear();
            LogCache::AppendLogEntries(list, seen, f.mask, f.regex, f.text, true, true);
            std::vector<LogEntry> full;
            LogCache::GetLogEntries(full, f.mask, f.regex, f.text, true, true);
            EXPECT_EQ(seqs(list), seqs(full)) << f.text << " round " << round;
        }
    }
    LogCache::ResetForTests();
}

}  // namespace
}  // namespace JXB::Box
