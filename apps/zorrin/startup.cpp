#include "startup.h"

#include <vector>

namespace Zorrin {

std::span<const StartupRegistration> StartupRegistrations() {
    // Each library's registration function, lowest layer first, e.g.
    // {"framework", &Terravel::GameServices::Manifest::BindToHost},
    static const std::vector<StartupRegistration> registrations = {};
    return registrations;
}

}  // namespace Zorrin
