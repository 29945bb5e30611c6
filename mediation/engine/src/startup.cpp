/*
 * Brings the mediation layer up once per core object and times each stage for a single analytics
 * event. InitializeAsync starts two paths side by side: one loads settings and configuration, the
 * other gathers consent. If consent allows ads, the plugin module waits for the core path, starts
 * the platform plugin, then the networks, and finishes with success if at least one network
 * started. The paths meet in a shared StartupState, tied to the Mediation instance it was made for
 * and held by the coroutines that use it. Waits for the plugin and the networks have deadlines, so
 * silence there cannot hold up the start.
 */
#include "mediation/engine/startup.h"
#include "mediation/engine/decision.h"

#include <atomic>
#include <chrono>

#include "analytics/core/firebase_util.h"
#include "framework/sync_context.h"
#include "kinet/application.h"
#include "kinet/async.h"
#include "kinet/console.h"
#include "kinet/sdk/remote_config.h"
#include "kinet/task.h"
#include "kinet/time.h"
#include "mediation/clients/plugin_bridge.h"
#include "mediation/core/analytics_gate.h"
#include "mediation/core/config.h"
#include "mediation/core/database.h"
#include "mediation/core/debugger.h"
#include "mediation/core/mediation.h"
#include "mediation/core/prefs.h"
#include "mediation/core/utils.h"
#include "mediation/engine/analytics.h"
#include "mediation/engine/arbiton.h"
#include "mediation/engine/refresh.h"
#include "mediation/engine/ump_controller.h"

namespace Vendrix::Core {

using Extension::Analytics::EventParameter;

std::int64_t InitializeStatistical::Now() { return Utils::GameTime::GetTimestamps(); }

// Shares its lock with Parameters, so a network answering on another thread cannot append while
// the list is being copied.
void InitializeStatistical::Add(EventParameter parameter) {
    std::lock_guard lock(_mutex);
    _eventParameters.push_back(std::move(parameter));
}

void InitializeStatistical::OnInitializeStart() {
    std::lock_guard lock(_mutex);
    // A repeated call keeps the first start time, so total_time is measured from the first.
    if (_started) return;
    _started = true;
    _initializeStartTime = Now();
}

// The start and end calls of a stage go in pairs: the end subtracts whatever time was last stored
// here.
void InitializeStatistical::OnInitializeCoreStart() { _initializeCoreStartTime = Now(); }
void InitializeStatistical::OnInitializeCoreEnd() { Add({"init_core_time", Now() - _initializeCoreStartTime}); }
void InitializeStatistical::OnInitializeUmpStart() { _initializeUmpStartTime = Now(); }

void InitializeStatistical::OnInitializeUmpEnd(bool canRequestAds) {
    Add({"init_ump_time", Now() - _initializeUmpStartTime});
    Add({"init_ump_canRequestAds", std::string(canRequestAds ? "true" : "false")});
}

void InitializeStatistical::OnInitializeThirdAdsSdkStart() { _initializeThirdAdsSdkStartTime = Now(); }

// Starts one network, records its result and duration, and passes the answer on to the caller's
// callback. The returned function is the time-out: it reports a failure unless the network has
// answered. If start throws, no function is returned and the caller must supply the answer.
std::function<void()> InitializeStatistical::ExecuteInitializePlatform(
    const PlatformInfo& platformInfo, std::shared_ptr<Plugins::IInitializedCallback> callback,
    const std::function<void(const PlatformInfo&, std::shared_ptr<Plugins::IInitializedCallback>)>& start) {
    const std::string id = std::to_string(platformInfo.platformId);
    const std::int64_t begin = Now();
    // Shared by the subscribed copy of report and the returned one, so the two agree on who came
    // first.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    std::weak_ptr<InitializeStatistical> weak = weak_from_this();
    auto report = [weak, id, begin, answered, callback](bool success) {
        // The exchange lets exactly one answer through. A network that succeeds after its time-out
        // changes neither the statistics nor the caller's count.
        if (answered->exchange(true)) return;
        // Held weakly, so the figures are skipped if the statistics are gone, while the caller's
        // callback below still hears the answer.
        if (auto self = weak.lock()) {
            self->Add({"init_success_" + id, std::string(success ? "true" : "false")});
            self->Add({"init_time_" + id, Now() - begin});
        }
        if (callback) callback->OnInitialized(success);
    };
    auto wrapper = std::make_shared<Plugins::InitializedCallback>();
    wrapper->InitializeEvent().Subscribe(report);
    start(platformInfo, wrapper);
    return [report] { report(false); };
}

void InitializeStatistical::OnInitializeThirdAdsSdkEnd() {
    Add({"init_third_ads_sdk_time", Now() - _initializeThirdAdsSdkStartTime});
}

// Adds the closing figures and sends everything gathered so far, so a stage must have ended before
// this call to be in the event.
void InitializeStatistical::OnInitializeEnd(bool success) {
    Add({"total_time", Now() - _initializeStartTime});
    Add({"success", std::string(success ? "true" : "false")});
    Extension::Analytics::AnalysisModule::SendEvent("lib_mediation_initialize", Parameters());
}

std::vector<EventParameter> InitializeStatistical::Parameters() const {
    std::lock_guard lock(_mutex);
    return _eventParameters;
}

}  // namespace Vendrix::Core

namespace Vendrix::Core::Engine {

using Api::Model::Platform;
using Utils::L;

namespace {

// The start-up's process state, owned by one core object.
struct StartupState {
    // Compared with the current instance to notice that the core object was replaced; a mismatch
    // makes the state stale.
    Mediation* owner = nullptr;
    bool coreEnded = false;
    bool coreFailed = false;
    std::vector<Model::MediationController> controllers;
};

std::shared_ptr<StartupState> g_state;

// Returns the state of the current core object, making a new one if that object has changed.
// Coroutines begun earlier keep the old state through their own shared_ptr and do not write into
// the new one.
std::shared_ptr<StartupState> State() {
    auto& mediation = Mediation::Instance();
    if (!g_state || g_state->owner != &mediation) {
        g_state = std::make_shared<StartupState>();
        g_state->owner = &mediation;
    }
    return g_state;
}

InitializeStatistical& Statistics() {
    auto& mediation = Mediation::Instance();
    if (!mediation._initializeStatistical) mediation._initializeStatistical = std::make_shared<InitializeStatistical>();
    return *mediation._initializeStatistical;
}

// Deadlines use this clock so that a game's time scale cannot stretch or freeze them. For example,
// 2,500,000 microseconds give 2.5 seconds.
double UnscaledSeconds() { return Kinet::Time::UnscaledMicros() / 1e6; }

void CheckMainThread() { Terravel::GameServices::KinetSyncContext::CheckKinetContext(); }

// Other exception types are left out of this log.
void LogUnobserved(const std::string& condition, const std::string& stackTrace, Exception2::ExceptionType type) {
    if (type != Exception2::ExceptionType::Unobserved) return;
    L::D(std::string("ExceptionHandler::type=") + "Unobserved" + "↓↓↓\n" + "**********condition**********\n" + condition +
         "\n**********condition**********\n\n**********stackTrace**********\n" + stackTrace +
         "\n**********stackTrace**********\n\n\n");
}

// Loads the settings, the session configuration and the monitor configuration, in that order,
// since the second needs the app id from the first. A throw at any step ends in RunCoreModule,
// which marks the core as failed.
Kinet::Task<std::shared_ptr<MediationSettings>> InitializeCoreModuleAsync(std::shared_ptr<StartupState> state) {
    CheckMainThread();
    auto& mediation = Mediation::Instance();
    L::D("InitializeAsync 初始化Core模块 -> 开始");
    Statistics().OnInitializeCoreStart();
    if (mediation.TestMode && mediation.DebugMode()) {
        Exception2::ExceptionHandler::Event().Subscribe(
            [](Exception2::ExceptionType type, const std::string& condition, const std::string& stackTrace) {
                LogUnobserved(condition, stackTrace, type);
            });
        Exception2::ExceptionHandler::Install();
    }
    // The first-open statistic reads the plugin's device record, so it waits for consent.
    Database::DatabaseHandler::GetInstance().InitAsync();
    Extension::Analytics::MediationAnalyticApi::Proxy();
    auto retrieve = MediationSettings::RetrieveAsync();
    auto settings = co_await retrieve;
    if (!settings) throw std::runtime_error("Mediation settings resource is missing");
    mediation.AppId = settings->TargetAppId();
    L::D("Mediation AppId : " + mediation.AppId);
    auto load = MediationConfigManager::LoadSessionConfigAsync(mediation.AppId, Mediation::ControllerFileName());
    auto session = co_await load;
    // Copied before the next line moves the controllers away. The plugin module reads this copy
    // later for the AppLovin placement ids.
    state->controllers = session.controllers;
    mediation.MediationApiImplInstance.SetSessionData(std::move(session.controllers), session.global);
    auto monitor = mediation.LoadMonitorConfig();
    co_await monitor;
    Statistics().OnInitializeCoreEnd();
    L::D("InitializeAsync 初始化Core模块 -> 结束");
    co_return settings;
}

// Runs the core load and turns its outcome into flags. Nobody awaits this task, so exceptions are
// caught here and raised on the main thread.
Kinet::Task<void> RunCoreModule(std::shared_ptr<StartupState> state) {
    try {
        auto core = InitializeCoreModuleAsync(state);
        auto settings = co_await core;
        // If the core object was replaced during the load, its successor must not receive these
        // settings.
        if (state->owner == &Mediation::Instance()) Mediation::Instance()._mediationSettings = settings;
    } catch (...) {
        state->coreFailed = true;
        Utils::Extensions::RaiseOnMainThread(std::current_exception());
    }
    // Set last and on both outcomes, because the plugin module waits on it without a deadline. By
    // then coreFailed and the settings are already in place.
    state->coreEnded = true;
}

void StatisticalFirstOpenTime() {
    if (!Mediation::Instance().FirstOpen()) return;
    // The flag and the time are stored before the event is sent, so the statistic belongs to the
    // first open alone.
    Storage::AdPrefs::SetNotFirstOpen();
    const auto now = Utils::GameTime::GetTimestamps();
    Storage::AdPrefs::SetFirstOpenTime(now);
    Extension::Analytics::AnalysisModule::SendEvent(
        "lib_ad_fot", {{"first_install_time", Plugins::AppInfo::GetAppFirstInstallTime()}, {"first_open_time", now}});
}

// Sets the final state before the callback, so the caller's code already sees the result.
void Finish(std::shared_ptr<StartupState> /*state*/, bool anyStarted) {
    auto& mediation = Mediation::Instance();
    mediation.SetState(anyStarted ? Mediation::MediationState::Initialized : Mediation::MediationState::InitializeFailed);
    Statistics().OnInitializeEnd(anyStarted);
    L::D("InitializeAsync -> 结束");
    // Moved out and cleared before the call, so the callback runs once, even if it leads back into
    // the start-up or a later attempt finishes too.
    auto callback = std::move(mediation._initializedCallback);
    mediation._initializedCallback = nullptr;
    if (callback) callback();
}

Kinet::Task<void> InitializeAdsPluginsModuleAsync(std::shared_ptr<StartupState> state) {
    CheckMainThread();
    auto& mediation = Mediation::Instance();
    const auto current = mediation.State();
    // A start that is running or has succeeded is not repeated. After InitializeFailed the module
    // may run again, for instance when consent is gathered anew.
    if (current == Mediation::MediationState::Initializing || current == Mediation::MediationState::Initialized) co_return;
    mediation.SetState(Mediation::MediationState::Initializing);
    L::D("InitializeAsync 初始化AdsPlugins模块[PluginManager] -> 开始");
    // The AppLovin ids need the core's configuration, and nothing reaches the plugin
    // before consent allowed ads: so the core ends first.
    const StartupState* raw = state.get();
    Kinet::WaitUntil coreEnded([raw] { return raw->coreEnded; });
    co_await coreEnded;
    // Without settings there is no list of networks to start, so the attempt ends as failed and
    // the caller's callback still runs.
    if (state->coreFailed || !mediation._mediationSettings) {
        L::E("InitializeAsync 初始化Core模块失败");
        Finish(state, false);
        co_return;
    }
    auto settings = mediation._mediationSettings;
    // The lambda supplies test unit ids from the Applovin client; with no such client the
    // configured id is used unchanged.
    Plugins::PluginManagerHelper::SetApplovinPlacementIds(
        state->controllers, mediation.TestMode, [](Api::Model::AdFormat format, const std::string& unitId) {
            auto client = Platforms::PlatformExtension::GetPlatformClient(Platform::Applovin);
            return client ? client->GetTestUnitId(format, unitId) : std::optional<std::string>(unitId);
        });
    L::D("调用平台插件初始化");
    // Shared with the callback, which may come after the deadline, when this coroutine has already
    // moved on.
    auto pluginStarted = std::make_shared<std::atomic<bool>>(false);
    {
        auto callback = std::make_shared<Plugins::InitializedCallback>();
        // The result itself is ignored: any answer ends the wait, and the networks are tried
        // regardless.
        callback->InitializeEvent().Subscribe([pluginStarted](bool) {
            pluginStarted->store(true);
            L::D("平台插件初始化完成");
        });
        Plugins::PluginManagerHelper::Initialize(mediation.TestMode, L::ShowLog(), callback);
        callback->Dispose();
    }
    const double pluginDeadline = UnscaledSeconds() + PluginStartTimeout;
    const std::atomic<bool>* startedFlag = pluginStarted.get();
    Kinet::WaitUntil pluginAnswered(
        [startedFlag, pluginDeadline] { return startedFlag->load() || UnscaledSeconds() >= pluginDeadline; });
    co_await pluginAnswered;
    // A time-out is logged and the start goes on.
    if (!pluginStarted->load()) L::E("平台插件初始化超时");
    L::D("InitializeAsync 初始化AdsPlugins模块[PluginManager] -> 结束");
    StatisticalFirstOpenTime();
    ConfigRefresh::RefreshMediationConfig();

    L::D("InitializeAsync 初始化AdsPlugins模块[AdsSdk] -> 开始");
    Statistics().OnInitializeThirdAdsSdkStart();
    // Shared, like the list it guards, so that a late callback still has valid objects to work
    // with.
    auto startedMutex = std::make_shared<std::mutex>();
    auto started = std::make_shared<std::vector<std::pair<Platform, std::shared_ptr<Platforms::IPlatformClient>>>>();
    std::vector<PlatformInfo> confirm;
    for (const auto& entry : settings->SupportedRuntimePlatforms()) {
        const auto platform = static_cast<Platform>(entry.platformId);
        try {
            // Networks that must confirm their start are set aside for the second pass. The others
            // are given no callback and count as started once Initialize returns.
            if (Platforms::PlatformExtension::IsInitSucceedRequired(platform)) {
                confirm.push_back(entry);
                continue;
            }
            auto client = Platforms::PlatformExtension::GetPlatformClient(platform);
            if (!client) throw std::runtime_error("no client");
            client->Initialize(entry, nullptr);
            // Counted only once its start call returned.
            started->emplace_back(platform, client);
        } catch (const std::exception& e) {
            L::E(Api::Model::PlatformName(platform) + "初始化失败:" + e.what());
            // In the editor the failure ends the whole module and surfaces through
            // GuardedPluginsModule; on a device the loop moves on to the next network.
            if (Kinet::Application::isEditor()) throw;
        }
    }
    if (!confirm.empty()) {
        auto count = std::make_shared<std::atomic<int>>(0);
        std::vector<std::function<void()>> timeouts;
        for (const auto& entry : confirm) {
            const auto platform = static_cast<Platform>(entry.platformId);
            auto client = Platforms::PlatformExtension::GetPlatformClient(platform);
            auto callback = std::make_shared<Plugins::InitializedCallback>();
            callback->InitializeEvent().Subscribe([platform, client, started, startedMutex, count](bool success) {
                if (success) {
                    // The network is listed before the count is raised, so once the waiter sees
                    // the full count, the successes behind it are in the list.
                    std::lock_guard lock(*startedMutex);
                    started->emplace_back(platform, client);
                }
                count->fetch_add(1);
            });
            try {
                timeouts.push_back(Statistics().ExecuteInitializePlatform(
                    entry, callback, [client](const PlatformInfo& info, std::shared_ptr<Plugins::IInitializedCallback> cb) {
                        if (!client) throw std::runtime_error("no client");
                        client->Initialize(info, std::move(cb));
                    }));
            } catch (const std::exception& e) {
                L::E(Api::Model::PlatformName(platform) + "初始化失败:" + e.what());
                // A start that threw still has to be counted. With three networks and one
                // throwing, the count stands at 1 and the wait needs two more answers instead of
                // running to the deadline.
                callback->OnInitialized(false);
            }
        }
        const double deadline = UnscaledSeconds() + NetworkStartTimeout;
        const int target = static_cast<int>(confirm.size());
        const std::atomic<int>* answers = count.get();
        // One deadline covers all the networks together, which were started one after another
        // without waiting in between.
        Kinet::WaitUntil allAnswered([answers, target, deadline] { return answers->load() >= target || UnscaledSeconds() >= deadline; });
        co_await allAnswered;
        // A network that never answered is a failed start.
        for (auto& timeout : timeouts) timeout();
    }
    Statistics().OnInitializeThirdAdsSdkEnd();
    std::vector<std::pair<Platform, std::shared_ptr<Platforms::IPlatformClient>>> pairs;
    {
        // Copied under the lock, since callbacks may write to the list from another thread.
        std::lock_guard lock(*startedMutex);
        pairs = *started;
    }
    L::D("所有平台初始化完成.初始化成功的平台数为：" + std::to_string(pairs.size()));
    if (!pairs.empty()) {
        L::D("InitializeAsync 初始化AdsPlugins模块[AdsSdk] -> 结束(状态为初始化成功)");
        // Networks that failed or timed out are not registered as supported.
        for (const auto& [platform, client] : pairs) mediation.SetSupportedPlatform(platform, client);
    } else {
        L::D("InitializeAsync 初始化AdsPlugins模块[AdsSdk] -> 结束(状态为初始化失败，无成功平台)");
    }
    Finish(state, !pairs.empty());
}

// The consent callback starts this without awaiting it, so a throw has to be caught here to reach
// the main thread.
Kinet::Task<void> GuardedPluginsModule(std::shared_ptr<StartupState> state) {
    try {
        auto module = InitializeAdsPluginsModuleAsync(state);
        co_await module;
    } catch (...) {
        Utils::Extensions::RaiseOnMainThread(std::current_exception());
    }
}

}  // namespace

// Must be called on the main thread. The first call does the work; a later one returns at once,
// and its callback is not kept.
void MediationStartup::InitializeAsync(std::function<void()> onInitialized) {
    CheckMainThread();
    auto& mediation = Mediation::Instance();
    if (mediation._initializeCalled) return;
    auto state = State();
    mediation._initializeCalled = true;
    L::D("InitializeAsync -> 开始");
    // Stored before either path starts, so it is in place whenever Finish runs.
    mediation._initializedCallback = std::move(onInitialized);
    Statistics().OnInitializeStart();
    // Not awaited: loading the core and asking for consent overlap, and the plugin module later
    // waits for the core to end.
    RunCoreModule(state);
    InitializeUmpModule(true);
}

// Gathers consent and, if ads are allowed, starts the plugin module. It can be called again after
// the first start, but does nothing before InitializeAsync.
void MediationStartup::InitializeUmpModule(bool fromInitialize) {
    auto& mediation = Mediation::Instance();
    if (!mediation._initializeCalled) return;
    const std::string prefix = fromInitialize ? "InitializeAsync " : "";
    L::D(prefix + "初始化UMP模块 -> 开始");
    Statistics().OnInitializeUmpStart();
    auto state = State();
    Extension::Ump::UmpController::GatherConsent(
        mediation.FirstOpen(), [prefix, fromInitialize, state](std::optional<Consent::FormError> error) {
            const bool canRequestAds = Extension::Ump::UmpController::CanRequestAds();
            L::D(prefix + "初始化UMP模块 -> 结束(结果 => canRequestAd=" + (canRequestAds ? "True" : "False") +
                 ", consentStatus=" + std::to_string(Extension::Ump::UmpController::ConsentStatus()) +
                 ", errorCode=" + (error ? std::to_string(error->ErrorCode) : "") + ", errorMsg=" + (error ? error->Message : "") + ")");
            // The answer may come much later, after the core object was replaced; it then belongs
            // to a start that no longer matters.
            if (state->owner != &Mediation::Instance()) return;
            // The permission decides, not the error: a consent error with ads still allowed starts
            // the plugins. Without permission the stored callback stays pending until a later
            // consent pass allows ads.
            if (canRequestAds) GuardedPluginsModule(state);
            if (fromInitialize) Statistics().OnInitializeUmpEnd(canRequestAds);
        });
}

namespace {
// The analytics installation id, after the Firebase readiness gate (awaited for its order
// only: a fault ends this attempt and the next read of the id tries again).
Kinet::Task<std::optional<std::string>> AnalyticsInstallationId() {
    co_await Kordane::Core::Utils::FirebaseUtil::Instance().Initialize();
    co_return Kinet::Sdk::Firebase::FirebaseRemoteConfig::InstallationId();
}
}  // namespace

// Connects the engine to the hooks through which other modules call it, so it has to run before
// they rely on the start-up, the pseudo id or the refresh.
void Install() {
    Consent::SetStartup(std::make_shared<MediationStartup>());
    InstallDecisionEngine();
    Api::Arbiton::Install();
    Plugins::AppInfo::SetPseudoIdSource(AnalyticsInstallationId);
    MediationApiImpl::SetRefreshHook([] { ConfigRefresh::TryRefreshMediationConfig(); });
}

void ResetForTests() {
    // Drops just this reference; a coroutine still running keeps its own, and the next State call
    // builds a new one.
    g_state.reset();
    ConfigRefresh::ResetForTests();
    Extension::Ump::UmpController::ResetForTests();
}

}  // namespace Vendrix::Core::Engine
