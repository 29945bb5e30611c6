// The notifications package over the simulated messaging SDK and notification centre.
#include <gtest/gtest.h>

#include <thread>

#include "analytics/analysis/tests/road_fixture.h"
#include "analytics/notifications/android_notification_center.h"
#include "analytics/notifications/notifications.h"
#include "analytics/settings_providers.h"
#include "kinet/host.h"
#include "kinet/time.h"

namespace {

namespace KN = Kordane::Notifications;
namespace GS = Terravel::GameServices;
using KN::Service::FirebaseService;
using Kinet::Sdk::Firebase::FirebaseMessaging;

// A copy of what a handler saw at the moment of the raise. A badge of -1 means the record had
// none, which keeps it apart from a real 0.
struct Notice {
    std::string kind, id, source, intent;
    std::int32_t badge = -1;
    double t = 0;
    bool mainThread = false;
};

// Runs both packages on simulated time and collects their notices. A test normally sets the
// simulation, calls Start, runs some frames and then checks notices_ or the journal.
class NotificationsTest : public RoadTesting::Road {
protected:
    const char* SimJson() const override { return sim_.c_str(); }
    void SetUp() override {
        mainThread_ = std::this_thread::get_id();
        // RunFor divides by this same step, so the two values must change together.
        options_.fixedDeltaTime = 0.02;
        Road::SetUp();
    }
    void TearDown() override {
        // The module goes first, so that its services remove their callbacks before the simulated
        // SDKs are reset.
        module_.reset();
        FirebaseMessaging::ResetForTests();
        Kinet::Sdk::NotificationCentre::ResetForTests();
        KN::AndroidNotificationCenter::ResetForTests();
        Road::TearDown();
    }
    // Keeps the text for SimJson and also installs it at once, because SetUp has already run when
    // a test body calls this. It must come before Start.
    void UseSim(std::string sim) {
        sim_ = std::move(sim);
        Kinet::Sdk::SimConfig::Install(Kinet::Sdk::SimConfig::Parse(sim_));
    }

    // The analytics package and the notifications package, started, their notices recorded.
    std::shared_ptr<KN::NotificationsModule> Start(const std::function<void(KN::Setting::NotificationsSetting&)>& edit = {}) {
        auto settings = Terravel::Settings::NotificationsSettingProvider::Provide();
        if (edit) edit(*settings);
        // Registered after the edit and before either package is initialised, so that the services
        // read the edited values.
        GS::SettingStore::RegisterSettings(settings);
        // Analytics must be registered before the notifications module starts: OnInit resolves it
        // once, and without it no launch event is sent.
        auto analysis = std::make_shared<RoadTesting::KA::Module::AnalysisModule>();
        GS::GameContext::RegisterPackage(analysis);
        analysis->Init();
        module_ = std::make_shared<KN::NotificationsModule>();
        GS::GameContext::RegisterPackage(module_);
        module_->Init();
        // Makes one handler for each kind of notice. It captures the fixture, which owns both the
        // module and the list it writes to.
        const auto record = [this](const char* kind) {
            return [this, kind](const KN::NotificationsModule::NotificationPtr& n) {
                notices_.push_back({kind, n->Id(), n->Source(), n->IntentData(), n->BadgeNumber().value_or(-1),
                                    Kinet::Time::timeAsDouble(), std::this_thread::get_id() == mainThread_});
            };
        };
        // Subscribed after Init, so a notice raised during Init itself would not be recorded.
        module_->OnReceiveNotification.Subscribe(record("received"));
        module_->OnClickedNotification.Subscribe(record("clicked"));
        return module_;
    }
    void RunFor(double seconds) {
        // Adding one half rounds to the nearest frame, so a quotient just under a whole number
        // does not lose one: 2.9 seconds is 145 frames, even if the division gives 144.999.
        const int frames = static_cast<int>(seconds / 0.02 + 0.5);
        // The condition is never true, so the limit of 1 ends each call.
        for (int i = 0; i < frames; ++i) Kinet::Host::RunUntilSettled([] { return false; }, 1);
    }
    std::vector<nlohmann::json> Launches() {
        std::vector<nlohmann::json> out;
        for (auto& r : Journal())
            if (r.contains("event") && r["event"] == "lib_app_launch") out.push_back(r);
        return out;
    }
    std::vector<nlohmann::json> CentreLines(const char* field) {
        std::vector<nlohmann::json> out;
        for (auto& r : Journal("notifications"))
            if (r.contains(field)) out.push_back(r[field]);
        return out;
    }
    // Losing focus comes first, so one call gives a background pass and then the OnFocused work.
    static void Refocus() {
        Kinet::Host::SetFocus(false);
        Kinet::Host::SetFocus(true);
    }

    std::string sim_ = "{}";
    std::shared_ptr<KN::NotificationsModule> module_;
    std::vector<Notice> notices_;
    std::thread::id mainThread_;
};

// Compares exact text, which fixes the order of pairs as well as the escaping, and then checks
// that a JSON parser accepts it.
TEST(FirebaseRecord, IntentDataIsEscapedJson) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    const std::vector<std::pair<Pairs, std::string>> cases{
        {{}, "{}"},
        {{{"item", "coin"}, {"n", "5"}}, R"({"item":"coin","n":"5"})"},
        {{{"say", "a \"quoted\" word"}}, R"({"say":"a \"quoted\" word"})"},
        {{{"back\\slash", "line\nbreak"}}, R"({"back\\slash":"line\nbreak"})"},
    };
    for (const auto& [pairs, expected] : cases) {
        const std::string text = FirebaseService::IntentDataOf(pairs);
        EXPECT_EQ(text, expected);
        EXPECT_TRUE(nlohmann::json::accept(text)) << text;
    }
}

// Covers a missing badge, empty text, trailing characters, a negative number and one too large for
// 32 bits.
TEST(FirebaseRecord, BadgeReadsDecimalElseZero) {
    const std::vector<std::pair<std::optional<std::string>, std::int32_t>> cases{
        {std::nullopt, 0}, {"3", 3}, {"x", 0}, {"", 0}, {"3x", 0}, {"-2", -2}, {"99999999999", 0}};
    for (const auto& [text, expected] : cases) EXPECT_EQ(FirebaseService::BadgeOf(text), expected) << text.value_or("none");
}

// The same message is converted twice, first with data alone and then with a notification part, so
// the part is what decides.
TEST(FirebaseRecord, DataOnlyMessageMakesNoRecord) {
    FirebaseMessaging::RemoteMessage message;
    message.MessageId = "m1";
    message.Data = {{"k", "v"}};
    EXPECT_EQ(FirebaseService::ToNotification(message), nullptr);
    message.NotificationPart = FirebaseMessaging::Notification{"T", "B", std::string("3")};
    auto record = FirebaseService::ToNotification(message);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->Source(), "fcm");
    EXPECT_EQ(record->Title(), "T");
    EXPECT_EQ(record->Content(), "B");
    EXPECT_EQ(record->BadgeNumber(), 3);
    EXPECT_EQ(record->IntentData(), R"({"k":"v"})");
}

// The third record is neither from Firebase nor from the game channel, so not being "fcm" is not
// enough to count as local.
TEST(Records, LocalOnlyForTheGameChannel) {
    KN::KinetNotification remote("1", "", "", "", "fcm", 0, 0), local("2", "", "", "", "Game_Channel", 0, 0),
        other("3", "", "", "", "Other_Channel", 0, 0);
    EXPECT_FALSE(KN::GameNotificationExtension::IsLocalNotification(remote));
    EXPECT_TRUE(KN::GameNotificationExtension::IsLocalNotification(local));
    EXPECT_FALSE(KN::GameNotificationExtension::IsLocalNotification(other));
    // An update takes only a same-id record's non-empty values.
    KN::KinetNotification parked("1", "t", "c", "{\"a\":\"1\"}", "fcm", 0, 0);
    parked.UpdateNotification(KN::KinetNotification("1", "", "", "", "", 0, 0));
    EXPECT_EQ(parked.Source(), "fcm");
    EXPECT_EQ(parked.IntentData(), "{\"a\":\"1\"}");
    // The values are filled but the id differs, so nothing may change.
    parked.UpdateNotification(KN::KinetNotification("2", "", "", "{}", "x", 0, 0));
    EXPECT_EQ(parked.IntentData(), "{\"a\":\"1\"}");
    parked.UpdateNotification(KN::KinetNotification("1", "", "", "{}", "fcm2", 0, 0));
    EXPECT_EQ(parked.IntentData(), "{}");
    EXPECT_EQ(parked.Source(), "fcm2");
}

// The message arrives at 1.0 second and is parked for two, so it is due at 3.0. The first check at
// 2.9 must find it still parked, and the second at 3.1 must find it raised.
TEST_F(NotificationsTest, AMessageIsReportedTwoSecondsLaterOnTheMainThread) {
    UseSim(R"({"messaging":{"messages":[{"at_ms":1000,"id":"m1","title":"T","body":"B","badge":"3",
               "data":[["item","coin"],["n","5"]]}]}})");
    auto module = Start();
    RunFor(2.9);
    EXPECT_TRUE(notices_.empty());
    EXPECT_EQ(module->ParkedCount(), 1u);
    RunFor(0.2);
    ASSERT_EQ(notices_.size(), 1u);
    EXPECT_EQ(notices_[0].kind, "received");
    EXPECT_EQ(notices_[0].id, "m1");
    EXPECT_EQ(notices_[0].source, "fcm");
    EXPECT_EQ(notices_[0].badge, 3);
    EXPECT_EQ(notices_[0].intent, R"({"item":"coin","n":"5"})");
    EXPECT_NEAR(notices_[0].t, 3.0, 0.05);
    // Shows that the message was handed over from the SDK's thread before the handler ran.
    EXPECT_TRUE(notices_[0].mainThread);
    EXPECT_EQ(module->ParkedCount(), 0u);
}

// The first m1 is parked at 1.0 second; the second updates its intent data and releases it at 2.0,
// without waiting for 3.0. The data-only message makes no record.
TEST_F(NotificationsTest, ATwinWithinTwoSecondsIsReportedOnceWithTheSecondsData) {
    UseSim(R"({"messaging":{"messages":[
        {"at_ms":1000,"id":"m1","badge":"x","data":[["from","first"]]},
        {"at_ms":2000,"id":"m1","data":[["from","second"]]},
        {"at_ms":2000,"id":"d1","data_only":true,"data":[["k","v"]]}]}})");
    Start();
    // Runs well past 3.0 seconds, when the first delivery's timer runs out and must find nothing
    // left to raise.
    RunFor(6.0);
    ASSERT_EQ(notices_.size(), 1u);
    EXPECT_EQ(notices_[0].id, "m1");
    EXPECT_EQ(notices_[0].intent, R"({"from":"second"})");
    EXPECT_EQ(notices_[0].badge, 0);  // the parked record's badge text "x"
    EXPECT_NEAR(notices_[0].t, 2.0, 0.05);
}

// A game-channel notice skips parking, so it is raised at 0.5 seconds and not at 2.5. Its numeric
// id 4 becomes the text "4".
TEST_F(NotificationsTest, ALocalNotificationIsReportedAtOnce) {
    UseSim(R"({"notifications":{"received":[{"at_ms":500,"id":4,"channel":"Game_Channel","title":"t","text":"x"}]}})");
    Start();
    RunFor(1.0);
    ASSERT_EQ(notices_.size(), 1u);
    EXPECT_EQ(notices_[0].id, "4");
    EXPECT_EQ(notices_[0].source, "Game_Channel");
    EXPECT_NEAR(notices_[0].t, 0.5, 0.05);
}

// Default settings ask for permission at launch, and the simulation has not granted it, so one
// request is expected beside one channel.
TEST_F(NotificationsTest, StartRegistersTheChannelAndAsksForThePermission) {
    auto module = Start();
    RunFor(0.1);
    EXPECT_EQ(module->CurrentStatus(), GS::Status::Initialized);
    const auto channels = CentreLines("channel");
    ASSERT_EQ(channels.size(), 1u);
    EXPECT_EQ(channels[0], nlohmann::json::parse(R"({"id":"Game_Channel","name":"Default Game Channel",
        "description":"Generic notifications","importance":3,"show_badge":true,"vibration":true,"lights":false,
        "bypass_dnd":false,"lock_screen_visibility":1})"));
    EXPECT_EQ(CentreLines("permission_request"),
              std::vector<nlohmann::json>{"android.permission.POST_NOTIFICATIONS"});
    for (const auto& service : module->GetServices<KN::INotificationsService>()) (void)service;
    EXPECT_EQ(module->GetServices<KN::INotificationsService>().size(), 2u);
}

// Asking needs both the setting on and the permission missing: off gives 0 requests, on but
// granted gives 0, on and missing gives 1.
TEST_F(NotificationsTest, PermissionAskedOnlyWhenOnAndNotGranted) {
    struct Case {
        bool authOnLaunch;
        const char* sim;
        std::size_t requests;
    };
    // The journal's lines add up over the three runs, so each case is judged by the increase since
    // the one before.
    std::size_t before = 0;
    for (const Case& c : {Case{false, "{}", 0}, Case{true, R"({"notifications":{"permission_granted":true}})", 0},
                          Case{true, "{}", 1}}) {
        // Repeats the order of TearDown within the loop, so that no callback or simulated state
        // carries over into the next case.
        module_.reset();
        FirebaseMessaging::ResetForTests();
        Kinet::Sdk::NotificationCentre::ResetForTests();
        sim_ = c.sim;
        Restart(kStart);
        Start([&](KN::Setting::NotificationsSetting& s) { s.AndroidSetting->authOnLaunch = c.authOnLaunch; });
        RunFor(0.1);
        const std::size_t now = CentreLines("permission_request").size();
        EXPECT_EQ(now - before, c.requests) << c.sim << " authOnLaunch=" << c.authOnLaunch;
        before = now;
    }
}

// The first refocus raises the click and sends the launch event. On the second, the stored id is
// already "7" and the first-open flag is cleared, so neither repeats.
TEST_F(NotificationsTest, LaunchFromTheGameChannelIsClickedAndReportedAsLocalPush) {
    UseSim(R"({"notifications":{"launch":{"id":7,"channel":"Game_Channel"}}})");
    Start();
    RunFor(0.1);
    Refocus();
    Refocus();  // the same notification again: no second click, no second launch report
    RunFor(0.1);
    ASSERT_EQ(notices_.size(), 1u);
    EXPECT_EQ(notices_[0].kind, "clicked");
    EXPECT_EQ(notices_[0].id, "7");
    const auto launches = Launches();
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0]["sdk"], "firebase");
    EXPECT_EQ(launches[0]["params"]["from"], "local_push");
    EXPECT_EQ(launches[0]["params"]["item"], "unknown");
}

// With no launch intent there is nothing to click, yet the first focus must still report the
// launch.
TEST_F(NotificationsTest, LaunchFromTheLauncherIsOther) {
    Start();
    RunFor(0.1);
    Refocus();
    RunFor(0.1);
    EXPECT_TRUE(notices_.empty());
    const auto launches = Launches();
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0]["params"]["from"], "other");
}

// The module does not depend on the centre's result, so it still becomes Initialized, while the
// channel is absent and the queries return their defaults.
TEST_F(NotificationsTest, AFailedCentreGivesNoChannelAndOffsetZero) {
    UseSim(R"({"notifications":{"init_fails":true}})");
    auto module = Start();
    RunFor(0.1);
    EXPECT_EQ(module->CurrentStatus(), GS::Status::Initialized);
    EXPECT_TRUE(CentreLines("channel").empty());
    EXPECT_EQ(KN::AndroidNotificationCenter::GetTimeZoneOffset(), 0);
    EXPECT_EQ(KN::AndroidNotificationCenter::GetLastRemoteNotificationId(), "");
}

// A failed gate means the message callback is never registered, so m1 is lost while the local
// notice still arrives.
TEST_F(NotificationsTest, AFailedGateLeavesFirebaseFailedAndLocalNotificationsArrive) {
    UseSim(R"({"firebase":{"dependency_status":"UnavailableOther"},
               "messaging":{"messages":[{"at_ms":100,"id":"m1"}]},
               "notifications":{"received":[{"at_ms":200,"id":5,"channel":"Game_Channel"}]}})");
    auto module = Start();
    // Had m1 been accepted at 0.1 seconds, its parking would have ended at about 2.1, so three
    // seconds is long enough to show that it was not.
    RunFor(3.0);
    EXPECT_EQ(module->CurrentStatus(), GS::Status::Initialized);
    auto firebase = module->GetServices<FirebaseService>();
    ASSERT_EQ(firebase.size(), 1u);
    EXPECT_EQ(firebase[0]->Status(), GS::Status::InitializeFailed);
    ASSERT_EQ(notices_.size(), 1u);
    EXPECT_EQ(notices_[0].id, "5");
}

}  // namespace
