#pragma once
// The game's single entry to advertising: starts the mediation library, shows and hides the
// bottom banner, and shows interstitial and rewarded ads for the game's placements with the
// interstitial cooldown, the ad-loading cover, the forced leave and return reports, the
// game context on each show and the failure toast. Both show operations return at once; the
// outcome reaches the caller only through its callbacks. Main thread only.
//
// --trace-ads: "ad: <interstitial|reward> <scene> request",
// "ad: <format> <scene> result=<result>[ cooldown| dropped]", "ad: banner show|hide".
#include <functional>
#include <memory>
#include <string>

#include "game/app/ad_mediation.h"
#include "game/app/base/singleton.h"
#include "kinet/event.h"

// The placements (the scene passed to the library) and the app scenes of their callers.
namespace AdPlacement {
inline constexpr const char* BannerAd = "bannerAd";
inline constexpr const char* BannerAdInitLoad = "bannerAdInitLoad";
inline constexpr const char* InterstitialAdInitLoad = "InterstitialAdInitLoad";
inline constexpr const char* RewardAdInitLoad = "rewardAdInitLoad";
inline constexpr const char* Win = "win";
inline constexpr const char* CoinCube = "coin_cube";
inline constexpr const char* EndlessLayerClear = "endless_layer_clear";
inline constexpr const char* FailHome = "fail_home";
inline constexpr const char* FailReplay = "fail_replay";
inline constexpr const char* SettingReplay = "setting_replay";
inline constexpr const char* SettingHome = "setting_home";
inline constexpr const char* CoinRewardCollected = "coin_reward_collected";
inline constexpr const char* WinRewardCollected = "win_reward_collected";
inline constexpr const char* ReviveMoves = "revive_moves";
inline constexpr const char* ItemGain = "item_gain";
inline constexpr const char* CoinIncrease = "coin_increase";
// Every rewarded caller waits this long for an ad.
inline constexpr float RewardTimeoutSeconds = 5.0f;
}  // namespace AdPlacement

class AdManager : public Singleton<AdManager> {
public:
    static constexpr const char* Android_BannerADId = "27480";
    static constexpr const char* Android_InterstitialADId = "27481";
    static constexpr const char* Android_RewardADId = "27482";
    static constexpr const char* Ios_BannerADId = "27530";
    static constexpr const char* Ios_InterstitialADId = "27531";
    static constexpr const char* Ios_RewardADId = "27532";
    static constexpr float InterstitialAdCd = 30.0f;
    static constexpr int kAdFailedStringId = 17;
    static constexpr const char* kLoadingWindow = "UIAdLoading";

    using InterstitialCallback = std::function<void(InterstitialResult)>;
    using RewardCallback = std::function<void(RewardResult)>;
    using PlayAdEvent = Kinet::Event<bool>;

    // What the manager does around a show, replaceable by tests: by default the window
    // manager's UIAdLoading, the toast manager and the reporter's forced reports.
    struct Surroundings {
        std::function<void()> openCover;
        std::function<void()> closeCover;
        std::function<void(const std::string&)> showToast;
        std::function<void(const std::string& scene, const std::string& type)> reportQuit;
        std::function<void(const std::string& scene, const std::string& type)> reportResume;
        static Surroundings Default();
    };
    static void SetSurroundings(Surroundings surroundings);

    // Makes the three loaders on the installed backend (AdMediation::Current()).
    AdManager();
    ~AdManager() override;

    void Init() override;
    void Deinit() override;
    void RefreshInterstitialCD();

    void ShowBannerAd();
    void HideBannerAd();

    void ShowInterstitialAd(const std::string& scene, InterstitialCallback successCallback,
                            InterstitialCallback failedCallback, const std::string& biFromScene,
                            const std::string& biToScene);
    void ShowInterstitialAd(const std::string& scene, InterstitialCallback callback, const std::string& biFromScene,
                            const std::string& biToScene);
    void ShowRewardAd(const std::string& scene, RewardCallback successCallback, RewardCallback failedCallback,
                      const std::string& biFromScene, const std::string& biToScene, float timeout);
    void ShowRewardAd(const std::string& scene, RewardCallback callback, const std::string& biFromScene,
                      const std::string& biToScene, float timeout);

    void StopInterstitialAdShow();
    void StopRewardAdShow();

    bool IsAdShow() const { return IsInterstitialAdShow || IsRewardShow; }

    // The game's context of the next show.
    static IAdMediation::LocalExtraParams GameContext();

    IAdMediation& Mediation() { return *_mediation; }
    float LastTimeWhenInterstitialShow() const { return _lastTimeWhenInterstitialShow; }

    PlayAdEvent OnPlayAdEvent;
    float InterstitialCD = InterstitialAdCd;
    bool IsInterstitialAdShow = false;
    bool IsRewardShow = false;

private:
    void Stamp(IAdMediation::LocalExtraParams& params);
    // The cover is open while either format still waits for its ad.
    void UpdateCover();

    std::shared_ptr<IAdMediation> _mediation;
    std::shared_ptr<int> _life = std::make_shared<int>(0);
    float _lastTimeWhenInterstitialShow = -10000.0f;
    bool _interstitialFetching = false;
    bool _rewardFetching = false;
    bool _coverOpen = false;
};
