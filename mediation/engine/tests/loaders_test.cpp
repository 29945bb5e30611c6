// The loaders on the virtual clock over scripted networks: the retry and banner
// pauses, the network wait, trigger refusals, one result per show from the close, the
// reward, the focus fallback or the show time-out, and the progress trigger.
#include <cmath>

#include "kinet/application.h"
#include "mediation/core/tests/mediation_test_support.h"
#include "mediation/engine/analytics.h"
#include "mediation/engine/arbiton.h"
#include "mediation/engine/decision.h"
#include "mediation/engine/loaders.h"
#include "mediation/engine/tests/scripted_world.h"

namespace {

using namespace Vendrix;
using Api::Loader::InterstitialLoader;
using Api::Loader::RewardLoader;
using Api::Model::AdFormat;
using Api::Model::Platform;
using Core::Engine::AdCacheHolder;
using Core::Model::PlatformMedium;
using ScriptedWorld::Script;
using ScriptedWorld::ScriptedClient;
using ScriptedWorld::ScriptedPlatform;
using ScriptedWorld::World;

// Reads the virtual clock, which the tests advance by running frames, so a difference of two
// readings is simulated time. Frames are discrete, so the checks below round or allow 0.05 s.
double NowSeconds() { return static_cast<double>(Kinet::Time::UnscaledMicros()) / 1e6; }

// The shared loader steps with the error codes in view.
class ProbeLoader final : public Aider::FullScreenLoader {
public:
    ProbeLoader(Api::Model::AdFormat format, std::string placement, bool autoLoad) : FullScreenLoader(format, std::move(placement), autoLoad) {}
    // One answer from the loader. Code 0 with an empty message means that no error object came
    // with it, and the time is a NowSeconds reading taken inside the callback, so it can be
    // compared with the moment of a show.
    struct Outcome {
        bool success = false;
        int code = 0;
        std::string message;
        double at = 0;
    };
    // Drives the inherited TriggerInner and records each answer instead of acting on it. The
    // callback holds a plain pointer to this loader, so a test must keep the loader alive until
    // the frames that may answer have run.
    void Trigger(const std::string& scene, Api::Model::Params::TriggerParams params = {}, PreStep pre = nullptr) {
        TriggerInner(
            scene,
            [this](bool success, Aider::ErrorPtr error) {
                // A null error is legal here and becomes code 0. The message is optional as well,
                // so a missing one becomes an empty string.
                outcomes.push_back({success, error ? error->GetCode() : 0, error ? error->GetMessage().value_or("") : "", NowSeconds()});
            },
            std::move(pre), params);
    }
    // Kept in order of arrival, not of triggering: a refused second trigger can stand before the
    // result of the first. Nothing is ever removed, so a size of 1 also proves that no second
    // answer came.
    std::vector<Outcome> outcomes;

protected:
    void LoadAdImpl(const std::string& scene, Core::SingleLoadedCallback single, Core::SessionCallback session,
                    const std::map<std::string, std::any>& extras) override {
        // Inside the class the bare name AdFormat is the inherited data member, which hides the
        // enum of the same name. The enum value therefore has to be written with its full path.
        if (AdFormat == Api::Model::AdFormat::Reward) {
            Core::Mediation::Instance().LoadReward(scene, PlacementId, std::move(single), std::move(session), &extras);
        } else {
            Core::Mediation::Instance().LoadInterstitial(scene, PlacementId, std::move(single), std::move(session), &extras);
        }
    }
};

class LoaderTest : public MediationTest::Fixture {
protected:
    // Builds a started mediation with a network, one placement and one scripted unit that fills. A
    // test then changes only what it is about, for example the script of u0 or the reachability.
    void SetUp() override {
        Fixture::SetUp();
        // The cache, the loaders and the analytics handler keep state outside the fixture. Without
        // these resets an ad or an automatic loader left by one test would change the next.
        AdCacheHolder::ResetForTests();
        Aider::FullScreenLoader::ResetForTests();
        Extension::Analytics::AnalyticsEventHandler::ResetForTests();
        auto& mediation = Core::Mediation::Instance();
        // The three platforms share one world, so its scripts and its call counters cover
        // whichever platform a unit belongs to.
        for (auto p : {Platform::Admob, Platform::Facebook, Platform::Applovin}) {
            mediation.SetSupportedPlatform(p, std::make_shared<ScriptedPlatform>(&world));
        }
        Core::Engine::InstallDecisionEngine();
        // Returns a copy of the current controller for whatever placement is asked. That is why
        // loaders for p2, p3 or b1 work too, and why a later call of Placement takes effect at the
        // next query.
        mediation.MediationApiImplInstance.TestMediationControllerProvider = [this](const std::string&) { return controller; };
        // Set by hand because no real start-up runs here. In the Initializing state a trigger
        // would be refused with 40006.
        mediation.SetState(Core::Mediation::MediationState::Initialized);
        Extension::Analytics::MediationAnalyticApi::Proxy();
        Kinet::Application::SetPlatform(Kinet::RuntimePlatform::Android);
        Kinet::Application::SetInternetReachability(Kinet::NetworkReachability::ReachableViaLocalAreaNetwork);
        // The reader looks at resumedAt on each call, so a test moves the last resume simply by
        // assigning the field.
        Core::Utils::BackgroundTriggerChecker::SetLastResumeSecondsReader([this] { return resumedAt; });
        Placement({{50002, "u0"}});
        world.scripts["u0"] = {Script::Fill, 1};
    }
    void TearDown() override {
        // Removed first because the reader refers to this fixture, which is destroyed after the
        // test.
        Core::Utils::BackgroundTriggerChecker::SetLastResumeSecondsReader(nullptr);
        Settle();
        AdCacheHolder::ResetForTests();
        Aider::FullScreenLoader::ResetForTests();
        Fixture::TearDown();
    }
    // Replaces the whole controller, so units from an earlier call do not remain. Each pair is a
    // platform id and a unit id, and the units all get the same ecpm, which leaves no price
    // difference between them.
    void Placement(const std::vector<std::pair<int, std::string>>& units) {
        controller = {};
        controller.app_placement_id = "p1";
        controller.concurrent = 1024;
        std::vector<PlatformMedium> list;
        for (const auto& [platform, id] : units) {
            PlatformMedium m;
            m.platform_id = platform;
            m.placement_id = id;
            m.extra_data.ecpm = 1.0f;
            // Taken before the push, so it equals the position in the list: 0 for the first unit,
            // 1 for the second.
            m.Index = static_cast<int>(list.size());
            list.push_back(m);
        }
        controller.ad = list;
    }
    // Loads once through a loader without automatic loading and waits for the answer.
    void Cache(const std::shared_ptr<ProbeLoader>& loader) {
        loader->Load("s");
        // Both conditions matter. When an ad is already cached, as in a second call, the count
        // alone would be met before the new load had answered. A failed assertion leaves only this
        // helper, and the calling test goes on.
        ASSERT_TRUE(Kinet::Host::RunUntil([&] { return !loader->IsAdRequesting() && AdCacheHolder::GetInstance(loader->AdFormat).CachedCount() > 0; }, 600));
    }
    // Start times (seconds from the first) of the load calls seen while running.
    std::vector<double> LoadStarts(double seconds, std::function<int()> count = nullptr) {
        // The default counts calls that reach the scripted networks. A caller can pass another
        // counter, as the banner test does with its request events.
        if (!count) count = [this] { return world.loadCalls; };
        std::vector<double> starts;
        // Calls made before this point belong to the baseline and are not reported, which is why
        // the pause tests put the first start in by hand.
        int seen = count();
        const double end = NowSeconds() + seconds;
        while (NowSeconds() < end) {
            Kinet::Host::RunFrames(1);
            // The counter is compared once per frame, so several calls within one frame give a
            // single entry. The entry is the clock reading itself, and the network test subtracts
            // its own start from it.
            if (count() != seen) {
                seen = count();
                starts.push_back(NowSeconds());
            }
        }
        return starts;
    }
    // Turns start times into whole seconds between neighbours, so that the delay of a frame or of
    // an answer does not matter: 0, 2.02 and 6.03 give 2 and 4. Fewer than two starts give an
    // empty list.
    static std::vector<long> Gaps(const std::vector<double>& starts) {
        std::vector<long> gaps;
        for (std::size_t i = 1; i < starts.size(); ++i) gaps.push_back(std::lround(starts[i] - starts[i - 1]));
        return gaps;
    }

    World world;
    Core::Model::MediationController controller;
    // The second of the last resume, on the scale of GameTime::GetTimeSeconds, because the refusal
    // test derives it from that clock.
    std::int64_t resumedAt = 0;
};

// The pause doubles from 2 s and stays at 32 s. Retries fall near 2, 6, 14, 30, 62, 94, 126 and
// 158 s, which makes eight gaps, and the next one, near 190 s, lies beyond the 180 s watched.
TEST_F(LoaderTest, RetryPausesGrowToThirtyTwoSeconds) {
    world.scripts["u0"] = {Script::NoFill, 1};
    auto loader = std::make_shared<ProbeLoader>(AdFormat::Interstitial, "p1", true);
    loader->Load("s");
    auto starts = LoadStarts(180);
    starts.insert(starts.begin(), 0.0);  // the first load call came inside Load
    EXPECT_EQ(Gaps(starts), (std::vector<long>{2, 4, 8, 16, 32, 32, 32, 32}));
    // Eight failures in a row do not end the retrying.
    EXPECT_TRUE(loader->IsAutoRetrying());
}

// The network returns at 5 s, between the polls at 4 and 6 s. The load must wait for the next
// poll, so it starts 6 s after Load and not at the moment of the change.
TEST_F(LoaderTest, RetryWaitsForTheNetworkPollingEveryTwoSeconds) {
    Kinet::Application::SetInternetReachability(Kinet::NetworkReachability::NotReachable);
    auto loader = std::make_shared<ProbeLoader>(AdFormat::Interstitial, "p1", true);
    const double start = NowSeconds();
    loader->Load("s");
    Kinet::Host::RunFor(5.0);
    EXPECT_EQ(world.loadCalls, 0);
    Kinet::Application::SetInternetReachability(Kinet::NetworkReachability::ReachableViaLocalAreaNetwork);
    // Watches from 5 to 7 s, which contains just the poll at 6 s.
    auto starts = LoadStarts(2.0);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_NEAR(starts[0] - start, 6.0, 0.05);
}

// Each row ends without an ad, and the code tells which check stopped it: 40006 for the start-up
// state, 40004 for the time since the resume, 30004 for passing both and finding the cache empty.
// The rows with 5 and 6 s fix the limit: 5 s is still refused and 6 s is not.
TEST_F(LoaderTest, TriggerRefusalsAndTheEmptyCache) {
    struct Row {
        const char* name;
        Core::Mediation::MediationState state;
        AdFormat format;
        int resumedSecondsAgo;
        bool ignoreBackground;
        int code;
    } rows[] = {
        {"start-up incomplete", Core::Mediation::MediationState::Initializing, AdFormat::Interstitial, 100, false, 40006},
        {"5 s after resume", Core::Mediation::MediationState::Initialized, AdFormat::Interstitial, 5, false, 40004},
        {"6 s after resume", Core::Mediation::MediationState::Initialized, AdFormat::Interstitial, 6, false, 30004},
        {"ignore the background rule", Core::Mediation::MediationState::Initialized, AdFormat::Interstitial, 2, true, 30004},
        {"rewarded never refused by it", Core::Mediation::MediationState::Initialized, AdFormat::Reward, 2, false, 30004},
        {"failed start-up: no ad", Core::Mediation::MediationState::InitializeFailed, AdFormat::Interstitial, 100, false, 30004},
    };
    for (const auto& row : rows) {
        Aider::FullScreenLoader::ResetForTests();
        Core::Mediation::Instance().SetState(row.state);
        // Computed anew in each row because the clock has moved on since the row before.
        resumedAt = Core::Utils::GameTime::GetTimeSeconds() - row.resumedSecondsAgo;
        auto loader = std::make_shared<ProbeLoader>(row.format, "p1", false);
        std::vector<bool> told;
        // The pre-step notes what it was told and returns null, which means there is nothing to
        // wait for.
        loader->Trigger("win", {row.ignoreBackground}, [&told](bool ad) {
            told.push_back(ad);
            return nullptr;
        });
        Kinet::Host::RunFrames(2);
        ASSERT_EQ(loader->outcomes.size(), 1u) << row.name;
        EXPECT_EQ(loader->outcomes[0].code, row.code) << row.name;
        // The pre-step runs exactly once, with false, even when the trigger is refused before the
        // cache matters.
        EXPECT_EQ(told, std::vector<bool>{false}) << row.name;
    }
    EXPECT_EQ(world.loadCalls, 0);  // a loader without automatic loading does not reload by itself
}

// Shows the order on an empty cache: the pre-step starts, the trigger waits for its awaiter, and
// only then comes the failure. The NoFill script keeps the cache empty throughout.
TEST_F(LoaderTest, EmptyCacheAwaitsThePreStepThenFailsAndAutoLoadReloads) {
    world.scripts["u0"] = {Script::NoFill, 1};
    auto loader = std::make_shared<ProbeLoader>(AdFormat::Interstitial, "p1", true);
    auto awaiter = std::make_shared<Api::Loader::Utils::VXSyncContextAwaiter>();
    loader->Trigger("win", {}, [awaiter](bool) { return awaiter; });
    Kinet::Host::RunFrames(3);
    EXPECT_TRUE(loader->outcomes.empty());  // the pre-step is still running
    awaiter->NotifyCompletion();
    Kinet::Host::RunFrames(3);
    ASSERT_EQ(loader->outcomes.size(), 1u);
    EXPECT_EQ(loader->outcomes[0].code, 30004);
    // The test never calls Load, so a call seen here comes from automatic loading. Only a lower
    // bound is checked, since the number of attempts is not the subject.
    EXPECT_GE(world.loadCalls, 1);
}

// Each row scripts what the network reports after a show and fixes the single result with its
// time. After the focus returns at 1.0 s an interstitial waits 0.5 s more and succeeds at 1.5 s,
// while a rewarded ad waits 1.5 s and fails with 50000 at 2.5 s. A close at 1.3 s falls inside the
// wait and decides the result itself.
TEST_F(LoaderTest, ShowResultsOnePerShow) {
    enum class Answer { Close, RewardThenClose, CloseThenReward, FailToShow, FocusOnly, FocusThenCloseLater, Nothing };
    struct Row {
        const char* name;
        AdFormat format;
        Answer answer;
        bool success;
        int code;
        double atSeconds;  // from Show
    } rows[] = {
        {"interstitial close", AdFormat::Interstitial, Answer::Close, true, 0, 1.0},
        {"reward then close", AdFormat::Reward, Answer::RewardThenClose, true, 0, 1.0},
        {"reward after close", AdFormat::Reward, Answer::CloseThenReward, false, -1, 1.0},
        {"display failure", AdFormat::Interstitial, Answer::FailToShow, false, 7, 1.0},
        {"interstitial focus fallback", AdFormat::Interstitial, Answer::FocusOnly, true, 0, 1.5},
        {"rewarded focus fallback", AdFormat::Reward, Answer::FocusOnly, false, 50000, 2.5},
        {"close 0.3 s after the focus", AdFormat::Interstitial, Answer::FocusThenCloseLater, true, 0, 1.3},
        {"no answer at all", AdFormat::Interstitial, Answer::Nothing, false, -1, 15.0},
    };
    for (const auto& row : rows) {
        // Each row starts with an empty cache, so the ad shown is the one loaded for its own
        // format just below.
        AdCacheHolder::ResetForTests();
        Aider::FullScreenLoader::ResetForTests();
        auto loader = std::make_shared<ProbeLoader>(row.format, "p1", false);
        Cache(loader);
        double shownAt = 0;
        world.onShow = [&](ScriptedClient& client) {
            // Times are measured from the show call and not from Trigger, so frames spent before
            // the show do not count.
            shownAt = NowSeconds();
            // The timers fire after this function has returned, so they carry the client's address
            // by value. The client has to exist until the last of them has run.
            auto* raw = &client;
            auto after = [](double s, std::function<void()> f) { Kinet::Host::AddTimer(s, true, std::move(f)); };
            // Stands in for the system's focus message. The loader has to see the loss and then
            // the return, so the focus rows raise false at once and true 1 s later.
            auto focus = [](bool on) { Core::MediationBehavior::Instance().FocusChangedEvent.Raise(on); };
            switch (row.answer) {
                case Answer::Close: after(1.0, [raw] { raw->OnAdClosedEvent().Raise(); }); break;
                case Answer::RewardThenClose:
                    after(0.5, [raw] { raw->OnUserEarnedRewardEvent().Raise(nullptr); });
                    after(1.0, [raw] { raw->OnAdClosedEvent().Raise(); });
                    break;
                case Answer::CloseThenReward:
                    after(1.0, [raw] { raw->OnAdClosedEvent().Raise(); });
                    // Comes 0.2 s after the close has already settled the show as not rewarded. It
                    // must neither change that result nor add a second one.
                    after(1.2, [raw] { raw->OnUserEarnedRewardEvent().Raise(nullptr); });
                    break;
                case Answer::FailToShow:
                    after(1.0, [raw] { raw->OnAdFailedToShowEvent().Raise(std::make_shared<Core::Trace::SimpleErrorClient>(7, "x")); });
                    break;
                case Answer::FocusOnly:
                    focus(false);
                    after(1.0, [focus] { focus(true); });
                    break;
                case Answer::FocusThenCloseLater:
                    focus(false);
                    after(1.0, [focus] { focus(true); });
                    after(1.3, [raw] { raw->OnAdClosedEvent().Raise(); });
                    break;
                case Answer::Nothing: break;
            }
        };
        loader->Trigger("win");
        // Runs past the longest wait, the 15 s show time-out, so a late event or a timer left
        // running would show up as a second outcome.
        Kinet::Host::RunFor(20.0);
        ASSERT_EQ(loader->outcomes.size(), 1u) << row.name;
        EXPECT_EQ(loader->outcomes[0].success, row.success) << row.name;
        EXPECT_EQ(loader->outcomes[0].code, row.code) << row.name;
        EXPECT_NEAR(loader->outcomes[0].at - shownAt, row.atSeconds, 0.05) << row.name;
        // Code -1 is shared with the row where the reward comes after the close, so the message is
        // what identifies the time-out.
        if (row.answer == Answer::Nothing) {
            EXPECT_EQ(loader->outcomes[0].message, "no show callback");
        }
        // The flag must be cleared however the show ended, otherwise later triggers would be
        // answered with "show in progress".
        EXPECT_FALSE(loader->ShowInProgress()) << row.name;
    }
}

TEST_F(LoaderTest, TriggerDuringAShowIsAnsweredAtOnceAndTheFirstKeepsItsResult) {
    auto loader = std::make_shared<ProbeLoader>(AdFormat::Interstitial, "p1", false);
    Cache(loader);
    // A second ad is cached so that the refusal below cannot be explained by an empty cache.
    Cache(loader);
    world.onShow = [](ScriptedClient& client) {
        auto* raw = &client;
        Kinet::Host::AddTimer(2.0, true, [raw] { raw->OnAdClosedEvent().Raise(); });
    };
    loader->Trigger("first");
    Kinet::Host::RunFor(0.5);
    std::vector<bool> told;
    loader->Trigger("second", {}, [&told](bool ad) {
        told.push_back(ad);
        return nullptr;
    });
    // No frame runs between the second trigger and this check, so the refusal was given inside the
    // call. It comes first in the list although it was triggered last.
    ASSERT_EQ(loader->outcomes.size(), 1u);
    EXPECT_EQ(loader->outcomes[0].code, -1);
    EXPECT_EQ(loader->outcomes[0].message, "show in progress");
    EXPECT_EQ(told, std::vector<bool>{false});
    // The close comes 2 s after the show and this run ends about 3.5 s after the first trigger, so
    // the first result has arrived by then. A single show call proves that the second ad was not
    // used.
    Kinet::Host::RunFor(3.0);
    ASSERT_EQ(loader->outcomes.size(), 2u);
    EXPECT_TRUE(loader->outcomes[1].success);
    EXPECT_EQ(world.showCalls, 1);
}

// Covers the four ways a trigger with progress can end. With a cached ad the reward at 0.5 s is
// held until the close at 1.0 s. Without one the result comes at the time-out, at the cancel, or
// at once when the time-out is zero.
TEST_F(LoaderTest, ProgressTrigger) {
    struct Row {
        const char* name;
        bool cached;
        float timeout;
        double cancelAt;  // < 0: never
        RewardLoader::TriggerResult result;
        double resultAt;
    } rows[] = {
        {"cached", true, 5, -1, RewardLoader::TriggerResult::ShowAndRewarded, 1.0},
        {"time-out", false, 3, -1, RewardLoader::TriggerResult::ShowFailure, 3.0},
        {"cancelled", false, 10, 1.5, RewardLoader::TriggerResult::ShowFailure, 1.5},
        {"zero time-out", false, 0, -1, RewardLoader::TriggerResult::ShowFailure, 0.0},
    };
    for (const auto& row : rows) {
        AdCacheHolder::ResetForTests();
        Aider::FullScreenLoader::ResetForTests();
        // NoFill keeps the ad from arriving during the wait, so the uncached rows can end only by
        // time-out or cancel.
        world.scripts["u0"] = {row.cached ? Script::Fill : Script::NoFill, 1};
        auto loader = RewardLoader::Create("p1", false);
        if (row.cached) {
            loader->Load("s");
            Kinet::Host::RunFor(0.2);
            ASSERT_EQ(AdCacheHolder::GetInstance(AdFormat::Reward).CachedCount(), 1) << row.name;
        }
        world.onShow = [](ScriptedClient& client) {
            auto* raw = &client;
            Kinet::Host::AddTimer(0.5, true, [raw] { raw->OnUserEarnedRewardEvent().Raise(nullptr); });
            Kinet::Host::AddTimer(1.0, true, [raw] { raw->OnAdClosedEvent().Raise(); });
        };
        std::vector<float> progress;
        std::vector<std::pair<RewardLoader::TriggerResult, double>> results;
        const double start = NowSeconds();
        auto token = loader->TriggerWithProgress("revive", row.timeout, [&progress](float p) { progress.push_back(p); },
                                                 [&results, start](RewardLoader::TriggerResult r) { results.emplace_back(r, NowSeconds() - start); });
        if (row.cancelAt >= 0) {
            // Lets 1.5 s of the 10 s wait pass, so the failure at 1.5 s can come only from the
            // token.
            Kinet::Host::RunFor(row.cancelAt);
            token->Cancel();
        }
        Kinet::Host::RunFor(12.0);
        token->Cancel();  // after completion: nothing
        ASSERT_EQ(results.size(), 1u) << row.name;
        EXPECT_EQ(results[0].first, row.result) << row.name;
        EXPECT_NEAR(results[0].second, row.resultAt, 0.05) << row.name;
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.front(), 0.0f) << row.name;
        EXPECT_EQ(progress.back(), 1.0f) << row.name;
        // The bar reaches 1.0 once, also when the wait is cut short by a cancel. A repeated final
        // value would count here.
        EXPECT_EQ(std::count(progress.begin(), progress.end(), 1.0f), 1) << row.name;
        // With no waiting there is nothing between the ends, so the values are just 0 and 1.
        if (row.cached || row.timeout <= 0) {
            EXPECT_EQ(progress.size(), 2u) << row.name;
        }
    }
}

TEST_F(LoaderTest, OneAutoLoaderPerFormatAndOthersShareTheCache) {
    auto first = InterstitialLoader::Create("p1", true);
    // The limit is per format and not per placement: p2 differs from p1 and is still refused while
    // the first automatic loader is alive.
    EXPECT_THROW(InterstitialLoader::Create("p2", true), std::invalid_argument);
    auto manual = InterstitialLoader::Create("p2", false);
    auto reward = RewardLoader::Create("p3", true);  // another format has its own
    auto probe = std::make_shared<ProbeLoader>(AdFormat::Interstitial, "p1", false);
    Cache(probe);
    // The ad was loaded by a third loader for p1, yet the loader for p2 gets it, because the cache
    // is found by format alone. Taking the ad removes it, so the next loader finds nothing.
    EXPECT_NE(manual->TryGetAd(), nullptr);
    EXPECT_EQ(first->TryGetAd(), nullptr);
}

// A banner's pauses double up to 64 s, twice the limit of the full-screen loaders. Requests fall
// near 2, 6, 14, 30, 62, 126, 190 and 254 s, and the next one, near 318 s, lies beyond the 260 s
// watched.
TEST_F(LoaderTest, BannerLoaderPausesAndTheGamesLastWish) {
    world.scripts["u0"] = {Script::NoFill, 1};
    auto banner = Api::Loader::BannerLoader::Create("b1", Api::Model::AdPosition::Bottom);
    std::vector<bool> visibility;
    banner->OnBannerVisibilityChanged.Subscribe([&visibility](bool v) { visibility.push_back(v); });
    // The wish to show comes before any banner exists. As no load succeeds, it must not be
    // reported as a change of visibility, so the list stays empty.
    banner->ShowBanner("bannerAd");
    banner->Load("bannerAd");
    auto starts = LoadStarts(260, [this] { return static_cast<int>(Events("banner_ad_request").size()); });
    starts.insert(starts.begin(), 0.0);
    EXPECT_EQ(Gaps(starts), (std::vector<long>{2, 4, 8, 16, 32, 64, 64, 64}));
    EXPECT_TRUE(visibility.empty());
    EXPECT_TRUE(banner->AutoRetrying());
}

}  // namespace
