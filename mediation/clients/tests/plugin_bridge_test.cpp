// The Android plugin bridge: what reaches Java (names, arity, Java types), the
// main-thread check, the callback proxies, the key-value store formats and the
// device record.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "kinet/application.h"
#include "kinet/java_interop.h"
#include "mediation/clients/plugin_bridge.h"
#include "mediation/core/tests/mediation_test_support.h"

namespace {

using namespace Vendrix;
using Api::Model::AdFormat;
using Api::Model::AdPosition;
using Api::Model::Platform;
using Kinet::Java::Bridge;
using Kinet::Java::CallRecord;
using Kinet::Java::Value;
using Plugins::PluginManagerHelper;
using Plugins::Android::AndroidAdBridge;
using Plugins::Android::AndroidAdClientBridge;
using Payload = Plugins::Core::Payload;

// Both the fake methods and the expected call records use this name, so it has to match the class
// the bridge really calls.
constexpr const char* kJava = "com.kinet3d.ads.plugins.AndroidBridge";

// A client that records the callbacks its bridge passes on.
class RecordingClient final : public Core::Styles::IBridgedClient {
public:
    RecordingClient(std::int64_t id, AdFormat format, Platform platform) : id_(id), format_(format), platform_(platform) {}
    // The bridge passes this id to Java as the handle, so it appears as the first argument of
    // every client call.
    std::int64_t UniqueId() const override { return id_; }
    AdFormat ClientAdFormat() const override { return format_; }
    Platform ClientPlatform() const override { return platform_; }
    // This method and the other commands down to Destroy do nothing, because the tests drive the
    // bridge directly and the client just has to receive callbacks.
    void OnInit(std::shared_ptr<Core::Styles::ImmutableConf>) override {}
    void LoadAd(const std::string&, std::shared_ptr<Core::AdSize>, AdPosition) override {}
    void LoadAd(const std::string&) override {}
    void SetExtraParameter(const std::string&, const std::string&, const std::string&) override {}
    bool IsReady(const std::string&) override { return false; }
    void Show(const std::string&) override {}
    void Hide(const std::string&) override {}
    void Destroy(const std::string&) override {}
    // Answers from the public flag below, so a test can flip the state while the bridge exists.
    bool IsDestroyed() const override { return destroyed; }

    void OnAdBiddingSuccess(const std::string& u, const Payload& p) override { Add("OnAdBiddingSuccess", u, p); }
    void OnAdBiddingFailure(const std::string& u, const Payload& p) override { Add("OnAdBiddingFailure", u, p); }
    void OnAdLoaded(const std::string& u, const Payload& p) override { Add("OnAdLoaded", u, p); }
    void OnAdFailedToLoad(const std::string& u, const Payload& p) override { Add("OnAdFailedToLoad", u, p); }
    void OnAdFailedToShow(const std::string& u, const Payload& p) override { Add("OnAdFailedToShow", u, p); }
    // Callbacks without a payload are recorded with an empty one, which leaves their line at name
    // and unit.
    void OnAdImpression(const std::string& u) override { Add("OnAdImpression", u, {}); }
    void OnAdPaid(const std::string& u, std::int64_t micros, const std::string& currency, const Payload& p) override {
        // Amount and currency become part of the name and so stand before the unit, as in
        // "OnAdPaid 2500 USD u {}".
        Add("OnAdPaid " + std::to_string(micros) + " " + currency, u, p);
    }
    void OnAdClicked(const std::string& u) override { Add("OnAdClicked", u, {}); }
    void OnUserEarnedReward(const std::string& u) override { Add("OnUserEarnedReward", u, {}); }
    void OnAdClosed(const std::string& u) override { Add("OnAdClosed", u, {}); }
    void OnBannerDetailOpened(const std::string& u) override { Add("OnBannerDetailOpened", u, {}); }
    void OnBannerDetailClosed(const std::string& u) override { Add("OnBannerDetailClosed", u, {}); }

    // One line per callback in order of arrival, so comparing the whole list checks order, number
    // and content at once.
    std::vector<std::string> calls;
    bool destroyed = false;

private:
    void Add(const std::string& name, const std::string& unit, const Payload& p) {
        // An absent payload adds nothing, not even a space, while an empty string still leaves a
        // trailing space. The two cases can thus be told apart in the record.
        calls.push_back(name + " " + unit + (p ? " " + *p : ""));
    }
    std::int64_t id_;
    AdFormat format_;
    Platform platform_;
};

// The Java class with an in-memory store and fixed answers.
class PluginBridgeTest : public MediationTest::Fixture {
protected:
    // Builds the fake Java side on top of the shared fixture. The platform is set to Android
    // first, since the services under test refuse to be built elsewhere.
    void SetUp() override {
        Fixture::SetUp();
        Kinet::Application::SetPlatform(Kinet::RuntimePlatform::Android);
        // Drops definitions and call records left over from earlier, so that the methods defined
        // here are the ones that answer.
        Bridge::Reset();
        auto& def = Bridge::Define(kJava);
        for (const char* name : {"Plugin_Initialize", "Platform_Initialize", "Client_SetExtraParameter", "Client_Load",
                                 "Client_Show", "Client_Hide", "Client_Destroy", "Client_NotifyWinOrLoss",
                                 "Client_SetInterceptAdCreativeRequest", "Client_NotifyLoadAdCreativeOrNot"}) {
            // These calls have no result, so they share an empty answer; the tests look at the
            // call log for them instead.
            def.Static(name, [](const Kinet::Java::Args&) { return Value(); });
        }
        // Reads createAnswer at call time through the fixture, so a test can refuse clients by
        // changing the flag before it creates one.
        def.Static("Platform_CreateClient", [this](const Kinet::Java::Args&) { return Value(createAnswer); });
        def.Static("Client_IsReady", [](const Kinet::Java::Args&) { return Value(true); });
        def.Static("Client_IsInterceptAdCreativeRequest", [](const Kinet::Java::Args&) { return Value(true); });
        def.Static("Plugin_SendMessageToAndroid", [](const Kinet::Java::Args& a) { return a[0]; });
        def.Static("Plugin_SendMessageToKinet", [](const Kinet::Java::Args&) { return Value(); });
        // Group and key are joined with a slash, which is why tests read entries such as
        // "banner_margins/320_50" straight from the map.
        def.Static("Plugin_SetExtraParameter", [this](const Kinet::Java::Args& a) {
            store[std::get<std::string>(a[0]) + "/" + std::get<std::string>(a[1])] = std::get<std::string>(a[2]);
            return Value();
        });
        def.Static("Plugin_GetExtraParameter", [this](const Kinet::Java::Args& a) {
            auto it = store.find(std::get<std::string>(a[0]) + "/" + std::get<std::string>(a[1]));
            // A missing key answers an empty value rather than an empty string, which lets the
            // helper's own defaults come into play.
            return it == store.end() ? Value() : Value(it->second);
        });
        // Manager and factory are process-wide, so clearing them keeps an object set by an earlier
        // test from being used here.
        PluginManagerHelper::SetManager(nullptr);
        Plugins::NativeClients::SetFactory(nullptr);
    }
    void TearDown() override {
        PluginManagerHelper::SetManager(nullptr);
        // The message callback is static and would otherwise carry a test's handler over into the
        // next test.
        AndroidAdBridge::SMessageBridgeCallback()->SetHandler(nullptr);
        // The fake methods capture this fixture, so they have to be gone before it is destroyed.
        Bridge::Reset();
        Fixture::TearDown();
    }
    CallRecord Last() const {
        // The log is taken once and checked for being empty, because back() on an empty vector is
        // undefined. With no calls the blank record fails the comparison instead.
        auto log = Bridge::CallLog();
        return log.empty() ? CallRecord{} : log.back();
    }

    std::map<std::string, std::string> store;
    bool createAnswer = true;
};

// Checks creation first and then runs a table with one bridge call per row, comparing each with
// the full record that Java received.
TEST_F(PluginBridgeTest, EveryClientCallReachesJavaWithItsNameArityAndTypes) {
    auto client = std::make_shared<RecordingClient>(41, AdFormat::Banner, Platform::Applovin);
    auto bridge = AndroidAdClientBridge::Create(client);
    ASSERT_TRUE(bridge->AdClientCreated());
    auto create = Last();
    EXPECT_EQ(create.method, "Platform_CreateClient");
    ASSERT_EQ(create.args.size(), 4u);
    // The Java types matter as well as the numbers: the handle is a 64-bit integer, while platform
    // and format are 32-bit ones.
    EXPECT_EQ(create.args[0], Value(std::int64_t{41}));
    EXPECT_EQ(create.args[1], Value(std::int32_t{50027}));
    EXPECT_EQ(create.args[2], Value(std::int32_t{0}));
    auto proxy = std::get<std::shared_ptr<Kinet::Java::JavaProxy>>(create.args[3]);
    // The last argument is the proxy through which Java reports back, and its interface follows
    // from the client's format, here a banner.
    EXPECT_EQ(proxy->InterfaceName(), "com.kinet3d.ads.plugins.transform.KinetBannerCallback2");

    const Value h(std::int64_t{41});
    const Value u(std::string("u1"));
    // Each row pairs a call with its record. Both loads use Client_Load and differ by their
    // arguments: the banner adds 320, 50 and 1 for the bottom position. Win and loss, like load
    // and do not load, share one method with a flag, and an empty extra value is still sent.
    struct Case {
        std::function<void()> call;
        CallRecord expected;
    } cases[] = {
        {[&] { bridge->LoadAd("u1", Core::AdSize::Banner(), AdPosition::Bottom); },
         {kJava, "Client_Load", {h, u, std::int32_t{320}, std::int32_t{50}, std::int32_t{1}}}},
        {[&] { bridge->LoadAd("u1"); }, {kJava, "Client_Load", {h, u}}},
        {[&] { bridge->SetExtraParameter("u1", "k", ""); }, {kJava, "Client_SetExtraParameter", {h, u, std::string("k"), std::string()}}},
        {[&] { EXPECT_TRUE(bridge->IsReady("u1")); }, {kJava, "Client_IsReady", {h, u}}},
        {[&] { bridge->Show("u1"); }, {kJava, "Client_Show", {h, u}}},
        {[&] { bridge->Hide("u1"); }, {kJava, "Client_Hide", {h, u}}},
        {[&] { bridge->Destroy("u1"); }, {kJava, "Client_Destroy", {h, u}}},
        {[&] { bridge->NotifyWin("u1"); }, {kJava, "Client_NotifyWinOrLoss", {h, u, true}}},
        {[&] { bridge->NotifyLoss("u1"); }, {kJava, "Client_NotifyWinOrLoss", {h, u, false}}},
        {[&] { bridge->SetInterceptAdCreativeRequest("u1", true); },
         {kJava, "Client_SetInterceptAdCreativeRequest", {h, u, true}}},
        {[&] { EXPECT_TRUE(bridge->IsInterceptAdCreativeRequest("u1")); },
         {kJava, "Client_IsInterceptAdCreativeRequest", {h, u}}},
        {[&] { bridge->NotifyLoadAdCreative("u1"); }, {kJava, "Client_NotifyLoadAdCreativeOrNot", {h, u, true}}},
        {[&] { bridge->NotifyNotLoadAdCreative("u1"); }, {kJava, "Client_NotifyLoadAdCreativeOrNot", {h, u, false}}},
    };
    for (const auto& c : cases) {
        // Cleared before each row so that the log holds just this row's call and an additional one
        // would be noticed.
        Bridge::ClearCallLog();
        c.call();
        auto log = Bridge::CallLog();
        // Stops the test when the number is wrong, since the next line reads the first entry.
        ASSERT_EQ(log.size(), 1u) << c.expected.method;
        EXPECT_EQ(log[0], c.expected) << c.expected.method;
    }
    // The destroyed flag is the client's own, asked each time.
    EXPECT_FALSE(bridge->IsDestroyed());
    client->destroyed = true;
    EXPECT_TRUE(bridge->IsDestroyed());
}

TEST_F(PluginBridgeTest, FormatChoosesTheCallbackInterfaceAndARefusedClientIsRecorded) {
    // Java refuses the client from here on. Create still returns a bridge, so callers have to ask
    // AdClientCreated instead of testing for null.
    createAnswer = false;
    auto inter = AndroidAdClientBridge::Create(std::make_shared<RecordingClient>(2, AdFormat::Interstitial, Platform::Admob));
    EXPECT_FALSE(inter->AdClientCreated());
    EXPECT_EQ(inter->InterfaceName(), "com.kinet3d.ads.plugins.transform.KinetInterstitialCallback2");
    auto reward = AndroidAdClientBridge::Create(std::make_shared<RecordingClient>(3, AdFormat::Reward, Platform::Admob));
    EXPECT_EQ(reward->InterfaceName(), "com.kinet3d.ads.plugins.transform.KinetRewardCallback2");
    try {
        // An unknown format has no callback interface to offer to Java, so it throws from Create
        // rather than giving a bridge marked as not created.
        AndroidAdClientBridge::Create(std::make_shared<RecordingClient>(4, AdFormat::UnKnown, Platform::Admob));
        FAIL() << "an unknown format must be refused";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), std::string("Do not support ") + Api::Model::AdFormatName(AdFormat::UnKnown));
    }
}

TEST_F(PluginBridgeTest, CallsOffTheMainThreadThrowBeforeReachingJavaExceptCreateClient) {
    auto bridge = AndroidAdClientBridge::Create(std::make_shared<RecordingClient>(5, AdFormat::Interstitial, Platform::Admob));
    // Removes the record of the creation on the main thread, so that whatever is in the log
    // afterwards comes from the worker.
    Bridge::ClearCallLog();
    int thrown = 0;
    bool created = false;
    // Each exception is caught inside the worker, because one that leaves a thread's function ends
    // the whole program.
    std::thread worker([&] {
        const std::function<void()> calls[] = {
            [&] { bridge->LoadAd("u"); },
            [&] { bridge->Show("u"); },
            [&] { bridge->IsReady("u"); },
            [&] { AndroidAdBridge::Plugin_GetExtraParameter("g", "k"); },
            [&] { AndroidAdBridge::Plugin_Initialize(true, false, nullptr); },
            [&] { AndroidAdBridge::Plugin_SendMessageToAndroid("x"); },
        };
        for (const auto& call : calls) {
            try {
                call();
            } catch (const std::exception&) {
                ++thrown;
            }
        }
        // Creating a client is the one call here that is allowed off the main thread, and it also
        // accepts a null callback.
        created = AndroidAdBridge::Platform_CreateClient(9, Platform::Admob, AdFormat::Reward, nullptr);
    });
    // The join comes before thrown and created are read. They are plain variables, and the join is
    // what makes the worker's writes visible.
    worker.join();
    EXPECT_EQ(thrown, 6);
    EXPECT_TRUE(created);
    auto log = Bridge::CallLog();
    // One record for seven calls shows that the six others threw before anything was sent to Java,
    // not after.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "Platform_CreateClient");
}

TEST_F(PluginBridgeTest, AdCallbacksPassOnUnchangedAndAGoneClientIsNotCalled) {
    auto client = std::make_shared<RecordingClient>(6, AdFormat::Reward, Platform::Admob);
    auto bridge = AndroidAdClientBridge::Create(client);
    const std::string ad = R"({"id":"a","revenue":0.01})";
    // Calls the proxy by method name with untyped values, the way Java does. The JSON must reach
    // the client as the same text, without being parsed and written again.
    bridge->Invoke("OnAdLoaded", {std::string("u"), ad});
    // An empty Java value becomes an absent payload, so the recorded line ends after the unit.
    bridge->Invoke("OnAdFailedToLoad", {std::string("u"), Value()});
    bridge->Invoke("OnAdPaid", {std::string("u"), std::int64_t{2500}, std::string("USD"), std::string("{}")});
    bridge->Invoke("OnUserEarnedReward", {std::string("u")});
    bridge->Invoke("OnAdClosed", {std::string("u")});
    EXPECT_EQ(client->calls, (std::vector<std::string>{"OnAdLoaded u " + ad, "OnAdFailedToLoad u", "OnAdPaid 2500 USD u {}",
                                                       "OnUserEarnedReward u", "OnAdClosed u"}));
    // A method name the interface does not have is reported as a Java exception instead of being
    // dropped.
    EXPECT_THROW(bridge->Invoke("OnSomethingElse", {std::string("u")}), Kinet::Java::JavaException);
    // Drops this test's reference to the client. A late callback from Java then has no receiver
    // and must end quietly.
    client.reset();
    EXPECT_NO_THROW(bridge->Invoke("OnAdClosed", {std::string("u")}));
}

TEST_F(PluginBridgeTest, StartProxiesAndTheMessageBridgeAreHandedToJava) {
    bool answered = false;
    auto callback = std::make_shared<Plugins::InitializedCallback>();
    // Subscribed before the start, so the answer cannot arrive before someone listens.
    callback->InitializeEvent().Subscribe([&](bool ok) { answered = ok; });
    PluginManagerHelper::Initialize(true, false, callback);
    auto call = Last();
    ASSERT_EQ(call.method, "Plugin_Initialize");
    ASSERT_EQ(call.args.size(), 4u);
    // The two flags keep their order, and the proxies follow: first the message bridge, then the
    // start callback.
    EXPECT_EQ(call.args[0], Value(true));
    EXPECT_EQ(call.args[1], Value(false));
    auto bridgeProxy = std::get<std::shared_ptr<Kinet::Java::JavaProxy>>(call.args[2]);
    auto startProxy = std::get<std::shared_ptr<Kinet::Java::JavaProxy>>(call.args[3]);
    EXPECT_EQ(bridgeProxy->InterfaceName(), "com.kinet3d.ads.plugins.bridge.IMessageBridge");
    EXPECT_EQ(startProxy->InterfaceName(), "com.kinet3d.ads.plugins.InitializedCallback");
    Kinet::Java::JavaProxy::InvokeFromJava(startProxy, "OnInitialized", {true});
    // The answer is delivered on the Java thread, so the test waits for that thread before reading
    // the flag it sets.
    Bridge::WaitForJavaThread();
    EXPECT_TRUE(answered);

    // Without a handler of its own the command channel answers.
    EXPECT_EQ(bridgeProxy->Invoke("SendMessage2Kinet", {std::string("loopback")}), Value(std::string("loopback")));
    // An own handler takes the place of the command channel: the same "loopback" now comes back as
    // "loopback!".
    AndroidAdBridge::SMessageBridgeCallback()->SetHandler([](const std::string& cmd) { return cmd + "!"; });
    EXPECT_EQ(bridgeProxy->Invoke("SendMessage2Kinet", {std::string("loopback")}), Value(std::string("loopback!")));
    EXPECT_EQ(AndroidAdBridge::Plugin_SendMessageToAndroid("ping"), std::optional<std::string>("ping"));
    // The fake answers this method with an empty value, which must become nullopt, whereas the
    // echo above gives the text back.
    EXPECT_EQ(AndroidAdBridge::Plugin_SendMessageToKinet("ping"), std::nullopt);

    // A minimal start record with fixed values, enough to show that platform id and app key arrive
    // in Java unchanged and in this order.
    struct Info final : Plugins::IPlatformStartInfo {
        std::int32_t PlatformId() const override { return 50002; }
        std::string GetAppKey() const override { return "app-key"; }
    } info;
    Plugins::Android::PlatformInitializer().Initialize(info, nullptr);
    call = Last();
    ASSERT_EQ(call.method, "Platform_Initialize");
    ASSERT_EQ(call.args.size(), 3u);
    EXPECT_EQ(call.args[0], Value(std::int32_t{50002}));
    EXPECT_EQ(call.args[1], Value(std::string("app-key")));
}

// Fixes the text formats of the key-value store, because entries are written and read as strings
// by both sides. Each getter is also tried without an entry, and several with an unreadable one.
TEST_F(PluginBridgeTest, StoreFormats) {
    const Core::AdSize banner(320, 50);
    EXPECT_EQ(PluginManagerHelper::GetVerticalMargins(banner), std::make_pair(0, 0));
    PluginManagerHelper::SetVerticalMargins(banner, 10, 20);
    // The key is width and height, and the text has four numbers with the margins at the second
    // and fourth place: 10 and 20 give "0,10,0,20".
    EXPECT_EQ(store["banner_margins/320_50"], "0,10,0,20");
    EXPECT_EQ(PluginManagerHelper::GetVerticalMargins(banner), std::make_pair(10, 20));
    // Too few parts, one part that is no number, and no list at all. In each case both margins
    // fall back to 0, even where the 20 could have been read.
    for (const char* bad : {"0,10", "0,x,0,20", "garbage"}) {
        store["banner_margins/320_50"] = bad;
        EXPECT_EQ(PluginManagerHelper::GetVerticalMargins(banner), std::make_pair(0, 0)) << bad;
    }

    EXPECT_FALSE(PluginManagerHelper::AdaptiveBanner());
    PluginManagerHelper::SetAdaptiveBanner(true);
    // Booleans are stored with a capital letter, and any other reader of the store has to expect
    // that spelling.
    EXPECT_EQ(store["configuration/adaptive_banner"], "True");
    EXPECT_TRUE(PluginManagerHelper::AdaptiveBanner());
    PluginManagerHelper::SetIOSAttAllowedStatus(false);
    EXPECT_EQ(store["configuration/key_ios_att_allowed"], "False");

    EXPECT_EQ(PluginManagerHelper::GetAppResumedTime(), 0);
    store["configuration/app_resumed_time"] = "1700000000999";
    // The entry is in milliseconds and the answer in whole seconds, cut off and not rounded:
    // 1700000000999 gives 1700000000.
    EXPECT_EQ(PluginManagerHelper::GetAppResumedTime(), 1700000000);
    store["configuration/app_resumed_time"] = "soon";
    EXPECT_EQ(PluginManagerHelper::GetAppResumedTime(), 0);

    EXPECT_EQ(PluginManagerHelper::GetAdaptiveBannerHeightInPx(false), 0);
    store["configuration/adaptive_banner_height_in_px"] = "132";
    // No entry gives 0 and "132" gives 132, so a caller has to treat 0 as a height that is not
    // known yet.
    EXPECT_EQ(PluginManagerHelper::GetAdaptiveBannerHeightInPx(false), 132);
}

TEST_F(PluginBridgeTest, DeviceRecordReadsItsMembersAndKeepsDefaultsOnBadInput) {
    // Mixes the forms a number can take: the version code is a string, the install time a real
    // number, and the update time a string that cannot be read.
    store["group_id_device_info/key_device_info"] =
        R"({"device_brand":"Acme","device_model":"Pixel 7 & Co","device_vname":"14","device_id":"d",)"
        R"("ad_id":"a","app_vcode":"212","app_first_install_time":1700000000000,"app_last_update_time":"x"})";
    // Built without an argument, the mirror fetches its record from the store entry set above.
    Plugins::Android::DeviceMirror mirror;
    EXPECT_EQ(mirror.GetDeviceBrand(), std::optional<std::string>("Acme"));
    EXPECT_EQ(mirror.GetDeviceModel(), std::optional<std::string>("Pixel 7 & Co"));
    EXPECT_EQ(mirror.GetDeviceVName(), std::optional<std::string>("14"));
    EXPECT_EQ(mirror.GetDeviceVCode(), 0);  // missing
    EXPECT_EQ(mirror.GetAppVCode(), 212);
    EXPECT_EQ(mirror.GetAppFirstInstallTime(), 1700000000000);
    EXPECT_EQ(mirror.GetAppLastUpdateTime(), 0);  // unparsable
    // The last two are valid JSON but no objects. They must behave like broken text: strings stay
    // unset and numbers stay 0, without an exception.
    for (const char* bad : {"", "not json", "[1,2]", "\"text\""}) {
        Plugins::Android::DeviceMirror m{std::optional<std::string>(bad)};
        EXPECT_EQ(m.GetDeviceBrand(), std::nullopt) << bad;
        EXPECT_EQ(m.GetDeviceVCode(), 0) << bad;
    }
    // Passing an empty optional means that there is no record. The good entry is still in the
    // store, so nullopt proves that the mirror does not fall back to it.
    Plugins::Android::DeviceMirror none{std::optional<std::string>()};
    EXPECT_EQ(none.GetDeviceModel(), std::nullopt);
}

// Collects the Applovin units of several controllers into one list per format, first plain and
// then with test ids added.
TEST_F(PluginBridgeTest, ApplovinUnitIdsPerFormatPlainAndInTestMode) {
    auto unit = [](int platform, const std::string& id) {
        Core::Model::PlatformMedium m;
        m.platform_id = platform;
        m.placement_id = id;
        return m;
    };
    auto controller = [](const std::string& style, std::vector<Core::Model::PlatformMedium> units) {
        Core::Model::MediationController c;
        c.ad_style = style;
        c.ad = std::move(units);
        return c;
    };
    // "ad_style": "1" interstitial, "3" reward.
    std::map<AdFormat, std::string> styleOf{{AdFormat::Interstitial, "1"}, {AdFormat::Reward, "3"}};
    std::vector<Core::Model::MediationController> controllers;
    // Includes a unit of another platform among the interstitials and a second controller that
    // repeats "i1"; neither may add anything to the result.
    controllers = {
        controller(styleOf[AdFormat::Interstitial], {unit(50027, "i1"), unit(50002, "admob"), unit(50027, "i2")}),
        controller(styleOf[AdFormat::Reward], {unit(50027, "r1")}),
        controller(styleOf[AdFormat::Interstitial], {unit(50027, "i1")}),
    };
    // The keys are the numbers of the formats. A format without units keeps an empty list, and the
    // ids stay in the order in which they were first seen.
    EXPECT_EQ(PluginManagerHelper::SetApplovinPlacementIds(controllers, false, nullptr),
              R"({"0":[],"1":["i1","i2"],"2":["r1"]})");
    // The returned text is also what is stored, under a key that ends in the platform's id.
    EXPECT_EQ(store["configuration/key_placement_ids_50027"], R"({"0":[],"1":["i1","i2"],"2":["r1"]})");

    auto testIds = [](AdFormat f, const std::string& unitId) -> std::optional<std::string> {
        if (f == AdFormat::Banner) return std::string(" ");
        return "test-" + std::to_string(static_cast<int>(f));  // the same id for every unit: no repeats
        (void)unitId;
    };
    // The real ids stay and come first, with test ids behind them. Both interstitials map to
    // "test-1", so it is listed once.
    EXPECT_EQ(PluginManagerHelper::SetApplovinPlacementIds(controllers, true, testIds),
              R"({"0":[],"1":["i1","i2","test-1"],"2":["r1","test-2"]})");
}

// The same factory object is used on both platforms, which shows that the check happens at each
// Build call and not in the constructor.
TEST_F(PluginBridgeTest, FactoryBuildsAndroidServicesOnlyOnAndroid) {
    Plugins::Android::NativeClientFactory factory;
    EXPECT_EQ(factory.Target(), Core::Utils::Target::Android);
    EXPECT_EQ(factory.BuildLogAdapters("Mediation", "::").size(), 1u);
    EXPECT_NE(factory.BuildPluginManager(), nullptr);
    Kinet::Application::SetPlatform(Kinet::RuntimePlatform::LinuxPlayer);
    try {
        factory.BuildPluginManager();
        FAIL();
    } catch (const std::logic_error& e) {
        // The message names the method that was called, so the text differs from one Build method
        // to the next.
        EXPECT_STREQ(e.what(), "Called BuildPluginManager on non-Android runtime");
    }
    EXPECT_THROW(factory.BuildAdClientBridge(std::make_shared<RecordingClient>(1, AdFormat::Banner, Platform::Admob)),
                 std::logic_error);
}

}  // namespace

#include "mediation/sim/sim_plugin.h"

namespace {

// The bridge against the simulated plugin: a load's answer reaches the client on the
// Java thread in the frame its timer fires, and the store round-trips through the file.
TEST_F(PluginBridgeTest, BridgeDrivesTheSimulatedPlugin) {
    // Throws away the fakes from SetUp, so that the simulated plugin and not the in-memory store
    // answers from here on.
    Bridge::Reset();
    // Both latency bounds are 0.8, which leaves no spread in the load time, and the one unit "u1"
    // has a fixed revenue.
    auto sim = Zorrin::MediationSim::SimPlugin::Install(
        Zorrin::MediationSim::Scenario::Parse(R"({"seed":7,"units":{"u1":{"latency":[0.8,0.8],"revenue":0.5}}})"),
        Path("sim"));
    auto client = std::make_shared<RecordingClient>(77, AdFormat::Interstitial, Platform::Admob);
    auto bridge = AndroidAdClientBridge::Create(client);
    ASSERT_TRUE(bridge->AdClientCreated());
    bridge->LoadAd("u1");
    // Asked right after the load and before any frame has run, so the simulated timer cannot have
    // fired yet.
    EXPECT_FALSE(bridge->IsReady("u1"));
    // Runs frames until the first callback arrives. The limit of 500 lets the test fail at the
    // next check instead of hanging if none comes.
    Kinet::Host::RunUntil([&] { return !client->calls.empty(); }, 500);
    ASSERT_EQ(client->calls.size(), 1u);
    // A search from the end that may start at position 0 only is a test for a prefix. The payload
    // behind it is left open, as the plugin makes it up.
    EXPECT_EQ(client->calls[0].rfind("OnAdLoaded u1 ", 0), 0u) << client->calls[0];
    EXPECT_TRUE(bridge->IsReady("u1"));
    PluginManagerHelper::SetVerticalMargins(Core::AdSize(320, 50), 3, 4);
    // Reads back through the plugin what was just written through it. The fixture's map plays no
    // part, because its methods were reset above.
    EXPECT_EQ(PluginManagerHelper::GetVerticalMargins(Core::AdSize(320, 50)), std::make_pair(3, 4));
    sim->Uninstall();
}

}  // namespace
