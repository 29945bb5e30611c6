#include <map>

#include "game/app/base/mono_singleton.h"
#include "kinet/prefab.h"

namespace {
std::map<std::string, PrefabFactories::Factory>& Factories() {
    static std::map<std::string, PrefabFactories::Factory> factories;
    return factories;
}
}  // namespace

void PrefabFactories::Register(const std::string& address, Factory factory) { Factories()[address] = std::move(factory); }

void PrefabFactories::Unregister(const std::string& address) { Factories().erase(address); }

Kinet::GameObject* PrefabFactories::Instantiate(const std::string& address) {
    auto it = Factories().find(address);
    if (it != Factories().end()) return it->second();
    Kinet::RegisterSceneTypes();
    // The address as the catalogue names it ("AudioManager"), else the prefab file of that name.
    std::string asset = address;
    if (!Kinet::Assets::Exists(asset)) asset += ".prefab";
    if (!Kinet::Assets::Exists(asset)) {
        NuvixDebug::LogError("No instantiable asset at " + address);
        return nullptr;
    }
    // The instance stays tracked by the asset system for the life of its object; a refused
    // prefab has logged its one error line.
    auto handle = Kinet::Assets::InstantiateAsync(asset);
    return handle.Status() == Kinet::AsyncOperationStatus::Succeeded ? handle.Result() : nullptr;
}
