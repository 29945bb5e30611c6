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
    const std::string file = "Resources/" + address + ".prefab";
    if (!Kinet::Assets::Exists(file)) {
        NuvixDebug::LogError("No instantiable asset at " + address);
        return nullptr;
    }
    // A refused prefab has logged its one error line.
    auto prefab = Kinet::Resources::Load<Kinet::Prefab>(address);
    return prefab ? Kinet::Object::Instantiate(*prefab) : nullptr;
}
