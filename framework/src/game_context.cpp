/*
 * Keeps the process-wide registry of packages and extensions, starts them, resolves them by type
 * and connects the application context to engine events. Registration files an object in one of
 * two tables, InitializeAutomatically runs InitAuto over a copy of the package table, and
 * JustResolve searches both tables and caches its hits. They share one State behind a mutex that
 * is released before hooks, Init and context callbacks run. In the editor outside play mode, hooks
 * can take over registration and running.
 */
#include "framework/game_context.h"

#include <mutex>
#include <unordered_map>

#include "framework/logger.h"
#include "kinet/ordered_map.h"
#include "framework/package.h"
#include "framework/settings.h"
#include "framework/sync_context.h"
#include "framework/testing.h"
#include "kinet/application.h"
#include "kinet/format.h"
#include "kinet/thread.h"

namespace Terravel::GameServices {
namespace {

// Changed on the main thread during start-up; the lock only keeps a stray reader
// on another thread from seeing a half-made change. It is never held while a
// package runs, so packages may register and resolve from their own start-up.
struct State {
    std::mutex mutex;
    Kinet::OrderedMap<std::string, std::shared_ptr<IPackageAPI>> packages;  // in start-up order
    // Keyed by the id of the package being extended; an extension without a package id goes into
    // `packages` instead.
    Kinet::OrderedMap<std::string, std::vector<std::shared_ptr<IPackageExtension>>> extensions;
    // Filled by JustResolve alone. A type keeps the object it first resolved to until
    // ClearGameContext, whatever is registered later.
    std::unordered_map<std::type_index, std::shared_ptr<IAPI>> lookup;
    bool isInitialized = false;
    std::shared_ptr<IAppContext> context;
    std::function<void(std::shared_ptr<IPackageAPI>)> injectionHook;
    std::function<void(std::shared_ptr<IAppContext>)> applicationHook;

};

State& state() {
    static State* s = new State();  // lives for the process; packages are never torn down
    return *s;
}

GameServiceLogger& log() { return GameServiceLogger::Default(); }

// The hooks are consulted only in this state; in play mode and on a device they are ignored even
// when set.
bool AuthoringWithoutPlay() { return GameContext::IsEditor() && !Kinet::Application::isPlaying(); }

// `plain` is the device wording, which differs between the two kinds by a blank.
std::string Registered(const char* editor, const char* plain, const std::string& className) {
    if (GameContext::IsEditor()) return std::string(editor) + " <color=#68A017>[" + className + "]</color>.";
    return std::string(plain) + "[" + className + "].";
}

void RegisterExtension(const std::shared_ptr<IPackageExtension>& extension) {
    // Both ids are read before locking because these calls run the extension's own code, and the
    // mutex is not recursive.
    auto packageId = extension->PackageId();
    auto id = extension->Id();
    {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        // Without a package id the extension counts as a package of its own and takes part in
        // automatic start-up. With one it is filed under that package, and the start-up loop does
        // not visit it.
        if (!packageId) {
            s.packages.Set(id, extension);
        } else {
            s.extensions[*packageId].push_back(extension);
        }
    }
    log().Info(Registered("注册扩展包", "注册扩展包 ", ClassNameOf(*extension)));
}

}  // namespace

// Drops only the hooks; registered packages, cached lookups and the initialized flag stay.
void GameContext::Boost() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.injectionHook = nullptr;
    s.applicationHook = nullptr;
}

void GameContext::RegisterPackage(std::shared_ptr<IPackageAPI> package) {
    if (!package) return;
    auto& s = state();
    if (AuthoringWithoutPlay()) {
        // Copied out under the lock and called without it, so the hook may use GameContext itself
        // without a deadlock.
        std::function<void(std::shared_ptr<IPackageAPI>)> hook;
        {
            std::lock_guard lock(s.mutex);
            hook = s.injectionHook;
        }
        if (hook) {
            hook(std::move(package));
            return;
        }
    }
    // Tested before the plain path, because an extension is also an IPackageAPI and would
    // otherwise be filed by its own id with its package id ignored.
    if (auto extension = std::dynamic_pointer_cast<IPackageExtension>(package)) {
        RegisterExtension(extension);
        return;
    }
    auto id = package->Id();
    // Taken now because `package` is moved into the table before the log line is written.
    auto className = ClassNameOf(*package);
    {
        std::lock_guard lock(s.mutex);
        s.packages.Set(id, std::move(package));
    }
    log().Info(Registered("注册模块包", "注册模块包", className));
}

void GameContext::InitializeAutomatically() {
    log().Info("AutoInitialized");
    {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        if (s.isInitialized) return;
        // Set before any package starts: a second call returns above, and an InitBeforeStartUp
        // reached from some package's Init leaves the starting to the loop.
        s.isInitialized = true;
    }
    // Packages registered while the loop runs are left to whoever resolves them.
    for (const auto& package : Packages()) InitAuto(package);
}

// The checks run in the order auto-init, enabled, engine thread; the first that fails is logged
// and ends the start of this package. An exception from Init is logged and swallowed, so one
// failing package does not keep the loop from reaching the next.
void GameContext::InitAuto(const std::shared_ptr<IPackageAPI>& package) {
    if (!package) return;
    auto className = ClassNameOf(*package);
    if (!package->AutoInit()) {
        log().Warn("[" + className + "] 未开启自动初始化. ");
        return;
    }
    if (!package->Enable()) {
        log().Warn("[" + className + "] 模块未启用. ");
        return;
    }
    if (!KinetSyncContext::IsKinetThread()) {
        log().Error(Kinet::Format("[{0}] 未在主线程初始化或当前调用时机早于BeforeSplashScreen.当前线程Id:{1}. ",
                                  className, Kinet::CurrentThreadId()));
        return;
    }
    try {
        package->Init();
    } catch (const std::exception& e) {
        log().Error("[" + className + "] 模块初始化报错. " + e.what());
    } catch (...) {
        log().Error("[" + className + "] 模块初始化报错. unknown exception");
    }
}

// Looks in the cache, then through the packages in start-up order, then through the extensions, so
// a package wins over an extension that matches the same type. A miss is not cached, which lets a
// type registered later still be found. `matches` runs under the lock and must not call
// GameContext methods that take it.
std::shared_ptr<IAPI> GameContext::JustResolve(std::type_index type, Matcher matches) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (auto it = s.lookup.find(type); it != s.lookup.end() && it->second) return it->second;
    for (const auto& [id, package] : s.packages.Entries()) {
        std::shared_ptr<IAPI> api = package;
        if (matches(api)) {
            s.lookup[type] = api;
            return api;
        }
    }
    for (const auto& [moduleId, list] : s.extensions.Entries()) {
        for (const auto& extension : list) {
            std::shared_ptr<IAPI> api = extension;
            if (matches(api)) {
                s.lookup[type] = api;
                return api;
            }
        }
    }
    return nullptr;
}

// Starts a package that is resolved before InitializeAutomatically has run. An extension that
// names a package is skipped, just as the start-up loop would not visit it.
void GameContext::InitBeforeStartUp(const std::shared_ptr<IAPI>& found) {
    if (IsInitialized()) return;
    if (auto extension = std::dynamic_pointer_cast<IPackageExtension>(found)) {
        if (!extension->PackageId()) InitAuto(extension);
    } else if (auto package = std::dynamic_pointer_cast<IPackageAPI>(found)) {
        InitAuto(package);
    }
}

std::vector<std::shared_ptr<IPackageExtension>> GameContext::GetPackageExtensions(const PackageModule& module) {
    auto id = module.Id();
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (auto* list = s.extensions.Find(id)) return *list;
    return {};
}

// Returns a copy, so a caller can loop over it while packages register others.
std::vector<std::shared_ptr<IPackageAPI>> GameContext::Packages() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    std::vector<std::shared_ptr<IPackageAPI>> packages;
    packages.reserve(s.packages.size());
    for (const auto& entry : s.packages.Entries()) packages.push_back(entry.second);
    return packages;
}

void GameContext::RunApplication(std::shared_ptr<IAppContext> context) {
    auto& s = state();
    std::function<void(std::shared_ptr<IAppContext>)> hook;
    {
        std::lock_guard lock(s.mutex);
        // Stored before the hook and null checks, so Context() gives the latest context even when
        // the hook takes over, and null after a null call.
        s.context = context;
        hook = s.applicationHook;
    }
    if (AuthoringWithoutPlay() && hook) {
        hook(std::move(context));
        return;
    }
    if (!context) return;
    auto settings = GameServiceSettings::LoadSettings();
    // Runs before the subscriptions below, so through them no pause, focus or quit event reaches
    // the context before it is created.
    context->OnCreate(AppConfig(settings->StartupArguments));

    auto& handler = KinetHandlerContext::Instance();
    // Each lambda holds its own shared_ptr, so the context lives at least as long as its
    // subscriptions.
    handler.OnPauseEvent.Subscribe([context](bool paused) {
        if (paused) {
            context->OnPaused();
        } else {
            context->OnResumed();
        }
    });
    handler.OnFocusEvent.Subscribe([context](bool hasFocus) { context->OnFocusChanged(hasFocus); });
    handler.OnQuitEvent.Subscribe([context] { context->OnDestroy(); });
}

std::shared_ptr<IAppContext> GameContext::Context() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.context;
}

bool GameContext::IsInitialized() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.isInitialized;
}

bool GameContext::IsEditor() {
    // Asked once per process; later calls reuse the answer, and ClearGameContext does not reset
    // it.
    static const bool editor = Kinet::Application::isEditor();
    return editor;
}

void GameContext::SetPackageInjectionHook(std::function<void(std::shared_ptr<IPackageAPI>)> hook) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.injectionHook = std::move(hook);
}

void GameContext::SetApplicationHook(std::function<void(std::shared_ptr<IAppContext>)> hook) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.applicationHook = std::move(hook);
}

namespace Testing {
void ClearGameContext() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.packages.clear();
    s.extensions.clear();
    s.lookup.clear();
    s.isInitialized = false;
    s.context = nullptr;
    s.injectionHook = nullptr;
    s.applicationHook = nullptr;
}
}  // namespace Testing

}  // namespace Terravel::GameServices
