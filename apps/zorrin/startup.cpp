/*
 * Fixes the order in which the libraries register themselves, as a table of names and function
 * pointers; building it runs none of them, that is left to the caller.
 */
#include "startup.h"

#include <vector>

#include "analytics/manifest/registrar.h"
#include "analytics/packages.h"
#include "analytics/settings_providers.h"
#include "framework/manifest.h"
#include "game/app/base/auto_registry.h"
#include "java_side.h"
#ifdef ZORRIN_DEBUG_CONSOLE
#include "console_commands.h"
#endif

namespace Zorrin {

std::span<const StartupRegistration> StartupRegistrations() {
    // Each library's registration function, lowest layer first.
    static const std::vector<StartupRegistration> registrations = {
        {"java side", &DefineDesktopJavaSide},
        {"settings", &Terravel::Settings::RegisterGeneratedSettingsTypes},
        {"packages", &Kordane::RegisterPackageInjectors},
        {"game registry", &Terravel::Initializer::Generated::AutoRegistry::Register},
        {"framework", &Terravel::GameServices::Manifest::BindToHost},
#ifdef ZORRIN_DEBUG_CONSOLE
        {"debug console", &Zorrin::Console::RegisterPanels},
#endif
    };
    // The span owns nothing; it outlives the call because the vector is static, built on first use
    // and not changed afterwards.
    return registrations;
}

}  // namespace Zorrin
