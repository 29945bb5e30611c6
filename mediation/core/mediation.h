#pragma once
// The library's one core object and its hidden engine component (the library's own
// main-thread queue and its focus event). The start-up itself arrives with the
// start-up issue; this holds the state every load checks and the load entry.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "framework/sync_context.h"
#include "kinet/event.h"
#include "mediation/core/request.h"

namespace Vendrix::Core {

class MediationSettings;      // the settings resource (the clients library)
class InitializeStatistical;  // start-up timing (the engine library)

class MediationBehavior final : public Terravel::GameServices::SingletonComponent<MediationBehavior> {
public:
    std::string ObjectName() const override { return "Arbiton"; }

    // Queues the action for the next frame's drain; callable from any thread.
    static void ExecuteInUpdate(std::function<void()> action);
    static void InvokeInUpdate(const Kinet::Event<>& engineEvent);
    // Runs at once on the main thread, else posts it to the main context.
    static void RunOnKinetMainThread(std::function<void()> action);
    // The same for a callable: on the main thread it runs without being wrapped first.
    template <typename F>
        requires(!std::is_same_v<std::decay_t<F>, std::function<void()>> && std::is_invocable_v<F&>)
    static void RunOnKinetMainThread(F&& action) {
        if (Terravel::GameServices::KinetSyncContext::IsKinetThread()) {
            action();
            return;
        }
        RunOnKinetMainThread(std::function<void()>(std::forward<F>(action)));
    }

    Kinet::SynchronizationContext* KinetMainContext = nullptr;
    Kinet::Event<bool> FocusChangedEvent;

protected:
    void Awake() override;
    void Update() override;
    void OnApplicationFocus(bool hasFocus) override;
    // The fills still queued for the history are written before the app may be stopped.
    void OnApplicationPause(bool paused) override;
    void OnApplicationQuit() override;
    // A shutdown without a quit (a tool's or a headless run's end) runs no later frame.
    void OnDestroy() override;
};

// The debug deep link: "debug-bridge:...?log=1" forces the library's logging, in test
// builds only (a release build's logging is not switched on from outside).
class DeepLinkProcessor {
public:
    static void OnLaunch(bool testMode);
};

class Mediation {
public:
    enum class MediationState { Uninitialize = 0, Initializing = 1, Initialized = 2, InitializeFailed = 3 };

    static constexpr const char* VersionName = "7.1.9";
    static constexpr int VersionCode = 2191;
    static constexpr const char* ConfigFileName = "quellis_mediation_config";
    static std::string PersistentDataPath();
    static std::string CacheFilePath();
    static std::string PhoneMonitorConfigFilePath();
    static std::string ControllerFileName();
    static Utils::Target Target();

    static Mediation& Instance();
    // Tests: the next Instance() builds a new core object.
    static void ResetForTests();

    Mediation();

    // The start-up, through the installed start-up modules (the engine library).
    void InitializeAsync(std::function<void()> onInitialized);
    // Consent gathering again while the start-up is incomplete; nothing before InitializeAsync.
    void InitializeUmpModule(bool fromInitialize);

    const bool TestMode;
    bool DebugMode() const { return Utils::L::DebugMode(); }
    void SetDebugMode(bool debugMode) { Utils::L::SetDebugMode(debugMode); }
    std::string AppId;
    MediationBehavior* Context = nullptr;
    MediationApiImpl MediationApiImplInstance;

    MediationState State() const { return _state.load(); }
    // Set by the start-up.
    void SetState(MediationState state) { _state = state; }
    bool IsInitialSucceed() const { return State() == MediationState::Initialized; }
    bool IsInitialComplete() const {
        return State() == MediationState::Initialized || State() == MediationState::InitializeFailed;
    }
    bool FirstOpen() const { return _firstOpen; }

    bool Valid(Api::Model::Platform platform) const;
    bool IsPlatformSupported(Api::Model::Platform platform) const;
    std::shared_ptr<Platforms::IPlatformClient> GetPlatformClient(Api::Model::Platform platform) const;
    void SetSupportedPlatform(Api::Model::Platform platform, std::shared_ptr<Platforms::IPlatformClient> client);

    IMediationApi& Api();
    void SetApiDelegate(std::shared_ptr<MergeMediationApi> apiDelegate) { _apiDelegate = std::move(apiDelegate); }

    // The load entry: a request record, refused with 10000 until the start-up succeeded.
    void LoadBanner(std::optional<std::string> scene, std::string placementId, std::shared_ptr<AdSize> adSize,
                    Api::Model::AdPosition adPosition, SessionCallback onSessionCallback);
    void LoadInterstitial(std::optional<std::string> scene, std::string placementId, SingleLoadedCallback onSingleLoadedEvent,
                          SessionCallback onSessionCallback, const std::map<std::string, std::any>* extraParams);
    void LoadReward(std::optional<std::string> scene, std::string placementId, SingleLoadedCallback onSingleLoadedEvent,
                    SessionCallback onSessionCallback, const std::map<std::string, std::any>* extraParams);

    // The first registered producer that serves the controller's mode; any other mode
    // gets the 1024 producer's logic.
    std::shared_ptr<IControllerLogic> ProvideLogic(std::shared_ptr<Model::RequestParameter> reqParam,
                                                   std::shared_ptr<IRequestTransformer> transformer);
    void RegisterLogicProducer(std::shared_ptr<ILogicProducer> producer) { _logicCreators.push_back(std::move(producer)); }
    bool ProvidesLogicFor(int mode) const {
        for (const auto& producer : _logicCreators) {
            if (producer && producer->Mode() == mode) return true;
        }
        return false;
    }

    bool IsPadDevice();
    void SetDeviceRecognizer(std::shared_ptr<IDeviceRecognizer> recognizer) { _recognizer = std::move(recognizer); }

    // Replaces the session configuration with the monitor file's in test builds on Android
    // with the ad monitor on.
    Kinet::Task<void> LoadMonitorConfig();

    static bool IsSingleAd(Api::Model::Platform platform, Api::Model::AdFormat format);
    static bool IsMediationPlatform(Api::Model::Platform platform) { return platform == Api::Model::Platform::Applovin; }
    static bool IsFullScreenAdFormat(Api::Model::AdFormat format) {
        return format == Api::Model::AdFormat::Interstitial || format == Api::Model::AdFormat::Reward;
    }
    static bool IsMonitorAdOn();
    static bool UsePrefabAd();
    static bool IsEditorAndDevMode() { return false; }
    static bool IsDevMode() { return false; }
    static bool IsPublishingMode() { return false; }
    static bool IsShowLog() { return Utils::L::ShowLog(); }

    // The fields the start-up fills in.
    std::shared_ptr<MediationSettings> _mediationSettings;
    std::shared_ptr<InitializeStatistical> _initializeStatistical;
    std::function<void()> _initializedCallback;
    bool _initializeCalled = false;

private:
    static bool ComputeTestMode();
    std::shared_ptr<MergeMediationApi> _apiDelegate;
    std::map<Api::Model::Platform, std::shared_ptr<Platforms::IPlatformClient>> _supportedPlatforms;
    std::vector<std::shared_ptr<ILogicProducer>> _logicCreators;
    std::shared_ptr<IDeviceRecognizer> _recognizer;
    std::shared_ptr<IDeviceRecognizer> _defaultRecognizer;
    bool _firstOpen = false;
    std::atomic<MediationState> _state{MediationState::Uninitialize};
};

}  // namespace Vendrix::Core
