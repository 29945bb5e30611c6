// The CS strategies on the virtual clock: AdMob windows and their stored moves, the
// CsMax cascades, the Meta bid decisions, and the detailed ad log with its queue.
#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "kinet/numbers.h"
#include "kinet/player_prefs.h"
#include "mediation/clients/ad_clients.h"
#include "mediation/clients/ad_records.h"
#include "mediation/clients/platform_clients.h"
#include "mediation/core/prefs.h"
#include "mediation/core/tests/mediation_test_support.h"
#include "mediation/engine/ads_log.h"
#include "mediation/engine/bidding.h"
#include "mediation/engine/cs.h"

namespace {

using namespace Vendrix;
using Api::Model::AdFormat;
using Api::Model::Platform;
using Core::Bidding::RequestFacebookCreativeReason;
using Core::Engine::AdCacheHolder;
using Core::Engine::AdsLogAnalyticsExecutor;
using Core::Engine::BiddingWinRateOptimization;
using Core::Engine::CsConfProvider;
using Core::Model::PlatformMedium;
using Core::Storage::AdPrefs;

// The eCPM is narrowed to a float here. The tests pass values such as 2.5 that a float holds
// exactly, so comparisons between units and bids are not disturbed by rounding.
PlatformMedium Medium(Platform platform, const std::string& id, double ecpm, int index) {
    PlatformMedium m;
    m.platform_id = static_cast<int>(platform);
    m.placement_id = id;
    m.extra_data.ecpm = static_cast<float>(ecpm);
    m.Index = index;
    return m;
}

// How a scripted unit answers: a fill worth `value` (0: no revenue, the eCPM applies), a
// no-fill, or nothing; a bidding unit bids `bid` first and holds its creative when asked.
struct Script {
    enum Kind { Fill, NoFill, Never } kind = Fill;
    double seconds = 0.1;
    double value = 0;
    std::optional<double> bid;
};
Script Fill(double seconds, double value = 0, std::optional<double> bid = std::nullopt) { return {Script::Fill, seconds, value, bid}; }
Script NoFill(double seconds) { return {Script::NoFill, seconds, 0, std::nullopt}; }
Script Never() { return {Script::Never, 0, 0, std::nullopt}; }

// The state shared by the test and the clients its platforms create. Tests write the scripts,
// keyed by ad unit id, and read back the load counts and the creative calls.
struct World {
    std::map<std::string, Script> scripts;
    // Counted when a load starts, before its script is looked at, so a unit that stays silent is
    // counted too.
    std::map<std::string, int> loads;
    std::vector<std::string> creative;  // "unit:load" / "unit:noload" in order
};

// Stands in for a network's ad object. LoadAd starts a timer from the unit's script, and the timer
// raises a bid, a failure or a fill. When interception is on, a bidding unit stops after its bid
// and waits for NotifyLoadAdCreative, which fills, or NotifyNotLoadAdCreative, which fails the
// load. It must be owned by a shared_ptr, because LoadAd and GetProxyClient call shared_from_this.
class ScriptedClient final : public Core::Styles::IAdClient,
                             public Core::Styles::IProxyClient,
                             public Core::Styles::FullScreen::IFullScreenClient,
                             public Core::Bidding::IBiddingAdApi,
                             public std::enable_shared_from_this<ScriptedClient> {
public:
    explicit ScriptedClient(World* world) : world_(world) {}
    std::int64_t UniqueId() const override { return 7; }
    void OnInit(std::shared_ptr<Core::Styles::ImmutableConf>) override {}
    // The form of the call that takes a size and a position starts nothing, so these scripts drive
    // full-screen ads only.
    void LoadAd(const std::string&, std::shared_ptr<Core::AdSize>, Api::Model::AdPosition) override {}
    void LoadAd(const std::string& unitId) override {
        unit_ = unitId;
        ++world_->loads[unitId];
        // A unit without a script gets a default one from operator[]: a fill after 0.1 s with no
        // revenue. The script is copied, so the timer keeps its answer even if the test clears or
        // replaces the map in the meantime.
        const Script script = world_->scripts[unitId];
        if (script.kind == Script::Never) return;
        // The timer holds the client weakly. A client dropped before its answer is then freed
        // normally, and the late timer finds nothing and returns.
        std::weak_ptr<ScriptedClient> weak = shared_from_this();
        Kinet::Host::AddTimer(script.seconds, true, [weak, script] {
            auto self = weak.lock();
            if (!self) return;
            if (script.kind == Script::NoFill) {
                // A unit that was to bid reports the missing bid before the failed load, so
                // listeners hear about the auction first. A script from NoFill has no bid and
                // raises the load failure alone.
                if (script.bid) self->bidFail_.Raise(std::make_shared<Core::Trace::SimpleErrorClient>(3, "No bid"));
                self->failed_.Raise(std::make_shared<Core::Trace::SimpleErrorClient>(3, "No fill"));
                return;
            }
            if (script.bid) {
                self->bid_.Raise(std::make_shared<Core::Plugin::RevenuePluginAd>(*script.bid));
                // With interception on, the timer's work ends with the bid. Neither a fill nor a
                // failure follows until one of the two Notify calls settles the held creative.
                if (self->intercept_) {
                    self->held_ = true;
                    return;
                }
            }
            self->Fill(script);
        });
    }
    void SetExtraParameter(const std::string&, const std::string&, const std::string&) override {}
    // Turns true with the first fill and stays so, since Show and Destroy change nothing here.
    bool IsReady(const std::string&) override { return loaded_ok_; }
    void Show(const std::string&) override {}
    void Hide(const std::string&) override {}
    void Destroy(const std::string&) override {}
    bool IsDestroyed() const override { return false; }
    std::shared_ptr<Core::Styles::IAdClient> GetProxyClient() override { return shared_from_this(); }
    Core::Styles::IAdClient& AsAdClient() override { return *this; }
    void SetInterceptAdCreativeRequest(const std::string&, bool isIntercept) override { intercept_ = isIntercept; }
    // Answers whether a creative is waiting at this moment, not whether interception was asked
    // for: it is false before the bid and again once the creative has been settled.
    bool IsInterceptAdCreativeRequest(const std::string&) override { return held_; }
    // The call is recorded even when no creative is held, so a test sees each notification. The
    // flag is cleared before the fill, so a repeated call is recorded but does not load the ad a
    // second time.
    void NotifyLoadAdCreative(const std::string& unitId) override {
        world_->creative.push_back(unitId + ":load");
        if (!held_) return;
        held_ = false;
        Fill(world_->scripts[unitId]);
    }
    void NotifyNotLoadAdCreative(const std::string& unitId) override {
        world_->creative.push_back(unitId + ":noload");
        if (!held_) return;
        held_ = false;
        // The refused creative ends as a failed load with code -1, so whoever waits for this unit
        // gets an answer instead of none.
        failed_.Raise(std::make_shared<Core::Trace::SimpleErrorClient>(-1, "creative not loaded"));
    }
    Kinet::Event<Core::Styles::PluginAdPtr>& OnAdBiddingSuccessEvent() override { return bid_; }
    Kinet::Event<Core::Styles::ErrorPtr>& OnAdBiddingFailureEvent() override { return bidFail_; }
    Kinet::Event<Core::Styles::PluginAdPtr>& OnAdLoadedEvent() override { return loaded_; }
    Kinet::Event<Core::Styles::ErrorPtr>& OnAdFailedToLoadEvent() override { return failed_; }
    Kinet::Event<Core::Styles::ErrorPtr>& OnAdFailedToShowEvent() override { return failedToShow_; }
    Kinet::Event<>& OnAdClosedEvent() override { return closed_; }
    Kinet::Event<Core::Styles::RewardPtr>& OnUserEarnedRewardEvent() override { return reward_; }
    Kinet::Event<Core::Styles::AdValuePtr, Core::Styles::ExtraParamsPtr>& OnAdPaidEvent() override { return paid_; }
    Kinet::Event<>& OnAdImpressionEvent() override { return impression_; }
    Kinet::Event<>& OnAdClickedEvent() override { return clicked_; }
    // Lets a test begin with a waiting creative without running a load and a bid first.
    // BiddingTest uses it for its Meta ads.
    void SetHeld(bool held) { held_ = held; }

private:
    void Fill(const Script& script) {
        // Set before the event is raised, so a handler that asks IsReady during the event already
        // gets true.
        loaded_ok_ = true;
        // A value of 0 makes an ad that carries no revenue at all, so a script cannot describe a
        // network that reports a revenue of exactly 0.
        loaded_.Raise(script.value > 0 ? std::make_shared<Core::Plugin::RevenuePluginAd>(script.value)
                                       : std::make_shared<Core::Plugin::RevenuePluginAd>());
    }
    World* world_;
    std::string unit_;
    bool intercept_ = false;
    bool held_ = false;
    bool loaded_ok_ = false;
    Kinet::Event<Core::Styles::PluginAdPtr> bid_, loaded_;
    Kinet::Event<Core::Styles::ErrorPtr> bidFail_, failed_, failedToShow_;
    Kinet::Event<> closed_, impression_, clicked_;
    Kinet::Event<Core::Styles::RewardPtr> reward_;
    Kinet::Event<Core::Styles::AdValuePtr, Core::Styles::ExtraParamsPtr> paid_;
};

// Gives each request a client of its own while all of them share one world, so the load counts add
// up across clients.
class ScriptedPlatform final : public Platforms::IPlatformClient {
public:
    explicit ScriptedPlatform(World* world) : world_(world) {}
    std::optional<std::string> GetTestAppId() override { return std::nullopt; }
    void Initialize(const Core::PlatformInfo&, std::shared_ptr<Plugins::IInitializedCallback>) override {}
    std::shared_ptr<Core::Styles::IAdClient> CreateAdClient(const Core::Model::RequestParameter&,
                                                            const Core::Model::AdParameter&) override {
        return std::make_shared<ScriptedClient>(world_);
    }
    // The id is returned unchanged, so units keep the names under which their scripts are stored.
    std::optional<std::string> GetTestUnitId(AdFormat, const std::string& unitId) override { return unitId; }

private:
    World* world_;
};

// Runs whole loads against scripted networks. A test describes the placement and the scripts,
// calls Load, and then reads the order of requests from the requested list, the stored preferences
// or the logged events.
class CsTest : public MediationTest::Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        // The cache, the ad log queue and the V5 state live outside the fixture, so they are
        // cleared here as well as in TearDown. Without that, one test's ads or queued events would
        // show up in the next.
        AdCacheHolder::ResetForTests();
        AdsLogAnalyticsExecutor::ResetForTests();
        Core::Engine::CsMaxV5Request::ResetForTests();
        auto& mediation = Core::Mediation::Instance();
        // Only these three platforms are started. The Adx test relies on that platform being
        // absent until it registers it itself.
        for (auto p : {Platform::Admob, Platform::Facebook, Platform::Applovin}) {
            mediation.SetSupportedPlatform(p, std::make_shared<ScriptedPlatform>(&world));
        }
        Core::Engine::InstallDecisionEngine();
        // Both providers read the fixture's members at the time of the call, so a test can change
        // the placement or the global settings between two loads.
        mediation.MediationApiImplInstance.TestMediationControllerProvider = [this](const std::string&) { return controller; };
        mediation.MediationApiImplInstance.TestAdsGlobalConfigProvider = [this] { return global; };
        // For each load's logic, subscribes to its request groups and notes the units in the order
        // they are asked. An entry is the unit id, followed by "#" and the request type when there
        // is one, as in "D#0_0".
        Core::Engine::BaseLogic::SetObserver([this](const std::shared_ptr<Core::Engine::BaseLogic>& logic) {
            for (const auto& group : logic->GetGroupRequestList()) {
                group->OnSingleRequestEvent.Subscribe([this](std::shared_ptr<Core::Engine::BaseRequest> request) {
                    requested.push_back(request->AdParam()->SdkUnitId() +
                                        (request->AdParam()->RequestType.empty() ? "" : "#" + request->AdParam()->RequestType));
                });
            }
        });
    }
    // Removes the observer first, because it captures this fixture, and then lets pending work
    // finish. Only then are the shared parts reset, with the base fixture last, in the reverse of
    // SetUp.
    void TearDown() override {
        Core::Engine::BaseLogic::SetObserver(nullptr);
        Settle();
        AdCacheHolder::ResetForTests();
        AdsLogAnalyticsExecutor::ResetForTests();
        Core::Engine::CsMaxV5Request::ResetForTests();
        Fixture::TearDown();
    }

    // Describes the placement that the next load will see. The mode goes into the concurrent
    // field, which selects the strategy, and each unit's Index is its position in the list.
    void Placement(int mode, const std::vector<std::tuple<Platform, std::string, double>>& units) {
        controller = {};
        controller.app_placement_id = "p1";
        controller.ad_style = "1";
        controller.concurrent = mode;
        controller.conf_id = "conf";
        std::vector<PlatformMedium> list;
        for (std::size_t i = 0; i < units.size(); ++i) {
            list.push_back(Medium(std::get<0>(units[i]), std::get<1>(units[i]), std::get<2>(units[i]), static_cast<int>(i)));
        }
        controller.ad = list;
    }
    // n AdMob units u0 ... u(n-1) with falling eCPMs.
    void AdMob(int mode, int n) {
        std::vector<std::tuple<Platform, std::string, double>> units;
        // The eCPMs are 20, 19, 18 and so on, all different and falling, so a smaller index means
        // a more valuable unit.
        for (int i = 0; i < n; ++i) units.emplace_back(Platform::Admob, "u" + std::to_string(i), 20.0 - i);
        Placement(mode, units);
    }

    // One load to its end; the ads the cache refuses are named in `refuse`.
    std::shared_ptr<Core::Trace::SessionResult> Load(AdFormat format = AdFormat::Interstitial, std::set<std::string> refuse = {}) {
        // Cleared at the start of each load, so the list describes the latest load only.
        requested.clear();
        std::shared_ptr<Core::Trace::SessionResult> result;
        auto req = std::make_shared<Core::Model::RequestParameter>(format, std::string("scene"), "p1",
                                                                   Core::Mediation::Instance().MediationApiImplInstance);
        // Plays the part of the caller that stores each loaded ad in the cache. An ad named in
        // refuse is not put there, which is how a test shows the strategy a fill that the cache
        // did not keep.
        auto onSingle = [format, refuse](std::shared_ptr<Core::IMediationAd> ad) {
            auto full = std::dynamic_pointer_cast<Core::Styles::IFullScreenAd>(ad);
            if (full && !refuse.count(ad->AdParam()->SdkUnitId())) AdCacheHolder::GetInstance(format).Put(full);
        };
        auto onResult = [&result](std::shared_ptr<Core::Trace::SessionResult> r) { result = r; };
        auto& api = Core::Mediation::Instance().MediationApiImplInstance;
        if (format == AdFormat::Reward) api.LoadReward(req, onSingle, onResult);
        else api.LoadInterstitial(req, onSingle, onResult);
        // Waits on the virtual clock with a limit of 60 * 60. If no result arrives the returned
        // pointer is null, which is why the tests assert on it before they use it. A failed load
        // still returns a result.
        Kinet::Host::RunUntilSettled([&] { return result != nullptr; }, 60 * 60);
        Settle();
        return result;
    }
    // Builds the key from the ids u0 to u(n-1) in order, the same names that AdMob(mode, n) gives
    // its units, so a test can reach the level stored for that placement.
    std::string Key(int n) {
        std::vector<std::string> ids;
        for (int i = 0; i < n; ++i) ids.push_back("u" + std::to_string(i));
        return CsConfProvider::LevelKey(ids);
    }
    // The preferences written to disk and read back, as after a restart.
    void Restart() {
        // Saving has to come before reloading, or changes not yet on disk would be lost. The
        // manager is reset last so that it reads the reloaded values and not its own earlier
        // state.
        Kinet::PlayerPrefs::Save();
        Kinet::PlayerPrefs::Reload();
        Core::Storage::PrefsManager::ResetForTests();
    }

    World world;
    Core::Model::MediationController controller;
    Core::Model::AdsGlobalConfig global;
    std::vector<std::string> requested;
};

// ---- windows and levels

TEST(CsLevels, WindowsAndNewLevels) {
    struct Case {
        int n;
        std::vector<int> window;
        std::size_t levels;
    };
    // A level is a run of three neighbouring units, so n units have n - 2 levels: 10 units give 8,
    // the last being 7, 8 and 9. The default window is spread out instead, 3, 5 and 9 for ten
    // units, and is not one of the levels.
    const std::vector<Case> cases = {{4, {0, 1, 3}, 2}, {5, {1, 2, 4}, 3}, {6, {1, 3, 5}, 4}, {10, {3, 5, 9}, 8}, {3, {0, 1, 2}, 1}};
    for (const auto& c : cases) {
        const auto [window, levels] = CsConfProvider::GenerateLevels(c.n);
        // For the list of three only the number of levels is compared; its window entry in the
        // table is not checked.
        if (c.n >= 4) {
            EXPECT_EQ(window, c.window) << c.n;
        }
        EXPECT_EQ(levels.size(), c.levels) << c.n;
        for (std::size_t i = 0; i < levels.size(); ++i) {
            const int at = static_cast<int>(i);
            EXPECT_EQ(levels[i], (std::vector<int>{at, at + 1, at + 2}));
        }
    }
    // Level -1 stands for no level yet and gives the default window, while level 7 is the last one
    // that fits ten units.
    EXPECT_EQ(CsConfProvider::GetLevelIndexes(-1, 10), (std::vector<int>{3, 5, 9}));
    EXPECT_EQ(CsConfProvider::GetLevelIndexes(7, 10), (std::vector<int>{7, 8, 9}));
    // {n, hit, new level}
    const std::vector<std::array<int, 3>> moves = {{10, 0, 0}, {10, 9, 7}, {10, 3, 2}, {10, 5, 4}, {4, 3, 1}, {4, 1, 0}};
    // The new level puts the unit that filled in the middle of the next window, held within the
    // list: a hit at 5 of 10 gives level 4, which is 4, 5 and 6. A hit at 0 stays at 0, and a hit
    // at 9 would give 8 but is held to 7.
    for (const auto& m : moves) EXPECT_EQ(CsConfProvider::GenerateNewLevel(m[0], m[1]), m[2]) << m[0] << "/" << m[1];
    EXPECT_EQ(CsConfProvider::LevelKey({"a", "b"}).size(), 32u);
    EXPECT_EQ(CsConfProvider::LevelKey({}), "D41D8CD98F00B204E9800998ECF8427E");  // the digest of nothing
    // Lists asked in turn, again and again, each keep their own key.
    const std::vector<std::pair<std::vector<std::string>, std::string>> keys = {
        {{"a", "b"}, "B345E1DC09F20FDEFDEA469F09167892"},
        {{"a", "b"}, "B345E1DC09F20FDEFDEA469F09167892"},
        {{"a", "b", "c"}, "A44C56C8177E32D3613988F4DBA7962E"},
        {{"ab"}, "187EF4436122D1CC2F40DC2B92F0EBA0"},
        {{}, "D41D8CD98F00B204E9800998ECF8427E"},
        {{"a", "b"}, "B345E1DC09F20FDEFDEA469F09167892"}};
    // The same list asked twice running, and once more after others, catches a remembered key
    // being returned for the wrong list. The lists {"a", "b"} and {"ab"} must differ, so the
    // boundary between ids counts as well as their letters.
    for (const auto& k : keys) EXPECT_EQ(CsConfProvider::LevelKey(k.first), k.second) << k.first.size();
    EXPECT_EQ(CsConfProvider::GetLevelIndexes(8, 10), (std::vector<int>{3, 5, 9}));  // past the list: the default window
}

// The first load stores only a flag made of the current level and the wish to move. A second load
// with the same outcome performs the move and clears the flag. When u5 fills in the default
// window, the flag is -1_PreferMiddleMapping and then the level becomes 4, so the next window is
// u4, u5 and u6.
TEST_F(CsTest, LevelMovesAfterTwoEqualOutcomesAndSurvivesARestart) {
    struct Case {
        const char* name;
        int stored;  // -2: none
        std::set<std::string> filling;
        std::vector<std::string> window;
        std::string firstFlag;
        int level;  // after the second load
        std::string flag;
    };
    // In two rows the computed level equals the stored one, so nothing moves and the flag stays:
    // at level 4 a hit on u5 gives 4 again, and at level 7 two failures point to u9, which is held
    // to 7.
    const std::vector<Case> cases = {
        {"unit 3 fills", -2, {"u3", "u5", "u9"}, {"u3", "u5", "u9"}, "-1_PreferUpgrade", 2, ""},
        {"3 fails, 5 fills", -2, {"u5"}, {"u3", "u5", "u9"}, "-1_PreferMiddleMapping", 4, ""},
        {"3 and 5 fail", -2, {}, {"u3", "u5", "u9"}, "-1_PreferDowngrade", 7, ""},
        {"level 4, first fills", 4, {"u4", "u5"}, {"u4", "u5", "u6"}, "4_PreferUpgrade", 3, ""},
        {"level 4, middle fills: no move, nothing stored", 4, {"u5"}, {"u4", "u5", "u6"}, "4_PreferMiddleMapping", 4, "4_PreferMiddleMapping"},
        {"level 7, both fail: stays at the end", 7, {}, {"u7", "u8", "u9"}, "7_PreferDowngrade", 7, "7_PreferDowngrade"},
        {"an edited level 99 reads as the default", 99, {"u3"}, {"u3", "u5", "u9"}, "-1_PreferUpgrade", 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no stored level or flag, neither in the preferences nor in the
        // manager's memory.
        Kinet::PlayerPrefs::DeleteAll();
        Core::Storage::PrefsManager::ResetForTests();
        const std::string key = Key(10);
        // A stored value of -2 in the table means that nothing is written, so the strategy has to
        // cope with a missing entry and not with a saved default.
        if (c.stored != -2) AdPrefs::UpdateCsLevel(key, c.stored);
        AdMob(1026, 10);
        world.scripts.clear();
        for (int i = 0; i < 10; ++i) {
            const std::string u = "u" + std::to_string(i);
            // Answer times grow with the index, so a more valuable unit answers earlier. When only
            // u5 fills, u3 fails at 0.4 s and u5 fills at 0.7 s.
            world.scripts[u] = c.filling.count(u) ? Fill(0.2 + 0.1 * i) : NoFill(0.1 + 0.1 * i);
        }
        ASSERT_TRUE(Load());
        EXPECT_EQ(requested, c.window);
        EXPECT_EQ(AdPrefs::GetCsPreferFlagWithLevel(key), c.firstFlag);
        // The restart falls between the two equal outcomes, so the count towards the move must
        // come from what was written to disk.
        Restart();
        ASSERT_TRUE(Load());
        EXPECT_EQ(requested, c.window) << "the level moves only after the second equal outcome";
        Restart();
        // Read through StoredLevel, which knows the number of units, because the raw preference
        // could hold a level such as 99 that does not fit the list.
        EXPECT_EQ(CsConfProvider::StoredLevel(key, 10), c.level);
        EXPECT_EQ(AdPrefs::GetCsPreferFlagWithLevel(key), c.flag);
    }
}

// Three units allow just one window, so there is no level to move to. Two loads are run because a
// move would need two equal outcomes; after both, the level still reads -1 and the flag is empty.
TEST_F(CsTest, ThreeAdMobUnitsAreAllAskedAndNothingIsStored) {
    AdMob(1026, 3);
    world.scripts = {{"u0", Fill(0.2)}, {"u1", NoFill(0.1)}, {"u2", Fill(0.3)}};
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(Load());
        EXPECT_EQ(requested, (std::vector<std::string>{"u0", "u1", "u2"}));
    }
    EXPECT_EQ(AdPrefs::GetCsLevel(Key(3)), -1);
    EXPECT_EQ(AdPrefs::GetCsPreferFlagWithLevel(Key(3)), "");
}

// Fills a configuration by hand from index lists, with the ten original units u0 to u9, so the
// decision lists can be checked without a load or a cache.
Core::Engine::CsConf Optimized(const std::vector<int>& normal, const std::vector<int>& optimized) {
    Core::Engine::CsConf conf;
    for (int i = 0; i < 10; ++i) conf.OriginCsPlatformUnits.push_back("u" + std::to_string(i));
    for (int i : normal) conf.NormalSelectCsPlatformUnits.push_back("u" + std::to_string(i));
    for (int i : optimized) conf.OptimizedSelectCsPlatformUnits.push_back("u" + std::to_string(i));
    return conf;
}

std::vector<std::string> Names(const std::vector<int>& ids) {
    std::vector<std::string> out;
    for (int i : ids) out.push_back("u" + std::to_string(i));
    return out;
}

TEST(CsLevels, DecisionListsOfTheOptimizedWindow) {
    struct Case {
        std::vector<int> optimized, upgrade, downgrade;
    };
    // The normal window is u3, u4 and u5. The upgrade list holds the chosen units from u3 upwards
    // in value, and the downgrade list holds those among u3 and u4. For {2, 4, 5} that gives u2
    // for upgrading and u4 for downgrading.
    const std::vector<Case> cases = {
        {{0, 1, 2}, {0, 1, 2}, {}},  {{1, 2, 3}, {1, 2, 3}, {3}}, {{1, 2, 4}, {1, 2}, {4}},    {{1, 2, 5}, {1, 2}, {}},
        {{2, 3, 4}, {2, 3}, {3, 4}}, {{2, 3, 5}, {2, 3}, {3}},    {{2, 4, 5}, {2}, {4}},       {{3, 4, 5}, {3}, {3, 4}},
    };
    for (const auto& c : cases) {
        const Core::Engine::OptimizedCsLevelDecisionMaker maker(Optimized({3, 4, 5}, c.optimized));
        EXPECT_EQ(maker.DetermineUpgradeUnits, Names(c.upgrade));
        EXPECT_EQ(maker.DetermineDowngradeUnits, Names(c.downgrade));
        // Downgrading is allowed exactly when some chosen unit can serve as evidence for it. With
        // {1, 2, 5} neither u3 nor u4 is asked, so the list is empty and no downgrade is possible.
        EXPECT_EQ(maker.CanDowngrade, !c.downgrade.empty());
    }
}

// Units that already have a cached ad give way to more valuable ones. At level 2 the normal window
// is u2, u3 and u4; with u2 and u3 cached, u0 and u1 take their places and u4 stays. At level 0
// nothing lies above the window, so it is kept although two of its units are cached.
TEST_F(CsTest, CsV11SwapsInTheOptimizedWindowOverCachedAds) {
    AdMob(1028, 10);
    auto req = std::make_shared<Core::Model::RequestParameter>(AdFormat::Interstitial, std::string("s"), "p1",
                                                               Core::Mediation::Instance().MediationApiImplInstance);
    std::vector<Core::Engine::AdParamPtr> units;
    for (const auto& m : *controller.ad) units.push_back(std::make_shared<Core::Model::AdParameter>(nullptr, m, m.placement_id));
    struct Case {
        int level;
        std::vector<std::string> cached;
        std::vector<std::string> window;
        bool chosen;
    };
    const std::vector<Case> cases = {
        {2, {"u2", "u3"}, {"u0", "u1", "u4"}, true},
        {0, {"u0", "u1"}, {"u0", "u1", "u2"}, false},
        {-1, {"u3"}, {"u3", "u5", "u9"}, false},  // the default window is never swapped
    };
    for (const auto& c : cases) {
        if (c.level >= 0) AdPrefs::UpdateCsLevel(Key(10), c.level);
        else AdPrefs::UpdateCsLevel(Key(10), -1);
        const auto conf = CsConfProvider::GenerateCsConf(req, units, Platform::Admob, {true, c.cached});
        EXPECT_EQ(conf.OptimizedSelectCsPlatformUnits, c.window) << c.level;
        EXPECT_EQ(conf.ChosenCsV11OptimizeStrategy, c.chosen) << c.level;
        if (c.chosen) {
            const Core::Engine::OptimizedCsLevelDecisionMaker maker(conf);
            // Both u0 and u1 lie above the normal window's first unit, u2, so they count for an
            // upgrade. The downgrade list is empty, because neither u2 nor u3 is asked any more.
            EXPECT_EQ(maker.DetermineUpgradeUnits, (std::vector<std::string>{"u0", "u1"}));
            EXPECT_TRUE(maker.DetermineDowngradeUnits.empty());
            EXPECT_EQ(conf.GetOptimizedLevelIndexes(), (std::vector<int>{0, 1, 4}));
        }
        // Without an L1 ad the normal window stays.
        EXPECT_FALSE(CsConfProvider::GenerateCsConf(req, units, Platform::Admob, {false, c.cached}).ChosenCsV11OptimizeStrategy);
    }
}

TEST_F(CsTest, AdxSwitchOnClonesEveryAdMobUnitAtTheEndOfTheUnitArray) {
    // The pass without the platform must come first, because a platform once registered stays for
    // the rest of the test.
    for (const bool adxStarted : {false, true}) {
        SCOPED_TRACE(adxStarted);
        if (adxStarted) Core::Mediation::Instance().SetSupportedPlatform(Platform::Adx, std::make_shared<ScriptedPlatform>(&world));
        global = {};
        global.adx_switch = "on";
        Placement(1026, {{Platform::Admob, "a", 2.0}, {Platform::Admob, "b", 1.0}});
        world.scripts = {{"a", Fill(0.2)}, {"b", Fill(0.3)}};
        world.loads.clear();
        auto result = Load();
        ASSERT_TRUE(result && result->Success);
        const auto ad = std::dynamic_pointer_cast<Core::Styles::IMediationAd>(result->GetResult());
        const auto& array = *ad->ReqParam()->Controller.ad;
        // Asserted before the elements are read: two originals followed by two clones, with the
        // clone of b last. That clone has Index 0 where b itself has 1, so the Index of a clone
        // does not give its position.
        ASSERT_EQ(array.size(), 4u);
        EXPECT_EQ(array[2].platform_id, static_cast<int>(Platform::Adx));
        EXPECT_EQ(array[3].placement_id, "b");
        EXPECT_EQ(array[3].Index, 0);
        // Started, the exchange asks the clones too; not started, they stay in the array only.
        EXPECT_EQ(world.loads["a"], adxStarted ? 2 : 1);
        EXPECT_EQ(requested.size(), adxStarted ? 4u : 2u);
    }
}

// ---- bidding

class BiddingTest : public CsTest {
protected:
    // Keeps the client beside the ad it was made for.
    struct Ad {
        std::shared_ptr<ScriptedClient> client;
        Core::Engine::AdPtr ad;
    };
    // Adds the unit to the list that Start hands to the optimisation, so units must be declared
    // before Start is called. The Index is the number of units declared so far.
    Core::Engine::AdParamPtr Unit(Platform platform, const std::string& id, double ecpm) {
        units.push_back(std::make_shared<Core::Model::AdParameter>(nullptr, Medium(platform, id, ecpm, static_cast<int>(units.size())), id));
        return units.back();
    }
    // An ad of the unit worth `value`; a Meta ad holds its creative.
    Ad MakeAd(const Core::Engine::AdParamPtr& unit, double value) {
        auto request = std::make_shared<Core::Engine::EmptyRequest>(nullptr, req, unit, nullptr);
        keep.push_back(request);
        auto client = std::make_shared<ScriptedClient>(&world);
        // The Meta ad starts with its creative waiting, as if its bid had just come in, although
        // no load was run for it.
        client->SetHeld(unit->Platform() == Platform::Facebook);
        auto ad = std::make_shared<Core::Styles::OnceFullScreenAd>(request, client, value);
        // Notes which unit was allowed to load its creative and whether it won before or after the
        // waiting time, so the tests can tell the two reasons apart.
        ad->OnBiddingCreativeRequestEvent().Subscribe([this, unit](RequestFacebookCreativeReason reason) {
            reasons.push_back(unit->SdkUnitId() + (reason == RequestFacebookCreativeReason::WinBeforeWaiting ? ":before" : ":after"));
        });
        return {client, ad};
    }
    void SetUp() override {
        CsTest::SetUp();
        req = std::make_shared<Core::Model::RequestParameter>(AdFormat::Interstitial, std::string("s"), "p1",
                                                              Core::Mediation::Instance().MediationApiImplInstance);
    }
    // The checkpoints at 3 and 7 seconds count from this call on the virtual clock, so the RunFor
    // calls of a test are measured from here.
    std::shared_ptr<BiddingWinRateOptimization> Start() {
        auto opt = std::make_shared<BiddingWinRateOptimization>(req, units);
        opt->StartCheckpoints();
        return opt;
    }
    std::shared_ptr<Core::Model::RequestParameter> req;
    std::vector<Core::Engine::AdParamPtr> units;
    std::vector<std::shared_ptr<Core::Engine::BaseRequest>> keep;
    std::vector<std::string> reasons;
};

// The bid of 3.0 exceeds the best eCPM still being requested, 2.5, and the only Meta unit has
// answered. Nothing can change the outcome, so the creative loads without waiting for a
// checkpoint.
TEST_F(BiddingTest, ABidThatCannotBeBeatenLoadsAtOnce) {
    auto meta = Unit(Platform::Facebook, "fb", 1);
    Unit(Platform::Admob, "a", 2.0);
    Unit(Platform::Admob, "b", 2.5);
    auto opt = Start();
    auto bid = MakeAd(meta, 3.0);
    opt->OnSingleAdBiddingSuccess(bid.ad);
    EXPECT_EQ(world.creative, (std::vector<std::string>{"fb:load"}));
    EXPECT_EQ(reasons, (std::vector<std::string>{"fb:before"}));
}

// The unit with an eCPM of 4.0 keeps the bid of 3.0 waiting, but what counts in the end is its
// actual result. A fill worth 3.5, less than its eCPM, still beats the bid and drops the creative,
// while a failure lets it load.
TEST_F(BiddingTest, AHigherRequestingUnitDecidesByItsOutcome) {
    for (const bool fills : {false, true}) {
        SCOPED_TRACE(fills);
        units.clear();
        world.creative.clear();
        reasons.clear();
        auto meta = Unit(Platform::Facebook, "fb", 1);
        auto high = Unit(Platform::Admob, "c", 4.0);
        auto opt = Start();
        auto bid = MakeAd(meta, 3.0);
        opt->OnSingleAdBiddingSuccess(bid.ad);
        EXPECT_TRUE(world.creative.empty()) << "the 4.0 unit may still win";
        // One second passes without reaching a checkpoint, so time alone must not decide anything
        // yet.
        Kinet::Host::RunFor(1.0);
        EXPECT_TRUE(world.creative.empty());
        if (fills) {
            opt->OnSingleAdLoaded(MakeAd(high, 3.5).ad);
            EXPECT_EQ(world.creative, (std::vector<std::string>{"fb:noload"}));
        } else {
            auto request = std::make_shared<Core::Engine::EmptyRequest>(nullptr, req, high, nullptr);
            opt->OnSingleAdFailToLoad(request, nullptr);
            EXPECT_EQ(world.creative, (std::vector<std::string>{"fb:load"}));
            EXPECT_EQ(reasons, (std::vector<std::string>{"fb:before"}));
        }
        // Ends this pass's checkpoints so that they cannot fire on the virtual clock during the
        // next one.
        opt->OnLogicDecided();
    }
}

TEST_F(BiddingTest, ALowerBidIsDroppedAsSoonAsAnotherLeads) {
    auto m1 = Unit(Platform::Facebook, "fb1", 1);
    auto m2 = Unit(Platform::Facebook, "fb2", 1);
    Unit(Platform::Admob, "c", 4.0);
    auto opt = Start();
    auto low = MakeAd(m2, 2.0), high = MakeAd(m1, 3.0);
    opt->OnSingleAdBiddingSuccess(low.ad);
    EXPECT_TRUE(world.creative.empty()) << "the only bid leads; one Meta unit has not answered";
    opt->OnSingleAdBiddingSuccess(high.ad);
    EXPECT_EQ(world.creative, (std::vector<std::string>{"fb2:noload"}));
    // The 7 s rule: the leader beats what has loaded (nothing), however high the rest.
    Kinet::Host::RunFor(6.9);
    EXPECT_EQ(world.creative.size(), 1u);
    // Brings the clock to 7.1 s, just past the checkpoint, and the reason changes to the one for
    // winning after the wait.
    Kinet::Host::RunFor(0.2);
    EXPECT_EQ(world.creative, (std::vector<std::string>{"fb2:noload", "fb1:load"}));
    EXPECT_EQ(reasons, (std::vector<std::string>{"fb1:after"}));
}

// The bid of 3.0 already beats the AdMob eCPM of 1.0, but the second Meta unit might still bid
// higher. Its silence holds the decision back only until the 3 second checkpoint.
TEST_F(BiddingTest, BeforeThreeSecondsEveryMetaUnitMustHaveAnswered) {
    auto m1 = Unit(Platform::Facebook, "fb1", 1);
    Unit(Platform::Facebook, "silent", 1);
    Unit(Platform::Admob, "a", 1.0);
    auto opt = Start();
    auto bid = MakeAd(m1, 3.0);
    opt->OnSingleAdBiddingSuccess(bid.ad);
    Kinet::Host::RunFor(2.9);
    EXPECT_TRUE(world.creative.empty());
    EXPECT_EQ(opt->Phase(), BiddingWinRateOptimization::TimeSpan::TIME_SPAN_0_3);
    // Together with the 2.9 s above this makes 3.1 s. The first checkpoint moves the phase on and
    // the leading bid is accepted, still with the reason used before the long wait.
    Kinet::Host::RunFor(0.2);
    EXPECT_EQ(opt->Phase(), BiddingWinRateOptimization::TimeSpan::TIME_SPAN_3_7);
    EXPECT_EQ(world.creative, (std::vector<std::string>{"fb1:load"}));
    EXPECT_EQ(reasons, (std::vector<std::string>{"fb1:before"}));
}

// The AppLovin unit's own eCPM of 1.0 would not stop a bid of 4.0. A floor of 5.0 does, since the
// pending AppLovin request is then taken to be worth at least that much; with a floor of 0.0 the
// creative loads at once.
TEST_F(BiddingTest, TheFloorCountsWhileAppLovinIsRequesting) {
    for (const double floor : {5.0, 0.0}) {
        SCOPED_TRACE(floor);
        units.clear();
        world.creative.clear();
        req->FloorPrice = floor;
        auto meta = Unit(Platform::Facebook, "fb", 1);
        Unit(Platform::Applovin, "max", 1.0);
        auto opt = Start();
        auto bid = MakeAd(meta, 4.0);
        opt->OnSingleAdBiddingSuccess(bid.ad);
        EXPECT_EQ(world.creative.empty(), floor > 4.0);
        opt->OnLogicDecided();
    }
}

TEST_F(BiddingTest, TheCheckpointsEndWithTheDecision) {
    auto meta = Unit(Platform::Facebook, "fb", 1);
    Unit(Platform::Admob, "c", 4.0);
    auto opt = Start();
    auto bid = MakeAd(meta, 3.0);
    opt->OnSingleAdBiddingSuccess(bid.ad);
    EXPECT_TRUE(opt->CheckpointsRunning());
    opt->OnLogicDecided();
    EXPECT_FALSE(opt->CheckpointsRunning());
    // Eight seconds would pass both checkpoints. The phase must stay at its first value, which
    // shows that the timers were stopped and did not merely find nothing to do.
    Kinet::Host::RunFor(8.0);
    EXPECT_EQ(opt->Phase(), BiddingWinRateOptimization::TimeSpan::TIME_SPAN_0_3);
    EXPECT_TRUE(world.creative.empty()) << "a decided load's bid is not told anything";
}

// Runs the same decision through a complete load. The client bids 3.0 after 0.3 s and holds its
// creative; since 3.0 beats the silent units at 2.0 and 2.5, the creative is released, the client
// fills and the load succeeds.
TEST_F(CsTest, MetaBidInACsLoadHoldsItsCreativeUntilItWins) {
    // Mode 1026 installs the optimisation; AdMob 2.0 and 2.5 never answer.
    Placement(1026, {{Platform::Admob, "a", 2.0}, {Platform::Admob, "b", 2.5}, {Platform::Facebook, "fb", 1.0}});
    world.scripts = {{"a", Never()}, {"b", Never()}, {"fb", Fill(0.3, 3.0, 3.0)}};
    auto result = Load();
    ASSERT_TRUE(result);
    EXPECT_EQ(world.creative, (std::vector<std::string>{"fb:load"}));
    ASSERT_TRUE(result->Success) << "the held creative loaded";
    // The ad log tells of the creative's request, with the unit's fields of its bid.
    Kinet::Host::RunFrames(30);
    const auto asked = Events("adslog_bidding_ad_request");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Text("sdk_unit_id"), "fb");
    EXPECT_EQ(asked[0].Text("request_opportunity"), "win_before_waiting");
    EXPECT_EQ(asked[0].parameters.back().Key, "request_opportunity");
    // Mode 1024 has no optimisation: nothing is held or told.
    world.creative.clear();
    Placement(1024, {{Platform::Facebook, "fb", 1.0}});
    ASSERT_TRUE(Load());
    EXPECT_TRUE(world.creative.empty());
}

// ---- CsMax

class CsMaxTest : public CsTest {
protected:
    // The strategy picks units from fills recorded in the database, so the database has to be open
    // before a test inserts a record or starts a load.
    void SetUp() override {
        CsTest::SetUp();
        auto& db = Core::Database::DatabaseHandler::GetInstance();
        db.InitAsync();
        ASSERT_TRUE(Kinet::Host::RunUntilSettled([&] { return db.InitializeCompleted(); }, 600));
    }
    // Names the units A, B, C and so on, and passes the presets as text in the global settings.
    // All of them share an eCPM of 1.0, so the order of requests can only come from the presets
    // and the history.
    void Units(int mode, const std::vector<double>& presets) {
        std::vector<std::tuple<Platform, std::string, double>> units;
        global = {};
        std::vector<Core::Model::CsIdValue> values;
        for (std::size_t i = 0; i < presets.size(); ++i) {
            const std::string id(1, static_cast<char>('A' + i));
            units.emplace_back(Platform::Applovin, id, 1.0);
            values.push_back({id, Kinet::Numbers::ToString(presets[i])});
        }
        global.cs_id_value = values;
        Placement(mode, units);
    }
};

TEST_F(CsMaxTest, UpwardClimbV7WithoutLimitV5OnceThenFromHistory) {
    Units(1032, {4, 3, 2, 1});
    world.scripts = {{"A", Fill(0.1, 5.0)}, {"B", Fill(0.1, 2.8)}, {"C", Fill(0.1, 2.5)}, {"D", Fill(0.1, 1.5)}};
    auto result = Load();
    ASSERT_TRUE(result && result->Success);
    EXPECT_EQ(requested, (std::vector<std::string>{"D#0_0", "C#0_1", "B#0_2", "A#0_3"}));
    EXPECT_DOUBLE_EQ(std::dynamic_pointer_cast<Core::Styles::IMediationAd>(result->GetResult())->GetValue(), 5.0);

    // V5: one upward step, then (the flag cleared) the best recent fill: A (5.0).
    Units(1030, {4, 3, 2, 1});
    ASSERT_TRUE(Load());
    EXPECT_EQ(requested, (std::vector<std::string>{"D#0_0", "C#0_1"}));
    ASSERT_TRUE(Load());
    EXPECT_EQ(requested, (std::vector<std::string>{"A#1_0"}));
}

// D fills at 1.5 and C at only 1.2, so the climb stops there and D remains the result. B and A
// have no script and would fill if asked, so their absence from the list shows that they were not.
TEST_F(CsMaxTest, AClimbEndsWhenTheTargetIsNotBetter) {
    Units(1032, {4, 3, 2, 1});
    world.scripts = {{"C", Fill(0.1, 1.2)}, {"D", Fill(0.1, 1.5)}};
    auto result = Load();
    ASSERT_TRUE(result && result->Success);
    EXPECT_EQ(requested, (std::vector<std::string>{"D#0_0", "C#0_1"}));
    EXPECT_DOUBLE_EQ(std::dynamic_pointer_cast<Core::Styles::IMediationAd>(result->GetResult())->GetValue(), 1.5);
}

// The recorded fill of 9 makes B the first choice. When B fails, the load starts over from D, the
// unit with the lowest preset, and climbs to C; that failure ends the climb but leaves D's ad as
// the result.
TEST_F(CsMaxTest, AFailedHistoryUnitIsFollowedByTheDefault) {
    Core::Model::AdFillRecord record;
    record.AdFormat = static_cast<int>(AdFormat::Interstitial);
    record.Platform = static_cast<int>(Platform::Applovin);
    record.UnitId = "B";
    record.Value = 9;
    // The insert must be complete before the load begins, because the load reads the history to
    // choose its first unit.
    Await(Core::Database::DatabaseHandler::GetInstance().InsertAsync(record));
    Units(1032, {4, 3, 2, 1});
    world.scripts = {{"B", NoFill(0.1)}, {"C", NoFill(0.1)}, {"D", Fill(0.1, 1.5)}};
    auto result = Load();
    ASSERT_TRUE(result && result->Success);
    EXPECT_EQ(requested, (std::vector<std::string>{"B#1_0", "D#2_0", "C#2_1"}));
    // Neither the history unit nor the default fills: 40002 from the group, 30000 for the load.
    world.scripts["D"] = NoFill(0.1);
    result = Load();
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->Success);
}

// After A has filled from history, the walk goes on to less valuable units until a second ad is
// held. A failure and a fill that the cache refused both leave the count at one, so in either case
// C is asked after B.
TEST_F(CsMaxTest, RewardedAdsWalkDownwardUntilTwoAreHeld) {
    struct Case {
        const char* name;
        std::map<std::string, Script> scripts;
        std::set<std::string> refuse;
        std::vector<std::string> requests;
    };
    // History points at A (step 0): the walk starts below it.
    const std::vector<Case> cases = {
        {"B fills: two ads", {{"A", Fill(0.1, 5)}, {"B", Fill(0.1, 1)}}, {}, {"A#1_0", "B#3_1"}},
        {"B fails, C fills", {{"A", Fill(0.1, 5)}, {"B", NoFill(0.1)}, {"C", Fill(0.1, 1)}}, {}, {"A#1_0", "B#3_1", "C#3_2"}},
        {"B refused by the cache: ignored", {{"A", Fill(0.1, 5)}, {"B", Fill(0.1, 1)}, {"C", Fill(0.1, 1)}}, {"B"}, {"A#1_0", "B#3_1", "C#3_2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Restarts the fixture for each case so that database, cache and queue begin empty. The
        // calls stay balanced, as the framework ran SetUp before the test and will run TearDown
        // after it.
        TearDown();
        SetUp();
        {
            // Drops the events recorded by the previous case under the lock that guards them,
            // since the counts below must cover this case alone.
            std::lock_guard lock(eventsMutex_);
            events_.clear();
        }
        Core::Model::AdFillRecord record;
        record.AdFormat = static_cast<int>(AdFormat::Reward);
        record.Platform = static_cast<int>(Platform::Applovin);
        record.UnitId = "A";
        record.Value = 9;
        Await(Core::Database::DatabaseHandler::GetInstance().InsertAsync(record));
        Units(1032, {4, 3, 2, 1});
        world.scripts = c.scripts;
        auto result = Load(AdFormat::Reward, c.refuse);
        ASSERT_TRUE(result && result->Success);
        EXPECT_EQ(requested, c.requests);
        // The ad log sends one entry per frame, so enough frames must pass before its events are
        // counted.
        Kinet::Host::RunFrames(60);
        EXPECT_EQ(Events("adslog_request").size(), c.requests.size());
        // The ad log names the request type of each unit.
        for (const auto& e : Events("adslog_request")) {
            const auto unit = e.Text("sdk_unit_id");
            for (const auto& r : c.requests) {
                // Finds the request whose text starts with this unit's id and "#", for example
                // "A#"; the rest, "1_0", must be the request type that was logged.
                if (r.rfind(unit + "#", 0) == 0) {
                EXPECT_EQ(e.Text("request_type"), r.substr(unit.size() + 1));
            }
            }
        }
    }
}

// D has the lowest preset, so once the climb to C has failed there is no unit below D to walk to.
// The load ends with one ad and must not fall back to asking D again for a second.
TEST_F(CsMaxTest, TheDefaultUnitIsNeverAskedTwice) {
    Units(1032, {4, 3, 2, 1});
    world.scripts = {{"C", NoFill(0.1)}, {"D", Fill(0.1, 1.5)}};
    ASSERT_TRUE(Load(AdFormat::Reward));
    EXPECT_EQ(requested, (std::vector<std::string>{"D#0_0", "C#0_1"}));
    EXPECT_EQ(world.loads["D"], 1);
}

// The result has one entry for each unit, in the order of the units, so the repeated id adds no
// fourth entry. The first listing of A counts, giving 4 and not 9.
TEST_F(CsMaxTest, ARepeatedPresetIdKeepsItsFirstValue) {
    Core::Model::AdsGlobalConfig g;
    g.cs_id_value = std::vector<Core::Model::CsIdValue>{{"A", "4"}, {"B", "x"}, {"A", "9"}};
    std::vector<Core::Engine::AdParamPtr> units;
    for (const char* id : {"A", "B", "C"}) units.push_back(std::make_shared<Core::Model::AdParameter>(nullptr, Medium(Platform::Applovin, id, 1, 0), id));
    const auto values = Core::Engine::BaseCsMaxV5PlusRequest::PresetValues(units, g);
    ASSERT_EQ(values.size(), 3u);
    EXPECT_DOUBLE_EQ(values[0].second, 4);
    EXPECT_DOUBLE_EQ(values[1].second, -1);  // not a number
    EXPECT_DOUBLE_EQ(values[2].second, 0);   // not listed
}

// ---- the ad log

TEST_F(CsTest, AdLogQueueSendsOnePerFrameInOrderAndIsBounded) {
    std::vector<int> sent;
    // The entries run later, so each one copies its number. A reference to the loop variable would
    // be dead by then.
    for (int i = 0; i < 5; ++i) AdsLogAnalyticsExecutor::Execute([&sent, i] { sent.push_back(i); });
    for (int frame = 1; frame <= 5; ++frame) {
        Kinet::Host::RunFrames(1);
        EXPECT_EQ(sent.size(), static_cast<std::size_t>(frame));
    }
    EXPECT_EQ(sent, (std::vector<int>{0, 1, 2, 3, 4}));
    // After quiet frames, the next entries go out from the next frame on, one a frame.
    Kinet::Host::RunFrames(3);
    AdsLogAnalyticsExecutor::Execute([&sent] { sent.push_back(5); });
    AdsLogAnalyticsExecutor::Execute([&sent] { sent.push_back(6); });
    Kinet::Host::RunFrames(1);
    EXPECT_EQ(sent.size(), 6u);
    Kinet::Host::RunFrames(1);
    EXPECT_EQ(sent.size(), 7u);
    sent.clear();
    // Six entries more than the queue holds, all added without a frame in between, so that nothing
    // can be sent while it fills up.
    const std::size_t burst = AdsLogAnalyticsExecutor::MaxQueued + 6;
    for (std::size_t i = 0; i < burst; ++i) AdsLogAnalyticsExecutor::Execute([&sent, i] { sent.push_back(static_cast<int>(i)); });
    EXPECT_EQ(AdsLogAnalyticsExecutor::Pending(), AdsLogAnalyticsExecutor::MaxQueued);
    EXPECT_EQ(AdsLogAnalyticsExecutor::Dropped(), 6u);
    // One frame for each entry that was kept, with two to spare, so a shortfall in the count means
    // lost entries and not too little time.
    Kinet::Host::RunFrames(static_cast<int>(AdsLogAnalyticsExecutor::MaxQueued) + 2);
    ASSERT_EQ(sent.size(), AdsLogAnalyticsExecutor::MaxQueued);
    // The entries 0 to 5 were dropped, so a full queue gives up its oldest entry and takes the new
    // one. With the size and the sorted order, this shows that the rest arrived complete.
    EXPECT_EQ(sent.front(), 6);
    EXPECT_TRUE(std::is_sorted(sent.begin(), sent.end()));
}

// An event's own fields go out in the order they were added, a text among them; more than
// an event keeps, or a second text, is refused.
TEST_F(CsTest, AdLogOwnFieldsKeepTheirOrderAndTheirBound) {
    Core::Engine::AdsLogOwnFields own;
    own.Add("scene", std::string("win"));
    own.Add("duration", std::int64_t{5});
    own.Add("filled_value", 1.5);
    // Only three fields are present here, so the refusal comes from the rule of one text per event
    // and not from the limit of four fields.
    EXPECT_THROW(own.Add("other", std::string("x")), std::logic_error);
    // Takes the fourth place, which shows that the refused text used up none. The number after it
    // is refused for want of room.
    own.Add("upward", std::int64_t{1});
    EXPECT_THROW(own.Add("fifth", std::int64_t{2}), std::logic_error);
    EXPECT_EQ(own.Size(), 4u);
    std::vector<Vendrix::Extension::Analytics::EventParameter> out;
    own.MoveTo(out);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].Key, "scene");
    EXPECT_EQ(std::get<std::string>(out[0].Value), "win");
    EXPECT_EQ(out[1].Key, "duration");
    EXPECT_EQ(std::get<std::int64_t>(out[1].Value), 5);
    EXPECT_EQ(out[2].Key, "filled_value");
    EXPECT_DOUBLE_EQ(std::get<double>(out[2].Value), 1.5);
    EXPECT_EQ(out[3].Key, "upward");
    EXPECT_EQ(std::get<std::int64_t>(out[3].Value), 1);
}

// An event waits in the queue as shared base fields, its own fields and perhaps an error, and its
// parameters are put together only when its frame comes. Whether anyone is listening therefore
// matters at sending, not at queueing.
TEST_F(CsTest, AdLogEventsAreMadeWhenSentAndOnlyForAReceiver) {
    using Core::Engine::AdsLogEvent;
    auto base = std::make_shared<Core::Engine::AdsLogFields>();
    auto load = std::make_shared<Core::Engine::AdsLogFields::Load>();
    load->placementId = "p1";
    base->load = load;
    const auto queue = [&base](const char* name, bool withError, Core::Engine::ErrorPtr error) {
        // QueueEvent returns an entry that is already in the queue, so it is filled in place and
        // must be complete before the next frame sends it.
        AdsLogEvent& event = AdsLogAnalyticsExecutor::QueueEvent();
        event.name = name;
        event.base = base;
        event.own.Add("duration", std::int64_t{7});
        event.withErrorMessage = withError;
        event.error = std::move(error);
    };
    queue("adslog_error", true, std::make_shared<Core::Trace::SimpleErrorClient>(3, "No fill"));
    queue("adslog_error", true, nullptr);
    // Nobody receives the library's events while this one goes out: it is dropped, and
    // the queue goes on in order.
    queue("adslog_filled", false, nullptr);
    Kinet::Host::RunFrames(2);
    // By now both errors have been sent. The last event is taken off the queue with no receiver,
    // so Pending falls to 0 although nothing is recorded.
    Vendrix::Extension::Analytics::AnalysisModule::SetObserver(nullptr);
    Kinet::Host::RunFrames(1);
    EXPECT_EQ(AdsLogAnalyticsExecutor::Pending(), 0u);
    const auto errors = Events("adslog_error");
    ASSERT_EQ(errors.size(), 2u);
    std::vector<std::string> keys;
    for (const auto& p : errors[0].parameters) keys.push_back(p.Key);
    // The base fields come first, then the event's own, and the error text last. The configuration
    // id was not set and its key is still present.
    EXPECT_EQ(keys, (std::vector<std::string>{"config_id", "ad_format", "load_method", "placement_id", "duration", "err_msg"}));
    // The error text is the code and the message joined by an underscore. With no error the same
    // field reads as empty.
    EXPECT_EQ(errors[0].Text("err_msg"), "3_No fill");
    EXPECT_EQ(errors[1].Text("err_msg"), "");
    EXPECT_TRUE(Events("adslog_filled").empty());
}

// Only b carries filled_value: its fill has no revenue, so its eCPM stands in. The AppLovin unit,
// whose eCPM is 0.0, and the Meta unit, which fills with a revenue of 2.0, are logged without the
// field.
TEST_F(CsTest, AdLogOfAFailingUnitAndOfFills) {
    // Every unit at once: AdMob fails and fills, AppLovin fills worth 0, Meta fills.
    Placement(1033, {{Platform::Admob, "a", 3.0}, {Platform::Admob, "b", 2.5}, {Platform::Applovin, "max", 0.0}, {Platform::Facebook, "fb", 1.0}});
    world.scripts = {{"a", NoFill(0.1)}, {"b", Fill(0.2)}, {"max", Fill(0.2)}, {"fb", Fill(0.1, 2.0)}};
    ASSERT_TRUE(Load());
    Kinet::Host::RunFrames(30);
    const auto errors = Events("adslog_error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].Text("sdk_unit_id"), "a");
    // Starts at a value that the check below does not expect, so a missing err_type field fails
    // the test instead of passing as 0.
    std::int64_t type = -9;
    for (const auto& p : errors[0].parameters) {
        if (p.Key == "err_type") type = std::get<std::int64_t>(p.Value);
    }
    EXPECT_EQ(type, 0);
    EXPECT_EQ(Events("adslog_request").size(), 4u);
    const auto fills = Events("adslog_filled");
    ASSERT_EQ(fills.size(), 3u);
    for (const auto& f : fills) {
        const bool hasValue = std::any_of(f.parameters.begin(), f.parameters.end(), [](const auto& p) { return p.Key == "filled_value"; });
        EXPECT_EQ(hasValue, f.Text("sdk_unit_id") == "b") << f.Text("sdk_unit_id");
        EXPECT_EQ(f.Text("placement_id"), "p1");
        EXPECT_EQ(f.Text("config_id"), "conf");
    }
}

// The click is raised before any impression, so there is no time to measure from and its duration
// is -1. The scene in both events is the "level_end" given to Show, not the "scene" with which the
// ad was loaded.
TEST_F(CsTest, AdLogClickWithoutImpressionAndImpressionDuration) {
    Placement(1024, {{Platform::Admob, "a", 3.0}});
    world.scripts = {{"a", Fill(0.1)}};
    auto result = Load();
    ASSERT_TRUE(result && result->Success);
    auto ad = std::dynamic_pointer_cast<Core::Styles::OnceFullScreenAd>(result->GetResult());
    ASSERT_TRUE(ad);
    ad->Show(std::make_shared<Core::Model::TriggerData>(nullptr, "level_end", Api::Model::Params::TriggerParams{}));
    ad->OnAdClickedEvent().Raise();
    Kinet::Host::RunFrames(10);
    const auto clicks = Events("adslog_click");
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].Text("scene"), "level_end");
    for (const auto& p : clicks[0].parameters) {
        if (p.Key == "duration") {
                EXPECT_EQ(std::get<std::int64_t>(p.Value), -1);
            }
    }
    ad->OnAdImpressionEvent().Raise();
    Kinet::Host::RunFrames(10);
    EXPECT_EQ(Events("adslog_imp").size(), 1u);
    EXPECT_EQ(Events("adslog_imp")[0].Text("scene"), "level_end");
}

// The logged cs_order is the place in the window and not the index in the list: u3, u5 and u9 get
// 0, 1 and 2. The tier is -1 because no level is stored and the default window is in use.
TEST_F(CsTest, AdLogOfACsLoadNamesTheWindowOrder) {
    AdMob(1026, 10);
    world.scripts.clear();
    for (int i = 0; i < 10; ++i) world.scripts["u" + std::to_string(i)] = NoFill(0.1);
    // The load fails here, as every unit has no fill, but it still returns a result. The assertion
    // checks only that the load came to an end.
    ASSERT_TRUE(Load());
    Kinet::Host::RunFrames(30);
    std::map<std::string, std::int64_t> order;
    for (const auto& e : Events("adslog_request")) {
        for (const auto& p : e.parameters) {
            if (p.Key == "cs_order") order[e.Text("sdk_unit_id")] = std::get<std::int64_t>(p.Value);
            if (p.Key == "admob_cs_tier") {
                EXPECT_EQ(std::get<std::int64_t>(p.Value), -1);
            }
        }
    }
    EXPECT_EQ(order, (std::map<std::string, std::int64_t>{{"u3", 0}, {"u5", 1}, {"u9", 2}}));
}

// Sends a banner request and an interstitial request through the same steps, so the format is what
// makes the difference between no handler and one.
TEST_F(CsTest, ABannerLoadLogsNothing) {
    auto req = std::make_shared<Core::Model::BannerRequestParameter>(std::string("s"), "p1", Api::Model::AdPosition::Bottom,
                                                                     Core::AdSize::Banner(),
                                                                     Core::Mediation::Instance().MediationApiImplInstance);
    auto handler = std::make_shared<Core::Engine::AdsLogEventHandler>(req);
    auto unit = std::make_shared<Core::Model::AdParameter>(nullptr, Medium(Platform::Admob, "b", 1, 0), "b");
    auto group = std::make_shared<Core::Engine::SerialRequest>(std::weak_ptr<Core::Engine::BaseLogic>(),
                                                               std::vector<Core::Engine::AdParamPtr>{unit}, nullptr);
    // The handler subscribes to the group in this call, so it must come before the request event
    // is raised, or the event would go unheard and prove nothing.
    handler->BeforeGroupRequestListStart({group});
    group->OnSingleRequestEvent.Raise(std::make_shared<Core::Engine::EmptyRequest>(nullptr, req, unit, nullptr));
    EXPECT_EQ(handler->HandlerCount(), 0u);
    EXPECT_EQ(AdsLogAnalyticsExecutor::Pending(), 0u);
    // The same for an interstitial load logs the request.
    auto inter = std::make_shared<Core::Model::RequestParameter>(AdFormat::Interstitial, std::string("s"), "p1",
                                                                 Core::Mediation::Instance().MediationApiImplInstance);
    auto logged = std::make_shared<Core::Engine::AdsLogEventHandler>(inter);
    // A fresh group is used because the banner's handler was already introduced to the first one;
    // an event raised there could reach both.
    auto other = std::make_shared<Core::Engine::SerialRequest>(std::weak_ptr<Core::Engine::BaseLogic>(),
                                                               std::vector<Core::Engine::AdParamPtr>{unit}, nullptr);
    logged->BeforeGroupRequestListStart({other});
    other->OnSingleRequestEvent.Raise(std::make_shared<Core::Engine::EmptyRequest>(nullptr, inter, unit, nullptr));
    EXPECT_EQ(logged->HandlerCount(), 1u);
    // No frame has run since the request, so the entry is still waiting in the queue and can be
    // counted there.
    EXPECT_EQ(AdsLogAnalyticsExecutor::Pending(), 1u);
}

}  // namespace
