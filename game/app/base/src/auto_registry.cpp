/*
 * Supplies the start-up hook, which runs the compatibility module's initialisation, and the
 * options of the experiment package. Register must run before the hook can be looked up by type
 * and method name.
 */
#include "game/app/base/auto_registry.h"

#include "framework/device_kits.h"
#include "framework/manifest.h"
#include "framework/static_registry.h"

namespace Terravel::Initializer::Generated {

void AutoRegistry::InitializedWhenBeforeSceneLoad() {
    Terravel::Kits::Target33CompatModule module;
    module.OnInitialized();
}

void AutoRegistry::Register() {
    GameServices::StaticTypes::RegisterMethod(
        GameServices::AutoRegistryCompat::AutoRegistryType, "InitializedWhenBeforeSceneLoad",
        {&AutoRegistry::InitializedWhenBeforeSceneLoad, Kinet::LoadHook::BeforeSceneLoad});
}

}  // namespace Terravel::Initializer::Generated

Kordane::Experiment::InitialConfiguration ExperimentInitConfiguration::Provide() {
    Kordane::Experiment::InitialConfiguration configuration;
    // Ten seconds; the other options keep their own defaults.
    configuration.RemoteTimeoutInMs = 10000;
    return configuration;
}
