#include "mediation/core/debugger.h"

#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "kinet/application.h"
#include "kinet/assets.h"
#include "kinet/filesystem.h"
#include "kinet/thread.h"
#include "kinet/threads.h"
#include "mediation/core/flags.h"
#include "mediation/core/prefs.h"
#include "mediation/core/utils.h"

namespace Vendrix::Core {

namespace {
std::atomic<bool> g_testMode{false};
}

bool MediationFlags::TestMode() { return g_testMode.load(); }
void MediationFlags::SetTestMode(bool testMode) { g_testMode = testMode; }

}  // namespace Vendrix::Core

namespace Vendrix::Core::Debugger {

namespace {
// The plugin's command thread and the main thread both reach these.
std::mutex g_modeMutex;
std::optional<AdMonitorMode> g_mode;
std::mutex g_appIdMutex;
std::string g_appId;

bool OnAndroid() { return Kinet::Application::platform() == Kinet::RuntimePlatform::Android; }
}  // namespace

AdMonitorMode AdMonitorHelper::GetAdMonitorMode() {
    std::lock_guard lock(g_modeMutex);
    if (!g_mode) g_mode = static_cast<AdMonitorMode>(Storage::AdPrefs::GetAdMonitorMode());
    return *g_mode;
}

void AdMonitorHelper::SetAdMonitorMode(AdMonitorMode mode) {
    {
        std::lock_guard lock(g_modeMutex);
        if (!g_mode) g_mode = static_cast<AdMonitorMode>(Storage::AdPrefs::GetAdMonitorMode());
        if (*g_mode == mode) return;
        g_mode = mode;
    }
    Storage::AdPrefs::SetAdMonitorMode(static_cast<int>(mode));
}

bool AdMonitorHelper::IsMonitorAdOn() {
    if (!MediationFlags::TestMode()) return false;
    if (!OnAndroid()) return false;  // the editor-and-development flag, always off in this build
    const auto mode = GetAdMonitorMode();
    return mode == AdMonitorMode::PrefabAd || mode == AdMonitorMode::NormalAd;
}

bool AdMonitorHelper::UsePrefabAd() {
    if (MediationFlags::TestMode() && OnAndroid()) return GetAdMonitorMode() == AdMonitorMode::PrefabAd;
    return Kinet::Application::isEditor();
}

void AdMonitorHelper::ResetForTests() {
    std::lock_guard lock(g_modeMutex);
    g_mode.reset();
}

void MediationDebugger::ForceShowLog() { Utils::L::ForceShowLog(); }

void MediationDebugger::ChangeAdMonitorMode(AdMonitorMode monitorMode) { AdMonitorHelper::SetAdMonitorMode(monitorMode); }

void MediationDebugger::SetAppId(std::string appId) {
    std::lock_guard lock(g_appIdMutex);
    g_appId = std::move(appId);
}

namespace {
nlohmann::ordered_json ReadConfigText(const std::optional<std::string>& text) {
    if (!text || text->empty()) return nullptr;
    try {
        auto response = Model::ParseResponse(*text);
        return response ? Model::ToJson(*response) : nlohmann::ordered_json(nullptr);
    } catch (const std::exception&) {
        return nullptr;
    }
}
std::optional<std::string> ReadFileText(const std::string& path) {
    try {
        if (!Kinet::FileSystem::FileExists(path)) return std::nullopt;
        return Kinet::FileSystem::ReadAllText(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}
}  // namespace

std::string MediationDebugger::ReadMediationConfig() {
    std::optional<std::string> defaultText;
    try {
        const auto address = MediationConfigManager::ResourceAddress(MediationConfigManager::ControllerFileName());
        if (Kinet::Assets::Exists(address)) defaultText = Kinet::Assets::LoadText(address);
    } catch (const std::exception&) {
    }
    std::optional<std::string> cachedText;
    {
        std::shared_lock lock(MediationConfigManager::Lock());
        cachedText = ReadFileText(MediationConfigManager::CacheFilePath());
    }
    const std::string monitorPath = MediationConfigManager::PhoneMonitorConfigFilePath();
    const auto monitorText = ReadFileText(monitorPath);
    std::string appId;
    {
        std::lock_guard lock(g_appIdMutex);
        appId = g_appId;
    }
    nlohmann::ordered_json info{
        {"log_on", Utils::L::ShowLog()},
        {"ads_app_id", appId},
        {"ad_monitor_mode", static_cast<int>(AdMonitorHelper::GetAdMonitorMode())},
        {"version_code", 2191},
        {"version_name", "7.1.9"},
        {"ad_config",
         {{"default_", ReadConfigText(defaultText)},
          {"cached", ReadConfigText(cachedText)},
          {"monitor", ReadConfigText(monitorText)},
          {"monitor_file_path", monitorPath}}},
    };
    return info.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<Model::Response> MediationDebugger::GetPhoneMonitorConfig() {
    const auto text = ReadFileText(MediationConfigManager::PhoneMonitorConfigFilePath());
    if (!text || text->empty()) return std::nullopt;
    return Model::ParseResponse(*text);
}

Kinet::Task<std::optional<std::string>> MediationDebugger::GetPhoneMonitorConfigAsync() {
    const std::string path = MediationConfigManager::PhoneMonitorConfigFilePath();
    if (!Kinet::FileSystem::FileExists(path)) return Kinet::Task<std::optional<std::string>>::FromResult(std::nullopt);
    return Kinet::WorkerPool::Run([path]() -> std::optional<std::string> { return Kinet::FileSystem::ReadAllText(path); });
}

namespace {
std::mutex g_stateMutex;
std::map<std::string, MediationDebugger::PlacementRequestStateControl::State> g_states;
}  // namespace

void MediationDebugger::PlacementRequestStateControl::ChangeToPauseState(const std::string& placementId) {
    std::lock_guard lock(g_stateMutex);
    g_states[placementId] = State::Pause;
}

void MediationDebugger::PlacementRequestStateControl::ChangeToResumeState(const std::string& placementId, bool forever) {
    std::lock_guard lock(g_stateMutex);
    g_states[placementId] = forever ? State::ResumeForever : State::ResumeOnce;
}

bool MediationDebugger::PlacementRequestStateControl::IsPauseState(const std::string& placementId) {
    std::lock_guard lock(g_stateMutex);
    auto it = g_states.find(placementId);
    return it != g_states.end() && it->second == State::Pause;
}

bool MediationDebugger::PlacementRequestStateControl::IsResumeOnceState(const std::string& placementId) {
    std::lock_guard lock(g_stateMutex);
    auto it = g_states.find(placementId);
    return it != g_states.end() && it->second == State::ResumeOnce;
}

void MediationDebugger::PlacementRequestStateControl::ResetForTests() {
    std::lock_guard lock(g_stateMutex);
    g_states.clear();
}

}  // namespace Vendrix::Core::Debugger

namespace Vendrix::Core::Exception2 {

const char* ExceptionTypeName(ExceptionType type) { return type == ExceptionType::Observed ? "Observed" : "Unobserved"; }

namespace {
std::mutex g_installMutex;
bool g_installed = false;
int g_logToken = 0;
Kinet::Event<std::exception_ptr>::Token g_taskToken = 0;
std::optional<std::string> g_lastExceptionKey;  // main thread only

std::string Describe(const std::exception_ptr& failure, std::string& message) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        message = e.what();
        return std::string("AggregateException: One or more errors occurred. (") + e.what() + ")";
    } catch (...) {
        message = "Unknown exception";
        return "AggregateException: One or more errors occurred. (Unknown exception)";
    }
}
}  // namespace

ExceptionHandler::ExceptionEvent& ExceptionHandler::Event() {
    static ExceptionEvent event;
    return event;
}

void ExceptionHandler::Install() {
    std::lock_guard lock(g_installMutex);
    if (g_installed) return;
    g_installed = true;
    g_logToken = Kinet::Debug::AddLogMessageReceivedThreaded(
        [](const std::string& condition, const std::string& stackTrace, Kinet::LogType type) {
            if (type == Kinet::LogType::Exception) DispatchException(ExceptionType::Observed, condition, stackTrace);
        });
    g_taskToken = Kinet::TaskScheduler::UnobservedTaskException().Subscribe([](std::exception_ptr failure) {
        std::string message;
        const std::string whole = Describe(failure, message);
        DispatchException(ExceptionType::Unobserved, whole + "******" + message, "");
    });
}

bool ExceptionHandler::Installed() {
    std::lock_guard lock(g_installMutex);
    return g_installed;
}

void ExceptionHandler::DispatchException(ExceptionType type, std::string condition, std::string stackTrace) {
    if (!Kinet::IsMainThread()) {
        Kinet::PostToMainThread([type, condition = std::move(condition), stackTrace = std::move(stackTrace)]() mutable {
            DispatchException(type, std::move(condition), std::move(stackTrace));
        });
        return;
    }
    std::string key = condition + stackTrace;
    if (g_lastExceptionKey && *g_lastExceptionKey == key) return;
    g_lastExceptionKey = std::move(key);
    Event().Raise(type, condition, stackTrace);
}

void ExceptionHandler::ResetForTests() {
    std::lock_guard lock(g_installMutex);
    if (g_installed) {
        Kinet::Debug::RemoveLogMessageReceivedThreaded(g_logToken);
        Kinet::TaskScheduler::UnobservedTaskException().Unsubscribe(g_taskToken);
    }
    g_installed = false;
    g_lastExceptionKey.reset();
    Event().Clear();
}

}  // namespace Vendrix::Core::Exception2
