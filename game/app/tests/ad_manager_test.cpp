// The ad manager over a scripted backend (results delivered by the test) and over the two
// simple backends on the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/app/ad_manager.h"
#include "game/app/base/ab_test_manager.h"
#include "game/app/bi_report.h"
#include "game/app/level_readout.h"
#include "game/app/tests/app_test_support.h"
#include "game/level/config/config_manager.h"
#include "game/level/config/game_config.h"
#include "framework/kinet_runtime.h"
#include "kinet/console.h"
#include "kinet/host.h"
#include "kinet/script.h"
#include "kinet/time.h"
#include "kinet/trace.h"

namespace {

// Records every call; holds the last trigger's callbacks so the test delivers them.
class ScriptedMediation final : public IAdMediation {
public:
    // Calls as text in arrival order, so a test can compare a whole sequence at once.
    // SetDebugMode, TestMode and the extra-parameter getters leave no entry here.
    std::vector<std::string> calls;
    bool testMode = false;
    // Empty until SetDebugMode is called, which lets a test tell "not set" from "set to false".
    std::optional<bool> debugMode;
    std::function<void()> onStarted;
    std::function<void(InterstitialResult)> interstitialResult;
    std::function<void(bool)> preShow;
    std::function<void(float)> progress;
    std::function<void(RewardResult)> rewardResult;
    LocalExtraParams banner, interstitial, reward;

    // Starting is left to the test: the callback is only stored, and the library counts as started
    // when the test calls onStarted.
    void InitializeAsync(std::function<void()> started) override {
        calls.push_back("init");
        onStarted = std::move(started);
    }
    bool TestMode() const override { return testMode; }
    void SetDebugMode(bool on) override { debugMode = on; }
    void CreateBannerLoader(const std::string& id, AdPosition position) override {
        calls.push_back("banner loader " + id + " " + std::to_string(static_cast<int>(position)));
    }
    void CreateInterstitialLoader(const std::string& id, bool autoLoad) override {
        calls.push_back("interstitial loader " + id + (autoLoad ? " auto" : ""));
    }
    void CreateRewardLoader(const std::string& id, bool autoLoad) override {
        calls.push_back("reward loader " + id + (autoLoad ? " auto" : ""));
    }
    void LoadBanner(const std::string& scene) override { calls.push_back("load banner " + scene); }
    void LoadInterstitial(const std::string& scene) override { calls.push_back("load interstitial " + scene); }
    void LoadReward(const std::string& scene) override { calls.push_back("load reward " + scene); }
    LocalExtraParams& BannerExtraParams() override { return banner; }
    LocalExtraParams& InterstitialExtraParams() override { return interstitial; }
    LocalExtraParams& RewardExtraParams() override { return reward; }
    void ShowBanner(const std::string& scene) override { calls.push_back("show banner " + scene); }
    void HideBanner() override { calls.push_back("hide banner"); }
    // Nothing is answered here, so the show stays in progress until the test calls
    // interstitialResult. The callbacks are kept apart from the rewarded ones, which allows one
    // show of each format to be open at once; a further trigger of the same format would overwrite
    // them.
    void Trigger(const std::string& scene, std::function<void(InterstitialResult)> onResult,
                 std::function<void(bool)> pre, const TriggerParams* params) override {
        calls.push_back("trigger " + scene + (params ? " params" : ""));
        interstitialResult = std::move(onResult);
        preShow = std::move(pre);
    }
    // The timeout is cut to a whole number for the entry, so 5 seconds for item_gain reads
    // "trigger reward item_gain 5".
    void TriggerWithProgress(const std::string& scene, float timeout, std::function<void(float)> onProgress,
                             std::function<void(RewardResult)> onResult) override {
        calls.push_back("trigger reward " + scene + " " + std::to_string(static_cast<int>(timeout)));
        progress = std::move(onProgress);
        rewardResult = std::move(onResult);
    }
    bool UmpPrivacyOptionsRequired() override { return false; }
    void ShowUmpPrivacyOptionsForm() override {}
};

// A level in which just the id and the mode matter; the counters all answer zero.
class FakeLevel final : public ILevelReadout {
public:
    FakeLevel(int id, LevelMode mode) : id_(id), mode_(mode) {}
    int LevelId() const override { return id_; }
    LevelMode Mode() const override { return mode_; }
    int GetTotalTileCount() const override { return 0; }
    int GetMaxAllowedSteps() const override { return 0; }
    int GetLeftTileCountForBi() const override { return 0; }
    int GetLeftStepsForBi() const override { return 0; }
    int GetLeftCoinTileCountForBi() const override { return 0; }
    int GetComboValueForBi() const override { return 0; }
    int GetMaxComboValueForBi() const override { return 0; }
    int GetTotalItemUsedCount() const override { return 0; }
    int GetTotalNuvixSteps() const override { return 0; }
    float GetTotalPlayTime() const override { return 0; }
    int GetTotalHintItemUsedCount() const override { return 0; }
    int GetTotalHintTileCount() const override { return 0; }

private:
    int id_;
    LevelMode mode_;
};

// Fixture that turns the manager's outside effects into lists: seen_ holds cover, toast and
// quit/resume reports in one common order, traced_ the trace lines, warnings_ the logged warnings
// and played_ the play events. A test picks its backend through Make or Scripted, then compares
// these lists.
class Ads : public AppTest::Fixture {
protected:
    void SetUp() override {
        AppTest::Fixture::SetUp();
        Started();
        AbTestManager::Instance().Deinit();
        GameConfig::EnableAd = true;
        SimulatedMediation::SetNextOutcome(SimulatedMediation::Outcome::Shown);
        // The failure toast takes its text from this table, so the tests look for "toast No ad
        // right now". Clearing the table is how the missing-text case is set up.
        auto& strings = Nuvix::Config::ConfigManager::Instance().StringDescriptionDict;
        strings[AdManager::kAdFailedStringId] = {AdManager::kAdFailedStringId, "ad_failed", "No ad right now"};
        AdManager::Surroundings s;
        s.openCover = [this] { seen_.push_back("cover open"); };
        s.closeCover = [this] { seen_.push_back("cover close"); };
        s.showToast = [this](const std::string& text) { seen_.push_back("toast " + text); };
        s.reportQuit = [this](const std::string& scene, const std::string& type) {
            seen_.push_back("app_quit " + scene + " " + type);
        };
        s.reportResume = [this](const std::string& scene, const std::string& type) {
            seen_.push_back("app_resume " + scene + " " + type);
        };
        AdManager::SetSurroundings(std::move(s));
        Kinet::Trace::Enable("ad");
        Kinet::Trace::SetSink([this](const std::string& line) { traced_.push_back(line); });
        logToken_ = Kinet::Debug::AddLogMessageReceived(
            [this](const std::string& text, const std::string&, Kinet::LogType type) {
                // Other log levels are ignored, so an exact count of warnings_ is not disturbed by
                // plain messages or errors.
                if (type == Kinet::LogType::Warning) warnings_.push_back(text);
            });
    }
    // The log listener, surroundings and trace sink capture this fixture and live in global state,
    // so they must be taken out before it is destroyed. The ad switch, the next outcome, the text
    // table and the test group are also put back, because the next test shares them.
    void TearDown() override {
        Kinet::Debug::RemoveLogMessageReceived(logToken_);
        AdManager::Instance().Deinit();
        AdMediation::Install(nullptr);
        AdManager::SetSurroundings(AdManager::Surroundings::Default());
        Kinet::Trace::Reset();
        Nuvix::Config::ConfigManager::Instance().StringDescriptionDict.clear();
        SimulatedMediation::SetNextOutcome(SimulatedMediation::Outcome::Shown);
        GameConfig::EnableAd = true;
        AbTestManager::Instance().Deinit();
        AppTest::Fixture::TearDown();
    }

    // The old manager has to go before the new backend is installed: the loaders are made in the
    // constructor, so a surviving instance would stay with the previous backend. The subscription
    // is made afresh because it belongs to the new instance; loops that call this repeatedly still
    // see one event per change in played_.
    AdManager& Make(std::shared_ptr<IAdMediation> backend) {
        AdManager::Instance().Deinit();
        AdMediation::Install(std::move(backend));
        AdManager& ads = AdManager::Instance();
        ads.OnPlayAdEvent.Subscribe([this](bool playing) { played_.push_back(playing); });
        return ads;
    }
    std::shared_ptr<ScriptedMediation> Scripted() {
        auto backend = std::make_shared<ScriptedMediation>();
        scripted_ = backend;
        Make(backend);
        return backend;
    }
    // Turns seconds into frames at 60 per second, with 0.5 added to round to the nearest frame:
    // 1.6 s is 96 frames and 0.9 s is 54.
    static void RunSeconds(double seconds) { Kinet::Host::RunFrames(static_cast<int>(seconds * 60.0 + 0.5)); }
    // Compares the whole line, including the "ad: " prefix of the trace channel, so a result line
    // with an extra word such as "dropped" does not match the shorter one.
    bool Traced(const std::string& line) const {
        return std::find(traced_.begin(), traced_.end(), "ad: " + line) != traced_.end();
    }
    int Count(const std::string& entry) const {
        return static_cast<int>(std::count(seen_.begin(), seen_.end(), entry));
    }

    std::shared_ptr<ScriptedMediation> scripted_;
    std::vector<std::string> seen_;
    std::vector<std::string> traced_;
    std::vector<std::string> warnings_;
    std::vector<bool> played_;
    int logToken_ = 0;
};

TEST_F(Ads, ConstructorMakesTheThreeLoadersInOrderAndStartsWithTheDefaults) {
    auto backend = Scripted();
    AdManager& ads = AdManager::Instance();
    // The vector comparison fixes the order as well as the content. The 1 after the banner id is
    // the numeric value of its position; the other two loaders are asked to load by themselves.
    const std::vector<std::string> expected = {"banner loader 27480 1", "interstitial loader 27481 auto",
                                               "reward loader 27482 auto"};
    EXPECT_EQ(backend->calls, expected);
    EXPECT_FLOAT_EQ(ads.InterstitialCD, 30.0f);
    // A start value this far in the past means that no cooldown used here, 60 s at the longest,
    // can hold back the first interstitial.
    EXPECT_FLOAT_EQ(ads.LastTimeWhenInterstitialShow(), -10000.0f);
    EXPECT_FALSE(ads.IsAdShow());
}

TEST_F(Ads, CooldownFollowsTheGroupAndThePassedClassicLevels) {
    struct Case {
        int changes;  // A -> B -> C
        int passed;
        float cooldown;
    };
    // Without a change the cooldown is 30 s at either level, and after one change it is 60 s.
    // After two changes it depends on progress: 60 s up to level 14, 30 s from 15 to 61 and 15 s
    // from 62. The rows sit on both sides of each step, so moving a limit by one level fails here.
    const Case cases[] = {{0, 14, 30}, {0, 62, 30}, {1, 14, 60}, {1, 62, 60},
                          {2, 14, 60}, {2, 15, 30}, {2, 61, 30}, {2, 62, 15}};
    for (const auto& c : cases) {
        // Returns to the first group, so that the number of changes is counted from the same start
        // in each row.
        AbTestManager::Instance().Deinit();
        for (int i = 0; i < c.changes; ++i) AbTestManager::Instance().ChangeInterAdsCDAbGroup();
        Store().UserData().PassedClassicLevelID = c.passed;
        Scripted();
        AdManager::Instance().RefreshInterstitialCD();
        EXPECT_FLOAT_EQ(AdManager::Instance().InterstitialCD, c.cooldown) << c.changes << " " << c.passed;
    }
}

TEST_F(Ads, InitSwitchesDebugModeAndLoadsTheThreeFormatsOnlyOnceStarted) {
    for (const bool testMode : {true, false}) {
        auto backend = std::make_shared<ScriptedMediation>();
        backend->testMode = testMode;
        Make(backend).Init();
        ASSERT_TRUE(backend->debugMode.has_value());
        // Either condition is enough to switch debug mode on, so in a debug package both rounds
        // expect true.
        EXPECT_EQ(*backend->debugMode, testMode || Runtime::KinetRuntime::IsDebugPackage());
        EXPECT_EQ(backend->calls.back(), "init");
        ASSERT_TRUE(backend->onStarted);
        // Emptied after Init and before the start callback, so the comparison below shows that the
        // three loads come from the callback. The check that "init" was the last call shows that
        // Init itself loaded nothing after it.
        backend->calls.clear();
        backend->onStarted();
        const std::vector<std::string> loads = {"load banner bannerAdInitLoad",
                                                "load interstitial InterstitialAdInitLoad",
                                                "load reward rewardAdInitLoad"};
        EXPECT_EQ(backend->calls, loads);
    }
}

// The reporter asks the manager whether a full-screen ad is up. The answer has to follow both
// formats: true from the request, before any result, and false again once the result is in.
TEST_F(Ads, InitInstallsTheReportersAdGuard) {
    auto backend = Scripted();
    AdManager& ads = AdManager::Instance();
    ads.Init();
    EXPECT_FALSE(BiReport::IsFullScreenAdShowing());
    ads.ShowRewardAd(AdPlacement::ItemGain, nullptr, "classic_gaming", "", 5);
    EXPECT_TRUE(BiReport::IsFullScreenAdShowing());
    backend->rewardResult(RewardResult::ShowAndRewarded);
    EXPECT_FALSE(BiReport::IsFullScreenAdShowing());
    ads.ShowInterstitialAd(AdPlacement::Win, nullptr, "classic_gaming", "");
    EXPECT_TRUE(BiReport::IsFullScreenAdShowing());
    // The check is held globally and the interstitial above is still in progress, so it is removed
    // here to keep it out of later tests.
    BiReport::SetFullScreenAdCheck(nullptr);
}

// Runs five results, each with and without a target scene and with one or two callbacks, which
// makes 20 shows. Each one must end the show, send its events in a fixed order and reach at most
// one callback.
TEST_F(Ads, EveryResultEndsTheShowAndReachesTheRightCallback) {
    enum class Format { Interstitial, Reward };
    struct Case {
        Format format;
        int result;
        const char* heard;  // "success", "failure" or ""
        bool toast;
    };
    // The numbers are cast to the result type of their format. Rewarded result 1 is the case to
    // watch: it counts as a failure for the caller but brings no toast, while result 2 brings
    // both.
    const Case cases[] = {
        {Format::Interstitial, 0, "success", false}, {Format::Interstitial, 1, "failure", true},
        {Format::Reward, 0, "success", false},       {Format::Reward, 1, "failure", false},
        {Format::Reward, 2, "failure", true},
    };
    for (const auto& c : cases) {
        for (const bool emptyTo : {false, true}) {
            for (const bool oneCallback : {false, true}) {
                SCOPED_TRACE(std::to_string(static_cast<int>(c.format)) + " " + std::to_string(c.result) +
                             (emptyTo ? " emptyTo" : "") + (oneCallback ? " oneCallback" : ""));
                auto backend = Scripted();
                AdManager& ads = AdManager::Instance();
                seen_.clear();
                played_.clear();
                RunSeconds(40);  // past any cooldown
                std::string heard;
                int heardResult = -1;
                // The auto parameter lets the same two lambdas serve both result types; the number
                // is kept so that the value passed on can be checked too.
                auto success = [&](auto r) { heard = "success", heardResult = static_cast<int>(r); };
                auto failure = [&](auto r) { heard = "failure", heardResult = static_cast<int>(r); };
                const std::string to = emptyTo ? "" : "home";
                // With an empty target the resume report names the scene the ad was opened from,
                // so a show from classic_gaming resumes in classic_gaming instead of home.
                const std::string resumed = emptyTo ? "classic_gaming" : "home";
                const float before = ads.LastTimeWhenInterstitialShow();
                std::string type;
                if (c.format == Format::Interstitial) {
                    type = "inter_ad";
                    if (oneCallback)
                        ads.ShowInterstitialAd("fail_home", success, "classic_gaming", to);
                    else
                        ads.ShowInterstitialAd("fail_home", success, failure, "classic_gaming", to);
                    EXPECT_TRUE(ads.IsInterstitialAdShow);
                    backend->interstitialResult(static_cast<InterstitialResult>(c.result));
                } else {
                    type = "reward_ad";
                    if (oneCallback)
                        ads.ShowRewardAd("revive_moves", success, "classic_gaming", to, 5);
                    else
                        ads.ShowRewardAd("revive_moves", success, failure, "classic_gaming", to, 5);
                    EXPECT_TRUE(ads.IsRewardShow);
                    backend->rewardResult(static_cast<RewardResult>(c.result));
                }
                EXPECT_FALSE(ads.IsAdShow());
                // One true at the request and one false at the end, whatever the result was.
                EXPECT_EQ(played_, (std::vector<bool>{true, false}));
                // The scripted backend reports neither preShow nor progress in this test, so it is
                // the result that closes the cover. The cover must be gone before the resume
                // report, and the toast comes last.
                std::vector<std::string> expected = {"cover open", "app_quit classic_gaming " + type, "cover close",
                                                     "app_resume " + resumed + " " + type};
                if (c.toast) expected.push_back("toast No ad right now");
                EXPECT_EQ(seen_, expected);
                // The overload with one callback has nobody to tell about a failure, so heard
                // stays empty; the cover, the reports and the toast are expected all the same.
                const std::string want = oneCallback && std::string(c.heard) == "failure" ? "" : c.heard;
                EXPECT_EQ(heard, want);
                if (!want.empty()) {
                    EXPECT_EQ(heardResult, c.result);
                }
                // A successful interstitial alone moves the time the cooldown is measured from. A
                // failed one and all rewarded results leave it as it was.
                const bool stamped = c.format == Format::Interstitial && c.result == 0;
                EXPECT_FLOAT_EQ(ads.LastTimeWhenInterstitialShow(), stamped ? Kinet::Time::unscaledTime() : before);
            }
        }
    }
}

// Progress is tracked per format: the second interstitial is dropped, but the rewarded ad is
// accepted while the interstitial is still open. A dropped request calls neither of its callbacks,
// although its trace line names a failure result.
TEST_F(Ads, ASecondRequestOfAFormatInProgressIsDroppedWithOneWarning) {
    auto backend = Scripted();
    AdManager& ads = AdManager::Instance();
    int callbacks = 0;
    auto count = [&](auto) { ++callbacks; };
    ads.ShowInterstitialAd("win", count, count, "classic_gaming", "");
    ads.ShowInterstitialAd("win", count, count, "classic_gaming", "");
    ads.ShowRewardAd("item_gain", count, count, "classic_gaming", "", 5);
    ads.ShowRewardAd("item_gain", count, count, "classic_gaming", "", 5);
    EXPECT_EQ(callbacks, 0);
    // A search limited to position 0 tests for a prefix, so both "trigger win" and "trigger reward
    // item_gain 5" count: one accepted request per format.
    EXPECT_EQ(std::count_if(backend->calls.begin(), backend->calls.end(),
                            [](const std::string& c) { return c.rfind("trigger", 0) == 0; }),
              2);
    EXPECT_EQ(warnings_.size(), 2u);
    EXPECT_TRUE(Traced("interstitial win result=Failure dropped"));
    EXPECT_TRUE(Traced("reward item_gain result=ShowFailure dropped"));
    EXPECT_EQ(Count("app_quit classic_gaming inter_ad"), 1);
    EXPECT_EQ(played_, (std::vector<bool>{true, true}));
}

// The cover belongs to both formats together. The second request must not open it again, and it
// may close only when neither format is still fetching.
TEST_F(Ads, BothFormatsAtOnceShareOneCoverUntilNeitherFetches) {
    auto backend = Scripted();
    AdManager& ads = AdManager::Instance();
    ads.ShowInterstitialAd("win", nullptr, "classic_gaming", "");
    ads.ShowRewardAd("item_gain", nullptr, "classic_gaming", "", 5);
    EXPECT_EQ(Count("cover open"), 1);
    backend->preShow(false);  // no ad: the cover stays until the result
    backend->preShow(true);   // the interstitial shows; the rewarded ad still fetches
    EXPECT_EQ(Count("cover close"), 0);
    // Progress below 1 means the rewarded ad is still being fetched; reaching 1 ends the last
    // fetch and closes the cover.
    backend->progress(0.5f);
    EXPECT_EQ(Count("cover close"), 0);
    backend->progress(1.0f);
    EXPECT_EQ(Count("cover close"), 1);
    // The cover is already closed by now, so the two results must not close it a second time.
    backend->interstitialResult(InterstitialResult::Success);
    backend->rewardResult(RewardResult::ShowAndRewarded);
    EXPECT_EQ(Count("cover open"), 1);
    EXPECT_EQ(Count("cover close"), 1);
}

TEST_F(Ads, TheEndOfOneFormatKeepsTheCoverWhileTheOtherStillFetches) {
    auto backend = Scripted();
    AdManager& ads = AdManager::Instance();
    ads.ShowInterstitialAd("win", nullptr, "classic_gaming", "");
    ads.ShowRewardAd("item_gain", nullptr, "classic_gaming", "", 5);
    // The interstitial ends here without having shown, but the rewarded fetch is still open and
    // keeps the cover up.
    backend->interstitialResult(InterstitialResult::Failure);
    EXPECT_EQ(Count("cover close"), 0);
    EXPECT_TRUE(ads.IsRewardShow);
    // Ends the rewarded show from the game's side, without a result from the backend; as the last
    // fetch it also closes the cover.
    ads.StopRewardAdShow();
    EXPECT_EQ(Count("cover close"), 1);
    ads.StopRewardAdShow();  // nothing in progress: nothing happens
    // Two starts and two ends. A third false would mean that the second stop had raised an event
    // with nothing in progress.
    EXPECT_EQ(played_, (std::vector<bool>{true, true, false, false}));
}

TEST_F(Ads, EachShowCarriesTheGameContext) {
    struct Case {
        std::optional<FakeLevel> level;
        const char* name;
        std::int64_t activity;
        std::int64_t levelId;
    };
    // Activity id 0 belongs to the classic level, and the other rows have 1. The endless row
    // reports level id 0 although its level has id 3, just as being outside a level does.
    const Case cases[] = {{std::nullopt, "outside", 1, 0},
                          {FakeLevel(7, LevelMode::Classic), "classic", 0, 7},
                          {FakeLevel(105, LevelMode::Story), "story", 1, 105},
                          {FakeLevel(3, LevelMode::Endless), "endless", 1, 0}};
    // The rank id in the ad parameters is taken from this start counter, hence the 12 expected
    // below.
    Store().BiReportData().AllStartTimes = 12;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The scope is given a pointer to this copy. Declared after the level, it is destroyed
        // first, so the pointer stays valid for as long as the scope exists.
        std::optional<FakeLevel> level = c.level;
        std::optional<LevelReadout::Scope> scope;
        if (level) scope.emplace(&*level);
        auto backend = Scripted();
        AdManager& ads = AdManager::Instance();
        ads.ShowBannerAd();
        ads.ShowInterstitialAd("win", nullptr, "classic_gaming", "");
        ads.ShowRewardAd("item_gain", nullptr, "classic_gaming", "", 5);
        for (const auto* params : {&backend->banner, &backend->interstitial, &backend->reward}) {
            EXPECT_EQ(params->activityName(), std::optional<std::string>(c.name));
            EXPECT_EQ(params->activityId(), std::optional<std::int64_t>(c.activity));
            EXPECT_EQ(params->levelId(), std::optional<std::int64_t>(c.levelId));
            EXPECT_EQ(params->rankId(), std::optional<std::int64_t>(12));
        }
    }
}

TEST_F(Ads, BannerShowAndHideAreTracedAndTheSwitchTurnsOffBannerAndInterstitial) {
    auto backend = Scripted();
    AdManager& ads = AdManager::Instance();
    ads.HideBannerAd();
    ads.ShowBannerAd();
    EXPECT_TRUE(Traced("banner hide"));
    EXPECT_TRUE(Traced("banner show"));
    EXPECT_EQ(backend->calls.back(), "show banner bannerAd");

    // The switch stops banners and interstitials before they reach the backend, and a refused
    // interstitial tells its failure callback at once. Rewarded ads ignore it, so the one call
    // left at the end is the rewarded trigger.
    GameConfig::EnableAd = false;
    backend->calls.clear();
    traced_.clear();
    ads.ShowBannerAd();
    int failures = 0;
    ads.ShowInterstitialAd("win", nullptr, [&](InterstitialResult) { ++failures; }, "classic_gaming", "");
    EXPECT_EQ(failures, 1);
    EXPECT_TRUE(backend->calls.empty());
    EXPECT_FALSE(Traced("banner show"));
    ads.ShowRewardAd("item_gain", nullptr, "classic_gaming", "", 5);
    EXPECT_EQ(backend->calls, (std::vector<std::string>{"trigger reward item_gain 5"}));
}

// A missing text costs the toast alone: the failure callback still runs, the show still ends and
// one warning is logged.
TEST_F(Ads, AMissingFailureStringWarnsAndShowsNoToast) {
    Nuvix::Config::ConfigManager::Instance().StringDescriptionDict.clear();
    auto backend = Scripted();
    int failures = 0;
    AdManager::Instance().ShowRewardAd("item_gain", nullptr, [&](RewardResult) { ++failures; }, "shop", "", 5);
    backend->rewardResult(RewardResult::ShowFailure);
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(warnings_.size(), 1u);
    for (const auto& entry : seen_) EXPECT_NE(entry.rfind("toast", 0), 0u) << entry;
    EXPECT_FALSE(AdManager::Instance().IsAdShow());
}

// The simulated library on the virtual clock: started after 1 s, ads ready 0.5 s after a
// load, shows of 2 s.
TEST_F(Ads, SimulatedInterstitialCooldownTimeline) {
    AdManager& ads = Make(std::make_shared<SimulatedMediation>());
    ads.Init();
    std::vector<std::string> heard;
    auto success = [&](InterstitialResult r) { heard.push_back(std::string("success ") + InterstitialResultName(r)); };
    auto failure = [&](InterstitialResult r) { heard.push_back(std::string("failure ") + InterstitialResultName(r)); };
    // One second to start, half a second to load and a tenth to spare, so an ad is ready for the
    // first request.
    RunSeconds(1.6);
    // The first show after start is never held back.
    ads.ShowInterstitialAd("win", success, failure, "classic_gaming", "");
    EXPECT_TRUE(Traced("interstitial win request"));
    EXPECT_EQ(seen_, (std::vector<std::string>{"cover open", "app_quit classic_gaming inter_ad", "cover close"}));
    // The show lasts 2 s, so at 1.9 s no result may have arrived; the next 0.2 s takes it past the
    // end.
    RunSeconds(1.9);
    EXPECT_TRUE(heard.empty());
    RunSeconds(0.2);
    EXPECT_EQ(heard, (std::vector<std::string>{"success Success"}));
    EXPECT_TRUE(Traced("interstitial win result=Success"));
    const float shownAt = ads.LastTimeWhenInterstitialShow();

    // 20 s later under group A: refused at once without the library.
    RunSeconds(20.0 - (Kinet::Time::unscaledTime() - shownAt));
    seen_.clear();
    ads.ShowInterstitialAd("win", success, failure, "classic_gaming", "");
    EXPECT_EQ(heard.back(), "failure Failure");
    // A refusal by the cooldown comes before the cover and the reports, and it brings no toast
    // either; the caller hears the failure and the trace gives the reason.
    EXPECT_TRUE(seen_.empty());
    EXPECT_TRUE(Traced("interstitial win result=Failure cooldown"));
    EXPECT_FALSE(ads.IsInterstitialAdShow);

    // 30 s after: allowed (the auto-loaded ad is ready again).
    RunSeconds(10.1);
    ads.ShowInterstitialAd("win", success, failure, "classic_gaming", "");
    EXPECT_EQ(Count("app_quit classic_gaming inter_ad"), 1);
    RunSeconds(2.1);
    EXPECT_EQ(heard.back(), "success Success");

    // A failed show does not restart the cooldown.
    RunSeconds(31);
    SimulatedMediation::SetNextOutcome(SimulatedMediation::Outcome::Fail);
    const float lastSuccess = ads.LastTimeWhenInterstitialShow();
    ads.ShowInterstitialAd("win", success, failure, "classic_gaming", "");
    // No frames run between the request and this check, so the failure has to arrive during the
    // call itself.
    EXPECT_EQ(heard.back(), "failure Failure");
    EXPECT_EQ(Count("toast No ad right now"), 1);
    EXPECT_FLOAT_EQ(ads.LastTimeWhenInterstitialShow(), lastSuccess);
    // Asked again at the same moment. It is accepted because the cooldown still counts from the
    // last success, more than 30 s ago; had the failure set the stamp, this request would be
    // refused.
    ads.ShowInterstitialAd("win", success, failure, "classic_gaming", "");
    EXPECT_TRUE(ads.IsInterstitialAdShow);
}

TEST_F(Ads, SimulatedRewardedTimeline) {
    AdManager& ads = Make(std::make_shared<SimulatedMediation>());
    ads.Init();
    std::vector<std::string> heard;
    auto success = [&](RewardResult r) { heard.push_back(RewardResultName(r)); };
    auto failure = [&](RewardResult r) { heard.push_back(std::string("failure ") + RewardResultName(r)); };
    // Before the library has started every show fails.
    ads.ShowRewardAd("item_gain", success, failure, "classic_gaming", "", 5);
    EXPECT_EQ(heard, (std::vector<std::string>{"failure ShowFailure"}));
    RunSeconds(1.6);
    ads.ShowRewardAd("item_gain", success, failure, "classic_gaming", "", 5);
    // One close comes from the failed request before the start and one from this show.
    EXPECT_EQ(Count("cover close"), 2);  // an ad was ready: progress 1 at once
    RunSeconds(2.1);
    EXPECT_EQ(heard.back(), "ShowAndRewarded");
    // The auto-loaded ad needs 0.5 s; the wait checks once a second.
    SimulatedMediation::SetNextOutcome(SimulatedMediation::Outcome::Skipped);
    ads.ShowRewardAd("item_gain", success, failure, "classic_gaming", "", 5);
    // The ad is ready after 0.5 s, but the wait looks once a second, so at 0.9 s the cover is
    // still up. At 1.1 s the first look has found the ad and closed it.
    RunSeconds(0.9);
    EXPECT_TRUE(ads.IsRewardShow);
    EXPECT_EQ(Count("cover close"), 2);
    RunSeconds(0.2);
    EXPECT_EQ(Count("cover close"), 3);
    // The 2 s show began at the look after 1 s, so it ends about 3 s after the request; this run
    // reaches 3.2 s.
    RunSeconds(2.1);
    EXPECT_EQ(heard.back(), "failure ShowNotRewarded");
    EXPECT_EQ(Count("toast No ad right now"), 1);  // only the first, not the unearned one
    // `none`: nothing arrives within the wait.
    RunSeconds(1);
    SimulatedMediation::SetNextOutcome(SimulatedMediation::Outcome::None);
    const auto heardBefore = heard.size();
    ads.ShowRewardAd("item_gain", success, failure, "classic_gaming", "", 5);
    // Far beyond the 5 s given with the request: neither callback has been called and the show
    // still counts as in progress.
    RunSeconds(30);
    EXPECT_EQ(heard.size(), heardBefore);
    EXPECT_TRUE(ads.IsRewardShow);
}

TEST_F(Ads, UnstartedLibraryNeverLoadsAndFailsEveryShow) {
    auto backend = std::make_shared<UnstartedMediation>();
    AdManager& ads = Make(backend);
    ads.Init();
    EXPECT_TRUE(backend->InitializeRequested());
    // More than the simulated library needs to start and load, yet here it must change nothing.
    RunSeconds(5);
    std::vector<std::string> heard;
    ads.ShowInterstitialAd("win", nullptr, [&](InterstitialResult r) { heard.push_back(InterstitialResultName(r)); },
                           "classic_gaming", "");
    ads.ShowRewardAd("item_gain", nullptr, [&](RewardResult r) { heard.push_back(RewardResultName(r)); },
                     "classic_gaming", "", 5);
    // Both failures arrive inside the calls, as no frames run after them. The first show is
    // therefore over before the second begins, and each opens and closes a cover of its own,
    // giving counts of 2 instead of one shared cover.
    EXPECT_EQ(heard, (std::vector<std::string>{"Failure", "ShowFailure"}));
    EXPECT_EQ(Count("toast No ad right now"), 2);
    EXPECT_EQ(Count("app_quit classic_gaming inter_ad"), 1);
    EXPECT_EQ(Count("app_resume classic_gaming reward_ad"), 1);
    EXPECT_EQ(Count("cover open"), 2);
    EXPECT_EQ(Count("cover close"), 2);
    EXPECT_FALSE(ads.IsAdShow());
    EXPECT_FALSE(backend->UmpPrivacyOptionsRequired());
}

TEST_F(Ads, TheAdScriptVerbTakesTheFiveOutcomes) {
    SimulatedMediation::RegisterScriptCommands();
    SimulatedMediation::RegisterScriptCommands();  // idempotent
    for (const char* word : {"shown", "rewarded", "skipped", "fail", "none"})
        EXPECT_NO_THROW(Kinet::Script::Parse(std::string("0 ad ") + word + "\n", "s")) << word;
    // An unknown word and a missing one are both rejected while the script is being parsed, before
    // any of it runs.
    EXPECT_THROW(Kinet::Script::Parse("0 ad maybe\n", "s"), Kinet::ScriptError);
    EXPECT_THROW(Kinet::Script::Parse("0 ad\n", "s"), Kinet::ScriptError);
}

}  // namespace
