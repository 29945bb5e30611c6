// The decision engine in process over scripted ad clients: ordering rules, the best-ad
// rule, the cache, stops, and exactly one result per unit, group and load.
#include <map>
#include <random>
#include <set>

#include "mediation/core/tests/mediation_test_support.h"
#include "mediation/clients/ad_clients.h"
#include "mediation/clients/platform_clients.h"
#include "mediation/engine/decision.h"
#include "mediation/engine/tests/scripted_world.h"

namespace {

using namespace Vendrix;
using Api::Model::AdFormat;
using Api::Model::Platform;
using Core::Engine::AdCacheHolder;
using Core::Engine::AdFinder;
using Core::Engine::GroupCore;
using Core::Model::PlatformMedium;

PlatformMedium Medium(int platform, const std::string& id, double ecpm, int index = 0) {
    PlatformMedium m;
    m.platform_id = platform;
    m.placement_id = id;
    m.extra_data.ecpm = static_cast<float>(ecpm);
    m.Index = index;
    return m;
}

std::vector<PlatformMedium> Units(const std::vector<double>& ecpms) {
    std::vector<PlatformMedium> units;
    for (std::size_t i = 0; i < ecpms.size(); ++i) units.push_back(Medium(50002, "u" + std::to_string(i), ecpms[i], static_cast<int>(i)));
    return units;
}

std::vector<double> Ecpms(const std::vector<PlatformMedium>& units) {
    std::vector<double> out;
    for (const auto& u : units) out.push_back(u.extra_data.ecpm);
    return out;
}

using ScriptedWorld::NullRevenueAd;
using ScriptedWorld::Script;
using ScriptedWorld::ScriptedClient;
using ScriptedWorld::ScriptedPlatform;
using ScriptedWorld::World;

class DecisionTest : public MediationTest::Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        AdCacheHolder::ResetForTests();
        auto& mediation = Core::Mediation::Instance();
        for (auto p : {Platform::Admob, Platform::Facebook, Platform::Applovin}) {
            mediation.SetSupportedPlatform(p, std::make_shared<ScriptedPlatform>(&world));
        }
        Core::Engine::InstallDecisionEngine();
        mediation.MediationApiImplInstance.TestMediationControllerProvider = [this](const std::string&) { return controller; };
        Core::Engine::BaseLogic::SetObserver([this](const std::shared_ptr<Core::Engine::BaseLogic>& logic) { OnLogic(logic); });
    }
    void TearDown() override {
        Core::Engine::BaseLogic::SetObserver(nullptr);
        Settle();
        AdCacheHolder::ResetForTests();
        Fixture::TearDown();
    }

    void Placement(int mode, std::vector<PlatformMedium> units) {
        for (std::size_t i = 0; i < units.size(); ++i) units[i].Index = static_cast<int>(i);
        controller = {};
        controller.app_placement_id = "p1";
        controller.ad_style = "1";
        controller.concurrent = mode;
        controller.ad = units;
    }

    // Starts one interstitial load; results land in `results`.
    void Load() {
        auto req = std::make_shared<Core::Model::RequestParameter>(AdFormat::Interstitial, std::string("scene"), "p1",
                                                                   Core::Mediation::Instance().MediationApiImplInstance);
        Core::Mediation::Instance().MediationApiImplInstance.LoadInterstitial(
            req,
            [](std::shared_ptr<Core::IMediationAd> ad) {
                if (auto full = std::dynamic_pointer_cast<Core::Styles::IFullScreenAd>(ad)) AdCacheHolder::GetInstance(AdFormat::Interstitial).Put(full);
            },
            [this](std::shared_ptr<Core::Trace::SessionResult> result) { results.push_back(result); });
    }

    void OnLogic(const std::shared_ptr<Core::Engine::BaseLogic>& logic) {
        lastLogic = logic;
        for (const auto& group : logic->GetGroupRequestList()) {
            group->OnResultEvent.Subscribe([this](std::shared_ptr<Core::Trace::GroupResult>) { ++groupResults; });
            ++groups;
            group->OnSingleRequestEvent.Subscribe([this](std::shared_ptr<Core::Engine::BaseRequest> request) {
                ++requests;
                auto completions = std::make_shared<int>(0);
                request->OnCompletedEvent.Subscribe([this, completions] {
                    ++*completions;
                    ++completed;
                    if (*completions > 1) ++duplicateCompletions;
                });
                request->OnAdLoadedEvent.Subscribe([this](Core::Engine::AdPtr) { ++loadedEvents; });
                request->OnAdBiddingSuccessEvent.Subscribe([this](Core::Engine::AdPtr) { ++bidEvents; });
                request->OnAdFailToLoadEvent.Subscribe([this](Core::Engine::ErrorPtr e) { failCodes.push_back(e->GetCode()); });
            });
        }
    }

    World world;
    Core::Model::MediationController controller;
    std::vector<std::shared_ptr<Core::Trace::SessionResult>> results;
    std::shared_ptr<Core::Engine::BaseLogic> lastLogic;
    int groups = 0, groupResults = 0, requests = 0, completed = 0, duplicateCompletions = 0, loadedEvents = 0, bidEvents = 0;
    std::vector<int> failCodes;
};

TEST(GroupCoreTest, PriorityOrderKeepsUnvaluedSlots) {
    const std::vector<std::pair<std::vector<double>, std::vector<double>>> cases = {
        {{0, 4, 0, 9, 1}, {0, 9, 0, 4, 1}},
        {{2, 0, 5, 3}, {5, 0, 3, 2}},
        {{1, 1, 1}, {1, 1, 1}},
        {{}, {}},
    };
    for (const auto& [given, expected] : cases) EXPECT_EQ(Ecpms(GroupCore::SortByPriority4Serial(Units(given))), expected);
    // Equal values keep configuration order.
    const auto equal = GroupCore::SortByPriority4Serial(Units({2, 2, 3}));
    EXPECT_EQ(equal[1].placement_id, "u0");
    EXPECT_EQ(equal[2].placement_id, "u1");
}

// Linked tokens: a parent's cancel reaches actions and children in registration order,
// a cancelled parent cancels a new child at once, and Dispose stops a token passing it on.
TEST(CancelTokenTest, LinkedTokensCancelInRegistrationOrder) {
    using Core::Engine::CancelToken;
    std::vector<std::string> log;
    auto root = CancelToken::Create();
    root->Register([&log] { log.push_back("first"); });
    auto child = CancelToken::Create({root, nullptr});
    child->Register([&log] { log.push_back("child"); });
    auto other = CancelToken::Create({nullptr});
    auto both = CancelToken::Create({other, root});
    both->Register([&log] { log.push_back("both"); });
    root->Register([&log] { log.push_back("last"); });
    auto disposed = CancelToken::Create({root});
    disposed->Register([&log] { log.push_back("never"); });
    disposed->Dispose();
    {
        auto dropped = CancelToken::Create({root});
        dropped->Register([&log] { log.push_back("dropped"); });
    }
    root->Cancel();
    root->Cancel();
    EXPECT_EQ(log, (std::vector<std::string>{"first", "child", "both", "last"}));
    EXPECT_TRUE(child->IsCancellationRequested());
    EXPECT_TRUE(both->IsCancellationRequested());
    EXPECT_TRUE(disposed->IsCancellationRequested());
    EXPECT_FALSE(other->IsCancellationRequested());

    auto late = CancelToken::Create({root});
    EXPECT_TRUE(late->IsCancellationRequested());
    late->Register([&log] { log.push_back("at once"); });
    EXPECT_EQ(log.back(), "at once");

    // A registration made while the token cancels runs at once, after the one running.
    auto token = CancelToken::Create();
    log.clear();
    token->Register([&log, &token] {
        log.push_back("a");
        token->Register([&log] { log.push_back("inner"); });
    });
    token->Register([&log] { log.push_back("b"); });
    token->Cancel();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "inner", "b"}));
}

// A member registered for an object runs in its place in the order while the object
// lives, at once on a cancelled token, and not at all once the object is gone.
TEST(CancelTokenTest, AMemberRunsOnlyWhileItsObjectLives) {
    using Core::Engine::CancelToken;
    struct Target {
        std::vector<std::string>* log;
        std::string name;
        void Cancelled() { log->push_back(name); }
    };
    std::vector<std::string> log;
    auto kept = std::make_shared<Target>(Target{&log, "kept"});
    auto gone = std::make_shared<Target>(Target{&log, "gone"});
    auto token = CancelToken::Create();
    token->Register([&log] { log.push_back("before"); });
    token->RegisterFor<&Target::Cancelled>(std::weak_ptr<Target>(kept));
    token->RegisterFor<&Target::Cancelled>(std::weak_ptr<Target>(gone));
    token->Register([&log] { log.push_back("after"); });
    gone.reset();
    token->Cancel();
    EXPECT_EQ(log, (std::vector<std::string>{"before", "kept", "after"}));
    token->RegisterFor<&Target::Cancelled>(std::weak_ptr<Target>(kept));
    EXPECT_EQ(log.back(), "kept");
    EXPECT_EQ(log.size(), 4u);
}

TEST_F(DecisionTest, BestAdRuleAndTargetPosition) {
    Placement(1024, Units({5, 3, 1, 0, 0, 0, 0, 0, 0, 0}));
    world.scripts = {};
    auto req = std::make_shared<Core::Model::RequestParameter>(AdFormat::Interstitial, std::string("s"), "p1",
                                                               Core::Mediation::Instance().MediationApiImplInstance);
    auto client = std::make_shared<ScriptedClient>(&world);
    std::vector<std::shared_ptr<Core::Engine::BaseRequest>> keep;
    auto ad = [&](int step, double value) {
        auto param = std::make_shared<Core::Model::AdParameter>(nullptr, (*controller.ad)[static_cast<std::size_t>(step)], "x");
        auto request = std::make_shared<Core::Engine::EmptyRequest>(nullptr, req, param, nullptr);
        keep.push_back(request);
        return std::make_shared<Core::Styles::OnceFullScreenAd>(request, client, value);
    };
    // Valued 2.0 at steps 3 and 1, unvalued at step 0: the unvalued one is further up.
    auto a3 = ad(3, 2.0), a1 = ad(1, 2.0), u0 = ad(0, 0);
    EXPECT_EQ(AdFinder::FindBestAd({a3, a1, u0}), u0);
    auto u1 = ad(1, 0);
    EXPECT_EQ(AdFinder::FindBestAd({a3, a1, u1}), a1);  // equal step: the valued ad
    EXPECT_EQ(AdFinder::FindBestAd({a3, a1}), a1);
    Kinet::Host::RunFrames(2);
    auto later = ad(1, 2.0);
    EXPECT_EQ(AdFinder::FindBestAd({later, a1}), a1);  // the earlier one
    EXPECT_EQ(AdFinder::FindBestAd(std::vector<Core::Engine::AdPtr>{}), nullptr);
    EXPECT_DOUBLE_EQ(AdFinder::VirtualAdStep(*a1), 0.1);

    // Over the cache's bound the ad ranked last leaves, unvalued ones ranked by the same
    // rule: further down than every valued ad it goes, above them all it stays.
    auto& cache = AdCacheHolder::GetInstance(AdFormat::Interstitial);
    std::vector<std::shared_ptr<Core::Styles::OnceFullScreenAd>> cached;
    for (int i = 0; i < 16; ++i) {
        cached.push_back(ad(i % 10, 1.0 + i));
        cache.Put(cached.back());
    }
    auto low = ad(9, 0);
    cache.Put(low);
    EXPECT_EQ(cache.Size(), 16u);
    EXPECT_FALSE(AdCacheHolder::Contains(low));
    auto high = ad(0, 0);
    cache.Put(high);
    EXPECT_TRUE(AdCacheHolder::Contains(high));
    EXPECT_FALSE(AdCacheHolder::Contains(cached.front()));  // the lowest value
    EXPECT_TRUE(AdCacheHolder::Contains(cached[1]));
    // Taken out best first, an unvalued ad leaves as soon as its step is above the best
    // valued ad left: one at step 4 goes before the valued ads (the best at step 5), so the
    // one left last is the lowest value, at step 1, and not the unvalued ad below it.
    auto mid = ad(4, 0);
    cache.Put(mid);
    EXPECT_EQ(cache.Size(), 16u);
    EXPECT_TRUE(AdCacheHolder::Contains(mid));
    EXPECT_FALSE(AdCacheHolder::Contains(cached[1]));
    EXPECT_TRUE(AdCacheHolder::Contains(cached[2]));

    // The waterfall [5, 3, 1] and an ad worth 4 from another unit: position 1.
    std::vector<Core::Engine::AdParamPtr> serial;
    for (int i = 0; i < 3; ++i) serial.push_back(std::make_shared<Core::Model::AdParameter>(nullptr, (*controller.ad)[static_cast<std::size_t>(i)], "x"));
    EXPECT_EQ(GroupCore::FindTargetPosition(*controller.ad, serial, ad(5, 4.0)), 1);
    EXPECT_EQ(GroupCore::FindTargetPosition(*controller.ad, serial, ad(6, 9.0)), 0);
    EXPECT_EQ(GroupCore::FindTargetPosition(*controller.ad, serial, ad(7, 0.5)), 3);
    // The group's units in another order than the placement's pick the same units.
    const std::vector<Core::Engine::AdParamPtr> reversed(serial.rbegin(), serial.rend());
    EXPECT_EQ(GroupCore::FindTargetPosition(*controller.ad, reversed, ad(5, 4.0)), 1);
    EXPECT_EQ(GroupCore::FindTargetPosition(*controller.ad, {serial[2], serial[0]}, ad(5, 4.0)), 1);

    // Without units every step is the largest, so unvalued never beats valued.
    controller.ad = std::vector<PlatformMedium>{};
    auto bare = std::make_shared<Core::Model::RequestParameter>(AdFormat::Interstitial, std::string("s"), "p1",
                                                                Core::Mediation::Instance().MediationApiImplInstance);
    auto param = std::make_shared<Core::Model::AdParameter>(nullptr, Medium(50002, "z", 0), "z");
    auto request = std::make_shared<Core::Engine::EmptyRequest>(nullptr, bare, param, nullptr);
    auto stepless = std::make_shared<Core::Styles::OnceFullScreenAd>(request, client, 0);
    EXPECT_DOUBLE_EQ(AdFinder::VirtualAdStep(*stepless), 2147483647.0);
}

TEST_F(DecisionTest, CacheEdgesReadinessAndBound) {
    Placement(1024, {Medium(50002, "a", 3), Medium(50027, "m", 2)});
    world.scripts = {{"a", {Script::Fill, 2, 1}}, {"m", {Script::Fill, 2, 1}}};
    auto& cache = AdCacheHolder::GetInstance(AdFormat::Interstitial);
    // Fills are cached by the load's single-loaded handler; the winner is L1.
    Load();
    Kinet::Host::RunFrames(5);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0]->Success);
    EXPECT_EQ(cache.CachedCount(), 1);
    EXPECT_EQ(cache.GetCacheInfo(), "1_0");
    EXPECT_FALSE(cache.IsReady());  // two winners and three ads are needed
    Load();
    Kinet::Host::RunFrames(5);
    Load();
    Kinet::Host::RunFrames(5);
    EXPECT_EQ(cache.CachedCount(), 3);
    EXPECT_TRUE(cache.IsReady());
    // A not-ready interstitial stays but is neither counted nor taken; an expired ad is disposed.
    for (auto& weak : world.clients) {
        if (auto c = weak.lock(); c && c->loaded && !c->destroyed) {
            c->loaded = false;  // the network can no longer show it
            break;
        }
    }
    EXPECT_EQ(cache.CachedCount(), 2);
    EXPECT_EQ(cache.Size(), 3u);
    auto taken = cache.TryGetAd();
    ASSERT_NE(taken, nullptr);
    EXPECT_TRUE(taken->IsReady());
    EXPECT_EQ(cache.CachedCount(), 1);
    EXPECT_EQ(cache.Size(), 2u);
    Kinet::Host::RunFor(1800.0);
    EXPECT_EQ(cache.CachedCount(), 0);
    EXPECT_EQ(cache.Size(), 0u);

    // At most 16 ads: the 17th pushes out the worst.
    controller.ad = std::vector<PlatformMedium>{};
    std::vector<PlatformMedium> many;
    for (int i = 0; i < 20; ++i) {
        many.push_back(Medium(50002, "p" + std::to_string(i), 1.0 + i));
        world.scripts["p" + std::to_string(i)] = {Script::Fill, 1 + i, 0.0};
    }
    Placement(1033, many);
    Load();
    Kinet::Host::RunFrames(60);
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(cache.Size(), 16u);
    int destroyedFills = 0;
    for (auto& weak : world.clients) {
        if (auto c = weak.lock(); c && c->destroyed) ++destroyedFills;
    }
    EXPECT_GE(destroyedFills, 4);
}

TEST_F(DecisionTest, RewardReadinessInCsMaxModesCountsOnlyShowableUnconsumedAds) {
    Placement(1030, {Medium(50002, "a", 3), Medium(50002, "b", 2)});
    controller.ad_style = "3";
    world.scripts = {{"a", {Script::Fill, 1, 1}}, {"b", {Script::Fill, 1, 1}}};
    auto req = std::make_shared<Core::Model::RequestParameter>(AdFormat::Reward, std::string("s"), "p1",
                                                               Core::Mediation::Instance().MediationApiImplInstance);
    auto& cache = AdCacheHolder::GetInstance(AdFormat::Reward);
    std::vector<std::shared_ptr<ScriptedClient>> clients;
    std::vector<std::shared_ptr<Core::Engine::BaseRequest>> keep;
    for (int i = 0; i < 2; ++i) {
        auto client = std::make_shared<ScriptedClient>(&world);
        client->loaded = true;
        clients.push_back(client);
        auto param = std::make_shared<Core::Model::AdParameter>(nullptr, (*controller.ad)[static_cast<std::size_t>(i)], "x");
        auto request = std::make_shared<Core::Engine::EmptyRequest>(nullptr, req, param, nullptr);
        keep.push_back(request);
        cache.Put(std::make_shared<Core::Styles::OnceFullScreenAd>(request, client, 1.0));
    }
    EXPECT_TRUE(cache.IsReady());
    // The first ad can no longer be shown: the second still holds the open slot.
    clients[0]->loaded = false;
    EXPECT_TRUE(cache.IsReady());
    clients[1]->loaded = false;
    EXPECT_FALSE(cache.IsReady());  // nothing showable: the loader must load again
    clients[1]->loaded = true;
    ASSERT_NE(cache.TryGetAd(), nullptr);
    EXPECT_FALSE(cache.IsReady());  // the load's slot is consumed
}

TEST_F(DecisionTest, StopsAndBids) {
    // Stopped before anything loaded: 30001; the waterfall's next unit is never asked.
    Placement(1024, {Medium(50002, "a", 3), Medium(50002, "b", 2)});
    world.scripts = {{"a", {Script::Never}}, {"b", {Script::Fill, 1, 1}}};
    Load();
    Kinet::Host::RunFrames(3);
    ASSERT_NE(lastLogic, nullptr);
    lastLogic->Stop();
    Kinet::Host::RunFrames(2);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->GetError()->GetCode(), 30001);
    EXPECT_EQ(world.loadCalls, 1);
    EXPECT_EQ(failCodes, std::vector<int>{40000});

    // A parallel group stopped before its units start: each fails 40000 with no load call.
    Placement(1033, {Medium(50002, "a", 3), Medium(50002, "b", 2)});
    world.loadCalls = 0;
    failCodes.clear();
    Load();
    lastLogic->Stop();
    Kinet::Host::RunFrames(5);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1]->GetError()->GetCode(), 30001);
    EXPECT_EQ(world.loadCalls, 0);
    EXPECT_EQ(failCodes, (std::vector<int>{40000, 40000}));

    // Bid then load: two events, one fill.
    Placement(1024, {Medium(50002, "a", 3)});
    world.scripts = {{"a", {Script::BidThenFill, 2, 1, 3}}};
    loadedEvents = bidEvents = 0;
    Load();
    Kinet::Host::RunFrames(10);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_TRUE(results[2]->Success);
    EXPECT_EQ(bidEvents, 2);  // the repeated answer bids again: no once-only guard on bids
    EXPECT_EQ(loadedEvents, 1);
}

// Units that fail within their own load call (the plugin throws) each start the next
// one before their load call has returned: a long waterfall of them runs one unit after
// another, not each inside the last, and still reports once with every unit asked.
TEST_F(DecisionTest, AWaterfallFailingAtOnceRunsEachUnitAfterTheLast) {
    constexpr int count = 20000;
    std::vector<PlatformMedium> units;
    world.scripts.clear();
    for (int i = 0; i < count; ++i) {
        units.push_back(Medium(50002, "t" + std::to_string(i), count - i));
        world.scripts["t" + std::to_string(i)] = {Script::Throw};
    }
    Placement(1024, units);
    // Each failure logs a line.
    const bool echo = Kinet::Debug::Echo();
    Kinet::Debug::SetEcho(false);
    Load();
    Kinet::Host::RunFrames(2);
    Kinet::Debug::SetEcho(echo);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0]->Success);
    EXPECT_EQ(world.loadCalls, count);
    EXPECT_EQ(requests, count);
    EXPECT_EQ(completed, count);
    EXPECT_EQ(duplicateCompletions, 0);
}

TEST_F(DecisionTest, ExactlyOnceOverSeededRandomLoads) {
    std::mt19937 random(20261226);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const int modes[] = {1024, 1025, 1033, 0};
    const int platforms[] = {50002, 50001, 50027};
    for (int load = 0; load < 500; ++load) {
        std::vector<PlatformMedium> units;
        const int count = 1 + pick(5);
        for (int i = 0; i < count; ++i) {
            const std::string id = "l" + std::to_string(load) + "u" + std::to_string(i);
            units.push_back(Medium(platforms[pick(3)], id, pick(4)));
            Script s;
            s.kind = static_cast<Script::Kind>(pick(5));
            s.frames = 1 + pick(30);
            s.revenue = pick(3);
            if (pick(4) == 0) s.lateFrames = pick(5);
            world.scripts[id] = s;
        }
        Placement(modes[pick(4)], units);
        const std::size_t before = results.size();
        Load();
        const int stopAt = pick(3) == 0 ? pick(40) : -1;
        for (int frame = 0; frame < 200 && results.size() == before; ++frame) {
            if (frame == stopAt && lastLogic) lastLogic->Stop();
            Kinet::Host::RunFrames(1);
        }
        if (results.size() == before && lastLogic) lastLogic->Stop();  // a "never" unit: stop the load
        Kinet::Host::RunFrames(2);
        ASSERT_EQ(results.size(), before + 1) << "load " << load;
        world.alive.clear();
    }
    EXPECT_EQ(groupResults, groups);
    EXPECT_EQ(completed, requests);
    EXPECT_EQ(duplicateCompletions, 0);
    // Late answers came after each request's result: one fill event per loaded request at most.
    int cachedFills = 0;
    auto& cache = AdCacheHolder::GetInstance(AdFormat::Interstitial);
    cachedFills = static_cast<int>(cache.Size());
    EXPECT_LE(cachedFills, 16);
    // Every client is destroyed, or held by a cached ad.
    int leaked = 0;
    for (auto& weak : world.clients) {
        if (auto c = weak.lock(); c && !c->destroyed && !c->loaded) ++leaked;
    }
    EXPECT_EQ(leaked, 0);
}

}  // namespace
