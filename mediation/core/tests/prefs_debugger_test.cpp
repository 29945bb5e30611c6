// Preferences on both back ends, the debugger's states and the exception catcher.
#include <map>
#include <thread>

#include "kinet/async.h"
#include "mediation_test_support.h"

namespace {

using namespace Vendrix::Core;
using Storage::AdPrefs;
using Storage::PrefsManager;

// The app's Java preference class, in memory.
struct JavaPrefs {
    JavaPrefs() {
        auto& def = Kinet::Java::Bridge::Define(Storage::Plugins::Android::PrefsImpl::JavaClassName);
        for (const char* kind : {"String", "Int", "Float", "Long", "Boolean"}) {
            // Both handlers capture this object and share one map, whatever the kind. The variant
            // keeps the type that was put, which lets tests check it.
            def.Static(std::string("put") + kind, [this](const Kinet::Java::Args& args) {
                values[std::get<std::string>(args[0])] = args[1];
                return Kinet::Java::Value{};
            });
            def.Static(std::string("get") + kind, [this](const Kinet::Java::Args& args) {
                auto it = values.find(std::get<std::string>(args[0]));
                // The second argument of a get call is the caller's default, returned when the key
                // was never put.
                return it == values.end() ? args[1] : it->second;
            });
        }
    }
    // The handlers point into this object, so the bridge has to forget them before the map is
    // gone.
    ~JavaPrefs() { Kinet::Java::Bridge::Reset(); }
    std::map<std::string, Kinet::Java::Value> values;
};

class MediationPrefs : public MediationTest::Fixture {};

TEST_F(MediationPrefs, FreshInstallDefaults) {
    for (auto platform : {Kinet::RuntimePlatform::LinuxPlayer, Kinet::RuntimePlatform::Android}) {
        // A new map for each platform, so the second round cannot see values of the first.
        JavaPrefs java;
        Kinet::Application::SetPlatform(platform);
        // Follows the platform change, so the manager meets the new platform with its statics at
        // their start.
        PrefsManager::ResetForTests();
        EXPECT_TRUE(AdPrefs::IsFirstOpen());
        EXPECT_EQ(AdPrefs::GetFirstOpenTime(), -1);
        EXPECT_EQ(AdPrefs::GetCsLevel("any"), -1);
        EXPECT_FALSE(AdPrefs::AdConfigStatisticalHasSend());
        EXPECT_EQ(AdPrefs::GetCsPreferFlagWithLevel("k"), "");
        AdPrefs::SetNotFirstOpen();
        // Too large for 32 bits, so a back end that cut it to an int would fail the comparison
        // below.
        AdPrefs::SetFirstOpenTime(1234567890123);
        AdPrefs::UpdateCsLevel("k", 3);
        AdPrefs::UserPseudoId("pseudo");
        EXPECT_FALSE(AdPrefs::IsFirstOpen());
        EXPECT_EQ(AdPrefs::GetFirstOpenTime(), 1234567890123);
        EXPECT_EQ(AdPrefs::GetCsLevel("k"), 3);
        EXPECT_EQ(AdPrefs::UserPseudoId(), "pseudo");
        if (platform == Kinet::RuntimePlatform::Android) {
            // Everything went to the Java class, nothing to the engine store.
            EXPECT_EQ(std::get<std::int64_t>(java.values.at("first_open_time")), 1234567890123);
            EXPECT_EQ(std::get<bool>(java.values.at("first_open")), false);
            // The level is kept under "cs_level_" plus the caller's key, here "k", as a 32-bit
            // value, while the first open time above is a 64-bit one.
            EXPECT_EQ(std::get<std::int32_t>(java.values.at("cs_level_k")), 3);
            EXPECT_FALSE(Kinet::PlayerPrefs::HasKey("cs_level_k"));
        } else {
            EXPECT_TRUE(java.values.empty());
            // The engine store keeps the long as decimal text, so it is read back here as a
            // string.
            EXPECT_EQ(Kinet::PlayerPrefs::GetString("first_open_time"), "1234567890123");
        }
        // The store outlives the round, and the next one has to look like a fresh install again.
        Kinet::PlayerPrefs::DeleteAll();
    }
}

TEST_F(MediationPrefs, EngineStoreLongsAndBools) {
    KPlayerPrefs::SetLong("n", 5);
    EXPECT_EQ(KPlayerPrefs::GetLong("n", -1), 5);
    EXPECT_EQ(Kinet::PlayerPrefs::GetString("n"), "5");
    // Text that is not a number gives the caller's default instead of an error.
    Kinet::PlayerPrefs::SetString("bad", "five");
    EXPECT_EQ(KPlayerPrefs::GetLong("bad", -1), -1);
    Kinet::PlayerPrefs::SetInt("b", 2);
    // Only a stored 1 counts as true. The default is true here, so the false result must come from
    // the stored 2 and not from a fallback.
    EXPECT_FALSE(KPlayerPrefs::GetBool("b", true));
    Kinet::PlayerPrefs::SetInt("b", 1);
    EXPECT_TRUE(KPlayerPrefs::GetBool("b", false));
    EXPECT_TRUE(KPlayerPrefs::GetBool("unset", true));
    KPlayerPrefs::SetBool("b", false);
    // The default of 9 shows that a 0 was really written and that the key is not just absent.
    EXPECT_EQ(Kinet::PlayerPrefs::GetInt("b", 9), 0);
}

TEST_F(MediationPrefs, MonitorModeOnlyInTestModeOnAndroid) {
    struct Case {
        bool testMode;
        Kinet::RuntimePlatform platform;
        bool stored;
    } cases[] = {
        {false, Kinet::RuntimePlatform::Android, false},
        {true, Kinet::RuntimePlatform::LinuxPlayer, false},
        {true, Kinet::RuntimePlatform::Android, true},
    };
    for (const auto& c : cases) {
        // Stored values and the helper's statics are both cleared, so that no case inherits the
        // previous one's mode.
        Kinet::PlayerPrefs::DeleteAll();
        Debugger::AdMonitorHelper::ResetForTests();
        MediationFlags::SetTestMode(c.testMode);
        Kinet::Application::SetPlatform(c.platform);
        // With test mode off, or on another platform, the setter must write nothing at all.
        AdPrefs::SetAdMonitorMode(2);
        EXPECT_EQ(Kinet::PlayerPrefs::HasKey("lib_m_debugger_ad_monitor"), c.stored);
        // Written straight into the store, past the setter's check, so the getter is tested by
        // itself. It must answer 0 although a 1 is stored, unless both conditions hold.
        Kinet::PlayerPrefs::SetInt("lib_m_debugger_ad_monitor", 1);
        EXPECT_EQ(AdPrefs::GetAdMonitorMode(), c.stored ? 1 : 0);
        EXPECT_EQ(Debugger::AdMonitorHelper::IsMonitorAdOn(), c.stored);
        EXPECT_EQ(Debugger::AdMonitorHelper::UsePrefabAd(), c.stored);
    }
}

TEST_F(MediationPrefs, PlacementStates) {
    using Control = Debugger::MediationDebugger::PlacementRequestStateControl;
    // A placement nobody has touched counts as resumed, but not as resumed once.
    EXPECT_TRUE(Control::IsResumeState("never"));
    EXPECT_FALSE(Control::IsResumeOnceState("never"));
    Control::ChangeToPauseState("p");
    EXPECT_TRUE(Control::IsPauseState("p"));
    // The last argument chooses how long the resume holds: false gives the once state, true the
    // lasting one. Either ends the pause.
    Control::ChangeToResumeState("p", false);
    EXPECT_TRUE(Control::IsResumeOnceState("p"));
    EXPECT_FALSE(Control::IsPauseState("p"));
    Control::ChangeToResumeState("p", true);
    EXPECT_FALSE(Control::IsResumeOnceState("p"));
    EXPECT_TRUE(Control::IsResumeState("p"));
}

class Catcher : public MediationTest::Fixture {
protected:
    void SetUp() override {
        // The base set-up resets ExceptionHandler, so subscribing and installing have to come
        // after it.
        MediationTest::Fixture::SetUp();
        Exception2::ExceptionHandler::Event().Subscribe(
            [this](Exception2::ExceptionType type, const std::string& condition, const std::string&) {
                raised.emplace_back(type, condition);
            });
        Exception2::ExceptionHandler::Install();
        // A second hook would report each logged exception twice, and the test of exception lines
        // expects exactly one.
        Exception2::ExceptionHandler::Install();  // once is enough
    }
    std::vector<std::pair<Exception2::ExceptionType, std::string>> raised;
};

TEST_F(Catcher, RepeatsOfTheLastExceptionAreDropped) {
    using Exception2::ExceptionHandler;
    using Exception2::ExceptionType;
    ExceptionHandler::DispatchException(ExceptionType::Observed, "A", "s");
    ExceptionHandler::DispatchException(ExceptionType::Observed, "A", "s");
    ExceptionHandler::DispatchException(ExceptionType::Observed, "B", "s");
    // Only a direct repeat is dropped. "A" counts again here because "B" came in between, which
    // gives A, B, A.
    ExceptionHandler::DispatchException(ExceptionType::Observed, "A", "s");
    // The thread is joined before the count, so the report has already been dispatched. It is
    // still held back until a frame runs on the main thread.
    std::thread([] { ExceptionHandler::DispatchException(ExceptionType::Observed, "C", ""); }).join();
    EXPECT_EQ(raised.size(), 3u);  // C waits for the main thread
    Kinet::Host::RunFrames(1);
    ASSERT_EQ(raised.size(), 4u);
    EXPECT_EQ(raised[3].second, "C");
}

TEST_F(Catcher, ExceptionLinesAndUnobservedTaskFailures) {
    using Exception2::ExceptionType;
    // A plain error is not an exception and must not be reported, so only the line logged after it
    // counts.
    Kinet::Debug::LogError("plain error line");
    Kinet::Debug::LogException(std::string_view("boom line"));
    Kinet::Host::RunFrames(1);
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].first, ExceptionType::Observed);
    EXPECT_NE(raised[0].second.find("boom line"), std::string::npos);

    raised.clear();
    // The failed task is dropped without anyone reading its error, which is what makes the failure
    // unobserved.
    Kinet::Forget(Kinet::Task<void>::FromException(std::make_exception_ptr(std::runtime_error("lost work"))));
    Kinet::Host::RunFrames(1);
    bool unobserved = false;
    // The list is searched instead of indexed, since other reports may arrive in the same frame.
    for (const auto& [type, condition] : raised) {
        if (type == ExceptionType::Unobserved) {
            unobserved = true;
            EXPECT_NE(condition.find("******lost work"), std::string::npos) << condition;
        }
    }
    EXPECT_TRUE(unobserved);
}

class MainQueue : public MediationTest::Fixture {};

TEST_F(MainQueue, QueuedActionsRunNextFrameAndAFailureLosesNothing) {
    MediationBehavior::Instance();
    std::vector<int> ran;
    MediationBehavior::ExecuteInUpdate([&] { ran.push_back(1); });
    MediationBehavior::ExecuteInUpdate([] { throw std::runtime_error("queued failure"); });
    // Joining the thread fixes the order of the queue: 1, the failing action, then 3.
    std::thread([&] { MediationBehavior::ExecuteInUpdate([&] { ran.push_back(3); }); }).join();
    EXPECT_TRUE(ran.empty());
    Kinet::ConsoleCapture capture;
    Kinet::Host::RunFrames(1);
    // Both neighbours of the failing action ran in the order they were queued. The exception is
    // logged and does not stop the rest of the queue.
    EXPECT_EQ(ran, (std::vector<int>{1, 3}));
    EXPECT_TRUE(capture.Contains("queued failure"));
    EXPECT_EQ(MediationBehavior::Instance().gameObject()->Name(), "Arbiton");
    EXPECT_THROW(MediationBehavior::RunOnKinetMainThread(nullptr), std::invalid_argument);
    int inline_ = 0;
    // Already on the main thread, the action runs inside the call, so the count is 1 without
    // another frame.
    MediationBehavior::RunOnKinetMainThread([&] { ++inline_; });
    EXPECT_EQ(inline_, 1);
}

}  // namespace
