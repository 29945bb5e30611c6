#include "startup.h"

#include <vector>

#include "analytics/manifest/registrar.h"
#include "analytics/packages.h"
#include "analytics/settings_providers.h"
#include "framework/manifest.h"
#include "game/app/base/auto_registry.h"
#include "java_side.h"

namespace Zorrin {

std::span<const StartupRegistration> StartupRegistrations() {
    // Each library's registration function, lowest layer first.
    static const std::vector<StartupRegistration> registrations = {
        {"java side", &DefineDesktopJavaSide},
        {"settings", &Terravel::Settings::RegisterGeneratedSettingsTypes},
        {"packages", &Kordane::RegisterPackageInjectors},
        {"game registry", &Terravel::Initializer::Generated::AutoRegistry::Register},
        {"framework", &Terravel::GameServices::Manifest::BindToHost},
    };
    return registrations;
}

}  // namespace Zorrin
