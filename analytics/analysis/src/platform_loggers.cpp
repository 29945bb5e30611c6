/*
 * Supplies one logger per platform, each at the level given in the analysis settings. The first
 * request through an accessor loads the settings and builds all three loggers together, so they
 * come from the same load.
 */
#include "analytics/analysis/platform_loggers.h"

#include <mutex>

namespace Kordane::Core::Utils {
namespace {

namespace GS = Terravel::GameServices;

struct Loggers {
    // A once_flag cannot be re-armed, so it lives beside the data it guards: replacing the whole
    // holder makes the next request load again.
    std::once_flag once;
    std::shared_ptr<Analysis::Setting::AnalysisSetting> setting;
    std::shared_ptr<GS::ILogger> firebase, facebook, adjust;
};

std::unique_ptr<Loggers>& slot() {
    static auto loggers = std::make_unique<Loggers>();
    return loggers;
}

Loggers& loggers() {
    auto& l = *slot();
    // If the load throws, call_once leaves the flag unset and the next request tries again.
    std::call_once(l.once, [&l] {
        l.setting = Analysis::Setting::AnalysisSetting::LoadSettings();
        l.firebase = GS::LogUtils::Provide("Firebase", l.setting->FirebaseSetting->LogLevel);
        l.facebook = GS::LogUtils::Provide("Facebook", l.setting->FacebookSetting->LogLevel);
        l.adjust = GS::LogUtils::Provide("Adjust", l.setting->AdjustSetting->LogLevel);
    });
    return l;
}

}  // namespace

std::shared_ptr<Analysis::Setting::AnalysisSetting> PlatformLoggers::Setting() { return loggers().setting; }
std::shared_ptr<GS::ILogger> PlatformLoggers::FirebaseLogger() { return loggers().firebase; }
std::shared_ptr<GS::ILogger> PlatformLoggers::FacebookLogger() { return loggers().facebook; }
std::shared_ptr<GS::ILogger> PlatformLoggers::AdjustLogger() { return loggers().adjust; }
void PlatformLoggers::ResetForTests() { slot() = std::make_unique<Loggers>(); }

}  // namespace Kordane::Core::Utils
