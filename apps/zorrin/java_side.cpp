/*
 * Answers the game's calls into Java on a desktop by defining each class on the bridge with static
 * methods that return a constant.
 */
#include "java_side.h"

#include "framework/device_kits.h"
#include "kinet/java_interop.h"
#include "kinet/sdk/java_side.h"

namespace Zorrin {

void DefineDesktopJavaSide() {
    using Kinet::Java::Args;
    using Kinet::Java::Bridge;
    using Kinet::Java::Value;
    // A desktop plays no vibration: every effect is answered "not played".
    Bridge::Define(Terravel::Kits::kVibrateClientClass)
        .Static("VibratePredefined", [](const Args&) -> Value { return false; })
        .Static("HapticFeedback", [](const Args&) -> Value { return false; })
        .Static("Cancel", [](const Args&) -> Value { return {}; });
    // An empty Value is the answer of a method that returns nothing.
    Bridge::Define(Terravel::Kits::kCompatHandlerClass)
        .Static("startCompat", [](const Args&) -> Value { return {}; });
    Kinet::Sdk::DefineAppJavaSide();
}

}  // namespace Zorrin
