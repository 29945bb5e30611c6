#include <map>

#include "game/app/base/mono_singleton.h"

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
    if (it == Factories().end()) {
        NuvixDebug::LogError("No instantiable asset at " + address);
        return nullptr;
    }
    return it->second();
}
