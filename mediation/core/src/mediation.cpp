/*
 * Takes banner, interstitial and reward load calls, turns each into a request record and hands it
 * to the active IMediationApi, while MediationBehavior moves work onto the engine's update loop or
 * main thread. A load reaches the API once initialization has succeeded; before that, the session
 * callback gets a NotInitMediation result. Control also flows back: the built-in API calls
 * ProvideLogic, which asks the registered producers for decision logic. The action queue and the
 * single Mediation object are each guarded by their own mutex.
 */
#include "mediation/core/mediation.h"

#include <filesystem>

#include "framework/kinet_runtime.h"
#include "kinet/application.h"
#include "kinet/console.h"
#include "kinet/thread.h"
#include "kinet/uri.h"
#include "mediation/core/consent.h"
#include "mediation/core/database.h"
#include "mediation/core/debugger.h"
#include "mediation/core/flags.h"
#include "mediation/core/prefs.h"
#include "mediation/core/request.h"

namespace Vendrix::Core {

namespace {
std::mutex g_queueMutex;
std::vector<std::function<void()>> g_queue;
// Lets Update skip the lock on frames with no work. It is written under g_queueMutex together with
// the queue, so the flag and the contents can't drift apart.
std::atomic<bool> g_queueEmpty{true};
}  // namespace

// May be called from other threads. The action runs in the next Update that finds it, after those
// queued earlier. An empty function is accepted here and skipped in Update.
void MediationBehavior::ExecuteInUpdate(std::function<void()> action) {
    std::lock_guard lock(g_queueMutex);
    g_queue.push_back(std::move(action));
    // Set while the lock is still held; outside it, Update could swap the queue and clear the flag
    // in between, leaving the flag wrong for the new contents.
    g_queueEmpty = false;
}

void MediationBehavior::InvokeInUpdate(const Kinet::Event<>& engineEvent) {
    // Captures the event by reference, so the event object must outlive the queued action, which
    // runs in a later Update call.
    ExecuteInUpdate([&engineEvent] { engineEvent.Raise(); });
}

// Runs the action at once when already on the main thread, so the caller then sees its effects and
// exceptions directly. From another thread it is posted and this call returns without waiting. An
// empty action throws before anything is scheduled.
void MediationBehavior::RunOnKinetMainThread(std::function<void()> action) {
    if (!action) throw std::invalid_argument("The action can not be null.");
    if (Terravel::GameServices::KinetSyncContext::IsKinetThread()) {
        action();
        return;
    }
    // Exists() is asked first so that a call from a background thread doesn't reach Instance()
    // when there is no behavior yet. Without a captured context the engine's own PostToMainThread
    // takes over.
    Kinet::SynchronizationContext* context = Exists() ? Instance().KinetMainContext : nullptr;
    if (context != nullptr) {
        context->Post(std::move(action));
    } else {
        Kinet::PostToMainThread(std::move(action));
    }
}

void MediationBehavior::Awake() {
    SingletonComponent<MediationBehavior>::Awake();
    // Captures the context current on the thread that runs Awake; RunOnKinetMainThread posts to it
    // later from other threads.
    KinetMainContext = Kinet::SynchronizationContext::Current();
}

void MediationBehavior::Update() {
    // An action queued just after this check is not lost: the flag stays false and a later Update
    // picks it up.
    if (g_queueEmpty.load()) return;
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard lock(g_queueMutex);
        // Takes the whole queue in one step and runs it unlocked, so an action may call
        // ExecuteInUpdate without deadlock. What it adds lands in the fresh queue and waits for
        // the next Update: with A and B queued and A adding C, this pass runs A and B, the next
        // runs C.
        batch.swap(g_queue);
        g_queueEmpty = true;
    }
    // One failing action is logged; the rest of the batch still runs.
    for (auto& action : batch) {
        if (!action) continue;
        try {
            action();
        } catch (const std::exception& e) {
            Kinet::Debug::LogException(e);
        } catch (...) {
            Kinet::Debug::LogError("Unknown exception in a queued mediation action");
        }
    }
}

void MediationBehavior::OnApplicationFocus(bool hasFocus) {
    if (FocusChangedEvent.Count() > 0) FocusChangedEvent.Raise(hasFocus);
}

void MediationBehavior::OnApplicationPause(bool paused) {
    // A mobile system may kill a paused app without further notice, so pending database writes go
    // out on the way into pause. Resuming needs nothing.
    if (paused) Database::DatabaseHandler::WritePendingIfOpen();
}

void MediationBehavior::OnApplicationQuit() { Database::DatabaseHandler::WritePendingIfOpen(); }

void MediationBehavior::OnDestroy() { Database::DatabaseHandler::WritePendingNowIfOpen(); }

namespace {
std::mutex g_instanceMutex;
std::unique_ptr<Mediation> g_instance;
}  // namespace

std::string Mediation::PersistentDataPath() { return Kinet::Application::PersistentDataPath(); }
std::string Mediation::CacheFilePath() { return MediationConfigManager::CacheFilePath(); }
std::string Mediation::PhoneMonitorConfigFilePath() { return MediationConfigManager::PhoneMonitorConfigFilePath(); }
std::string Mediation::ControllerFileName() { return MediationConfigManager::ControllerFileName(); }
Utils::Target Mediation::Target() {
    // Everything but iPhonePlayer counts as Android, so an editor or desktop run gets the Android
    // target too.
    return Kinet::Application::platform() == Kinet::RuntimePlatform::IPhonePlayer ? Utils::Target::IOS : Utils::Target::Android;
}

// Built on first use. The constructor runs under g_instanceMutex, which is not recursive, so
// nothing it calls may come back to Instance().
Mediation& Mediation::Instance() {
    std::lock_guard lock(g_instanceMutex);
    if (!g_instance) g_instance = std::make_unique<Mediation>();
    return *g_instance;
}

// References obtained from Instance() dangle after this; the next Instance() call builds a new
// object.
void Mediation::ResetForTests() {
    std::lock_guard lock(g_instanceMutex);
    g_instance.reset();
}

bool Mediation::ComputeTestMode() {
    return Runtime::KinetRuntime::IsDebugPackage() ||
           Kinet::Application::identifier() == "com.KinetTestRunner.KinetTestRunner";
}

// The lambda given to the API keeps this pointer, so the object must stay at one address;
// g_instance holds it on the heap for that reason to hold.
Mediation::Mediation()
    : TestMode(ComputeTestMode()),
      MediationApiImplInstance([this](std::shared_ptr<Model::RequestParameter> req, std::shared_ptr<IRequestTransformer> t) {
          return ProvideLogic(std::move(req), std::move(t));
      }) {
    _defaultRecognizer = std::make_shared<DefaultDeviceRecognizer>();
    MediationFlags::SetTestMode(TestMode);
    // Read once here; a later SetNotFirstOpen changes the stored flag but not this copy.
    _firstOpen = Storage::AdPrefs::IsFirstOpen();
    Context = &MediationBehavior::Instance();
    // Launch links are handled just while the application is playing.
    if (Kinet::Application::isPlaying()) DeepLinkProcessor::OnLaunch(TestMode);
}

// Forces logging on when three things hold: the launch URL uses the debug-bridge scheme, its query
// has log equal to exactly 1, and test mode is on. A blank or unparsable URL ends the check early.
void DeepLinkProcessor::OnLaunch(bool testMode) {
    const std::string url = Kinet::Application::absoluteURL();
    Kinet::Debug::Log("Mediation::d absoluteURL = " + url);
    if (Utils::Extensions::IsNullOrWhiteSpace(url)) return;
    const auto uri = Kinet::Uri::TryCreate(url);
    if (!uri || uri->Scheme() != "debug-bridge") return;
    if (Kinet::QueryCollection::Parse(uri->Query()).Get("log") != "1") return;
    if (testMode) Utils::L::ForceShowLog();
}

void Mediation::InitializeAsync(std::function<void()> onInitialized) {
    // Made now rather than at the first load: its digest's first look-up loads the
    // crypto library's provider, some milliseconds.
    Model::RequestParameter::Generator();
    auto startup = Consent::Startup();
    // On this path onInitialized is not called; the log line is the sole signal.
    if (!startup) {
        Kinet::Debug::LogError("Mediation start-up is not installed");
        return;
    }
    startup->InitializeAsync(std::move(onInitialized));
}

void Mediation::InitializeUmpModule(bool fromInitialize) {
    if (auto startup = Consent::Startup()) startup->InitializeUmpModule(fromInitialize);
}

// Stricter than IsPlatformSupported: a platform registered with a null client is supported but not
// valid. GetPlatformClient returns null both for that case and for an unregistered platform.
bool Mediation::Valid(Api::Model::Platform platform) const {
    auto it = _supportedPlatforms.find(platform);
    return it != _supportedPlatforms.end() && it->second != nullptr;
}

bool Mediation::IsPlatformSupported(Api::Model::Platform platform) const {
    return _supportedPlatforms.find(platform) != _supportedPlatforms.end();
}

std::shared_ptr<Platforms::IPlatformClient> Mediation::GetPlatformClient(Api::Model::Platform platform) const {
    auto it = _supportedPlatforms.find(platform);
    return it == _supportedPlatforms.end() ? nullptr : it->second;
}

void Mediation::SetSupportedPlatform(Api::Model::Platform platform, std::shared_ptr<Platforms::IPlatformClient> client) {
    // Replaces an earlier client for the same platform. A null client still leaves the key in the
    // map.
    _supportedPlatforms[platform] = std::move(client);
}

// An installed delegate takes over the loads, yet the records are still built against
// MediationApiImplInstance, so controllers and global config come from there either way.
IMediationApi& Mediation::Api() {
    if (_apiDelegate) return *_apiDelegate;
    return MediationApiImplInstance;
}

void Mediation::LoadBanner(std::optional<std::string> scene, std::string placementId, std::shared_ptr<AdSize> adSize,
                           Api::Model::AdPosition adPosition, SessionCallback onSessionCallback) {
    // Built before the readiness check so that a failed result can carry the record, with its
    // request key, back to the caller.
    auto record = std::make_shared<Model::BannerRequestParameter>(std::move(scene), std::move(placementId), adPosition,
                                                                  std::move(adSize), MediationApiImplInstance);
    if (IsInitialSucceed()) {
        Api().LoadBanner(record, std::move(onSessionCallback));
    } else if (onSessionCallback) {
        onSessionCallback(Trace::SessionResult::WithFailed(Trace::MediationError::NotInitMediation, record));
    }
}

void Mediation::LoadInterstitial(std::optional<std::string> scene, std::string placementId,
                                 SingleLoadedCallback onSingleLoadedEvent, SessionCallback onSessionCallback,
                                 const std::map<std::string, std::any>* extraParams) {
    auto record = std::make_shared<Model::RequestParameter>(Api::Model::AdFormat::Interstitial, std::move(scene),
                                                            std::move(placementId), MediationApiImplInstance);
    // Must come before the load, since the call-by-user flag it may set decides what GetScene
    // reports.
    record->MergeExtraParams(extraParams);
    if (IsInitialSucceed()) {
        Api().LoadInterstitial(record, std::move(onSingleLoadedEvent), std::move(onSessionCallback));
    } else if (onSessionCallback) {
        onSessionCallback(Trace::SessionResult::WithFailed(Trace::MediationError::NotInitMediation, record));
    }
}

void Mediation::LoadReward(std::optional<std::string> scene, std::string placementId, SingleLoadedCallback onSingleLoadedEvent,
                           SessionCallback onSessionCallback, const std::map<std::string, std::any>* extraParams) {
    auto record = std::make_shared<Model::RequestParameter>(Api::Model::AdFormat::Reward, std::move(scene),
                                                            std::move(placementId), MediationApiImplInstance);
    record->MergeExtraParams(extraParams);
    if (IsInitialSucceed()) {
        Api().LoadReward(record, std::move(onSingleLoadedEvent), std::move(onSessionCallback));
    } else if (onSessionCallback) {
        onSessionCallback(Trace::SessionResult::WithFailed(Trace::MediationError::NotInitMediation, record));
    }
}

// Two passes over the producers. The first takes the first non-null Produce result, so
// registration order is priority order. If all decline, the BiddingNonBidding producer is made to
// create logic. Null means neither pass found one, and Load then reports ByEmptyAdConfig.
std::shared_ptr<IControllerLogic> Mediation::ProvideLogic(std::shared_ptr<Model::RequestParameter> reqParam,
                                                          std::shared_ptr<IRequestTransformer> transformer) {
    for (const auto& producer : _logicCreators) {
        if (auto logic = producer->Produce(reqParam, transformer)) return logic;
    }
    for (const auto& producer : _logicCreators) {
        if (producer->Mode() == static_cast<int>(Model::ConcurrentMode::BiddingNonBidding))
            return producer->Create(reqParam, transformer);
    }
    return nullptr;
}

bool Mediation::IsPadDevice() {
    // A recognizer that was set explicitly wins over the default made in the constructor.
    auto& recognizer = _recognizer ? _recognizer : _defaultRecognizer;
    return recognizer->IsPadDevice();
}

// Replaces the API's session data with the monitor config. It does nothing in the test runner, off
// Android or with the monitor off; past that point a missing or unusable config is an exception,
// not a silent return.
Kinet::Task<void> Mediation::LoadMonitorConfig() {
    if (Kinet::Application::identifier() == "com.KinetTestRunner.KinetTestRunner" ||
        Kinet::Application::platform() != Kinet::RuntimePlatform::Android || !IsMonitorAdOn()) {
        co_return;
    }
    const auto text = co_await Debugger::MediationDebugger::GetPhoneMonitorConfigAsync();
    if (!text || text->empty()) {
        throw std::runtime_error("Mediation Monitor config file is not exist or it's content is null or empty, Please check it!");
    }
    std::optional<Model::Response> response;
    try {
        response = Model::ParseResponse(*text);
    } catch (const Model::ConfigParseError&) {
    }
    if (!response || !response->data) throw std::runtime_error("Mediation Monitor config file parse failed!");
    // A config without a controller list installs an empty one, after which lookups in the session
    // list find no match.
    MediationApiImplInstance.SetSessionData(response->data->controller.value_or(std::vector<Model::MediationController>{}),
                                            response->data->config_global);
    Utils::L::D("MonitorConfig 加载完成");
}

// True for two pairs, Applovin with Banner and Applovin with Reward; Applovin with Interstitial
// gives false.
bool Mediation::IsSingleAd(Api::Model::Platform platform, Api::Model::AdFormat format) {
    return platform == Api::Model::Platform::Applovin &&
           (format == Api::Model::AdFormat::Banner || format == Api::Model::AdFormat::Reward);
}

bool Mediation::IsMonitorAdOn() { return Debugger::AdMonitorHelper::IsMonitorAdOn(); }
bool Mediation::UsePrefabAd() { return Debugger::AdMonitorHelper::UsePrefabAd(); }

}  // namespace Vendrix::Core
