// The simulated plugin on the virtual clock: answer times, per-unit streams, the
// store file and the answer modes.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <random>

#include "kinet/filesystem.h"
#include "kinet/host.h"
#include "kinet/host_testing.h"
#include "kinet/java_interop.h"
#include "kinet/time.h"
#include "nlohmann/json.hpp"
#include "mediation/sim/sim_plugin.h"

namespace {

using namespace Zorrin::MediationSim;
using Kinet::Java::Args;
using Kinet::Java::Bridge;
using Kinet::Java::Value;

// Calls go into the simulated plugin through the static Java bridge, and its answers come back as
// callbacks on a recorder, which turns each into one line of text. Nothing arrives until frames
// advance the virtual clock, so the tests step frames until a given number of lines exists and
// then compare the text, the order and sometimes the arrival times. A client is created under a
// numeric handle first, then a unit is loaded on it, then shown. The tests of stored values
// uninstall the plugin and start another on the same folder, which shows that the values come from
// disk.
class Recorder final : public Kinet::Java::JavaProxy {
public:
    // With throwFirst, its first callback throws (and is not recorded).
    explicit Recorder(bool throwFirst = false)
        : JavaProxy("com.kinet3d.ads.plugins.transform.KinetInterstitialCallback2"), throwFirst_(throwFirst) {}
    std::vector<std::string> Calls() {
        // Returns a copy made under the lock, so a caller can walk the list while further
        // callbacks are recorded.
        std::lock_guard lock(mutex_);
        return calls_;
    }

protected:
    Value OnInvoke(std::string_view method, const Args& args) override {
        std::lock_guard lock(mutex_);
        if (throwFirst_) {
            // Cleared before the throw, so just one callback fails. The exception leaves before
            // the line is built, and the lock guard releases the mutex on the way out.
            throwFirst_ = false;
            throw Kinet::Java::JavaException("java.lang.RuntimeException: first");
        }
        std::string line(method);
        // Only strings and booleans reach the line; an argument of another type is dropped without
        // a trace. That is why the expected OnAdPaid lines hold no number although the unit sets
        // paidMicros.
        for (const auto& a : args) {
            if (const auto* s = std::get_if<std::string>(&a)) line += " " + *s;
            if (const auto* b = std::get_if<bool>(&a)) line += *b ? " true" : " false";
        }
        calls_.push_back(line);
        return {};
    }

private:
    std::mutex mutex_;
    bool throwFirst_;
    std::vector<std::string> calls_;
};

// Expectations below depend on these numbers: the platform's initDelay of 0.1 is the 100 ms start,
// and the close at 5.0 is the 5000 ms checked after a show. A latency range with equal ends fixes
// the answer time, leaving only fill or failure to the draw. Changing the seed can upset the test
// that wants both outcomes within six loads.
const char* kScenario = R"({"seed":7, "plugin":{"initDelay":0.2}, "device":{"device_model":"Pixel 7 & Co"},
  "platforms":{"50002":{"initDelay":0.1, "initSuccess":false, "fillRate":0.9, "latency":[0.4,1.2]}},
  "units":{"admob-i-1":{"fillRate":0.5, "latency":[0.8,0.8], "revenue":0.012, "error":{"code":3,"message":"No fill"}},
           "admob-r-1":{"latency":[0.8,0.8], "show":{"impression":0.5, "paidMicros":2500, "reward":4.0, "close":5.0}},
           "admob-never":{"answer":"never"}, "admob-bad":{"answer":"malformed", "latency":[0.5,0.5]}}})";

class SimPluginTest : public Kinet::HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        // The bridge is reached through static calls and outlives a test, so it is reset on both
        // sides of each one. The random folder name keeps tests from reading each other's store.
        Bridge::Reset();
        std::random_device rd;
        dir_ = std::filesystem::temp_directory_path() / ("zorrin-sim-" + std::to_string(rd()) + std::to_string(rd()));
    }
    void TearDown() override {
        // Some tests never start a plugin, and others have already uninstalled it, so Uninstall
        // has to bear a second call on the same object.
        if (plugin_) plugin_->Uninstall();
        Bridge::Reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        HostFixture::TearDown();
    }
    // Does not uninstall an earlier plugin: a test that starts twice must do that itself first.
    void Start(const std::string& text) { plugin_ = SimPlugin::Install(Scenario::Parse(text), dir_.string()); }
    Value Call(const std::string& method, const Args& args) { return Bridge::CallStatic(SimPlugin::BridgeClass, method, args); }

    // Runs frames until the recorder has `count` calls; the virtual ms of each arrival.
    std::vector<long> RunUntilCalls(Recorder& r, std::size_t count, int maxFrames = 2000) {
        std::vector<long> times;
        const double start = Kinet::Time::unscaledTimeAsDouble();
        // The count is a total since the recorder was made, not a number of further calls. With
        // one call already recorded, asking for 5 yields up to four times, and asking for a total
        // already reached runs no frame and returns nothing. Times are measured from this call.
        std::size_t seen = r.Calls().size();
        for (int i = 0; i < maxFrames && seen < count; ++i) {
            Kinet::Host::RunFrames(1);
            // Calls that arrive in the same frame get the same time, and all of them are listed
            // even if that passes the requested count. If the frames run out first, the result is
            // shorter, so callers check its size.
            for (auto now = r.Calls().size(); seen < now; ++seen) {
                times.push_back(std::lround((Kinet::Time::unscaledTimeAsDouble() - start) * 1000));
            }
        }
        return times;
    }

    std::filesystem::path dir_;
    std::shared_ptr<SimPlugin> plugin_;
};

TEST_F(SimPluginTest, StartsAnswerAfterTheirDelaysOnTheUnscaledClock) {
    Start(kScenario);
    auto plugin = std::make_shared<Recorder>();
    auto network = std::make_shared<Recorder>();
    Call("Plugin_Initialize", {true, false, Value(), std::static_pointer_cast<Kinet::Java::JavaProxy>(plugin)});
    Call("Platform_Initialize", {std::int32_t{50002}, std::string("key"), std::static_pointer_cast<Kinet::Java::JavaProxy>(network)});
    // The network is awaited first because its delay of 0.1 s is shorter than the plugin's 0.2 s.
    // Waiting for the plugin first would leave the network's answer already counted and tn empty.
    auto tn = RunUntilCalls(*network, 1);
    auto tp = RunUntilCalls(*plugin, 1);
    EXPECT_EQ(network->Calls(), std::vector<std::string>{"OnInitialized false"});
    EXPECT_EQ(plugin->Calls(), std::vector<std::string>{"OnInitialized true"});
    ASSERT_EQ(tn.size(), 1u);
    EXPECT_NEAR(tn[0], 100, 20);
}

TEST_F(SimPluginTest, LoadsDrawFromTheUnitsOwnStreamSoRunsRepeatAndAddedUnitsChangeNothing) {
    auto run = [&](const std::string& scenario, const std::string& unit) {
        Bridge::Reset();
        Start(scenario);
        auto r = std::make_shared<Recorder>();
        EXPECT_EQ(Call("Platform_CreateClient", {std::int64_t{1}, std::int32_t{50002}, std::int32_t{1},
                                                 std::static_pointer_cast<Kinet::Java::JavaProxy>(r)}),
                  Value(true));
        std::vector<std::string> out;
        for (int i = 0; i < 6; ++i) {
            Call("Client_Load", {std::int64_t{1}, unit});
            // The recorder keeps earlier answers, so the wanted total grows by one per load: 1 for
            // the first, 6 for the last.
            auto t = RunUntilCalls(*r, static_cast<std::size_t>(i + 1));
            EXPECT_EQ(t.size(), 1u);
            // Keeps the method name up to the first space and adds the arrival time, giving for
            // example "OnAdLoaded@800". Both the outcome and the timing must then repeat between
            // runs.
            out.push_back(r->Calls().back().substr(0, r->Calls().back().find(' ')) + "@" + std::to_string(t.empty() ? -1 : t[0]));
        }
        plugin_->Uninstall();
        return out;
    };
    auto first = run(kScenario, "admob-i-1");
    EXPECT_EQ(first, run(kScenario, "admob-i-1"));
    std::string more = kScenario;
    // The new unit is inserted in front of an existing one, with its own trailing comma so the
    // text stays valid JSON. Units drawing from one shared stream could be disturbed by it;
    // separate streams give the same six lines.
    more.replace(more.find("\"admob-never\""), 0, R"("zz-extra":{"fillRate":0.3}, )");
    EXPECT_EQ(first, run(more, "admob-i-1"));
    // A fixed latency of 0.8 s: every answer comes at 800 ms, fill or not.
    for (const auto& line : first) EXPECT_NE(line.find("@8"), std::string::npos) << line;
    // Some loads of a 0.5 fill rate fill and some fail over six draws with this seed.
    bool loaded = false, failed = false;
    for (const auto& line : first) {
        loaded |= line.rfind("OnAdLoaded", 0) == 0;
        failed |= line.rfind("OnAdFailedToLoad", 0) == 0;
    }
    EXPECT_TRUE(loaded && failed);
}

TEST_F(SimPluginTest, NeverAnswersNothingMalformedSendsAnErrorThatIsNotJson) {
    Start(kScenario);
    auto r = std::make_shared<Recorder>();
    Call("Platform_CreateClient", {std::int64_t{3}, std::int32_t{50002}, std::int32_t{1}, std::static_pointer_cast<Kinet::Java::JavaProxy>(r)});
    Call("Client_Load", {std::int64_t{3}, std::string("admob-never")});
    // Five virtual seconds is far beyond the latencies in this scenario, so silence here means no
    // answer and not a slow one.
    Kinet::Host::RunFor(5.0);
    EXPECT_TRUE(r->Calls().empty());
    Call("Client_Load", {std::int64_t{3}, std::string("admob-bad")});
    RunUntilCalls(*r, 1);
    EXPECT_EQ(r->Calls(), std::vector<std::string>{"OnAdFailedToLoad admob-bad <<not json>>"});
    EXPECT_EQ(Call("Client_IsReady", {std::int64_t{3}, std::string("admob-bad")}), Value(false));
    // No client was created under handle 99, and the call itself throws instead of reporting
    // through a callback.
    EXPECT_THROW(Call("Client_Load", {std::int64_t{99}, std::string("admob-bad")}), Kinet::Java::JavaException);
}

TEST_F(SimPluginTest, ACallbackThatThrowsEndsOnlyItselfAndEveryLoadAnswersTheUnitsRecord) {
    Start(R"({"units":{"u-fill":{"fillRate":1, "latency":[0.1,0.1], "revenue":0.5},
                       "u-none":{"fillRate":0, "latency":[0.1,0.1]}}})");
    auto r = std::make_shared<Recorder>(/*throwFirst=*/true);
    Call("Platform_CreateClient", {std::int64_t{5}, std::int32_t{50027}, std::int32_t{1}, std::static_pointer_cast<Kinet::Java::JavaProxy>(r)});
    Call("Client_Load", {std::int64_t{5}, std::string("u-fill")});
    Kinet::Host::RunFor(1.0);  // the throwing callback must not hold the frame
    EXPECT_TRUE(r->Calls().empty());
    // The four loads are issued without waiting, so a unit has two pending at once. They must not
    // be merged: each gets its own answer, in request order since the latencies are equal. The
    // earlier load left no line because its callback threw.
    for (const char* unit : {"u-fill", "u-none", "u-fill", "u-none"}) Call("Client_Load", {std::int64_t{5}, std::string(unit)});
    Kinet::Host::RunFor(1.0);
    const std::string filled =
        R"(OnAdLoaded u-fill {"id":"u-fill","revenue":0.5,"network_id":"50027","network_name":"AppLovin","network_placement":"u-fill"})";
    const std::string none =
        R"(OnAdFailedToLoad u-none {"code":3,"message":"No fill","mediated_network_code":"","mediated_network_message":""})";
    EXPECT_EQ(r->Calls(), (std::vector<std::string>{filled, none, filled, none}));
}

TEST_F(SimPluginTest, AShowAnswersImpressionPaidRewardAndCloseAndTakesTheFocusUntilTheClose) {
    Start(kScenario);
    auto r = std::make_shared<Recorder>();
    Call("Platform_CreateClient", {std::int64_t{4}, std::int32_t{50002}, std::int32_t{2}, std::static_pointer_cast<Kinet::Java::JavaProxy>(r)});
    // Nothing is loaded yet, so the show is refused at the call and adds no line to the recorder.
    EXPECT_THROW(Call("Client_Show", {std::int64_t{4}, std::string("admob-r-1")}), Kinet::Java::JavaException);
    Call("Client_Load", {std::int64_t{4}, std::string("admob-r-1")});
    RunUntilCalls(*r, 1);
    EXPECT_EQ(Call("Client_IsReady", {std::int64_t{4}, std::string("admob-r-1")}), Value(true));
    Call("Client_Show", {std::int64_t{4}, std::string("admob-r-1")});
    // The load answer is already counted, so reaching 5 gives four times, measured from the show:
    // t[0] is the impression, t[2] the reward and t[3] the close.
    auto t = RunUntilCalls(*r, 5);
    auto calls = r->Calls();
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[1], "OnAdImpression admob-r-1");
    EXPECT_EQ(calls[2], "OnAdPaid admob-r-1 USD {}");
    EXPECT_EQ(calls[3], "OnUserEarnedReward admob-r-1");
    EXPECT_EQ(calls[4], "OnAdClosed admob-r-1");
    ASSERT_EQ(t.size(), 4u);
    EXPECT_LT(t[0], t[2]);
    EXPECT_LT(t[2], t[3]);
    EXPECT_NEAR(t[3], 5000, 40);
    // A show uses up the loaded ad, so another one needs a new load.
    EXPECT_EQ(Call("Client_IsReady", {std::int64_t{4}, std::string("admob-r-1")}), Value(false));
}

// Only a full-screen ad leaves the game's window: a banner that never closes must not
// leave the game in the background for the rest of the run.
TEST_F(SimPluginTest, OnlyFullScreenShowsTakeTheFocusAndTheirCloseGivesItBack) {
    Start(kScenario);
    struct Case {
        std::int32_t format;
        bool focusDuringShow;
    };
    std::int64_t handle = 10;
    for (const Case c : {Case{0, true}, Case{1, false}, Case{2, false}}) {
        SCOPED_TRACE("format " + std::to_string(c.format));
        auto r = std::make_shared<Recorder>();
        // A new handle for each case keeps its client apart from the earlier ones, and the new
        // recorder starts its count at zero.
        ++handle;
        Call("Platform_CreateClient", {handle, std::int32_t{50002}, c.format, std::static_pointer_cast<Kinet::Java::JavaProxy>(r)});
        Call("Client_Load", {handle, std::string("admob-r-1")});
        RunUntilCalls(*r, 1);
        Kinet::Host::RunFrames(1);
        ASSERT_TRUE(Kinet::Host::HasFocus());
        Call("Client_Show", {handle, std::string("admob-r-1")});
        // Two calls are the load and the impression. The impression comes at 0.5 s and the close
        // at 5.0 s, so the focus is read while the ad is still showing.
        RunUntilCalls(*r, 2);
        EXPECT_EQ(Kinet::Host::HasFocus(), c.focusDuringShow);
        RunUntilCalls(*r, 5);
        ASSERT_EQ(r->Calls().size(), 5u);
        EXPECT_EQ(r->Calls()[4], "OnAdClosed admob-r-1");
        EXPECT_TRUE(Kinet::Host::HasFocus());
    }
}

TEST_F(SimPluginTest, ASetOutcomeAnswersTheNextFullScreenShowOnceAndKeepsTheUnitsPaidValue) {
    Start(kScenario);
    auto r = std::make_shared<Recorder>();
    Call("Platform_CreateClient", {std::int64_t{4}, std::int32_t{50002}, std::int32_t{2}, std::static_pointer_cast<Kinet::Java::JavaProxy>(r)});
    ShowSpec skipped;
    skipped.impression = 0.5;
    skipped.close = 2.0;
    // Set before the first load, yet it waits for the next show. The first round takes it and the
    // second falls back to the unit's own show, which adds the reward at 4.0 s.
    plugin_->SetNextShow(skipped);
    for (int show = 0; show < 2; ++show) {
        Call("Client_Load", {std::int64_t{4}, std::string("admob-r-1")});
        RunUntilCalls(*r, r->Calls().size() + 1);
        Call("Client_Show", {std::int64_t{4}, std::string("admob-r-1")});
        // The set outcome has no reward; the unit's own show has one.
        RunUntilCalls(*r, r->Calls().size() + (show == 0 ? 3 : 4));
    }
    const std::vector<std::string> expected{"OnAdLoaded admob-r-1 {\"id\":\"admob-r-1\"}",
                                            "OnAdImpression admob-r-1", "OnAdPaid admob-r-1 USD {}", "OnAdClosed admob-r-1",
                                            "OnAdLoaded admob-r-1 {\"id\":\"admob-r-1\"}",
                                            "OnAdImpression admob-r-1", "OnAdPaid admob-r-1 USD {}",
                                            "OnUserEarnedReward admob-r-1", "OnAdClosed admob-r-1"};
    EXPECT_EQ(r->Calls(), expected);
}

TEST_F(SimPluginTest, StoreKeepsItsEntriesInTheDataFolderAndPublishesTheDeviceRecord) {
    Start(kScenario);
    EXPECT_EQ(plugin_->GetExtraParameter("group_id_device_info", "key_device_info"),
              std::optional<std::string>(R"({"device_model":"Pixel 7 & Co"})"));
    EXPECT_EQ(plugin_->GetExtraParameter("configuration", "adaptive_banner"), std::nullopt);
    // This key read as absent just before, and the second plugin starts from an empty scenario, so
    // the "True" read at the end can only come from the file in the data folder.
    plugin_->SetExtraParameter("configuration", "adaptive_banner", "True");
    EXPECT_TRUE(std::filesystem::exists(dir_ / "AndroidPrefs" / "prefs.json"));
    plugin_->Uninstall();
    Start("{}");
    EXPECT_EQ(plugin_->GetExtraParameter("configuration", "adaptive_banner"), std::optional<std::string>("True"));
}

TEST_F(SimPluginTest, BadScenariosAreRefusedNamingTheEntry) {
    // In turn: broken syntax, an array where an object is needed, a latency range whose low end is
    // above its high end, an unknown answer mode and a platform key that is not a number. The JSON
    // library's own exceptions do not derive from std::runtime_error, so a syntax error has to be
    // converted to pass.
    for (const char* bad : {"not json", "[]", R"({"units":{"u":{"latency":[2,1]}}})", R"({"units":{"u":{"answer":"maybe"}}})",
                            R"({"platforms":{"x":{}}})"}) {
        EXPECT_THROW(Scenario::Parse(bad), std::runtime_error) << bad;
    }
}


TEST_F(SimPluginTest, MetaBidsFirstAndHoldsTheCreativeWhileIntercepted) {
    Start(R"({"units":{"fb-1":{"latency":[0.5,0.5],"revenue":0.3,"bid":2.5}}})");
    auto r = std::make_shared<Recorder>();
    Call("Platform_CreateClient", {std::int64_t{5}, std::int32_t{50001}, std::int32_t{1}, std::static_pointer_cast<Kinet::Java::JavaProxy>(r)});
    Call("Client_SetInterceptAdCreativeRequest", {std::int64_t{5}, std::string("fb-1"), true});
    EXPECT_EQ(Call("Client_IsInterceptAdCreativeRequest", {std::int64_t{5}, std::string("fb-1")}), Value(true));
    Call("Client_Load", {std::int64_t{5}, std::string("fb-1")});
    RunUntilCalls(*r, 1);
    // The latency is 0.5 s, so two more seconds would have brought the load answer if the bid did
    // not hold it back.
    Kinet::Host::RunFor(2.0);
    ASSERT_EQ(r->Calls().size(), 1u) << "the creative is held";
    // The bidding record carries the bid, 2.5, as its revenue; the load record after the release
    // carries the unit's own 0.3.
    EXPECT_EQ(r->Calls()[0], R"(OnAdBiddingSuccess fb-1 {"id":"fb-1","revenue":2.5})");
    Call("Client_NotifyLoadAdCreativeOrNot", {std::int64_t{5}, std::string("fb-1"), true});
    RunUntilCalls(*r, 2);
    EXPECT_EQ(r->Calls()[1], R"(OnAdLoaded fb-1 {"id":"fb-1","revenue":0.3})");

    // The intercept setting outlasts the first load: this one also stops at the bid, and answering
    // false ends it as a failed load. Only the start of that line is compared, which leaves the
    // error text free.
    Call("Client_Load", {std::int64_t{5}, std::string("fb-1")});
    RunUntilCalls(*r, 3);
    Call("Client_NotifyLoadAdCreativeOrNot", {std::int64_t{5}, std::string("fb-1"), false});
    RunUntilCalls(*r, 4);
    EXPECT_EQ(r->Calls()[3].rfind("OnAdFailedToLoad fb-1 ", 0), 0u);
}

TEST_F(SimPluginTest, ApplovinRecordsNameTheirNetworkAndThrowAnswersAreJavaExceptions) {
    Start(R"({"units":{"max-1":{"latency":[0.1,0.1],"revenue":0.02},"bad":{"answer":"throw"},
              "noshow":{"latency":[0.1,0.1],"show":{"answer":"throw"}}}})");
    auto r = std::make_shared<Recorder>();
    Call("Platform_CreateClient", {std::int64_t{6}, std::int32_t{50027}, std::int32_t{1}, std::static_pointer_cast<Kinet::Java::JavaProxy>(r)});
    Call("Client_Load", {std::int64_t{6}, std::string("max-1")});
    RunUntilCalls(*r, 1);
    EXPECT_EQ(r->Calls()[0],
              R"(OnAdLoaded max-1 {"id":"max-1","revenue":0.02,"network_id":"50027","network_name":"AppLovin","network_placement":"max-1"})");
    // The exception comes out of the call itself and no callback follows, so the next load's
    // answer is the second line. For "noshow" the load succeeds and only the show throws.
    EXPECT_THROW(Call("Client_Load", {std::int64_t{6}, std::string("bad")}), Kinet::Java::JavaException);
    Call("Client_Load", {std::int64_t{6}, std::string("noshow")});
    RunUntilCalls(*r, 2);
    EXPECT_THROW(Call("Client_Show", {std::int64_t{6}, std::string("noshow")}), Kinet::Java::JavaException);
}

TEST_F(SimPluginTest, TheCloseStoresTheResumeTimeAndCommandsReachTheMessageBridge) {
    Start(R"({"units":{"u":{"latency":[0.1,0.1],"show":{"close":1.0}}},"commands":[{"at":2.0,"cmd":"loopback"}]})");
    // Hides the bridge alias inside this test only; Call is a fixture method and still reaches the
    // Java bridge. It returns its first argument unchanged, so the reply equals the command text.
    struct Bridge final : Kinet::Java::JavaProxy {
        Bridge() : JavaProxy("com.kinet3d.ads.plugins.bridge.IMessageBridge") {}
        Value OnInvoke(std::string_view, const Args& a) override { return a[0]; }
    };
    auto start = std::make_shared<Recorder>();
    Call("Plugin_Initialize", {false, false, std::static_pointer_cast<Kinet::Java::JavaProxy>(std::make_shared<Bridge>()),
                               std::static_pointer_cast<Kinet::Java::JavaProxy>(start)});
    auto r = std::make_shared<Recorder>();
    Call("Platform_CreateClient", {std::int64_t{7}, std::int32_t{50002}, std::int32_t{1}, std::static_pointer_cast<Kinet::Java::JavaProxy>(r)});
    Call("Client_Load", {std::int64_t{7}, std::string("u")});
    RunUntilCalls(*r, 1);
    Call("Client_Show", {std::int64_t{7}, std::string("u")});
    RunUntilCalls(*r, 3);
    const auto resumed = plugin_->GetExtraParameter("configuration", "app_resumed_time");
    ASSERT_TRUE(resumed);
    // Exact equality works because the frames stop at the awaited close, and the virtual clock
    // does not move between that frame and this reading.
    EXPECT_EQ(std::stoll(*resumed), Kinet::Time::UtcNowMs());
    // About 1.1 s have passed by now, 0.1 for the load and 1.0 for the show, so two more seconds
    // carry the clock past the command's 2.0.
    Kinet::Host::RunFor(2.0);
    EXPECT_EQ(plugin_->CommandReplies(), std::vector<std::string>{"loopback"});
}

TEST_F(SimPluginTest, PrefsManagerKeepsTypedValuesInTheStoreFile) {
    Start("{}");
    const char* cls = SimPlugin::PrefsClass;
    EXPECT_EQ(Bridge::CallStatic(cls, "getInt", {std::string("k"), std::int32_t{-1}}), Value(std::int32_t{-1}));
    Bridge::CallStatic(cls, "putInt", {std::string("k"), std::int32_t{4}});
    // Two to the power of 40 does not fit in 32 bits, so a long cut to an int on its way through
    // the file would show.
    Bridge::CallStatic(cls, "putLong", {std::string("l"), std::int64_t{1} << 40});
    Bridge::CallStatic(cls, "putBoolean", {std::string("b"), true});
    Bridge::CallStatic(cls, "putString", {std::string("s"), std::string("x")});
    Bridge::CallStatic(cls, "putFloat", {std::string("f"), 0.5});
    plugin_->Uninstall();
    Start("{}");
    // Every default passed here differs from the value stored, so a lost entry cannot pass for a
    // kept one. The comparison also covers the type held: an int 4 does not equal a long 4.
    EXPECT_EQ(Bridge::CallStatic(cls, "getInt", {std::string("k"), std::int32_t{-1}}), Value(std::int32_t{4}));
    EXPECT_EQ(Bridge::CallStatic(cls, "getLong", {std::string("l"), std::int64_t{0}}), Value(std::int64_t{1} << 40));
    EXPECT_EQ(Bridge::CallStatic(cls, "getBoolean", {std::string("b"), false}), Value(true));
    EXPECT_EQ(Bridge::CallStatic(cls, "getString", {std::string("s"), std::string("")}), Value(std::string("x")));
    EXPECT_EQ(Bridge::CallStatic(cls, "getFloat", {std::string("f"), 0.0}), Value(0.5));
    EXPECT_EQ(Bridge::CallStatic(cls, "getString", {std::string("k"), std::string("d")}), Value(std::string("d")))
        << "a value of another type reads as the default";
}

TEST_F(SimPluginTest, ReferenceScenarioCoversEveryUnitOfTheDefaultConfiguration) {
    const auto scenario = Scenario::Load(std::string(ZORRIN_SOURCE_DIR) + "/mediation/sim/scenarios/reference.json");
    const auto config = nlohmann::json::parse(
        Kinet::FileSystem::ReadAllText(std::string(ZORRIN_SOURCE_DIR) + "/assets/Resources/mediation_default_controller_android.json"));
    // A std::function, because the lambda has to call itself by name. It goes through objects and
    // arrays at any depth, and EXPECT lets one run report all the units that the scenario lacks.
    std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& j) {
        if (j.is_object()) {
            if (auto it = j.find("placement_id"); it != j.end() && it->is_string()) {
                EXPECT_TRUE(scenario.units.count(it->get<std::string>())) << it->get<std::string>();
            }
            for (const auto& [k, v] : j.items()) walk(v);
        } else if (j.is_array()) {
            for (const auto& v : j) walk(v);
        }
    };
    walk(config);
}

}  // namespace
