#pragma once
// The game's generated start-up registry and its experiment start-up options.
#include "analytics/packages.h"

namespace Terravel::Initializer::Generated {

class AutoRegistry {
public:
    // Carries the engine's before-first-scene mark: the engine calls it, the launcher does not.
    static void InitializedWhenBeforeSceneLoad();
    // Makes the registry findable by its name (in place of reflection).
    static void Register();
};

}  // namespace Terravel::Initializer::Generated

// The game's provider of the experiment package's start-up options. The shipped
// experiment settings name no provider, so the package's default is used instead.
class ExperimentInitConfiguration final : public Kordane::Experiment::IInitConfigurationProvider {
public:
    Kordane::Experiment::InitialConfiguration Provide() override;
};
