/*
 * Runs the simulated Facebook, Firebase and Java sides inside a test host and checks what they
 * report, when they call back and what they write to disk. The simulated SDKs hold process-wide
 * state, so the fixture resets them before and after a test and gives each test its own data
 * folder and a fixed starting clock. A test installs its settings as JSON, makes the SDK calls,
 * advances the host by frames or seconds where timing matters, then looks at callbacks, journal
 * lines or the answers of Java calls.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>

#include "kinet/application.h"
#include "kinet/host_testing.h"
#include "kinet/java_interop.h"
#include "kinet/sdk/facebook.h"
#include "kinet/sdk/firebase.h"
#include "kinet/sdk/java_side.h"
#include "kinet/sdk/journal.h"
#include "kinet/sdk/sim_config.h"
#include "kinet/time.h"

namespace {

using namespace Kinet::Sdk;
namespace fs = std::filesystem;

class Sim : public Kinet::HostFixture {
protected:
    void SetUp() override {
        std::random_device rd;
        // Two random draws in the name keep test processes that run side by side out of each
        // other's folders.
        dir_ = fs::temp_directory_path() / ("zorrin-sdk-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(dir_);
        previous_ = Kinet::Application::PersistentDataPath();
        Kinet::Application::SetPersistentDataPath(dir_.string());
        Facebook::FB::ResetForTests();
        Firebase::FirebaseApp::ResetForTests();
        ResetJavaSideForTests();
        Kinet::Java::Bridge::Reset();
        // Set before HostFixture::SetUp() starts the host; the journal and install time tests
        // expect exactly this value back.
        options_.utcStartMs = 1767225600000;
        HostFixture::SetUp();
        Journal::Open(dir_.string(), 1);
    }
    void TearDown() override {
        // The journal is closed before its folder is deleted below.
        Journal::Close();
        HostFixture::TearDown();
        Facebook::FB::ResetForTests();
        Firebase::FirebaseApp::ResetForTests();
        ResetJavaSideForTests();
        Kinet::Java::Bridge::Reset();
        SimConfig::ResetForTests();
        Kinet::Application::SetPersistentDataPath(previous_);
        // The error_code overload keeps a failed delete from throwing out of the teardown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Parsing comes first, so bad JSON throws before the settings in force are touched. A test may
    // call this again to change settings midway.
    void Use(const char* json) { SimConfig::Install(SimConfig::Parse(json)); }
    std::vector<std::string> Lines() {
        // Without the flush, entries still in memory would be missing from the file read back
        // here.
        Journal::Flush();
        std::ifstream in(Journal::PathIn(dir_.string()));
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    fs::path dir_;
    std::string previous_;
};

TEST_F(Sim, FacebookInitialisationAsConfigured) {
    struct Case {
        const char* json;
        bool initialisedAtStart;
        bool calledBack;
        bool initialisedAfterCallback;
    };
    // The callback arrives in all three cases, even when the SDK stays uninitialised, so being
    // called back does not prove success.
    for (const auto& c : {Case{"{}", false, true, true},
                          Case{R"({"facebook":{"already_initialized":true}})", true, true, true},
                          Case{R"({"facebook":{"init_result":"not_initialized"}})", false, true, false}}) {
        // Without this reset the third case would start out initialised by the second.
        Facebook::FB::ResetForTests();
        Use(c.json);
        EXPECT_EQ(Facebook::FB::IsInitialized(), c.initialisedAtStart) << c.json;
        bool called = false;
        Facebook::FB::Init([&] { called = true; }, {});
        Kinet::Host::RunFrames(2);
        EXPECT_EQ(called, c.calledBack) << c.json;
        EXPECT_EQ(Facebook::FB::IsInitialized(), c.initialisedAfterCallback) << c.json;
    }
    Use(R"({"facebook":{"init_result":"throw"}})");
    // This result makes Init itself throw to its caller, so no frames have to run.
    EXPECT_THROW(Facebook::FB::Init({}, {}), std::runtime_error);
}

TEST_F(Sim, FacebookDelaysRunOnUnscaledTime) {
    Use(R"({"facebook":{"init_delay_ms":500,"init_result":"not_initialized","initialized_after_ms":2000}})");
    // With the scale at zero, scaled time stands still, so a delay counted in it would never end.
    Kinet::Time::SetTimeScale(0.0f);
    bool called = false;
    Facebook::FB::Init([&] { called = true; }, {});
    // Checked at 0.45 s, 0.55 s and 2.05 s, either side of the 500 ms callback and just past 2000
    // ms. The second delay therefore counts from Init: counted from the callback it would end only
    // at 2.5 s.
    Kinet::Host::RunFor(0.45);
    EXPECT_FALSE(called);
    Kinet::Host::RunFor(0.1);
    EXPECT_TRUE(called);
    EXPECT_FALSE(Facebook::FB::IsInitialized());
    Kinet::Host::RunFor(1.5);
    EXPECT_TRUE(Facebook::FB::IsInitialized());  // reports itself initialised later
    EXPECT_EQ(Facebook::FB::AppId(), DefaultFacebookAppId());
}

TEST_F(Sim, WhatTheSdksAreSentIsJournaled) {
    Facebook::FB::LogAppEvent("lvl", 2.5f, {{"value", 2.5}, {"lib_net_status", std::string("WIFI")}});
    Facebook::FB::LogAppEvent("plain", std::nullopt, {});
    // The float 0.99f widened to double is about 0.9900000095, yet the journal must show 0.99, so
    // the price has to be written at float precision.
    Facebook::FB::LogPurchase(0.99f, std::string("USD"), {{"valueToSum", 0.99}});
    Firebase::FirebaseAnalytics::LogEvent("x", {{"a", std::int64_t{1}}, {"b", 0.25}, {"c", std::string("t")}});
    Firebase::FirebaseAnalytics::SetUserProperty("activedays", "3");
    Firebase::FirebaseCrashlytics::SetCustomKey("level", "7");
    Firebase::FirebaseCrashlytics::SetUserId("u1");
    const auto lines = Lines();
    // Seven calls give eight lines because one is already there ahead of them, which is why the
    // checks start at lines[1]. ASSERT stops the test before a short list is indexed.
    ASSERT_EQ(lines.size(), 8u);
    // No frames run between the calls, so all seven entries carry the starting time.
    const std::string ms = "\"ms\":1767225600000,";
    EXPECT_EQ(lines[1], "{\"seq\":1," + ms + R"("sdk":"facebook","event":"lvl","value_to_sum":2.5,"params":{"value":2.5,"lib_net_status":"WIFI"}})");
    EXPECT_EQ(lines[2], "{\"seq\":2," + ms + R"("sdk":"facebook","event":"plain","params":{}})");
    EXPECT_EQ(lines[3], "{\"seq\":3," + ms + R"("sdk":"facebook","purchase":0.99,"currency":"USD","params":{"valueToSum":0.99}})");
    EXPECT_EQ(lines[4], "{\"seq\":4," + ms + R"("sdk":"firebase","event":"x","params":{"a":1,"b":0.25,"c":"t"}})");
    EXPECT_EQ(lines[5], "{\"seq\":5," + ms + R"("sdk":"firebase","user_property":"activedays","value":"3"})");
    EXPECT_EQ(lines[6], "{\"seq\":6," + ms + R"("sdk":"crashlytics","crash_key":"level","value":"7"})");
    EXPECT_EQ(lines[7], "{\"seq\":7," + ms + R"("sdk":"crashlytics","user_id":"u1"})");
}

TEST_F(Sim, PackageTimesComeFromTheDataFolderAcrossRuns) {
    Use(R"({"java":{"version_code":10}})");
    DefineAppJavaSide();
    Kinet::Java::JavaClass helper(kAppPackageHelperClass);
    // The first question fixes the install time at the host's current clock, and the update time
    // starts out equal to it.
    const auto first = helper.CallStatic<std::int64_t>("getFirstInstallTime");
    EXPECT_EQ(first, 1767225600000);
    EXPECT_EQ(helper.CallStatic<std::int64_t>("getLastUpdateTime"), first);

    // Moves the clock on, so a time wrongly taken afresh after the reset would differ from first.
    Kinet::Host::RunFor(1.0);
    ResetJavaSideForTests();  // the next run, same version: nothing changes
    EXPECT_EQ(helper.CallStatic<std::int64_t>("getLastUpdateTime"), first);

    ResetJavaSideForTests();  // a run with a new version code: updated now
    Use(R"({"java":{"version_code":11}})");
    EXPECT_EQ(helper.CallStatic<std::int64_t>("getFirstInstallTime"), first);
    EXPECT_GT(helper.CallStatic<std::int64_t>("getLastUpdateTime"), first);
    EXPECT_EQ(Kinet::Java::JavaClass(kAppVersionClass).CallStatic<std::int32_t>("getAppVersionCode"), 11);

    // A damaged file is kept aside and the times start again.
    {
        // Opening the stream empties the good file, and the closing brace writes the broken text
        // out before the next read. The stream creates no folders, so Sdk must already exist.
        std::ofstream out(dir_ / "Sdk" / "package.json");
        out << "{broken";
    }
    ResetJavaSideForTests();
    Kinet::ConsoleCapture capture;
    // The clock is now past the first run, so a larger value shows that the old time was dropped
    // and not recovered.
    EXPECT_GT(helper.CallStatic<std::int64_t>("getFirstInstallTime"), first);
    EXPECT_EQ(capture.Count("package.json is damaged"), 1u);
    EXPECT_TRUE(fs::exists(dir_ / "Sdk" / "package.json.corrupt"));

    // Times given in the simulation settings win.
    Use(R"({"java":{"first_install_time":5,"last_update_time":6}})");
    // No reset comes between, so the settings override times that are already loaded.
    EXPECT_EQ(helper.CallStatic<std::int64_t>("getFirstInstallTime"), 5);
    EXPECT_EQ(helper.CallStatic<std::int64_t>("getLastUpdateTime"), 6);
}

TEST_F(Sim, TheNetworkMonitorNeedsAnObserver) {
    DefineAppJavaSide();
    // The empty argument list leaves the observer out, and the failure must reach the caller as a
    // JavaException.
    EXPECT_THROW(Kinet::Java::JavaClass(kNetworkMonitorClass).CallStatic("Register", {}), Kinet::Java::JavaException);
}

}  // namespace
