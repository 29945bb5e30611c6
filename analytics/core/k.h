#pragma once
// The service family's facade: find a package by interface, log through the family's
// logger, ask whether this is an internal build.
#include <memory>
#include <string_view>

#include "framework/game_context.h"
#include "framework/logger.h"

namespace Kordane::Core {

namespace GS = Terravel::GameServices;

class K {
public:
    template <typename T>
    static std::shared_ptr<T> Resolve() {
        return GS::GameContext::Resolve<T>();
    }
    // True when the application identifier ends with "inner" (read once).
    static bool IsInnerDebug();
    static std::shared_ptr<GS::ILogger> Logger();
    static void Log(std::string_view message, GS::LogLevel level);

    // The rule IsInnerDebug applies to an identifier.
    static bool IsInnerIdentifier(std::string_view identifier);
    static void ResetForTests();
};

}  // namespace Kordane::Core

namespace Kordane {
using Core::K;
}
