#pragma once
// The process-wide package container: packages registered in order, started once
// on the main thread, and found by an interface they implement.
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "framework/app_config.h"
#include "framework/package_api.h"

namespace Terravel::GameServices {

class PackageModule;

// An application lifecycle handed to RunApplication.
class IAppContext {
public:
    virtual ~IAppContext() = default;
    virtual void OnCreate(const AppConfig& config) = 0;
    virtual void OnPaused() = 0;
    virtual void OnFocusChanged(bool hasFocus) = 0;
    virtual void OnResumed() = 0;
    virtual void OnDestroy() = 0;
};

class GameContext {
public:
    // Clears the two editor hooks; the manifest calls it before any registration.
    static void Boost();

    // Stores a package under its Id (a present Id keeps its position) and logs it;
    // an extension naming a module is listed under that module instead.
    static void RegisterPackage(std::shared_ptr<IPackageAPI> package);

    // The launcher's entry: logs "AutoInitialized", then, the first time only,
    // starts every registered package in order.
    static void InitializeAutomatically();

    // Starts one package unless it is switched off or the caller is off the main thread.
    static void InitAuto(const std::shared_ptr<IPackageAPI>& package);

    // The first registered package that is a T (modules, then extensions), cached
    // once found; started on the spot while the launcher has not run yet.
    template <typename T>
    static std::shared_ptr<T> Resolve() {
        auto found = JustResolve(typeid(T), [](const std::shared_ptr<IAPI>& api) {
            return dynamic_cast<T*>(api.get()) != nullptr;
        });
        if (!found) return nullptr;
        InitBeforeStartUp(found);
        return std::dynamic_pointer_cast<T>(found);
    }

    // A copy of the extensions registered under the module's Id.
    static std::vector<std::shared_ptr<IPackageExtension>> GetPackageExtensions(const PackageModule& module);

    // The registered packages in start-up order (a copy).
    static std::vector<std::shared_ptr<IPackageAPI>> Packages();

    // Hands the application lifecycle to a host context.
    static void RunApplication(std::shared_ptr<IAppContext> context);
    static std::shared_ptr<IAppContext> Context();

    static bool IsInitialized();
    // Whether the code runs inside the engine's editor; read once.
    static bool IsEditor();

    // Consulted only inside the editor while it is not playing (an authoring tool
    // collecting registrations without running them).
    static void SetPackageInjectionHook(std::function<void(std::shared_ptr<IPackageAPI>)> hook);
    static void SetApplicationHook(std::function<void(std::shared_ptr<IAppContext>)> hook);

private:
    using Matcher = bool (*)(const std::shared_ptr<IAPI>&);
    static std::shared_ptr<IAPI> JustResolve(std::type_index type, Matcher matches);
    static void InitBeforeStartUp(const std::shared_ptr<IAPI>& found);
};

}  // namespace Terravel::GameServices
