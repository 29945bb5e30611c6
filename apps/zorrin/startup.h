#pragma once
// Start-up registrations of the game: each function registers load-time hooks,
// scenes or components with the host. They run in list order, on the main
// thread, before the host boots.
#include <span>

namespace Zorrin {

struct StartupRegistration {
    const char* name;
    void (*run)();
};

std::span<const StartupRegistration> StartupRegistrations();

}  // namespace Zorrin
