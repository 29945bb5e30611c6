#pragma once
// Lookups by name in place of run-time reflection: classes register their public
// static operations under their full names ("Terravel.Settings.Injections,
// Terravel.Settings.Generator"), and marked package classes register a factory with
// their CallbackOrder. Nothing is ever looked up by a name taken from data: the
// callers use fixed names only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/package_api.h"
#include "kinet/host.h"

namespace Terravel::GameServices {

struct StaticMethod {
    std::function<void()> invoke;
    // The engine's load-hook mark: the engine calls such a method itself.
    std::optional<Kinet::LoadHook> loadHookMark;
};

class StaticTypes {
public:
    static void RegisterMethod(const std::string& className, const std::string& method,
                               StaticMethod entry);
    static bool HasClass(std::string_view className);
    static std::optional<StaticMethod> FindMethod(std::string_view className,
                                                  std::string_view method);
    // Every method carrying a load-hook mark, in registration order.
    static std::vector<StaticMethod> MarkedMethods(Kinet::LoadHook hook);
    static void ResetForTests();
};

// PackageInjectorAttribute: a package class the manifest constructs and registers,
// sorted by ascending CallbackOrder (equal orders keep registration order).
struct PackageInjectorEntry {
    std::string className;
    std::int32_t callbackOrder = 0;
    std::function<std::shared_ptr<IPackageAPI>()> create;
};

class PackageInjectors {
public:
    static void Register(PackageInjectorEntry entry);
    // Stable-sorted by CallbackOrder.
    static std::vector<PackageInjectorEntry> Sorted();
    static void ResetForTests();
};

}  // namespace Terravel::GameServices
