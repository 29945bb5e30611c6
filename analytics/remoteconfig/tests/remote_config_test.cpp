/*
 * Drives the module against a simulated Firebase backend and checks values, sources, fetch results
 * and log lines. The fixture resets the process-wide state, installs a simulation from JSON and
 * starts the clock at a fixed instant; derived fixtures override the JSON or the application
 * identifier to choose a backend outcome. Tests start a module, run the host until the fetch task
 * completes, then query. Two plain tests cover number parsing and the date and time-span texts
 * without a host.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "analytics/core/firebase_util.h"
#include "analytics/core/k.h"
#include "analytics/remoteconfig/remote_config.h"
#include "analytics/remoteconfig/services.h"
#include "analytics/settings_providers.h"
#include "framework/sync_context.h"
#include "framework/testing.h"
#include "kinet/application.h"
#include "kinet/console.h"
#include "kinet/data_folder_testing.h"
#include "kinet/host_testing.h"
#include "kinet/sdk/firebase.h"
#include "kinet/sdk/remote_config.h"
#include "kinet/sdk/sim_config.h"

namespace {

namespace GS = Terravel::GameServices;
using namespace Kordane::RemoteConfig;
using Kinet::Sdk::SimConfig;

// Clears static state of the framework, the gate, the simulated SDK and the simulation, so one
// test's completed gate or fetched values cannot leak into the next. It runs both before and after
// a test.
void resetAll() {
    GS::Testing::ResetFramework();
    Kordane::Core::Utils::FirebaseUtil::ResetForTests();
    Kinet::Sdk::Firebase::FirebaseApp::ResetForTests();
    Kinet::Sdk::Firebase::FirebaseRemoteConfig::ResetForTests();
    Kordane::K::ResetForTests();
    SimConfig::ResetForTests();
}

class RemoteConfigTest : public Kinet::HostFixture {
protected:
    // Order matters: the reset comes first, because it would wipe the simulation installed after
    // it, and the start time is set before the base SetUp.
    void SetUp() override {
        resetAll();
        Kinet::Application::SetIdentifier(Identifier());
        SimConfig::Install(SimConfig::Parse(SimJson()));
        Terravel::Settings::Injections::Inject();
        Kinet::Debug::SetEcho(false);
        capture_ = std::make_unique<Kinet::ConsoleCapture>();
        options_.utcStartMs = kStart;
        HostFixture::SetUp();
        GS::KinetSyncContext::Install();
    }
    void TearDown() override {
        // The module goes first, so the services' weak pointers expire and a coroutine resumed by
        // the run below stops instead of logging or fetching.
        module_.reset();
        Kinet::Sdk::Firebase::FirebaseApp::CancelPending();
        // The predicate never holds, so only the limit of 2 ends this run; it gives leftover work
        // a chance to finish before the host is torn down.
        Kinet::Host::RunUntilSettled([] { return false; }, 2);
        HostFixture::TearDown();
        resetAll();
        capture_.reset();
        Kinet::Debug::SetEcho(true);
        Kinet::Application::SetIdentifier("com.zorrin.game");
    }
    virtual const char* SimJson() const { return "{}"; }
    virtual const char* Identifier() const { return "com.zorrin.game"; }

    // The settings are written before Init because the services read Debug while they initialize.
    // Log level 30 keeps Debug lines out, and -1 lets them through.
    std::shared_ptr<Module::RemoteConfigModule> Start(bool debug = false, bool forceLocal = false, int logLevel = 30) {
        module_ = std::make_shared<Module::RemoteConfigModule>();
        module_->PackageSettings()->Debug = debug;
        module_->PackageSettings()->ForceUseLocalValue = forceLocal;
        module_->PackageSettings()->LogLevel = static_cast<GS::LogLevel>(logLevel);
        module_->Init();
        return module_;
    }
    // Needs module_ set. The Firebase fetch waits for the first frame and the gate, so the host
    // must run for the task to complete; 600 bounds a fetch that never does.
    FetchResult Fetch() {
        auto task = module_->GetFetchResultAsync(RemoteSource::Firebase);
        EXPECT_TRUE(Kinet::Host::RunUntilSettled([&] { return task.IsCompleted(); }, 600));
        return task.Result();
    }
    bool Logged(const std::string& text) const { return capture_->Contains(text); }

    static constexpr std::int64_t kStart = 1767225600000;  // 2026-01-01T00:00:00Z
    Kinet::Testing::DataFolder folder_{"zorrin-remoteconfig"};
    std::unique_ptr<Kinet::ConsoleCapture> capture_;
    std::shared_ptr<Module::RemoteConfigModule> module_;
};

TEST_F(RemoteConfigTest, WithTheGeneratedSettingsTheDebugSourceIsNotEnabled) {
    auto module = Start();
    EXPECT_EQ(module->CurrentStatus(), GS::Status::Initialized);
    try {
        // With Debug off the service never registers, so the query throws before any key is looked
        // up.
        module->GetValue("config_test_string", RemoteSource::Debug);
        FAIL() << "no error";
    } catch (const SourceNotEnabledError& e) {
        // The text callers see is pinned exactly, with the source that was looked up.
        EXPECT_STREQ(e.what(), "[RemoteSource]Debug 没有启用");
    }
    EXPECT_TRUE(Logged("Register Firebase"));
    EXPECT_FALSE(Logged("Register Debug"));
}

// Forcing local values sends a Firebase query to the Debug source, which is not registered here.
// The fetch query throws from the call as well, rather than returning a failed task.
TEST_F(RemoteConfigTest, ForcingLocalValuesWithoutTheDebugSourceFailsEveryQuery) {
    auto module = Start(false, true);
    EXPECT_THROW(module->GetValue("config_test_string", RemoteSource::Firebase), SourceNotEnabledError);
    EXPECT_THROW(module->GetFetchResultAsync(RemoteSource::Firebase), SourceNotEnabledError);
}

TEST_F(RemoteConfigTest, TheDebugSourceServesTheLocalDefaultsAndSucceedsAtOnce) {
    // Both flags are needed: the first registers the Debug source, the second sends the Firebase
    // queries below to it.
    auto module = Start(true, true);
    const auto value = module->GetValue("config_test_string", RemoteSource::Firebase);
    EXPECT_EQ(value->StringValue(), "Hello RemoteConfig!");
    EXPECT_EQ(value->Source(), ValueSource::Local);
    auto fetch = module->GetFetchResultAsync(RemoteSource::Firebase);
    // No host run comes before this, so the task must have been completed during Init.
    ASSERT_TRUE(fetch.IsCompleted());
    EXPECT_EQ(fetch.Result(), FetchResult::Success);
    const auto none = module->GetValue("nowhere", RemoteSource::Debug);
    EXPECT_EQ(none->Source(), ValueSource::None);
    EXPECT_EQ(none->StringValue(), "");
}

TEST_F(RemoteConfigTest, AKeyThatExistsNowhereIsNoneAndNoNumber) {
    auto module = Start();
    // Fetching first means the SDK has its defaults, so the None below is the SDK's answer and not
    // a miss in locals_.
    EXPECT_EQ(Fetch(), FetchResult::Failure);  // no backend at all: Error at once
    EXPECT_TRUE(Logged("Fetch failed for unknown reason"));
    const auto none = module->GetValue("none", RemoteSource::Firebase);
    EXPECT_EQ(none->Source(), ValueSource::None);
    EXPECT_EQ(none->StringValue(), "");
    EXPECT_THROW(none->DoubleValue(), std::invalid_argument);
}

TEST(ConfigValue, DoubleValueReadsTheWholeTextLocaleFree) {
    // A decimal comma, trailing text, blanks, a second point and a hexadecimal prefix must each
    // fail, rather than yield the number that the leading part would give.
    for (const char* bad : {"1,5", "2x", "", " ", "1.5.1", "0x10"}) {
        EXPECT_THROW(Model::ConfigValue(bad, ValueSource::Remote).DoubleValue(), std::invalid_argument) << bad;
    }
    EXPECT_EQ(Model::ConfigValue("2.5", ValueSource::Remote).DoubleValue(), 2.5);
    EXPECT_EQ(Model::ConfigValue("-1e3", ValueSource::Remote).DoubleValue(), -1000.0);
    // The value without data reads as "" and fails like the empty text above.
    EXPECT_THROW(Model::ConfigValue().DoubleValue(), std::invalid_argument);
}

TEST(InvariantText, DateTimesAndTimeSpans) {
    EXPECT_EQ(InvariantDateTime(1767225600000), "01/01/2026 00:00:00");
    // 3600000 + 61500 ms is 1 h, 1 min and 1.5 s past midnight; the half second is dropped.
    EXPECT_EQ(InvariantDateTime(1767225600000 + 3600 * 1000 + 61500), "01/01/2026 01:01:01");
    EXPECT_EQ(InvariantTimeSpan(6 * 3600 * 1000), "06:00:00");
    EXPECT_EQ(InvariantTimeSpan(0), "00:00:00");
    // 30 h is 1 day and 6 h, and the remaining 500 ms print as seven fraction digits.
    EXPECT_EQ(InvariantTimeSpan(30LL * 3600 * 1000 + 500), "1.06:00:00.5000000");
}

// The simulated backend holds two keys only, so other configured keys must keep their local
// defaults after the fetch.
class OfflineValues : public RemoteConfigTest {
    const char* SimJson() const override {
        return R"({"remote_config":{"values":{"config_test_string":"hi","inter_ads_cd":"2"},"fetch_delay_ms":200}})";
    }
};

TEST_F(OfflineValues, TheFetchActivatesTheRemoteValuesOverTheDefaults) {
    auto module = Start();
    // Before the gate has answered, the local defaults answer (the SDK has none yet).
    EXPECT_EQ(module->GetValue("config_test_string", RemoteSource::Firebase)->Source(), ValueSource::Local);
    // The 200 ms delay makes the fetch complete during the host run, not inside the call that
    // starts it.
    EXPECT_EQ(Fetch(), FetchResult::Success);
    const auto value = module->GetValue("config_test_string", RemoteSource::Firebase);
    EXPECT_EQ(value->StringValue(), "hi");
    EXPECT_EQ(value->Source(), ValueSource::Remote);
    EXPECT_EQ(module->GetValue("inter_ads_cd", RemoteSource::Firebase)->DoubleValue(), 2.0);
    const auto rates = module->GetValue("exchange_rate_config", RemoteSource::Firebase);
    // This key has a default but no remote value, so the SDK answers with the default and the
    // service reports Local.
    EXPECT_EQ(rates->Source(), ValueSource::Local);
    // rfind with position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(rates->StringValue().rfind(R"([{"currency": "BBD", "rate": 2.0}, )", 0), 0u);
    EXPECT_TRUE(Logged("Fetching data..."));
    EXPECT_TRUE(Logged("Fetch completed successfully!"));
    // The time is printed in whole seconds, so a fetch within the first second after kStart still
    // shows midnight.
    EXPECT_TRUE(Logged("Remote data loaded and ready (last fetch time 01/01/2026 00:00:00)."));
    EXPECT_FALSE(Logged("Fetching CacheExpiration"));  // Debug lines are off at level 30
}

class Throttled : public RemoteConfigTest {
    const char* SimJson() const override { return R"({"remote_config":{"result":"throttled"}})"; }
};

TEST_F(Throttled, AThrottledFetchFailsWithItsEndTime) {
    Start();
    EXPECT_EQ(Fetch(), FetchResult::Failure);
    // Two lines are expected: this one from the exception of the awaited fetch, the next from the
    // status and reason in Info.
    EXPECT_TRUE(Logged("Fetch encountered an error."));
    // The end time is one hour after kStart.
    EXPECT_TRUE(Logged("Fetch throttled until 01/01/2026 01:00:00"));
}

class Pending : public RemoteConfigTest {
    const char* SimJson() const override { return R"({"remote_config":{"result":"pending"}})"; }
};

TEST_F(Pending, APendingFetchIsAFailure) {
    Start();
    // The awaited task ends while the SDK's status is still Pending; the service turns that into
    // Failure instead of leaving callers waiting.
    EXPECT_EQ(Fetch(), FetchResult::Failure);
    EXPECT_TRUE(Logged("Latest Fetch call still pending."));
}

// The gate reports an unusable dependency although the backend does hold a value, which shows that
// the gate alone stops the fetch.
class GateFails : public RemoteConfigTest {
    const char* SimJson() const override {
        return R"({"firebase":{"dependency_status":"UnavailableOther"},"remote_config":{"values":{"a":"1"}}})";
    }
};

TEST_F(GateFails, TheFetchFailsAndTheLocalDefaultsStillAnswer) {
    auto module = Start();
    EXPECT_EQ(Fetch(), FetchResult::Failure);
    const auto rates = module->GetValue("exchange_rate_config", RemoteSource::Firebase);
    // The SDK was never given defaults, so this answer comes from locals_.
    EXPECT_EQ(rates->Source(), ValueSource::Local);
    EXPECT_NE(rates->StringValue().find("\"KWD\""), std::string::npos);
    // The backend's value was not fetched and no local default has this key, so nothing answers.
    EXPECT_EQ(module->GetValue("a", RemoteSource::Firebase)->Source(), ValueSource::None);
    // This line is logged before the defaults are set, so its absence shows the fetch was never
    // begun.
    EXPECT_FALSE(Logged("Fetching data..."));
}

// The identifier marks the internal build; together with the Debug setting it gives the zero
// expiry.
class InnerBuild : public RemoteConfigTest {
    const char* Identifier() const override { return "com.zorrin.game.inner"; }
    const char* SimJson() const override { return R"({"remote_config":{"values":{"a":"1"}}})"; }
};

TEST_F(InnerBuild, AnInternalDebugBuildFetchesWithAZeroExpiry) {
    // Debug also registers the Debug source, but with forceLocal false the queries still go to
    // Firebase.
    Start(true, false, -1);
    EXPECT_EQ(Fetch(), FetchResult::Success);
    EXPECT_TRUE(Logged("Fetching CacheExpiration 00:00:00"));
    // The listing written after activation names both origins: a fetched key as Remote and an
    // untouched default as Local.
    EXPECT_TRUE(Logged("[Remote]a:1"));
    EXPECT_TRUE(Logged("[Local]config_test_string:Hello RemoteConfig!"));
}

// No service is registered yet, but the status check comes before the choice of a service, so
// these queries log and answer instead of throwing.
TEST_F(RemoteConfigTest, QueriesBeforeStartUpLogAndAnswerEmpty) {
    auto module = std::make_shared<Module::RemoteConfigModule>();
    auto fetch = module->GetFetchResultAsync(RemoteSource::Firebase);
    ASSERT_TRUE(fetch.IsCompleted());
    EXPECT_EQ(fetch.Result(), FetchResult::Failure);
    EXPECT_EQ(module->GetValue("config_test_string", RemoteSource::Firebase)->Source(), ValueSource::None);
    EXPECT_EQ(capture_->Count("RemoteConfigModule 尚未初始化成功"), 2u);
}

TEST_F(RemoteConfigTest, LocalDefaultsAnswerTheFirebaseSourceOnceStarted) {
    auto module = std::make_shared<Module::RemoteConfigModule>();
    EXPECT_EQ(module->GetValue("config_test_string", RemoteSource::Firebase)->Source(), ValueSource::None);
    EXPECT_EQ(capture_->Count("RemoteConfigModule 尚未初始化成功"), 1u);
    module->Init();
    // The host has not run since Init, so the gate has not been asked yet and the value comes from
    // locals_.
    auto value = module->GetValue("config_test_string", RemoteSource::Firebase);
    EXPECT_EQ(value->StringValue(), "Hello RemoteConfig!");
    EXPECT_EQ(value->Source(), ValueSource::Local);
    EXPECT_THROW((void)value->DoubleValue(), std::invalid_argument);
    // The missing source is found before the key is looked up, so the key plays no part in this
    // error.
    EXPECT_THROW(module->GetValue("max_dynamic_bids_rate_banner", RemoteSource::Debug), SourceNotEnabledError);
    EXPECT_FALSE(module->PackageSettings()->Debug);
    // Fetch works on module_, and TearDown releases the module through it.
    module_ = module;
    EXPECT_EQ(Fetch(), FetchResult::Failure);  // no backend
}

TEST_F(RemoteConfigTest, TheFirstRegistrationOfASourceStays) {
    auto module = Start();
    auto first = module->ServiceOf(RemoteSource::Firebase);
    // Built without Init, so it does not register itself; only the explicit call below competes
    // for the source.
    auto other = std::make_shared<Service::DebugService>(*module);
    module->Register(RemoteSource::Firebase, other);
    // Had the second registration replaced the first, fetch results awaited from the first service
    // and values read from the second would no longer belong together.
    EXPECT_EQ(module->ServiceOf(RemoteSource::Firebase), first);
}

}  // namespace
