#include "analytics/packages.h"

#include "framework/manifest.h"

namespace Kordane {

void detail::LogNoServiceYet(const std::shared_ptr<GS::ILogger>& logger) {
    if (!logger) return;
    // Informational, but a logger that shows only warnings still shows it.
    logger->Log(kNoServiceYet, GS::Passes(GS::LogLevel::Info, logger->Mask()) ? GS::LogLevel::Info
                                                                              : GS::LogLevel::Warn);
}

UserValue::UserValueEventReporter::UserValueEventReporter(
    std::shared_ptr<UserValueEventSetting> settings)
    : StandAloneExtension(GS::LogUtils::Provide("UserValueEventReporter", settings->LogLevel)),
      settings_(std::move(settings)),
      attribute_(GS::GameContext::Resolve<Analysis::IAttribution>()) {}

Core::CoreEventExtension::CoreEventExtension()
    : StandAloneExtension(GS::LogUtils::Provide("CoreEventExtension",
                                                CoreEventSetting::LoadSettings()->LogLevel)) {}

}  // namespace Kordane
