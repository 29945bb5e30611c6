#pragma once
// The analytics package's settings, loaded once, and the three platform loggers
// tagged "Firebase", "Facebook" and "Adjust" with the levels of their settings.
#include <memory>

#include "analytics/settings.h"
#include "framework/logger.h"

namespace Kordane::Core::Utils {

class PlatformLoggers {
public:
    static std::shared_ptr<Analysis::Setting::AnalysisSetting> Setting();
    static std::shared_ptr<Terravel::GameServices::ILogger> FirebaseLogger();
    static std::shared_ptr<Terravel::GameServices::ILogger> FacebookLogger();
    static std::shared_ptr<Terravel::GameServices::ILogger> AdjustLogger();
    static void ResetForTests();
};

}  // namespace Kordane::Core::Utils
