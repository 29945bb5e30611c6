#pragma once
// The ad manager's one road to the mediation library: exactly the calls it makes of the
// library's facade and of its three loaders (banner, interstitial, rewarded), in the
// library's own model types. apps/zorrin installs the backend before the manager is made;
// without one the manager uses SimulatedMediation. Main thread only; every callback
// arrives on the main thread.
#include <functional>
#include <memory>
#include <string>

#include "mediation/core/api_model.h"

enum class InterstitialResult : int { Success = 0, Failure = 1 };
enum class RewardResult : int { ShowAndRewarded = 0, ShowNotRewarded = 1, ShowFailure = 2 };
const char* InterstitialResultName(InterstitialResult result);
const char* RewardResultName(RewardResult result);

class IAdMediation {
public:
    using AdPosition = Vendrix::Api::Model::AdPosition;
    using LocalExtraParams = Vendrix::Api::Model::Params::LocalExtraParams;
    using TriggerParams = Vendrix::Api::Model::Params::TriggerParams;

    virtual ~IAdMediation() = default;

    // Calls onStarted once the library has started with consent for ads; never without it.
    virtual void InitializeAsync(std::function<void()> onStarted) = 0;
    virtual bool TestMode() const = 0;
    virtual void SetDebugMode(bool on) = 0;

    // The three loaders, made once each by the ad manager's constructor.
    virtual void CreateBannerLoader(const std::string& placementId, AdPosition position) = 0;
    virtual void CreateInterstitialLoader(const std::string& placementId, bool autoLoad) = 0;
    virtual void CreateRewardLoader(const std::string& placementId, bool autoLoad) = 0;

    virtual void LoadBanner(const std::string& scene) = 0;
    virtual void LoadInterstitial(const std::string& scene) = 0;
    virtual void LoadReward(const std::string& scene) = 0;

    // Each loader's per-show extra parameters (the live object; a show copies it).
    virtual LocalExtraParams& BannerExtraParams() = 0;
    virtual LocalExtraParams& InterstitialExtraParams() = 0;
    virtual LocalExtraParams& RewardExtraParams() = 0;

    virtual void ShowBanner(const std::string& scene) = 0;
    virtual void HideBanner() = 0;

    // preShow hears whether an ad is ready before it shows; onResult is called once.
    virtual void Trigger(const std::string& scene, std::function<void(InterstitialResult)> onResult,
                         std::function<void(bool)> preShow, const TriggerParams* params) = 0;
    // Progress from 0 to 1 while waiting for an ad (1 when one is about to show or the wait
    // ended); onResult is called once.
    virtual void TriggerWithProgress(const std::string& scene, float timeoutSeconds,
                                     std::function<void(float)> onProgress,
                                     std::function<void(RewardResult)> onResult) = 0;

    // The settings window's consent calls.
    virtual bool UmpPrivacyOptionsRequired() = 0;
    virtual void ShowUmpPrivacyOptionsForm() = 0;
};

// The backend the next AdManager takes (apps/zorrin installs it at start-up).
class AdMediation {
public:
    static void Install(std::shared_ptr<IAdMediation> backend);
    // The installed backend; a SimulatedMediation is installed on first use when none is.
    static std::shared_ptr<IAdMediation> Current();
};

// The default backend, on the virtual clock: started 1 s after InitializeAsync, an ad ready
// 0.5 s after each load, a show lasting 2 s; auto-loading loaders load again after a show.
// The script verb `ad <shown|rewarded|skipped|fail|none>` sets the next full-screen outcome.
class SimulatedMediation final : public IAdMediation {
public:
    enum class Outcome { Shown, Rewarded, Skipped, Fail, None };
    static constexpr int kStartMs = 1000;
    static constexpr int kLoadMs = 500;
    static constexpr int kShowMs = 2000;

    SimulatedMediation();
    ~SimulatedMediation() override;

    // The outcome of the next full-screen show (then back to Shown): Shown and Rewarded end in
    // Success / ShowAndRewarded, Skipped in Success / ShowNotRewarded, Fail makes the show fail
    // at once, None leaves it without a result.
    static void SetNextOutcome(Outcome outcome);
    static bool ParseOutcome(const std::string& text, Outcome* outcome);
    // Registers `ad`. Idempotent.
    static void RegisterScriptCommands();

    bool Started() const;
    bool InterstitialReady() const;
    bool RewardReady() const;
    bool BannerLoaded() const;
    bool BannerVisible() const;

    void InitializeAsync(std::function<void()> onStarted) override;
    bool TestMode() const override { return false; }
    void SetDebugMode(bool on) override;
    void CreateBannerLoader(const std::string& placementId, AdPosition position) override;
    void CreateInterstitialLoader(const std::string& placementId, bool autoLoad) override;
    void CreateRewardLoader(const std::string& placementId, bool autoLoad) override;
    void LoadBanner(const std::string& scene) override;
    void LoadInterstitial(const std::string& scene) override;
    void LoadReward(const std::string& scene) override;
    LocalExtraParams& BannerExtraParams() override;
    LocalExtraParams& InterstitialExtraParams() override;
    LocalExtraParams& RewardExtraParams() override;
    void ShowBanner(const std::string& scene) override;
    void HideBanner() override;
    void Trigger(const std::string& scene, std::function<void(InterstitialResult)> onResult,
                 std::function<void(bool)> preShow, const TriggerParams* params) override;
    void TriggerWithProgress(const std::string& scene, float timeoutSeconds, std::function<void(float)> onProgress,
                             std::function<void(RewardResult)> onResult) override;
    bool UmpPrivacyOptionsRequired() override;
    void ShowUmpPrivacyOptionsForm() override;

    struct State;

private:
    std::shared_ptr<State> state_;
};

// A device without consent for ads (`--ads none`): the start never calls back, every
// trigger fails at once (pre-show step told false; progress 0 then 1), loads do nothing.
class UnstartedMediation final : public IAdMediation {
public:
    void InitializeAsync(std::function<void()> onStarted) override;
    bool TestMode() const override { return false; }
    void SetDebugMode(bool) override {}
    void CreateBannerLoader(const std::string&, AdPosition) override {}
    void CreateInterstitialLoader(const std::string&, bool) override {}
    void CreateRewardLoader(const std::string&, bool) override {}
    void LoadBanner(const std::string&) override {}
    void LoadInterstitial(const std::string&) override {}
    void LoadReward(const std::string&) override {}
    LocalExtraParams& BannerExtraParams() override { return banner_; }
    LocalExtraParams& InterstitialExtraParams() override { return interstitial_; }
    LocalExtraParams& RewardExtraParams() override { return reward_; }
    void ShowBanner(const std::string&) override {}
    void HideBanner() override {}
    void Trigger(const std::string& scene, std::function<void(InterstitialResult)> onResult,
                 std::function<void(bool)> preShow, const TriggerParams* params) override;
    void TriggerWithProgress(const std::string& scene, float timeoutSeconds, std::function<void(float)> onProgress,
                             std::function<void(RewardResult)> onResult) override;
    bool UmpPrivacyOptionsRequired() override;
    void ShowUmpPrivacyOptionsForm() override;

    // Whether InitializeAsync was called (its callback is dropped).
    bool InitializeRequested() const { return initializeRequested_; }

private:
    LocalExtraParams banner_, interstitial_, reward_;
    bool initializeRequested_ = false;
};
