/*
 * Puts game-facing loader classes over one shared full-screen base and one banner base.
 * FullScreenLoader holds the load, retry and trigger steps and a reference to a format's cache,
 * while its two subclasses supply the request through LoadAdImpl and give the game their own
 * TriggerResult. Work that spans waits is declared as static tasks that receive the loader as a
 * shared or weak pointer, so a loader has to be owned by a std::shared_ptr, which is what the
 * Create functions return. BannerLoader has no part in that cache and keeps its one ad, its shown
 * state and its retry flag itself.
 */
#pragma once
// What the game holds for one placement: the full-screen loaders (interstitial,
// rewarded) that keep the format's cache filled and show its best ad, and the banner
// loaders that keep one banner and show or hide it as asked. Main thread only; every
// wait runs on the host's unscaled clock.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "kinet/task.h"
#include "mediation/clients/mediated_ads.h"
#include "mediation/core/api_model.h"
#include "mediation/core/request.h"
#include "mediation/core/trace.h"
#include "mediation/core/trigger_data.h"
#include "mediation/core/utils.h"

namespace Vendrix::Core::Engine {
// Forward declarations are enough here because the header holds these types just by reference or
// shared_ptr; their full definitions are needed where they are used.
class AdCacheHolder;
class CancelToken;
}

namespace Vendrix::Api::Loader::Utils {

// The narrow view of a running trigger that the game gets: it can cancel and ask about cancelling,
// and sees nothing of completion.
class ICancelToken {
public:
    virtual ~ICancelToken() = default;
    virtual void Cancel() = 0;
    virtual bool IsCancelled() const = 0;
};

// What an interstitial pre-step returns when it needs time: the game calls
// NotifyCompletion when it is done, and the trigger continues on the main thread.
class VXSyncContextAwaiter : public std::enable_shared_from_this<VXSyncContextAwaiter> {
public:
    virtual ~VXSyncContextAwaiter() = default;
    bool IsCompleted = false;
    virtual void OnCompleted(std::function<void()> continuation);
    void GetResult() const;
    void NotifyCompletion();

private:
    // A list, so several continuations can wait on the same awaiter.
    std::vector<std::function<void()>> _continuations;
};

}  // namespace Vendrix::Api::Loader::Utils

namespace Vendrix::Core::Utils {

// Reports the app's return after a full-screen show ("lib_ad_game_focused").
class FocusAnalysisUtils {
public:
    static void SendEventWhenFocusAfterShowAd(const std::shared_ptr<Styles::IFullScreenAd>& ad);
};

}  // namespace Vendrix::Core::Utils

namespace Vendrix::Aider {

using FullScreenAdPtr = std::shared_ptr<Core::Styles::IFullScreenAd>;
using ErrorPtr = std::shared_ptr<Core::Trace::IAdErrorClient>;

// Base of the full-screen and banner loaders. The member AdFormat hides the type of the same name
// inside this class, so signatures here spell out Api::Model::AdFormat. shared_from_this works
// only once a shared_ptr owns the loader, so it can't be used in a constructor.
class AbsAdLoader : public Core::IAdLoader, public std::enable_shared_from_this<AbsAdLoader> {
public:
    AbsAdLoader(Api::Model::AdFormat format, std::string placementId)
        : AdFormat(format), PlacementId(std::move(placementId)), LocalExtraParams(Api::Model::Params::LocalExtraParams::Create()) {}
    Api::Model::AdFormat GetAdFormat() const override { return AdFormat; }
    // Hands out the loader's own object, not a copy, so a change made through the result is seen
    // by everyone who holds it.
    std::shared_ptr<Api::Model::Params::LocalExtraParams> GetLocalExtraParams() const override { return LocalExtraParams; }

    // Format and placement are const: a loader serves one placement for life, and another
    // placement needs another loader.
    const Api::Model::AdFormat AdFormat;
    const std::string PlacementId;
    std::shared_ptr<Api::Model::Params::LocalExtraParams> LocalExtraParams;
};

// Shared machinery for formats that are cached and shown once on demand. Abstract, because the
// request itself differs by format.
class FullScreenLoader : public AbsAdLoader {
public:
    // Seconds a show may stay without any answer before it is reported as failed.
    static constexpr double ShowAnswerTimeoutSeconds = 15.0;

    FullScreenLoader(Api::Model::AdFormat format, std::string placementId, bool autoLoad);
    ~FullScreenLoader() override;

    void Load(const std::string& scene);
    bool IsReady();
    FullScreenAdPtr TryGetAd();
    // These three flags are independent of one another and are plain bools without a lock, so they
    // may be read on the main thread only.
    bool IsAutoRetrying() const { return _isAutoRetrying; }
    bool IsAdRequesting() const { return _isAdRequesting; }
    bool ShowInProgress() const { return _showInProgress; }

    // Tests: forget which formats have an automatically loading loader.
    static void ResetForTests();

protected:
    using Report = std::function<void(bool success, ErrorPtr error)>;
    using PreStep = std::function<std::shared_ptr<Api::Loader::Utils::VXSyncContextAwaiter>(bool)>;

    // The one step a format has to supply. It has separate callbacks for a single loaded ad and
    // for the session, so an ad can be handed over before the whole session has ended.
    virtual void LoadAdImpl(const std::string& scene, Core::SingleLoadedCallback onSingleLoaded,
                            Core::SessionCallback onSession, const std::map<std::string, std::any>& extraParams) = 0;

    // The scene is taken by value because the task can outlast the caller's string.
    Kinet::Task<void> StartLoad(std::string scene, bool internalRetryCall);
    std::shared_ptr<Core::Model::TriggerData> NewTriggerData(const std::string& scene,
                                                             const Api::Model::Params::TriggerParams& params);
    // The refusal of a trigger, or none.
    ErrorPtr CanTriggerFullscreenAd(const Core::Model::TriggerData& triggerData);
    // The cache text with the taken ad counted back into its level.
    std::string CacheInfoBeforeTake(const FullScreenAdPtr& ad);
    // Takes a generic report in place of a format's TriggerResult, so one path can serve both
    // formats; each subclass translates the outcome for its game callback.
    void TriggerInner(const std::string& scene, Report report, PreStep preStep, const Api::Model::Params::TriggerParams& params);
    void ShowFullScreenAd(std::shared_ptr<Core::Model::TriggerData> triggerData, FullScreenAdPtr ad, Report report);
    // Static: it wraps one report in another and depends on no loader state.
    static Report Logged(std::shared_ptr<Core::Model::TriggerData> triggerData, Report report);

    // Not owned and bound for life. The holder has to outlive the loader, and since holders exist
    // per format, loaders of one format share the same cached ads.
    Core::Engine::AdCacheHolder& _adCacheHolder;
    bool _autoLoad;

private:
    // Takes a weak pointer so that a long-running retry doesn't by itself keep a dropped loader
    // alive; it has to be locked again after each wait.
    static Kinet::Task<void> TryLoadAutoRetry(std::weak_ptr<FullScreenLoader> weak, std::string scene);
    // Takes a shared pointer, unlike the retry task, so the loader stays alive until this load has
    // finished.
    static Kinet::Task<void> LoadFullScreenAdSingle(std::shared_ptr<FullScreenLoader> self, std::string scene, bool callByUser);
    // Also holds the loader strongly, so a game that lets go of it during the pre-step doesn't
    // destroy it under the trigger.
    static Kinet::Task<void> RunTrigger(std::shared_ptr<FullScreenLoader> self, std::shared_ptr<Core::Model::TriggerData> triggerData,
                                        Report report, PreStep preStep);

    bool _isAutoRetrying = false;
    bool _isAdRequesting = false;
    bool _showInProgress = false;
};

}  // namespace Vendrix::Aider

namespace Vendrix::Api::Loader {

class InterstitialLoader final : public Aider::FullScreenLoader {
public:
    enum class TriggerResult { Success = 0, Failure = 1 };
    using PreProcessing = std::function<std::shared_ptr<Utils::VXSyncContextAwaiter>(bool)>;

    // Use this instead of the public constructor: an interstitial loader on the stack or in a
    // unique_ptr has no shared owner, and shared_from_this would throw std::bad_weak_ptr.
    static std::shared_ptr<InterstitialLoader> Create(std::string placementId, bool autoLoad);
    InterstitialLoader(std::string placementId, bool autoLoad);

    // The pre-step and the parameters are optional. The callback carries success or failure alone,
    // without the error behind it.
    void Trigger(const std::string& scene, std::function<void(TriggerResult)> callback, PreProcessing preProcessingFunc = nullptr,
                 Model::Params::TriggerParams triggerParams = {});

protected:
    void LoadAdImpl(const std::string& scene, Core::SingleLoadedCallback onSingleLoaded, Core::SessionCallback onSession,
                    const std::map<std::string, std::any>& extraParams) override;
};

class RewardLoader final : public Aider::FullScreenLoader {
public:
    // Three outcomes, because a reward ad can be shown and still earn nothing; the game should
    // grant a reward for ShowAndRewarded alone.
    enum class TriggerResult { ShowAndRewarded = 0, ShowNotRewarded = 1, ShowFailure = 2 };

    // Keeps completion apart from cancelling: NotifyComplete just sets a flag and neither cancels
    // nor runs the registered actions.
    class TriggerWithProgressToken final : public Utils::ICancelToken {
    public:
        TriggerWithProgressToken();
        void Cancel() override;
        bool IsCancelled() const override;
        void Register(std::function<void()> action);
        void NotifyComplete() { _isComplete = true; }
        bool IsComplete() const { return _isComplete; }

    private:
        std::shared_ptr<Core::Engine::CancelToken> _cancelToken;
        bool _isComplete = false;
    };

    static std::shared_ptr<RewardLoader> Create(std::string placementId, bool autoLoad);
    RewardLoader(std::string placementId, bool autoLoad);

    void Trigger(const std::string& scene, std::function<void(TriggerResult)> callback);
    // Returns the token as ICancelToken, which hides Register and NotifyComplete from the game.
    std::shared_ptr<Utils::ICancelToken> TriggerWithProgress(const std::string& scene, float timeout,
                                                             std::function<void(float)> progress,
                                                             std::function<void(TriggerResult)> callback);
    // Needs the error as well as the flag, since a bool can't tell three outcomes apart.
    static TriggerResult TransformResult(bool success, const Aider::ErrorPtr& error);

protected:
    void LoadAdImpl(const std::string& scene, Core::SingleLoadedCallback onSingleLoaded, Core::SessionCallback onSession,
                    const std::map<std::string, std::any>& extraParams) override;

private:
    // Defined outside the header; shared ownership lets the routine and Finish work on the same
    // state.
    struct ProgressState;
    void Finish(const std::shared_ptr<ProgressState>& state, Aider::FullScreenAdPtr ad, Aider::ErrorPtr error);
    static Kinet::Task<void> ProgressRoutine(std::shared_ptr<RewardLoader> self, std::shared_ptr<ProgressState> state);
};

// One banner placement: loads one banner (retrying with growing pauses) and keeps it,
// showing and hiding it as the game last asked.
class BannerLoader : public Aider::AbsAdLoader {
public:
    static std::shared_ptr<BannerLoader> Create(std::string placementId, Model::AdPosition adPosition);
    BannerLoader(std::string placementId, Model::AdPosition adPosition);

    void Load(const std::string& scene);
    void Load(const std::string& scene, std::shared_ptr<Core::AdSize> adSize);
    // Virtual so that a subclass with another size, such as MRecLoader, can reuse the rest of the
    // banner logic.
    virtual std::shared_ptr<Core::AdSize> RetrieveAdSize();
    void ShowBanner(const std::string& scene);
    void HideBanner();
    void SetVerticalMargins(int top, int bottom);

    Kinet::Event<bool> OnBannerVisibilityChanged;
    // Reports _bannerShown, not _meanBannerShown, so the two can differ while a banner is still to
    // come.
    bool BannerShown() const { return _bannerShown; }
    bool HasBanner() const { return _bannerAd != nullptr; }
    bool AutoRetrying() const { return _autoRetrying; }

private:
    // Holds the loader strongly, so a banner loader lives at least as long as its running load
    // task.
    static Kinet::Task<void> TryLoadBanner(std::shared_ptr<BannerLoader> self, std::string scene, std::shared_ptr<Core::AdSize> adSize);
    void SyncBannerState();

    std::shared_ptr<Core::Styles::IBannerAd> _bannerAd;
    bool _bannerShown = false;
    bool _meanBannerShown = false;
    Model::AdPosition _adPosition;
    bool _autoRetrying = false;
    std::shared_ptr<Core::Model::TriggerData> _triggerData;
};

// Differs from a banner in its size alone. Its own Create hides the inherited one, which would be
// typed for a plain BannerLoader.
class MRecLoader final : public BannerLoader {
public:
    static std::shared_ptr<MRecLoader> Create(std::string placementId, Model::AdPosition adPosition);
    using BannerLoader::BannerLoader;
    std::shared_ptr<Core::AdSize> RetrieveAdSize() override;
};

}  // namespace Vendrix::Api::Loader
