#include "analytics/packages.h"

#include "framework/manifest.h"

namespace Kordane {

void detail::LogNoServiceYet(const std::shared_ptr<GS::ILogger>& logger) {
    if (!logger) return;
    // Informational, but a logger that shows only warnings still shows it.
    logger->Log(kNoServiceYet, GS::Passes(GS::LogLevel::Info, logger->Mask()) ? GS::LogLevel::Info
                                                                              : GS::LogLevel::Warn);
}


Core::CoreEventExtension::CoreEventExtension()
    : StandAloneExtension(GS::LogUtils::Provide("CoreEventExtension",
                                                CoreEventSetting::LoadSettings()->LogLevel)) {}

}  // namespace Kordane
