/*
 * Shows the game's banner, interstitial and rewarded ads through the current mediation backend. A
 * full-screen show raises its busy flag, OnPlayAdEvent and the loading cover, reports the quit and
 * stamps the game context before it triggers the backend. The result handler undoes that, reports
 * the resume and then calls the caller back. The handlers hold _life weakly, and Deinit drops it,
 * so a late result no longer touches the manager but still reaches the report and the caller.
 * Windows, toasts and reports go through replaceable Surroundings hooks.
 */
#include "game/app/ad_manager.h"

#include <string_view>
#include <utility>

#include "framework/kinet_runtime.h"
#include "game/app/base/ab_test_manager.h"
#include "game/app/bi_report.h"
#include "game/app/data_manager.h"
#include "game/app/level_queries.h"
#include "game/app/level_readout.h"
#include "game/level/config/config_manager.h"
#include "game/level/config/game_config.h"
#include "game/ui/core/toast_manager.h"
#include "game/ui/core/ui_manager.h"
#include "kinet/console.h"
#include "kinet/time.h"
#include "kinet/trace.h"

namespace {

// Built on first use and shared by the whole process. A hook may be empty, so code that calls one
// tests it first.
AdManager::Surroundings& CurrentSurroundings() {
    static AdManager::Surroundings surroundings = AdManager::Surroundings::Default();
    return surroundings;
}

void TraceAd(const std::string& text) { Kinet::Trace::Line("ad", text); }

// The failure toast; a missing string is a warning, never a throw out of a result handler.
void ShowFailureToast() {
    const auto& strings = Nuvix::Config::ConfigManager::Instance().StringDescriptionDict;
    const auto it = strings.find(AdManager::kAdFailedStringId);
    if (it == strings.end()) {
        Kinet::Debug::LogWarning("AdManager: string 17 is missing; no failure toast");
        return;
    }
    if (auto& toast = CurrentSurroundings().showToast) toast(it->second.Description);
}

}  // namespace

AdManager::Surroundings AdManager::Surroundings::Default() {
    Surroundings s;
    // The loading window is opened by name and then shown. Without a UI manager or a window the ad
    // still goes on, just uncovered.
    s.openCover = [] {
        UIManager* ui = UIManager::Instance();
        UIWindow* window = ui ? ui->OpenWindowByName(kLoadingWindow) : nullptr;
        if (!window) {
            Kinet::Debug::LogWarning("AdManager: the ad-loading window cannot be opened");
            return;
        }
        ui->ShowWindow(window);
    };
    s.closeCover = [] {
        if (UIManager* ui = UIManager::Instance()) ui->CloseWindow(kLoadingWindow);
    };
    s.showToast = [](const std::string& text) { ToastManager::Instance().ShowToast(text); };
    s.reportQuit = [](const std::string& scene, const std::string& type) {
        BiReport::Instance().ReportAppQuit(scene, type, true);
    };
    s.reportResume = [](const std::string& scene, const std::string& type) {
        BiReport::Instance().ReportAppResume(scene, type, true);
    };
    return s;
}

void AdManager::SetSurroundings(Surroundings surroundings) { CurrentSurroundings() = std::move(surroundings); }

// The loaders are created here, but nothing loads until Init has started the backend. The last
// show time of -10000 lets the first interstitial through: at second 5 the time since the last
// show counts as 10005, above each cooldown that RefreshInterstitialCD sets.
AdManager::AdManager() : _mediation(AdMediation::Current()) {
    _mediation->CreateBannerLoader(Android_BannerADId, IAdMediation::AdPosition::Bottom);
    _mediation->CreateInterstitialLoader(Android_InterstitialADId, true);
    _mediation->CreateRewardLoader(Android_RewardADId, true);
    InterstitialCD = InterstitialAdCd;
    _lastTimeWhenInterstitialShow = -10000.0f;
}

AdManager::~AdManager() = default;

void AdManager::Init() {
    _mediation->SetDebugMode(_mediation->TestMode() || Runtime::KinetRuntime::IsDebugPackage());
    std::weak_ptr<int> life = _life;
    // Held weakly because the backend itself is given this callback; a strong pointer would let a
    // pending start keep the backend alive.
    std::weak_ptr<IAdMediation> mediation = _mediation;
    _mediation->InitializeAsync([life, mediation] {
        auto backend = mediation.lock();
        if (life.expired() || !backend) return;
        // The first loads wait for the start callback, since the simulated backend ignores a load
        // asked for before it has started.
        backend->LoadBanner(AdPlacement::BannerAdInitLoad);
        backend->LoadInterstitial(AdPlacement::InterstitialAdInitLoad);
        backend->LoadReward(AdPlacement::RewardAdInitLoad);
    });
    BiReport::SetFullScreenAdCheck([] {
        const AdManager& ads = AdManager::Instance();
        return ads.IsRewardShow || ads.IsInterstitialAdShow;
    });
    RefreshInterstitialCD();
}

void AdManager::Deinit() {
    // Expires the weak copies in the handlers still waiting, so they skip the manager from here
    // on.
    _life.reset();
    // Closed directly, not through UpdateCover: a fetch flag may still be set, and UpdateCover
    // would then want the cover kept open.
    if (_coverOpen) {
        _coverOpen = false;
        if (auto& close = CurrentSurroundings().closeCover) close();
    }
    Singleton<AdManager>::Deinit();
}

// Sets the pause between interstitials, in seconds, from the experiment group. In group C it
// shrinks with progress: 14 passed classic levels give 60, 15 to 61 give 30, and 62 or more give
// 15.
void AdManager::RefreshInterstitialCD() {
    switch (AbTestManager::Instance().GetInterAdsCDAbGroup()) {
        case ExperimentGroup::C: {
            const int passed = DataManager::Instance().UserData().GetPassedClassicLevelID();
            InterstitialCD = passed <= 14 ? 60.0f : passed <= 61 ? 30.0f : 15.0f;
            break;
        }
        case ExperimentGroup::B: InterstitialCD = 60.0f; break;
        default: InterstitialCD = 30.0f; break;
    }
}

// Describes where the player is for the ad parameters. Outside a level that is "outside", activity
// 1, level 0. A classic level has activity 0 and its own id, a story level its chapter and its own
// id; other modes keep 1 and 0 under their mode's name.
IAdMediation::LocalExtraParams AdManager::GameContext() {
    IAdMediation::LocalExtraParams params;
    const ILevelReadout* level = LevelReadout::Current();
    std::int64_t activityId = 1;
    std::int64_t levelId = 0;
    if (level) {
        switch (level->Mode()) {
            case LevelMode::Classic:
                activityId = 0;
                levelId = level->LevelId();
                break;
            case LevelMode::Story:
                activityId = LevelQueries::GetStoryChapterIDByLevelID(level->LevelId());
                levelId = level->LevelId();
                break;
            default: break;
        }
    }
    params.ActivityName(level ? EnumExtension::GetBiString(level->Mode()) : "outside")
        .ActivityId(activityId)
        .LevelId(levelId)
        .RankId(DataManager::Instance().BiReportData().AllStartTimes);
    return params;
}

// Writes into the parameter object the backend owns, so it must run before the show it describes.
void AdManager::Stamp(IAdMediation::LocalExtraParams& params) {
    const auto context = GameContext();
    params.ActivityName(context.activityName().value_or(""))
        .ActivityId(context.activityId().value_or(0))
        .LevelId(context.levelId().value_or(0))
        .RankId(context.rankId().value_or(0));
}

// One cover serves both ad kinds: it opens with the first fetch and closes when neither is
// fetching. If both fetch and the interstitial finishes, the cover stays for the rewarded ad.
// _coverOpen changes before the hook runs, so a nested call sees the new state.
void AdManager::UpdateCover() {
    const bool wanted = _interstitialFetching || _rewardFetching;
    if (wanted == _coverOpen) return;
    _coverOpen = wanted;
    auto& step = wanted ? CurrentSurroundings().openCover : CurrentSurroundings().closeCover;
    if (step) step();
}

void AdManager::ShowBannerAd() {
    if (!GameConfig::EnableAd) return;
    Stamp(_mediation->BannerExtraParams());
    TraceAd("banner show");
    _mediation->ShowBanner(AdPlacement::BannerAd);
}

// Not tied to GameConfig::EnableAd, so a banner already on screen can still be taken down after
// ads are switched off.
void AdManager::HideBannerAd() {
    TraceAd("banner hide");
    _mediation->HideBanner();
}

// The callback hears of success only; a cooldown refusal or a failed show calls nothing here.
void AdManager::ShowInterstitialAd(const std::string& scene, InterstitialCallback callback,
                                   const std::string& biFromScene, const std::string& biToScene) {
    ShowInterstitialAd(scene, std::move(callback), nullptr, biFromScene, biToScene);
}

void AdManager::ShowInterstitialAd(const std::string& scene, InterstitialCallback successCallback,
                                   InterstitialCallback failedCallback, const std::string& biFromScene,
                                   const std::string& biToScene) {
    TraceAd("interstitial " + scene + " request");
    // Ads switched off in the debug options: the caller goes on as after a refused show.
    if (!GameConfig::EnableAd || InterstitialCD > Kinet::Time::unscaledTime() - _lastTimeWhenInterstitialShow) {
        TraceAd("interstitial " + scene + " result=Failure cooldown");
        if (failedCallback) failedCallback(InterstitialResult::Failure);
        return;
    }
    if (IsInterstitialAdShow) {
        TraceAd("interstitial " + scene + " result=Failure dropped");
        Kinet::Debug::LogWarning("AdManager: interstitial \"" + scene + "\" dropped: one is already in progress");
        return;
    }
    // Set before the event, the cover and the report, so that a request made from inside any of
    // them is dropped instead of starting a second show.
    IsInterstitialAdShow = true;
    OnPlayAdEvent.Raise(true);
    _interstitialFetching = true;
    UpdateCover();
    // An empty target scene means the player returns to the scene the ad was opened from.
    const std::string toScene = biToScene.empty() ? biFromScene : biToScene;
    if (auto& report = CurrentSurroundings().reportQuit) report(biFromScene, BiReport::app_type_inter_ad);
    Stamp(_mediation->InterstitialExtraParams());

    std::weak_ptr<int> life = _life;
    auto preShow = [life](bool ready) {
        // When the ad is not ready the cover stays until the result arrives, and
        // StopInterstitialAdShow closes it.
        if (life.expired() || !ready) return;
        AdManager& self = AdManager::Instance();
        self._interstitialFetching = false;
        self.UpdateCover();
    };
    auto onResult = [life, scene, toScene, successCallback = std::move(successCallback),
                     failedCallback = std::move(failedCallback)](InterstitialResult result) {
        TraceAd("interstitial " + scene + " result=" + InterstitialResultName(result));
        // Flag, event and cover are restored before the caller's callback, so the callback already
        // finds the manager idle.
        if (!life.expired()) AdManager::Instance().StopInterstitialAdShow();
        if (auto& report = CurrentSurroundings().reportResume) report(toScene, BiReport::app_type_inter_ad);
        if (result == InterstitialResult::Failure) {
            if (failedCallback) failedCallback(InterstitialResult::Failure);
            ShowFailureToast();
        } else if (result == InterstitialResult::Success) {
            // The cooldown runs from the arrival of a successful result, and is set before the
            // callback so that a request made there meets it. A failure leaves the old time, so a
            // retry is not held back by it.
            if (!life.expired()) AdManager::Instance()._lastTimeWhenInterstitialShow = Kinet::Time::unscaledTime();
            if (successCallback) successCallback(InterstitialResult::Success);
        }
    };
    // Comes last because a backend may deliver a failure before Trigger returns; the state the
    // handlers undo must already be set.
    _mediation->Trigger(scene, std::move(onResult), std::move(preShow), nullptr);
}

void AdManager::ShowRewardAd(const std::string& scene, RewardCallback callback, const std::string& biFromScene,
                             const std::string& biToScene, float timeout) {
    ShowRewardAd(scene, std::move(callback), nullptr, biFromScene, biToScene, timeout);
}

// Follows the interstitial's steps, but consults neither the cooldown nor GameConfig::EnableAd.
// The backend may wait up to `timeout` seconds for an ad to load.
void AdManager::ShowRewardAd(const std::string& scene, RewardCallback successCallback, RewardCallback failedCallback,
                             const std::string& biFromScene, const std::string& biToScene, float timeout) {
    TraceAd("reward " + scene + " request");
    if (IsRewardShow) {
        TraceAd("reward " + scene + " result=ShowFailure dropped");
        Kinet::Debug::LogWarning("AdManager: rewarded ad \"" + scene + "\" dropped: one is already in progress");
        return;
    }
    IsRewardShow = true;
    OnPlayAdEvent.Raise(true);
    _rewardFetching = true;
    UpdateCover();
    const std::string toScene = biToScene.empty() ? biFromScene : biToScene;
    if (auto& report = CurrentSurroundings().reportQuit) report(biFromScene, BiReport::app_type_reward_ad);
    Stamp(_mediation->RewardExtraParams());

    std::weak_ptr<int> life = _life;
    auto onProgress = [life](float progress) {
        // Progress 1 means the waiting is over, whether an ad was found or not; until then the
        // cover stays.
        if (life.expired() || progress < 1.0f) return;
        AdManager& self = AdManager::Instance();
        self._rewardFetching = false;
        self.UpdateCover();
    };
    auto onResult = [life, scene, toScene, successCallback = std::move(successCallback),
                     failedCallback = std::move(failedCallback)](RewardResult result) {
        TraceAd("reward " + scene + " result=" + RewardResultName(result));
        if (!life.expired()) AdManager::Instance().StopRewardAdShow();
        if (auto& report = CurrentSurroundings().reportResume) report(toScene, BiReport::app_type_reward_ad);
        switch (result) {
            case RewardResult::ShowFailure:
                if (failedCallback) failedCallback(RewardResult::ShowFailure);
                ShowFailureToast();
                break;
            // The ad did play but was not watched to its reward, so the caller is told without the
            // failure toast.
            case RewardResult::ShowNotRewarded:
                if (failedCallback) failedCallback(RewardResult::ShowNotRewarded);
                break;
            case RewardResult::ShowAndRewarded:
                if (successCallback) successCallback(RewardResult::ShowAndRewarded);
                break;
        }
    };
    _mediation->TriggerWithProgress(scene, timeout, std::move(onProgress), std::move(onResult));
}

// The guard makes a repeated call harmless and pairs each raised false with an earlier true. The
// fetch flag is cleared here too, because a show that failed before it was ready never cleared it.
void AdManager::StopInterstitialAdShow() {
    if (!IsInterstitialAdShow) return;
    IsInterstitialAdShow = false;
    _interstitialFetching = false;
    OnPlayAdEvent.Raise(false);
    UpdateCover();
}

void AdManager::StopRewardAdShow() {
    if (!IsRewardShow) return;
    IsRewardShow = false;
    _rewardFetching = false;
    OnPlayAdEvent.Raise(false);
    UpdateCover();
}
