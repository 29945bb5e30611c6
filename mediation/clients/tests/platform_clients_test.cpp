// Network platform clients, the settings resource, the command channel, the app record,
// simulated test ads and the reflection helpers.
#include "mediation/clients/command_bridge.h"
#include "mediation/clients/reflection.h"
#include "mediation/clients/tests/clients_test_support.h"
#include "mediation/sim/sim_plugin.h"

namespace {

using namespace ClientsTest;
using Platforms::PlatformExtension;

// Adds nothing to the shared fixture and just gives these tests a suite name. Helpers used below
// without a declaration here, such as factory, Request, Param and Events, come from the test
// support header.
class PlatformClientsTest : public Fixture {};

// Of the five entries, two survive, in their JSON order. Ids 0 and 49999 drop out although they
// carry a version name, and 50002 drops out with an empty one.
TEST_F(PlatformClientsTest, SettingsSkipEntriesTheRuntimeCannotStart) {
    auto settings = Core::MediationSettings::Retrieve(std::string(R"({"appId":"a-1~i-2","platforms":[
        {"platformId":0,"androidVersionName":"1"},
        {"platformId":50002,"androidVersionName":""},
        {"platformId":50027,"androidVersionName":"12"},
        {"platformId":49999,"androidVersionName":"1"},
        {"platformId":50001,"androidVersionName":"6","metaKeys":{"android":"meta-key"}}]})"),
                                                      true);
    std::vector<int> ids;
    for (const auto& p : settings->SupportedRuntimePlatforms()) ids.push_back(p.platformId);
    EXPECT_EQ(ids, (std::vector<int>{50027, 50001}));
    // The app id joins one part per target with a tilde: from "a-1~i-2" the Android target gets
    // "1", without its "a-" mark.
    EXPECT_EQ(settings->TargetAppId(Core::Utils::Target::Android), "1");
    EXPECT_EQ(settings->SearchPlatform(Platform::Facebook).metaKeys.android, "meta-key");
    // A lookup for a platform that is not set up does not throw. The caller gets a record with
    // platformId 0 and has to test for that.
    EXPECT_EQ(settings->SearchPlatform(Platform::Adx).platformId, 0);
    // The JSON above has no tracking descriptions, so these eight are defaults that the settings
    // object brings along itself.
    EXPECT_EQ(settings->userTrackingUsageDescriptions.size(), 8u);

    // The second argument decides what absent input means. With true, a missing or blank text
    // throws; with false, the same blank text gives a settings object whose platforms are unset.
    EXPECT_THROW(Core::MediationSettings::Retrieve(std::nullopt, true), std::runtime_error);
    EXPECT_THROW(Core::MediationSettings::Retrieve(std::string("  "), true), std::runtime_error);
    EXPECT_FALSE(Core::MediationSettings::Retrieve(std::string("  "), false)->platforms.has_value());
    // CoreFramework is a Platform value without a network behind it, so asking for its start rule
    // throws instead of answering false.
    EXPECT_THROW(PlatformExtension::IsInitSucceedRequired(Platform::CoreFramework), std::runtime_error);
    EXPECT_TRUE(PlatformExtension::IsInitSucceedRequired(Platform::Applovin));
    EXPECT_EQ(PlatformExtension::GetMatchKeys(Platform::Facebook), std::make_pair(true, false));
}

// Follows one record through the sources of its app key: empty first, then the meta key, then the
// test id, which needs both test mode and the Android platform.
TEST_F(PlatformClientsTest, AppKeysAndTestIds) {
    Core::PlatformInfo admob;
    admob.platformId = 50002;
    EXPECT_EQ(admob.GetAppKey(), "") << "no unit and no meta key";
    admob.metaKeys.android = "meta";
    EXPECT_EQ(admob.GetAppKey(), "meta");
    // Test mode alone must not change the key. While the platform is not Android, the editor's
    // client is asked, and the meta key stays in force.
    Core::MediationFlags::SetTestMode(true);
    EXPECT_EQ(admob.GetAppKey(), "meta") << "the editor's network client has no test app id";
    // The platform is looked up on each call: the same record now answers the Google test id,
    // which wins over the meta key that is still set.
    Kinet::Application::SetPlatform(Kinet::RuntimePlatform::Android);
    EXPECT_EQ(admob.GetAppKey(), Platforms::Google::GooglePlatformClient::TestAppIdAndroid);
    Kinet::Application::SetPlatform(Kinet::RuntimePlatform::LinuxPlayer);

    Platforms::Applovin::ApplovinPlatformClient max;
    // The test id is derived from format and unit together. The same pair must repeat its 16
    // characters, and another format with the same unit must give a different id.
    const auto rewardId = max.GetTestUnitId(AdFormat::Reward, "u1");
    ASSERT_TRUE(rewardId);
    EXPECT_EQ(rewardId->size(), 16u);
    EXPECT_EQ(max.GetTestUnitId(AdFormat::Reward, "u1"), rewardId);
    EXPECT_NE(max.GetTestUnitId(AdFormat::Interstitial, "u1"), rewardId);
    Platforms::Facebook::FaceBookPlatformClient meta;
    // Facebook marks the real unit instead of replacing it: the test creative's name goes in
    // front, then a hash sign, then the unit, here "m".
    EXPECT_EQ(meta.GetTestUnitId(AdFormat::Reward, "m"), std::optional<std::string>("VID_HD_9_16_39S_APP_INSTALL#m"));
}

// Checks which requests share a client and which get a new one, by comparing the returned
// pointers. The last part then feeds the shared reward client several loads.
TEST_F(PlatformClientsTest, NetworkClientsMakeTheirClientKinds) {
    Platforms::Applovin::ApplovinPlatformClient max;
    auto reward = Request(AdFormat::Reward);
    auto param = Param(Platform::Applovin, "r", 1);
    EXPECT_EQ(max.CreateAdClient(*reward, *param), max.CreateAdClient(*reward, *param)) << "one shared reward client";
    // The opposite of reward: two interstitial requests with the same parameter must get two
    // separate clients, since each holds its own ad.
    EXPECT_NE(max.CreateAdClient(*Request(AdFormat::Interstitial), *param),
              max.CreateAdClient(*Request(AdFormat::Interstitial), *param));
    auto mrec = std::make_shared<Core::Model::BannerRequestParameter>(std::string("s"), "p", AdPosition::Bottom,
                                                                      Core::AdSize::MediumRectangle(),
                                                                      Core::Mediation::Instance().MediationApiImplInstance);
    // A medium rectangle request answers the one shared MRec client. The cast brings both sides to
    // the same pointer type so that they compare by address.
    EXPECT_EQ(max.CreateAdClient(*mrec, *param), std::static_pointer_cast<Core::Styles::IAdClient>(
                                                     Platforms::Applovin::ApplovinPlatformClient::MaxMRec()));
    auto odd = std::make_shared<Core::Model::BannerRequestParameter>(std::string("s"), "p", AdPosition::Bottom,
                                                                     std::make_shared<Core::AdSize>(100, 100),
                                                                     Core::Mediation::Instance().MediationApiImplInstance);
    EXPECT_EQ(max.CreateAdClient(*odd, *param), nullptr) << "an unsupported size answers none";
    Platforms::Amazon::AmazonPlatformClient aps;
    EXPECT_EQ(aps.CreateAdClient(*reward, *param), nullptr);
    // Creating a client for CoreFramework throws invalid_argument, while the start rule for the
    // same platform throws runtime_error. Callers that catch by type need to keep the two apart.
    EXPECT_THROW(PlatformExtension::CreateNativePlatformClient(Platform::CoreFramework), std::invalid_argument);

    // The shared rewarded client keeps one plug-in ad per unit.
    auto client = std::dynamic_pointer_cast<Core::Styles::Core::BaseAdClient>(max.CreateAdClient(*reward, *param));
    // The client gets its format and platform before the callbacks are fed to it by hand. No
    // bridge or timer takes part in the loads below.
    client->OnInit(std::make_shared<Core::Styles::ImmutableConf>(AdFormat::Reward, Platform::Applovin));
    auto single = std::dynamic_pointer_cast<Core::Styles::FullScreen::Client::SingleFullScreenClient>(client);
    // Three loads for unit "r": id a at 0.1, id a at 0.2, then id b at 0.3. The plug-in ad object
    // made by the first one must survive the other two.
    client->OnAdLoaded("r", std::string(R"({"id":"a","revenue":0.1})"));
    auto first = single->GetPluginAd();
    client->OnAdLoaded("r", std::string(R"({"id":"a","revenue":0.2})"));
    EXPECT_EQ(single->GetPluginAd(), first);
    // Even a new ad id does not replace the object, because it is kept by unit and not by ad id.
    client->OnAdLoaded("r", std::string(R"({"id":"b","revenue":0.3})"));
    EXPECT_EQ(single->GetPluginAd(), first);
    // The pointer taken after the first load now reads 0.3, so later payloads are written into the
    // existing object and whoever holds it sees the newest values.
    EXPECT_DOUBLE_EQ(std::dynamic_pointer_cast<Core::Plugin::RevenuePluginAd>(first)->revenue, 0.3);
}

// The device JSON is read on first use and then kept, whereas the pseudo id is asked for again as
// long as it is empty.
TEST_F(PlatformClientsTest, AppRecordComesFromTheDeviceMirrorOnce) {
    // Numbers arrive as strings here: "33" and "1700" must come out as the integers 33 and 1700.
    factory->device = R"({"device_brand":"Zor","device_vcode":"33","app_first_install_time":"1700"})";
    EXPECT_EQ(Plugins::AppInfo::GetDeviceBrand(), std::optional<std::string>("Zor"));
    EXPECT_EQ(Plugins::AppInfo::GetDeviceVersionCode(), 33);
    EXPECT_EQ(Plugins::AppInfo::GetAppFirstInstallTime(), 1700);
    // Changing the JSON after the first read must have no effect, so the brand stays "Zor". A test
    // that needs other values has to set them before anything reads the record.
    factory->device = R"({"device_brand":"Other"})";
    EXPECT_EQ(Plugins::AppInfo::GetDeviceBrand(), std::optional<std::string>("Zor"));
    EXPECT_EQ(Plugins::AppInfo::GetUserPseudoId(), "");
    // The source hands back a task that is already finished, so the next read can return "pid"
    // without running a frame. The empty answer before it was not kept.
    Plugins::AppInfo::SetPseudoIdSource([] { return Kinet::Task<std::optional<std::string>>::FromResult(std::string("pid")); });
    EXPECT_EQ(Plugins::AppInfo::GetUserPseudoId(), "pid");
    // The id is also found in the stored preferences after it was fetched, not just in the app
    // record.
    EXPECT_EQ(Core::Storage::AdPrefs::UserPseudoId(), "pid");
}

// ---- the command channel

class CommandsTest : public Fixture {
protected:
    // Sends a command and then runs one frame, because effects are queued for the main thread. The
    // reply is taken before that frame, so it is the answer a Java caller gets at once. An
    // exception from a command passes through to the test.
    std::optional<std::string> Run(const std::string& cmd) {
        auto reply = Plugins::CommandBridge::ExecuteCmdFromNative(cmd);
        Kinet::Host::RunFrames(1);
        return reply;
    }
};

// Walks through the commands with test mode on. Commands answer through the return value or
// through a changed flag, and nullopt by itself does not say that a command did nothing.
TEST_F(CommandsTest, TestModeCommandTable) {
    Core::MediationFlags::SetTestMode(true);
    using Core::Debugger::AdMonitorHelper;
    using Control = Core::Debugger::MediationDebugger::PlacementRequestStateControl;
    EXPECT_EQ(Run("loopback"), std::optional<std::string>("loopback"));
    // An empty command comes back as an empty string, which is different from the nullopt of a
    // command without an answer.
    EXPECT_EQ(Run(""), std::optional<std::string>(""));
    // The first command has the wrong host and the next the wrong scheme. Both name show_log, so
    // the log flag staying off proves that the whole prefix is checked before the action.
    EXPECT_EQ(Run("vx://other/show_log"), std::nullopt);
    EXPECT_EQ(Run("xy://cmd/show_log"), std::nullopt);
    EXPECT_FALSE(Core::Utils::L::ShowLog());
    EXPECT_EQ(Run("vx://cmd/show_log"), std::nullopt);
    EXPECT_TRUE(Core::Utils::L::ShowLog());
    EXPECT_EQ(Run("vx://cmd/change_ad_monitor_mode?type=1"), std::nullopt);
    EXPECT_EQ(AdMonitorHelper::GetAdMonitorMode(), Core::Debugger::AdMonitorMode::PrefabAd);
    // An unknown type throws instead of keeping the old mode silently. The failure line reports
    // the case where nothing is thrown, which the catch block could not notice.
    try {
        Run("vx://cmd/change_ad_monitor_mode?type=7");
        ADD_FAILURE() << "type 7 accepted";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Please check vx://cmd/change_ad_monitor_mode?type=7 for type.");
    }
    // The three states are traced on one placement: 0 pauses it, 2 allows a single resume, and 1
    // clears both marks again.
    Run("vx://cmd/change_placement_request_state?placement_id=p1&state=0");
    EXPECT_TRUE(Control::IsPauseState("p1"));
    Run("vx://cmd/change_placement_request_state?placement_id=p1&state=2");
    EXPECT_TRUE(Control::IsResumeOnceState("p1"));
    Run("vx://cmd/change_placement_request_state?placement_id=p1&state=1");
    EXPECT_FALSE(Control::IsPauseState("p1"));
    EXPECT_FALSE(Control::IsResumeOnceState("p1"));
    // This command carries its result in the reply, so the test stops here if the reply is
    // missing, before it is dereferenced and parsed.
    const auto config = Run("vx://cmd/read_mediation_config");
    ASSERT_TRUE(config);
    const auto json = nlohmann::json::parse(*config);
    // Version name and code are fixed here as literals, so both lines have to move whenever the
    // reported version does.
    EXPECT_EQ(json["version_name"], "7.1.9");
    EXPECT_EQ(json["version_code"], 2191);
    EXPECT_EQ(Run("vx://cmd/cs_level_indexes"), std::nullopt);
    // An unknown action is ignored without an exception and looks to the caller just like
    // show_log, which also answers nullopt.
    EXPECT_EQ(Run("vx://cmd/unknown"), std::nullopt);
}

// Sends 62 events in one command: one good, one with a bad parameter type, and 60 plain ones to
// run into the cap.
TEST_F(CommandsTest, AnalysisEventsAreCappedAndABadOneIsSkipped) {
    Core::MediationFlags::SetTestMode(true);
    std::string events = "[";
    events += R"({"EventName":"a","Params":[{"Key":"n","Value":"5","Type":1},{"Key":"d","Value":"2.5","Type":2}]},)";
    events += R"({"EventName":"bad","Params":[{"Key":"n","Value":"x","Type":9}]},)";
    for (int i = 0; i < 60; ++i) events += R"({"EventName":"many"},)";
    // Each entry was added with a trailing comma, so the last comma is overwritten with the
    // closing bracket to keep the array valid JSON.
    events.back() = ']';
    std::string encoded;
    // Everything but letters and digits is percent-encoded, so quotes, commas and braces cannot
    // break the query; a brace becomes %7B. The loop uses unsigned char because isalnum is
    // undefined for negative values.
    for (unsigned char c : events) {
        if (std::isalnum(c)) encoded += static_cast<char>(c);
        else {
            // Room for the percent sign, two hex digits and the terminating zero.
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            encoded += buf;
        }
    }
    EXPECT_EQ(Run("vx://cmd/send_analysis_events?events=" + encoded), std::nullopt);
    ASSERT_EQ(Events("a").size(), 1u);
    // The value was sent as the text "5" with Type 1 and must arrive as a 64-bit integer. std::get
    // throws if the variant holds anything else.
    EXPECT_EQ(std::get<std::int64_t>(Events("a")[0].parameters[0].Value), 5);
    EXPECT_TRUE(Events("bad").empty());
    // 48 of the 60 arrive. With "a" and "bad" in front of them that makes the first 50 entries, so
    // a skipped event still uses up a place.
    EXPECT_EQ(Events("many").size(), 48u);
}

// Repeats commands that have an effect in test mode, this time without it. Even type 7, which
// throws in test mode, must be ignored quietly here.
TEST_F(CommandsTest, OutsideTestModeOnlyLoopbackIsAnswered) {
    for (const char* cmd : {"vx://cmd/show_log", "vx://cmd/change_ad_monitor_mode?type=1", "vx://cmd/read_mediation_config",
                            "vx://cmd/change_placement_request_state?placement_id=p1&state=0",
                            "vx://cmd/change_ad_monitor_mode?type=7",
                            "vx://cmd/send_analysis_events?events=%5B%7B%22EventName%22%3A%22x%22%7D%5D"}) {
        SCOPED_TRACE(cmd);
        EXPECT_EQ(Run(cmd), std::nullopt);
    }
    // Checked after the loop, when Run has given every command its frame, so an effect that was
    // merely queued would show up by now.
    EXPECT_FALSE(Core::Utils::L::ShowLog());
    EXPECT_EQ(Core::Debugger::AdMonitorHelper::GetAdMonitorMode(), Core::Debugger::AdMonitorMode::None);
    EXPECT_FALSE(Core::Debugger::MediationDebugger::PlacementRequestStateControl::IsPauseState("p1"));
    EXPECT_TRUE(Events("x").empty());
    EXPECT_EQ(Run("loopback"), std::optional<std::string>("loopback"));
}

TEST_F(CommandsTest, CommandsFromAJavaThreadTakeEffectOnTheMainThread) {
    Core::MediationFlags::SetTestMode(true);
    // Starts with a value the bridge would not return, so that nullopt afterwards proves the
    // worker really assigned the reply.
    std::optional<std::string> reply = std::string("unset");
    // Joined at once, so the reply can be read without a race and no frame runs in between. The
    // flag must therefore still be off on the next check.
    std::thread([&] { reply = Plugins::CommandBridge::ExecuteCmdFromNative(std::string("vx://cmd/show_log")); }).join();
    EXPECT_EQ(reply, std::nullopt);
    EXPECT_FALSE(Core::Utils::L::ShowLog());
    Kinet::Host::RunFrames(1);
    EXPECT_TRUE(Core::Utils::L::ShowLog());
}

// ---- simulated test ads

class EditorAdsTest : public EditorFixture {
protected:
    // Writes each event as one line, the milliseconds since start followed by what happened, so a
    // test can check order, timing and number of events together. Bidding events are not recorded;
    // tests count those themselves.
    void Record(Core::Styles::FullScreen::Client::TimesFullScreenClient& c) {
        // Reads start when the event fires, not when it is subscribed. A test may thus move start
        // between load and show.
        auto at = [] { return std::to_string(Kinet::Time::UtcNowMs() - start); };
        c.OnAdLoadedEvent().Subscribe([this, at](auto) { log.push_back(at() + " loaded"); });
        c.OnAdFailedToLoadEvent().Subscribe([this, at](Core::Styles::ErrorPtr e) { log.push_back(at() + " failed " + *e->GetMessage()); });
        c.OnAdImpressionEvent().Subscribe([this, at] { log.push_back(at() + " impression"); });
        c.OnAdPaidEvent().Subscribe([this, at](Core::Styles::AdValuePtr v, auto) {
            log.push_back(at() + " paid " + std::to_string(v->Value) + " " + v->CurrencyCode);
        });
        c.OnUserEarnedRewardEvent().Subscribe([this, at](auto) { log.push_back(at() + " reward"); });
        c.OnAdClosedEvent().Subscribe([this, at] { log.push_back(at() + " closed"); });
        c.OnAdFailedToShowEvent().Subscribe([this, at](Core::Styles::ErrorPtr e) { log.push_back(at() + " show failed " + *e->GetMessage()); });
    }
    // Static so that the time lambda can use it without a capture. It keeps its value between
    // tests, so a test that checks times sets it first.
    static inline std::int64_t start = 0;
    std::vector<std::string> log;
};

TEST_F(EditorAdsTest, InterstitialLoadsAfterASecondAndShowsImpressionThenPaid) {
    auto client = Client<Core::Styles::FullScreen::Client::TimesFullScreenClient>(AdFormat::Interstitial, Platform::Admob, "i", 12);
    Record(*client);
    start = Kinet::Time::UtcNowMs();
    client->LoadAd("i");
    Kinet::Host::RunFor(1.5);
    EXPECT_TRUE(client->IsReady("i"));
    // Restarts the clock at the show, which makes the times below relative to it: impression at
    // 4000 ms and payment at 8000 ms, both inside the nine seconds run.
    start = Kinet::Time::UtcNowMs();
    client->Show("i");
    // The ad counts as used up as soon as Show is called, without a frame in between.
    EXPECT_FALSE(client->IsReady("i"));
    Kinet::Host::RunFor(9);
    auto editor = std::dynamic_pointer_cast<Core::Styles::Editor::EditorFullScreenAdClientBridge>(client->Bridge());
    ASSERT_TRUE(editor->Page());
    EXPECT_EQ(editor->Page()->adContentText, "插屏广告\n广告平台：Admob\n广告单元：i");
    EXPECT_EQ(editor->Page()->adDescriptionText, "点击右上角关闭");
    editor->Hide("i");  // ignored
    editor->PressClose();
    // Exactly four lines also proves that Hide did not close the page: otherwise a second closed
    // line would be there.
    ASSERT_EQ(log.size(), 4u);
    // The load line is compared from its first space on, because its time depends on the frame in
    // which the load ended.
    EXPECT_EQ(log[0].substr(log[0].find(' ')), " loaded");
    EXPECT_EQ(log[1], "4000 impression");
    // The price 12 given when the client was made is reported as 12000, a thousand times as much.
    EXPECT_EQ(log[2], "8000 paid 12000 USD");
    EXPECT_EQ(log[3].substr(log[3].find(' ')), " closed");
    EXPECT_TRUE(client->IsDestroyed());
}

TEST_F(EditorAdsTest, MetaRewardWithTheInterceptWaitsForTheCreativeNotice) {
    auto client = Client<Core::Styles::FullScreen::Client::TimesFullScreenClient>(AdFormat::Reward, Platform::Facebook, "m", 3);
    Record(*client);
    int bids = 0;
    client->OnAdBiddingSuccessEvent().Subscribe([&](auto) { ++bids; });
    // Has to be set before the load. The bid still succeeds, but the ad is then held back until a
    // notice says whether the creative may be loaded.
    client->Bridge()->SetInterceptAdCreativeRequest("m", true);
    start = Kinet::Time::UtcNowMs();
    client->LoadAd("m");
    Kinet::Host::RunFor(3);
    EXPECT_EQ(bids, 1);
    // Three seconds pass with a won bid and neither a loaded nor a failed line, so the load is
    // really waiting.
    EXPECT_TRUE(log.empty());
    // Refusing the creative ends the load as a failure within this very call; no frame is run
    // before the log is checked.
    client->NotifyNotLoadAdCreative("m");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].substr(log[0].find(' ')), " failed Monitor NotifyNotLoadAdCreative");
}

TEST_F(EditorAdsTest, UnconfiguredUnitsFailAndBannersReportWhileVisible) {
    auto client = Client<Core::Styles::FullScreen::Client::TimesFullScreenClient>(AdFormat::Interstitial, Platform::Admob, "", 1);
    Record(*client);
    // The client was given an empty unit, so "nobody" has no settings. The failure comes straight
    // from LoadAd, without any waiting time.
    client->LoadAd("nobody");
    ASSERT_EQ(log.size(), 1u);
    // Searched for instead of compared, since this test never sets start and the time in front of
    // the text has no meaning.
    EXPECT_NE(log[0].find("Monitor unit not configured"), std::string::npos);

    auto banner = Client<Core::Styles::Banner::Client::TimesBannerClient>(AdFormat::Banner, Platform::Admob, "b", 2.5f);
    int impressions = 0;
    std::vector<std::int64_t> paid;
    banner->OnAdImpressionEvent().Subscribe([&] { ++impressions; });
    banner->OnAdPaidEvent().Subscribe([&](Core::Styles::AdValuePtr v, auto) { paid.push_back(v->Value); });
    banner->LoadAd("b", Core::AdSize::Banner(), AdPosition::Top);
    Kinet::Host::RunFor(1.1);
    auto editor = std::dynamic_pointer_cast<Core::Styles::Editor::EditorBannerAdClientBridge>(banner->Bridge());
    ASSERT_TRUE(editor->View());
    EXPECT_EQ(editor->View()->anchorY, 1.0f);
    banner->Show("b");
    // A banner reports its impression and payment during Show itself, unlike the interstitial with
    // its delays. The price 2.5 becomes 2500.
    EXPECT_EQ(impressions, 1);
    EXPECT_EQ(paid, std::vector<std::int64_t>{2500});
    // A visible banner reports again after about ten seconds, so a little over ten gives exactly
    // one more impression.
    Kinet::Host::RunFor(10.1);
    EXPECT_EQ(impressions, 2);
    banner->Hide("b");
    // Long enough for further reports if the timer kept running, so the unchanged count shows that
    // hiding stops them.
    Kinet::Host::RunFor(20);
    EXPECT_EQ(impressions, 2);
}

// With the ad monitor on (a test build on Android), each unit's configured timings and
// outcomes drive the simulated ads.
TEST_F(EditorAdsTest, MonitorOutcomesComeFromTheUnitsConfiguration) {
    Kinet::Application::SetPlatform(Kinet::RuntimePlatform::Android);
    Kinet::Application::SetIsEditor(false);
    auto sim = Zorrin::MediationSim::SimPlugin::Install(Zorrin::MediationSim::Scenario::Parse("{}"), Path("sim"));
    Core::Mediation::Instance();  // the core object sets the test flag from the app id
    Core::MediationFlags::SetTestMode(true);
    Core::Debugger::AdMonitorHelper::SetAdMonitorMode(Core::Debugger::AdMonitorMode::PrefabAd);
    ASSERT_TRUE(Core::Debugger::AdMonitorHelper::IsMonitorAdOn());
    // Hands a unit's settings to the simulated bridge, which must happen before its load. The cast
    // gives null for any other kind of bridge, so the monitor has to be on before the client is
    // made.
    auto configure = [this](Core::Styles::Core::BaseAdClient& c, AdFormat format, Platform platform, const std::string& unit,
                            Core::Model::MediumExtras extras) {
        auto param = Param(platform, unit, 1);
        param->Medium.extra_data = extras;
        std::dynamic_pointer_cast<Core::Styles::Editor::BaseEditorAdClientBridge>(c.Bridge())->ConfigParams(*Request(format), *param);
    };
    auto meta = Init<Core::Styles::FullScreen::Client::TimesFullScreenClient>(AdFormat::Reward, Platform::Facebook);
    Core::Model::MediumExtras refused;
    // The bid takes two seconds and is then refused, which must raise both a bidding failure and a
    // failed load, the latter near 2000 ms.
    refused.biddingLoadTime = 2;
    refused.biddingMonitorSuccess = false;
    configure(*meta, AdFormat::Reward, Platform::Facebook, "m", refused);
    Record(*meta);
    int bidFailures = 0;
    meta->OnAdBiddingFailureEvent().Subscribe([&](auto) { ++bidFailures; });
    start = Kinet::Time::UtcNowMs();
    meta->LoadAd("m");
    Kinet::Host::RunFor(5);
    EXPECT_EQ(bidFailures, 1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].substr(log[0].find(' ')), " failed Monitor biddingMonitorSuccess : false");
    // stoll reads the leading digits and stops at the space. The 20 ms of slack allow for the
    // frame on which the timer lands.
    EXPECT_NEAR(std::stoll(log[0]), 2000, 20);

    auto banner = Init<Core::Styles::Banner::Client::TimesBannerClient>(AdFormat::Banner, Platform::Admob);
    Core::Model::MediumExtras hidden;
    hidden.loadTime = 0.5f;
    hidden.monitorSuccess = true;
    hidden.returnECpm = 3;
    // Loading succeeds after half a second and just the show is refused, so the two outcomes are
    // set independently.
    hidden.showSuccess = false;
    configure(*banner, AdFormat::Banner, Platform::Admob, "b", hidden);
    int impressions = 0;
    banner->OnAdImpressionEvent().Subscribe([&] { ++impressions; });
    bool loaded = false;
    banner->OnAdLoadedEvent().Subscribe([&](auto) { loaded = true; });
    banner->LoadAd("b", Core::AdSize::Banner(), AdPosition::Bottom);
    Kinet::Host::RunFor(1);
    ASSERT_TRUE(loaded);
    banner->Show("b");
    Kinet::Host::RunFor(1);
    auto view = std::dynamic_pointer_cast<Core::Styles::Editor::EditorBannerAdClientBridge>(banner->Bridge())->View();
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->active) << "a refused show leaves the banner hidden";
    EXPECT_EQ(impressions, 0);
    sim->Uninstall();
}

// The editor's client follows the same sharing rule as the real ones: one client for Applovin
// rewards, a new one for each Admob banner.
TEST_F(EditorAdsTest, EditorNetworkClientSharesTheSingleAdPairs) {
    Platforms::PlatformClientEditor editor;
    auto reward = Request(AdFormat::Reward);
    auto max = Param(Platform::Applovin, "r", 1);
    auto admob = Param(Platform::Admob, "a", 1);
    EXPECT_EQ(editor.CreateAdClient(*reward, *max), editor.CreateAdClient(*reward, *max));
    auto banner = std::make_shared<Core::Model::BannerRequestParameter>(std::string("s"), "p", AdPosition::Bottom,
                                                                        Core::AdSize::Banner(),
                                                                        Core::Mediation::Instance().MediationApiImplInstance);
    EXPECT_NE(editor.CreateAdClient(*banner, *admob), editor.CreateAdClient(*banner, *admob));
}

// ---- reflection

struct Base {
    virtual ~Base() = default;
    // Public in C++ but registered below as NonPublic: the reflection lookup goes by the
    // registered flags, not by the language's access.
    int secret = 7;
};
struct Derived final : Base {
    int Add(int a, int b) { return a + b; }
};

TEST(ReflectionTest, MembersAlongTheChainMethodsWithDefaultsAndNamedArguments) {
    using namespace Vendrix::Extension::Reflection;
    // The registry is shared by the whole process, so it is emptied before and after to keep these
    // types away from other tests.
    ReflectionRegistry::ResetForTests();
    auto& base = ReflectionRegistry::Register(typeid(Base), "Zorrin.Base", "Game");
    // The accessors get a bare pointer and cast it to Base, so the lookup must pass the address of
    // the Base part.
    base.fields.push_back({"secret", Instance | NonPublic,
                           [](void* p) { return std::any(static_cast<Base*>(p)->secret); },
                           [](void* p, std::any v) { static_cast<Base*>(p)->secret = std::any_cast<int>(v); }});
    auto& derived = ReflectionRegistry::Register(typeid(Derived), "Zorrin.Derived", "Game");
    // Without this link a search on Derived would end at Derived, and "secret", registered on
    // Base, would not be found.
    ReflectionRegistry::SetBase<Derived, Base>();
    auto invoke = [](void* p, std::vector<std::any>& a) {
        return std::any(static_cast<Derived*>(p)->Add(std::any_cast<int>(a[0]), std::any_cast<int>(a[1])));
    };
    // Registered first on purpose: a search that ignored the type of a would take this overload,
    // fill b with 0 and return 1 instead of 11.
    derived.methods.push_back({"Add", Instance | Public,
                               {{"a", typeid(std::string), std::nullopt}, {"b", typeid(int), std::any(0)}}, invoke});
    derived.methods.push_back({"Add", Instance | Public, {{"a", typeid(int), std::nullopt}, {"b", typeid(int), std::any(10)}}, invoke});

    Derived d;
    auto ref = ObjectRef::Of(d);
    EXPECT_EQ(std::any_cast<int>(FieldHandler::GetInstanceFieldValue(ref, "secret", Instance | NonPublic)), 7);
    // The reference points at d itself, so the new value 9 must appear in the object and not in a
    // copy.
    FieldHandler::SetInstanceFieldValue(ref, "secret", 9, Instance | NonPublic);
    EXPECT_EQ(d.secret, 9);
    EXPECT_THROW(FieldHandler::GetInstanceFieldValue(ref, "secret", Instance | Public), std::out_of_range);

    std::vector<std::any> one{std::any(1)};
    EXPECT_EQ(std::any_cast<int>(MethodHandler::InvokeInstanceMethod(ref, "Add", &one, nullptr, Instance | Public)), 11)
        << "the wrongly typed overload is skipped and the default fills b";
    // A named argument replaces the default of b: 1 + 5 gives 6, where the default 10 gave 11.
    MethodHandler::Named named{{"b", std::any(5)}};
    EXPECT_EQ(std::any_cast<int>(MethodHandler::InvokeInstanceMethod(ref, "Add", &one, &named, Instance | Public)), 6);
    // Parameter a has no default, so it must be passed by position. Giving it by name alone counts
    // as no matching method.
    MethodHandler::Named onlyA{{"a", std::any(1)}};
    try {
        MethodHandler::InvokeInstanceMethod(ref, "Add", nullptr, &onlyA, Instance | Public);
        ADD_FAILURE() << "a parameter without default was filled by name";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Method Zorrin.Derived.Add not found");
    }
    // An empty assembly name searches them all, while a wrong one finds nothing even when the type
    // name is right.
    EXPECT_EQ(TypeHandler::FindClass("", "Zorrin.Derived"), std::type_index(typeid(Derived)));
    EXPECT_EQ(TypeHandler::FindClass("Game", "Zorrin.Base"), std::type_index(typeid(Base)));
    EXPECT_EQ(TypeHandler::FindClass("Other", "Zorrin.Base"), std::nullopt);
    ReflectionRegistry::ResetForTests();
}

}  // namespace
