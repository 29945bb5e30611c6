/*
 * Boots the host with the registered packages and checks what start-up leaves behind: package and
 * settings order, the attribution status and the console lines. StartupTest clears the shared
 * framework state, lets HostFixture boot, and in its load hook records the attribution status
 * before the splash screen and empties the capture, so the log checks see what is written from
 * then on. The SettingsProviders tests boot no host and inspect the providers' return values
 * directly.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "analytics/analysis/analysis_service.h"
#include "analytics/core/firebase_util.h"
#include "analytics/manifest/registrar.h"
#include "analytics/attribution/attribution.h"
#include "analytics/core/storage.h"
#include "analytics/packages.h"
#include "analytics/settings_providers.h"
#include "debugconsole/logcache/log_cache.h"
#include "framework/game_context.h"
#include "framework/kinet_runtime.h"
#include "framework/logger_module.h"
#include "framework/manifest.h"
#include "framework/static_registry.h"
#include "framework/testing.h"
#include "kinet/console.h"
#include "kinet/host_testing.h"
#include "kinet/threads.h"
#include "kinet/sdk/firebase.h"
#include "kinet/sdk/java_side.h"
#include "kinet/sdk/sim_config.h"

namespace GS = Terravel::GameServices;
namespace IO = Terravel::IO;
namespace TS = Terravel::Settings;
using namespace Kordane;

namespace {

// Clears process-wide state, so it runs on both sides of each boot: before it, against leftovers
// from any earlier test, and after it, for the next one.
void resetAll() {
    // First, while the main-thread context is still there for their waiters.
    Kinet::Sdk::Firebase::FirebaseApp::ResetForTests();
    Core::Utils::FirebaseUtil::ResetForTests();
    Analysis::Service::FacebookUtils::ResetForTests();
    GS::Testing::ResetFramework();
    GS::StaticTypes::ResetForTests();
    GS::PackageInjectors::ResetForTests();
    Terravel::Initializer::InitializerUtils::ResetForTests();
    IO::LoggerObjects::ResetForTests();
    JXB::Box::LogCache::ResetForTests();
    Runtime::KinetRuntime::ResetForTests();
}

// Boots the host with the manifest and launcher bound to its hooks.
class StartupTest : public Kinet::HostFixture {
protected:
    // The capture must exist before the base SetUp boots the host, because the load hook calls
    // capture_->Clear() during the boot.
    void SetUp() override {
        resetAll();
        Kinet::Debug::SetEcho(false);
        capture_ = std::make_unique<Kinet::ConsoleCapture>();
        HostFixture::SetUp();
    }
    // The order matters: workers finish first, so that saves they hand over while finishing are
    // covered by the flush, and the framework is reset before the host goes down because the
    // Firebase waiters need its main-thread context. The capture is dropped last and echo restored
    // after it.
    void TearDown() override {
        // The profile may still be loading: its answer lands in the host's last drain.
        Kinet::WorkerPool::WaitIdle();
        // Saves handed to the storage writer land before the next test boots.
        Core::Model::detail::StorageFile::FlushAll();
        resetAll();
        HostFixture::TearDown();
        capture_.reset();
        Kinet::Debug::SetEcho(true);
    }
    // Settings types and package factories are registered before the manifest is bound, so they
    // are in place when the host's load hooks fire.
    void BeforeBoot() override {
        Kinet::Sdk::DefineAppJavaSide();
        TS::RegisterGeneratedSettingsTypes();
        RegisterPackageInjectors();
        GS::Manifest::BindToHost();
        options_.onHook = [this](Kinet::LoadHook hook) {
            if (hook == Kinet::LoadHook::BeforeSplashScreen) {
                auto attribute = GS::GameContext::Resolve<Analysis::AttributeModule>();
                // A package that cannot be resolved is recorded as Idle, which makes the
                // attribution test fail on its comparison with Initializing instead of crashing
                // the boot on a null pointer.
                statusBeforeLauncher_ = attribute ? attribute->CurrentStatus() : GS::Status::Idle;
                capture_->Clear();
            }
        };
    }

    std::vector<std::string> Lines() const { return capture_->Lines(); }
    std::unique_ptr<Kinet::ConsoleCapture> capture_;
    GS::Status statusBeforeLauncher_ = GS::Status::Idle;
};

TEST_F(StartupTest, ManifestRegistersThePackagesInOrder) {
    std::vector<std::string> ids;
    // These are the packages' own ids, not the names given at registration, hence "Notifications".
    // LoggerModule heads the list although RegisterPackageInjectors does not add it; the other
    // nine follow their order numbers, with the three at 30 in call order.
    for (const auto& p : GS::GameContext::Packages()) ids.push_back(p->Id());
    EXPECT_EQ(ids, (std::vector<std::string>{"LoggerModule", "RemoteConfigModule", "AnalysisModule",
                                             "AttributeModule", "CrashModule", "PrivacyModule",
                                             "ExperimentModule", "Notifications",
                                             "UserValueEventReporter", "CoreEventExtension"}));
}

// The store's order does not follow the package order: NotificationsSetting comes first here,
// while its package is registered at 50, behind most of the others. The comparison is exact, so an
// added, missing or moved settings object fails it.
TEST_F(StartupTest, SettingsStoreOrderAfterBoot) {
    std::vector<std::string> names;
    for (const auto& s : GS::SettingStore::GetAllSettings()) names.push_back(GS::ClassNameOf(*s));
    EXPECT_EQ(names, (std::vector<std::string>{
                         "NotificationsSetting", "GameServiceSettings", "RemoteConfigSetting",
                         "CoreSetting", "ExperimentSettings", "AnalysisSetting", "LoggerSettings",
                         "UserValueEventSetting", "CoreEventSetting"}));
}

TEST_F(StartupTest, AttributionStartsDuringTheManifestAndOnlyOnce) {
    // This value was taken by the load hook during the boot, whereas the status read below is
    // taken after it. Both must be Initializing, which shows that the package had already started
    // and had not yet finished.
    EXPECT_EQ(statusBeforeLauncher_, GS::Status::Initializing);
    // The launcher left it alone: no second start line and no status change before the first frame.
    auto attribute = GS::GameContext::Resolve<Analysis::AttributeModule>();
    EXPECT_EQ(attribute->CurrentStatus(), GS::Status::Initializing);
    Kinet::Host::RunFrames(2);
    EXPECT_EQ(attribute->CurrentStatus(), GS::Status::Initialized);
    // The capture was emptied before the splash screen, so this covers the launcher and the two
    // frames, but not the manifest's earlier lines.
    EXPECT_EQ(capture_->Count("[AttributeModule]: No service is available yet"), 0u);
}

TEST_F(StartupTest, EveryPackageEndsInitializedWithItsStatusLines) {
    // Settled frames: the profile archive loads in the background, the gates answer after
    // the first frame.
    Kinet::Host::RunUntilSettled([] { return false; }, 5);
    for (const auto& p : GS::GameContext::Packages()) {
        auto status = std::dynamic_pointer_cast<GS::IStatus>(p);
        // The cast gives null for a package that has no IStatus; the assertion stops the test
        // before the pointer is used.
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(status->CurrentStatus(), GS::Status::Initialized) << p->Id();
    }
    // The analytics package's start-up waits for its profile, so its lines sit among the
    // others; they are checked apart.
    std::vector<std::string> lines, analytics, attribution, experiment;
    // Each line goes into exactly one list, tested in the order analytics, attribution,
    // experiment. Whatever matches none of them stays in lines, which is later compared as a
    // whole, so a new log line from any other package has to be added to expected.
    for (const auto& line : Lines()) {
        const bool road = line.find("[AnalysisModule]") != std::string::npos ||
                          line.find("|[Analytics]:") != std::string::npos;
        // The missing closing bracket is deliberate in effect: the pattern matches
        // "|[Attribution]", "|[Attribution-Campaign]" and "|[Attribution-MetaReferrer]" alike.
        const bool attributing = line.find("|[Attribution") != std::string::npos;
        // The experiment package's start-up waits for the gate, the profile and the fetch.
        const bool grouping = line.find("[ExperimentModule]") != std::string::npos;
        (road ? analytics : attributing ? attribution : grouping ? experiment : lines).push_back(line);
    }
    // Two lines are the minimum for separate first and last entries, and front() and back() need a
    // list that is not empty.
    ASSERT_GE(experiment.size(), 2u);
    EXPECT_EQ(experiment.front(), "KinetLog-[ExperimentModule]: Initializing....");
    EXPECT_EQ(experiment.back(), "KinetLog-[ExperimentModule]: Initialize success.");
    for (const auto& line : experiment) EXPECT_EQ(line.find(kNoServiceYet), std::string::npos) << line;
    // The attribution package starts its services after the first frame, in a fixed order;
    // the campaign services end as their gates answer.
    // The campaign services end when their gates answer, which may be at once.
    std::vector<std::string> ordered;
    // Drops the lines whose position depends on when a gate answers. The MetaReferrer and Adjust
    // success lines stay, since their place in the sequence is fixed.
    for (const auto& line : attribution)
        if (line.find("|[Attribution-Campaign]:Initialize success.") == std::string::npos &&
            line.find("get campaign") == std::string::npos)
            ordered.push_back(line);
    // Guards begin() + 6 below. Just the first six lines are compared, so further attribution
    // lines may follow them.
    ASSERT_GE(ordered.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(ordered.begin(), ordered.begin() + 6),
              (std::vector<std::string>{"KinetLog-[Firebase]: |[Attribution-Campaign]:Initializing....",
                                        "KinetLog-[Facebook]: |[Attribution-Campaign]:Initializing....",
                                        "KinetLog-[Facebook]: |[Attribution-MetaReferrer]:Initializing....",
                                        "KinetLog-[Facebook]: |[Attribution-MetaReferrer]:Initialize success.",
                                        "KinetLog-[Adjust]: |[Attribution]:Initializing....",
                                        "KinetLog-[Adjust]: |[Attribution]:Initialize success."}));
    // These were filtered out of the ordered list, so they are checked by count instead of
    // position; exactly one means that a missing line and a repeated one both fail.
    for (const char* line : {"KinetLog-[Firebase]: |[Attribution-Campaign]:Initialize success.",
                             "KinetLog-[Firebase]: |[Attribution-Campaign]:get campaign =>NULL",
                             "KinetLog-[Facebook]: |[Attribution-Campaign]:Initialize success."}) {
        EXPECT_EQ(std::count(attribution.begin(), attribution.end(), line), 1) << line;
    }
    // Built in the exact order the lines must appear. A package's lines are therefore split
    // wherever another package logs in between, and moving a push_back changes the expected
    // start-up order.
    std::vector<std::string> expected{"[Game-Services]: AutoInitialized"};
    // Adds the three lines of a package that starts with no service. For "CoreEventExtension" the
    // first is "KinetLog-[CoreEventExtension]: Initializing....", followed by the no-service line
    // and the success line under the same prefix.
    const auto withoutService = [&expected](const char* tag) {
        const std::string prefix = std::string("KinetLog-[") + tag + "]: ";
        expected.push_back(prefix + "Initializing....");
        expected.push_back(prefix + kNoServiceYet);
        expected.push_back(prefix + "Initialize success.");
    };
    const std::string remote = "KinetLog-[RemoteConfigModule]: ";
    expected.push_back(remote + "Initializing....");
    expected.push_back(remote + "|FirebaseService:Initializing....");
    expected.push_back(remote + "Register Firebase");
    // The module reports success while its Firebase service is still initializing; the service's
    // own success line is expected further down, after the first frame.
    expected.push_back(remote + "Initialize success.");
    // The crash-key package logs through the Firebase platform logger, its service with a prefix.
    expected.push_back("KinetLog-[Firebase]: Initializing....");
    expected.push_back("KinetLog-[Firebase]: |[Crashlytics]:Initializing....");
    expected.push_back("KinetLog-[Firebase]: |[Crashlytics]:Initialize success.");
    expected.push_back("KinetLog-[Firebase]: Initialize success.");
    expected.push_back("KinetLog-[PrivacyModule]: Initializing....");
    expected.push_back("KinetLog-[PrivacyModule]: Initialize success.");
    // The notifications package starts its Android service at once; its Firebase service
    // waits for the gate.
    const std::string notifications = "KinetLog-[Notifications]: ";
    // The Android service succeeds before the module does, while the Firebase service has only
    // started; its success line is appended after the fetch lines.
    for (const char* line : {"Initializing....", "|FirebaseService:Initializing....", "|AndroidService:Initializing....",
                             "|AndroidService:Initialize success.", "Initialize success."}) {
        expected.push_back(notifications + line);
    }
    // The user-value reporter waits for the remote-configuration fetch before it subscribes.
    const std::string userValue = "KinetLog-[UserValueEventReporter]: ";
    // Only the start line belongs here. The subscription and success lines come at the very end,
    // once the fetch has finished, even though it finishes with an error.
    expected.push_back(userValue + "Initializing....");
    withoutService("CoreEventExtension");
    // After the first frame the gate answers and the one fetch runs: no backend in tests.
    for (const char* line : {"Initialize success.", "Fetching data...", "Fetch encountered an error.",
                             "Fetch failed for unknown reason"}) {
        expected.push_back(remote + "|FirebaseService:" + line);
    }
    expected.push_back(notifications + "|FirebaseService:Initialize success.");
    expected.push_back(userValue + "Register Mediation Ad Revenue");
    expected.push_back(userValue + "Initialize success.");
    EXPECT_EQ(lines, expected);

    // Guards the index below and leaves room for the module's start line and more.
    ASSERT_GE(analytics.size(), 3u);
    EXPECT_EQ(analytics[0], "KinetLog-[AnalysisModule]: Initializing....");
    // Each service starts before it succeeds; the Firebase gate may already have answered
    // (the remote configuration asks it first), so the services' lines may interleave.
    for (const char* tag : {"KinetLog-[Firebase]: |[Analytics]:", "KinetLog-[Facebook]: |[Analytics]:"}) {
        const auto started = std::find(analytics.begin(), analytics.end(), std::string(tag) + "Initializing....");
        const auto done = std::find(analytics.begin(), analytics.end(), std::string(tag) + "Initialize success.");
        // If the success line were absent, done would be end() and this would still hold, so it
        // proves the order only. The exact counts below prove that both services finished.
        EXPECT_TRUE(started != analytics.end() && started < done) << tag;
    }
    for (const char* line : {"KinetLog-[AnalysisModule]: Initialize success.",
                             "KinetLog-[Firebase]: |[Analytics]:Initialize success.",
                             "KinetLog-[Facebook]: |[Analytics]:Initialize success."}) {
        EXPECT_EQ(std::count(analytics.begin(), analytics.end(), line), 1) << line;
    }
    for (const auto& line : analytics) EXPECT_EQ(line.find(kNoServiceYet), std::string::npos) << line;
}

TEST(SettingsProviders, ShippedValues) {
    resetAll();
    auto logger = TS::LoggerSettingsProvider::Provide();
    auto logger2 = TS::LoggerSettingsProvider::Provide();
    EXPECT_NE(logger, logger2);
    // Two Provide calls give separate settings objects that share one factory, while each call of
    // that factory makes new elements, as the next check shows.
    EXPECT_EQ(logger->AndroidBuilder->Factory(), logger2->AndroidBuilder->Factory());
    EXPECT_NE((*logger->AndroidBuilder->Factory())()[0], (*logger->AndroidBuilder->Factory())()[0]);
    EXPECT_EQ(logger->AppleBuilder, nullptr);
    // The uneven spacing is part of the expected text: LogLevel follows its newline directly, the
    // other fields have a space in front.
    EXPECT_EQ(logger->ToString(),
              " Enable: True\nLogLevel: 0\n MaxCacheSize: 10000\n IsAsyncMode: False");

    auto android = TS::AnalysisSettingProvider::ProvideAndroid();
    auto apple = TS::AnalysisSettingProvider::ProvideApple();
    // The two platforms' settings differ here: Android reports to the production environment,
    // Apple to the sandbox.
    EXPECT_EQ(android->AdjustSetting->AdjustEnvironment,
              Analysis::Setting::AdjustEnvironment::Production);
    EXPECT_EQ(apple->AdjustSetting->AdjustEnvironment,
              Analysis::Setting::AdjustEnvironment::Sandbox);
    EXPECT_EQ(android->PrivacySetting->PrivacyType, Analysis::Setting::PrivacyType::AgreeOrRefused);
    EXPECT_EQ(static_cast<int>(android->LogLevel), 30);
    // A reference into the Android settings, valid as long as android is alive.
    const std::string& token = android->AdjustSetting->AppToken;
    EXPECT_EQ(token.size(), 12u);
    EXPECT_TRUE(android->AdjustSetting->IsValid());
    EXPECT_EQ(android->AdjustSetting->ToString().find(token), std::string::npos);  // masked
    EXPECT_TRUE(android->IsValid());
    const std::string description = android->ToString();
    // The fragments include their line breaks, which ties each heading to the fields right below
    // it without fixing the rest of the description.
    EXPECT_NE(description.find("\n PrivacySetting:\n PrivacyType: AgreeOrRefused\nPrivacyVersion: 1\n"),
              std::string::npos)
        << description;
    EXPECT_NE(description.find(" FirebaseSetting:\n    LogLevel: All,extraCampaigns: []\n"), std::string::npos)
        << description;
    EXPECT_NE(description.find(" FacebookSetting:  LogLevel: All,AppId: "), std::string::npos) << description;
    EXPECT_NE(description.find("\nPeriodicReportConfiguration:\n"), std::string::npos) << description;
    // The full description embeds the Adjust settings, so the masking has to hold in the composed
    // text too.
    EXPECT_EQ(description.find(token), std::string::npos);
    // The same android object passed IsValid above, so the result depends on the SDK configuration
    // installed at the time of the call. For "0" the text parsed is {"facebook":{"app_id":"0"}}.
    for (const char* appId : {"0", ""}) {
        Kinet::Sdk::SimConfig::Install(
            Kinet::Sdk::SimConfig::Parse(std::string(R"({"facebook":{"app_id":")") + appId + "\"}}"));
        // A new capture for each round keeps the count at one per IsValid call; a shared one would
        // reach two in the second round.
        Kinet::ConsoleCapture capture;
        EXPECT_FALSE(android->IsValid()) << appId;
        EXPECT_EQ(capture.Count("Facebook SDK has invalidate appId."), 1u);
    }
    // The installed configuration outlives this test, and resetAll makes no such call, so it is
    // undone here.
    Kinet::Sdk::SimConfig::ResetForTests();

    auto experiments = TS::ExperimentSettingsProvider::Provide();
    ASSERT_EQ(experiments->RemoteExperiments.size(), 1u);
    const auto& interAds = experiments->RemoteExperiments[0];
    EXPECT_EQ(interAds.experimentName, "inter_ads_cd");
    EXPECT_EQ(interAds.id, 11);
    // Index 2 is read next. The third variant is group C, whose enum value is 3 because Invalidate
    // takes 0, and its argument is the text "2", not a number.
    ASSERT_EQ(interAds.variantInfos.size(), 3u);
    EXPECT_EQ(interAds.variantInfos[2].group, ExperimentGroup::C);
    EXPECT_EQ(interAds.variantInfos[2].arguments[0], (Experiment::Argument{"inter_ads_cd", "2"}));
    EXPECT_EQ(experiments->CustomReportProperty, "game_model");
    EXPECT_EQ(experiments->LogLevel, GS::LogLevel::All);

    auto uv = TS::UserValueEventSettingProvider::Provide();
    EXPECT_EQ(uv->ECpmRecordStoragePath, "K_Storage_ECpmRecord");
    EXPECT_EQ(TS::CoreSettingProvider::Provide()->CheckDependencies, true);
    auto notifications = TS::NotificationsSettingProvider::Provide();
    EXPECT_TRUE(notifications->AndroidSetting->authOnLaunch);
    EXPECT_FALSE(notifications->AppleSetting->releaseEnvForAps);
    EXPECT_TRUE(notifications->ActiveAndroidTask);
    EXPECT_TRUE(notifications->ActiveAppleTask);
    EXPECT_TRUE(notifications->Tasks.empty());
}

TEST(SettingsProviders, ExchangeRateDefault) {
    auto remote = TS::RemoteConfigSettingProvider::Provide();
    // Both entries are read by index, so a shorter list must stop the test here.
    ASSERT_EQ(remote->ConfigList.size(), 2u);
    EXPECT_EQ(remote->ConfigList[1].Key, "config_test_string");
    EXPECT_EQ(remote->ConfigList[1].LocalValueString, "Hello RemoteConfig!");
    const auto& rates = remote->ConfigList[0];
    EXPECT_EQ(rates.Key, "exchange_rate_config");
    EXPECT_EQ(rates.ValueType, RemoteConfig::Setting::ValueType::String);
    // rfind with position 0 can match only at the start, which makes this a prefix test; the next
    // check includes the closing bracket of the array.
    EXPECT_EQ(rates.LocalValueString.rfind("[{\"currency\": \"BBD\", \"rate\": 2.0}, {", 0), 0u);
    EXPECT_NE(rates.LocalValueString.find("{\"currency\": \"XDR\", \"rate\": 0.762}]"),
              std::string::npos);
    const auto parsed = nlohmann::json::parse(rates.LocalValueString);
    ASSERT_EQ(parsed.size(), 162u);
    std::map<std::string, double> byCode;
    for (const auto& item : parsed) byCode[item["currency"]] = item["rate"];
    // A repeated currency would overwrite its earlier entry: 162 items with one duplicate would
    // leave 161 keys.
    EXPECT_EQ(byCode.size(), 162u);
    const std::pair<const char*, double> named[] = {
        {"USD", 1.0},   {"EUR", 0.952}, {"GBP", 0.79},    {"JPY", 149.72}, {"CNY", 7.28},
        {"INR", 84.75}, {"BRL", 6.02},  {"KRW", 1405.08}, {"KWD", 0.307},  {"LBP", 89500.0}};
    // A missing code is inserted as 0.0 and so fails against its rate; this happens after the size
    // check and cannot distort it. Exact comparison works because the JSON number and the literal
    // are the same decimal, read as the same double.
    for (auto [code, rate] : named) EXPECT_EQ(byCode[code], rate) << code;
}

}  // namespace
