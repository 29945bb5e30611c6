/*
 * Exercises event parameters, the Firebase gate, crash keys, facts read from Java and the network
 * observer. Most tests use the Road fixture: they act on a module, let the simulated host run with
 * Settle or RunFor, and then compare the journal of what reached each SDK. The fixtures derived
 * from Road change only the simulation's JSON, to silence or fail the gate or to alter Java's
 * answers. The parameter tests and the threading test need no host and build their objects
 * directly.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "analytics/analysis/analysis_module.h"
#include "analytics/analysis/android_bridge.h"
#include "analytics/analysis/campaign_storage.h"
#include "analytics/analysis/crash.h"
#include "analytics/analysis/network_watcher.h"
#include "analytics/analysis/platform_loggers.h"
#include "analytics/core/firebase_util.h"
#include "analytics/core/k.h"
#include "analytics/remoteconfig/remote_config.h"
#include "analytics/settings_providers.h"
#include "framework/manifest.h"
#include "framework/sync_context.h"
#include "framework/testing.h"
#include "kinet/application.h"
#include "kinet/data_folder_testing.h"
#include "kinet/console.h"
#include "kinet/host_testing.h"
#include "kinet/java_interop.h"
#include "kinet/sdk/firebase.h"
#include "kinet/sdk/java_side.h"
#include "kinet/sdk/journal.h"
#include "kinet/sdk/sim_config.h"
#include "kinet/time.h"
#include "persistence/archive/archives.h"
#include "road_fixture.h"

namespace {

namespace GS = Terravel::GameServices;
namespace fs = std::filesystem;
using namespace Kordane::Analysis;
using Kinet::Sdk::SimConfig;
using Service::Plugins::BI::NetworkObserver;
using RoadTesting::Road;

// Pins down the three stored forms: integers become 64-bit, floating-point values become double,
// and the rest becomes text, with "null" for an absent value and "True" for a bool.
TEST(EventParameter, PairConversions) {
    EXPECT_EQ(EventParameter(std::pair{"k", 5}).Value, EventParameter::ValueType(std::int64_t{5}));
    // This value does not fit in 32 bits, so a conversion that narrows on the way would fail here.
    EXPECT_EQ(EventParameter(std::pair{"k", std::int64_t{1} << 40}).Value,
              EventParameter::ValueType(std::int64_t{1} << 40));
    // 1.5 and 0.25 are exact in binary, so comparing for equality holds even after widening from
    // float.
    EXPECT_EQ(EventParameter(std::pair{"k", 1.5f}).Value, EventParameter::ValueType(1.5));
    EXPECT_EQ(EventParameter(std::pair{"k", 0.25}).Value, EventParameter::ValueType(0.25));
    EXPECT_EQ(EventParameter(std::pair{"k", std::string("t")}).Value, EventParameter::ValueType(std::string("t")));
    EXPECT_EQ(EventParameter(std::pair{"k", nullptr}).Value, EventParameter::ValueType(std::string("null")));
    // A null C string needs its own handling, since building a std::string from a null pointer is
    // undefined.
    EXPECT_EQ(EventParameter(std::pair{"k", static_cast<const char*>(nullptr)}).Value,
              EventParameter::ValueType(std::string("null")));
    EXPECT_EQ(EventParameter(std::pair{"k", FormatDecimal(1.5, 2)}).Value,
              EventParameter::ValueType(std::string("1.50")));
    EXPECT_EQ(EventParameter(std::pair{"k", true}).Value, EventParameter::ValueType(std::string("True")));
    EXPECT_EQ(EventParameter(std::pair{"k", std::optional<int>()}).Value,
              EventParameter::ValueType(std::string("null")));
    EXPECT_EQ(EventParameter("k", 7).Value, EventParameter::ValueType(std::int64_t{7}));
    // The double nearest to 2.675 lies slightly below it, so two decimals give 2.67 and not 2.68.
    EXPECT_EQ(FormatDecimalExtension::ToFormatDecimal(2.675, 2).ToString(), "2.67");
}

TEST(EventInfo, TextForm) {
    // The last parameter is default-constructed, to show that an empty one prints as type None
    // with no name or value.
    EventInfo info("lvl", false, {{"a", 7}, {"b", 0.25}, {"c", "x"}, EventParameter{}});
    EXPECT_EQ(info.ToString(), "lvl => {a(Int64): 7,b(Double): 0.25,c(String): x,(None): }");
}

TEST_F(Road, AnEventSentBeforeStartGoesOutAfterTheGateWithTheTwoAddedParameters) {
    auto module = std::make_shared<Module::AnalysisModule>();
    module->SendEvent("early", false, {{"a", 7}, {"b", 0.25}, {"c", "t"}});
    EXPECT_TRUE(Journal().empty());
    std::vector<std::string> seen;
    // Added after the event was sent, yet it sees that event: handlers run when the event passes
    // through the started module, not at the call to SendEvent.
    module->AddOnSendEvent([&](IAnalysis&, const EventInfo& info) { seen.push_back(info.ToString()); });
    module->Init();
    Settle();
    auto records = Journal("firebase");
    // The gate's answer, the three start-up user properties, then the event.
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0]["ready"], "Available");
    // Removes indexes 1 to 3, which leaves the gate's answer at 0 and the event at 1.
    records.erase(records.begin() + 1, records.begin() + 4);
    EXPECT_EQ(records[1]["event"], "early");
    // Stamped when it passed the package once started (frames after it was sent at kStart),
    // before it reached Firebase.
    const std::int64_t stamp = records[1]["params"]["lib_event_timestamp"];
    EXPECT_GT(stamp, kStart);
    EXPECT_LE(stamp, records[1]["ms"].get<std::int64_t>());
    // The raw line is searched because nlohmann::json sorts object keys. Only the text can show
    // that the added parameters follow the caller's own, in this order.
    std::string line;
    for (const auto& l : RawLines()) {
        if (l.find(R"("sdk":"firebase","event":"early")") != std::string::npos) line = l;
    }
    EXPECT_NE(line.find(R"("params":{"a":7,"b":0.25,"c":"t","lib_net_status":"WIFI","lib_event_timestamp":)" +
                        std::to_string(stamp) + "}}"),
              std::string::npos)
        << line;
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "early => {a(Int64): 7,b(Double): 0.25,c(String): t,lib_net_status(String): WIFI,"
                       "lib_event_timestamp(Int64): " + std::to_string(stamp) + "}");
}

TEST_F(Road, AFirebaseOnlyConditionAndAFilterThatRefusesFirebase) {
    auto module = std::make_shared<Module::AnalysisModule>();
    module->Init();
    int handled = 0;
    module->AddOnSendEvent([&](IAnalysis&, const EventInfo&) { ++handled; });
    auto firebaseOnly = module->CreateCondition([](Service::Platform p) { return p == Service::Platform::Firebase; });
    auto facebookOnly = module->CreateCondition([](Service::Platform p) { return p == Service::Platform::Facebook; });
    // Without a filter no wrapper is made: the condition is the module itself.
    EXPECT_EQ(module->CreateCondition().get(), static_cast<ICondition*>(module.get()));
    AnalysisExtension::SendEvent(*firebaseOnly, "to_firebase", {{"n", 1}});
    AnalysisExtension::SendEvent(*facebookOnly, "not_to_firebase", {});
    firebaseOnly->SetUserProperty("game_model", "A");
    Settle();
    EXPECT_EQ(Events("firebase"), std::vector<std::string>{"to_firebase"});
    EXPECT_EQ(Events("facebook"), std::vector<std::string>{"not_to_firebase"});
    const auto properties = Properties("firebase");
    // Searched for instead of compared as a whole, since the start-up properties are in the same
    // list.
    EXPECT_NE(std::find(properties.begin(), properties.end(), "game_model=A"), properties.end());
    EXPECT_EQ(handled, 2);  // handlers see both events
}

TEST_F(Road, BeforeTheJavaMonitorReportsEventsCarryNull) {
    // A monitor that keeps the observer and has not reported yet.
    Kinet::Java::Bridge::Define(Kinet::Sdk::kNetworkMonitorClass)
        .Static("Register", [](const Kinet::Java::Args&) -> Kinet::Java::Value { return {}; });
    auto module = std::make_shared<Module::AnalysisModule>();
    module->Init();
    module->SendEvent("before", false, {});
    Settle();
    // Plays the part of the Java side by calling the observer through its interface, as a real
    // report would arrive.
    NetworkObserver::Default()->Invoke("OnNetworkChanged", {std::string("WIFI")});
    module->SendEvent("after", false, {});
    Settle();
    std::vector<nlohmann::json> records;
    for (auto& r : Journal("firebase")) {
        // The journal also holds the gate's answer and the user properties, so only event records
        // are kept.
        if (r.contains("event")) records.push_back(r);
    }
    ASSERT_EQ(records.size(), 2u);
    // The status is fixed when the event passes through: the later report does not change an event
    // already sent.
    EXPECT_EQ(records[0]["params"]["lib_net_status"], "null");
    EXPECT_EQ(records[1]["params"]["lib_net_status"], "WIFI");
}

class GateNeverAnswers : public Road {
    // With this delay the gate gives no answer at all, unlike GateFails below, where it answers
    // with a failure.
    const char* SimJson() const override { return R"({"firebase":{"check_delay_ms":-1}})"; }
};

TEST_F(GateNeverAnswers, NothingReachesTheFirebaseSdks) {
    auto module = std::make_shared<Module::AnalysisModule>();
    module->Init();
    module->SendEvent("e", false, {});
    auto crash = std::make_shared<CrashModule>();
    crash->SetCrashKey("level", "7");
    Settle();
    // Runs well past the point where things settle, to show that no timeout lets the waiting event
    // or key through.
    Kinet::Host::RunFor(40.0);
    EXPECT_TRUE(Journal("firebase").empty());
    EXPECT_TRUE(Journal("crashlytics").empty());
    // Facebook does not wait for the Firebase gate, so its event goes out as usual.
    EXPECT_EQ(Events("facebook"), std::vector<std::string>{"e"});
}

TEST_F(Road, CrashKeysBeforeTheGateReachCrashlyticsInOrder) {
    auto crash = std::make_shared<CrashModule>();
    // The capture has to exist before the first key is set, or log lines could be missed.
    Kinet::ConsoleCapture capture;
    crash->SetCrashKey("level", "7");  // starts the package on the spot
    EXPECT_EQ(crash->CurrentStatus(), GS::Status::Initialized);
    crash->SetCrashKey("mode", "story");
    crash->SetUserId("u1");
    Settle();
    const auto records = Journal();
    // One gate answer, two keys and one user id. Each value waits in a coroutine of its own, so
    // the checks below also prove that they resume in the order of the calls.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0]["ready"], "Available");
    EXPECT_EQ(records[1]["crash_key"], "level");
    EXPECT_EQ(records[1]["value"], "7");
    EXPECT_EQ(records[2]["crash_key"], "mode");
    EXPECT_EQ(records[3]["user_id"], "u1");
    // The eight spaces are part of the check: seven pad the 13-character tag to 20 columns and one
    // belongs to the separator.
    EXPECT_EQ(capture.Count("|[Crashlytics]:CRASH_KEY_SET        : level => 7"), 1u);
    EXPECT_EQ(capture.Count("|[Crashlytics]:CRASH_USER_ID_SET : u1"), 1u);
}

class GateFails : public Road {
    // The gate answers here, so the waiting coroutines do resume, but they take the warning path
    // instead of calling Crashlytics.
    const char* SimJson() const override { return R"({"firebase":{"dependency_status":"UnavailableMissing"}})"; }
};

TEST_F(GateFails, CrashKeysOnAFailedGateAreOnlyWarnings) {
    auto crash = std::make_shared<CrashModule>();
    Kinet::ConsoleCapture capture;
    crash->SetCrashKey("level", "7");
    crash->SetUserId("u1");
    Settle();
    const auto records = Journal();
    // The gate's own answer is the only record, which proves that neither the key nor the user id
    // reached Crashlytics.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["ready"], "UnavailableMissing");
    EXPECT_EQ(capture.Count("|[Crashlytics]:CRASH_KEY_NO_SET     : level => Firebase init failed."), 1u);
    EXPECT_EQ(capture.Count("|[Crashlytics]:CRASH_USER_ID_NO_SET : u1 => Firebase init failed."), 1u);
}

TEST_F(Road, ClientIdIsStoredOnceFromJava) {
    // The first call gets the id from Java and stores it; the next line reads the stored copy.
    EXPECT_EQ(Utils::ApplicationExtension::GetClientId(), "sim-device-0001");
    EXPECT_EQ(Service::CampaignStorage::GetClientId(), "sim-device-0001");
    // Java now answers otherwise: the stored id is used without asking.
    Kinet::Java::Bridge::Define(Kinet::Sdk::kDeviceIdClass)
        .Static("getDeviceId", [](const Kinet::Java::Args&) -> Kinet::Java::Value { return std::string("other"); });
    // Cleared so that the empty log checked below can only mean that the second request made no
    // Java call.
    Kinet::Java::Bridge::ClearCallLog();
    EXPECT_EQ(Utils::ApplicationExtension::GetClientId(), "sim-device-0001");
    EXPECT_TRUE(Kinet::Java::Bridge::CallLog().empty());
    // Lets the pending write finish before the file is opened.
    Settle();
    std::ifstream in(fs::path(folder_.str()) / "ObjectFiles" / "K_ANALYSIS_CAMPAIGN.json");
    const auto stored = nlohmann::json::parse(in);
    EXPECT_EQ(stored["clientId"], "sim-device-0001");
}

class BlankDevice : public Road {
    // The id consists of spaces, so a test for an empty string alone would let it through.
    const char* SimJson() const override { return R"({"java":{"device_id":"  "}})"; }
};

TEST_F(BlankDevice, ABlankDeviceIdIsNoneAndNotStored) {
    EXPECT_FALSE(Utils::ApplicationExtension::GetClientId().has_value());
    EXPECT_EQ(Service::CampaignStorage::GetClientId(), "");
}

class JavaFacts : public Road {
    const char* SimJson() const override {
        return R"({"java":{"version_code":42,"network_changes":[{"at_ms":2000,"text":"Mobile"}]}})";
    }
};

TEST_F(JavaFacts, VersionCodePackageTimesAndNetworkChanges) {
    EXPECT_EQ(Utils::ApplicationExtension::GetAppVersionCode(), 42);
    // The code is unknown until Java is asked. The IsNewUser call on the next line fetches it, and
    // the line after that sees 42.
    EXPECT_EQ(Utils::AndroidCallBridge::CurrentVersionCode(), -1);
    EXPECT_TRUE(Utils::AndroidCallBridge::IsNewUser(42));
    EXPECT_EQ(Utils::AndroidCallBridge::CurrentVersionCode(), 42);
    const auto first = Utils::AndroidCallBridge::GetFirstInstallTime();
    EXPECT_EQ(Utils::AndroidCallBridge::GetAndroidMetaTime(false), std::make_pair(std::int64_t{0}, first));
    EXPECT_TRUE(fs::exists(fs::path(folder_.str()) / "Sdk" / "package.json"));

    Service::Plugins::BI::NetworkWatcher::StartWatch();
    // The change to "Mobile" is set for 2000 ms, so the status is sampled once at 1.0 s, before
    // it, and once at 2.1 s, after it.
    Kinet::Host::RunUntilSettled([] { return Kinet::Time::unscaledTimeAsDouble() >= 1.0; }, 200);
    EXPECT_EQ(Service::Plugins::BI::NetworkWatcher::GetNetwork(), "WIFI");
    Kinet::Host::RunUntilSettled([] { return Kinet::Time::unscaledTimeAsDouble() >= 2.1; }, 200);
    EXPECT_EQ(Service::Plugins::BI::NetworkWatcher::GetNetwork(), "Mobile");
}

TEST(NetworkObserver, JavaThreadWritersNeverExposeAPartText) {
    // A private observer instead of the shared default, so the texts written here do not reach
    // other tests.
    auto observer = std::make_shared<NetworkObserver>();
    std::vector<std::string> texts;
    // Each text repeats one letter and has its own length, from 64 to 323 characters. A torn read
    // would therefore show two letters or a length that matches no text.
    for (int i = 0; i < 8; ++i) texts.push_back(std::string(64 + i * 37, static_cast<char>('a' + i)));
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int i = 0; i < 8; ++i) {
        // The index is captured by value because the loop variable changes while the thread runs.
        writers.emplace_back([&, i] {
            for (int n = 0; n < 2000; ++n) observer->OnNetworkChanged(texts[static_cast<std::size_t>(i)]);
        });
    }
    std::size_t reads = 0;
    while (reads < 20000) {
        // The first reads may come before any writer has stored a text, so an empty result is
        // allowed and still counted.
        if (auto seen = observer->CurrentNetworkType()) {
            // Checked first because the next line takes the first character as its reference.
            ASSERT_FALSE(seen->empty());
            ASSERT_EQ(*seen, std::string(seen->size(), (*seen)[0])) << "a mixed text";
            ASSERT_NE(std::find(texts.begin(), texts.end(), *seen), texts.end());
        }
        ++reads;
    }
    for (auto& t : writers) t.join();
    stop = true;
    // With all writers joined, a text must have been stored, so an empty result is no longer
    // allowed.
    EXPECT_TRUE(observer->CurrentNetworkType().has_value());
}

}  // namespace
