#pragma once
// The ad manager's backend over the mediation library itself (`--ads mediation`): the
// facade, its three loaders and its consent calls. On an Android profile the library
// talks to the simulated plugin of a scenario file; on an editor profile it shows its
// own test ads. The scenario's consent section answers the consent platform.
#include <memory>
#include <string>

#include "game/app/ad_mediation.h"

namespace Zorrin {

class ArbitonMediation final : public IAdMediation {
public:
    explicit ArbitonMediation(std::string scenarioPath);
    ~ArbitonMediation() override;

    // Reads the scenario now, so that a bad file stops the run before boot. Throws
    // std::runtime_error naming the fault.
    void CheckScenario() const;
    // Registers the script verb `ad <shown|rewarded|skipped|fail|none>`, which sets how the
    // simulated plugin's next shown ad answers. Idempotent; call before any other backend's.
    static void RegisterScriptCommands();
    // Makes the facade's paid impressions the user-value reporter's revenue source; call
    // before boot, as the reporter subscribes once at its start-up.
    static void InstallRevenueSource();

    void InitializeAsync(std::function<void()> onStarted) override;
    bool TestMode() const override;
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
    // The simulated plugin and consent platform, before the library first reads its store
    // (after boot: the ad manager's first call).
    void EnsureInstalled();
    std::shared_ptr<State> state_;
};

}  // namespace Zorrin
