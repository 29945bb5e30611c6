#include "analytics/packages.h"

#include "framework/manifest.h"

namespace Kordane {

void detail::LogNoServiceYet(const std::shared_ptr<GS::ILogger>& logger) {
    if (!logger) return;
    // Informational, but a logger that shows only warnings still shows it.
    logger->Log(kNoServiceYet, GS::Passes(GS::LogLevel::Info, logger->Mask()) ? GS::LogLevel::Info
                                                                              : GS::LogLevel::Warn);
}

namespace Attribute {

AttributeModule::AttributeModule()
    : logger_(GS::LogUtils::Provide("AttributeModule", GS::LogLevel::Warn | GS::LogLevel::Error)) {}

namespace {
Kinet::FireAndForget startAfterFirstFrame(std::weak_ptr<AttributeModule> module,
                                          std::function<void(AttributeModule&)> finish) {
    co_await Terravel::Initializer::InitializerUtils::WaitForMonoFirstStarted();
    if (auto alive = module.lock()) finish(*alive);
}
}  // namespace

void AttributeModule::OnInit() {
    startAfterFirstFrame(weak_from_this(), [](AttributeModule& self) {
        detail::LogNoServiceYet(self.Logger());
        self.SetStatus(GS::Status::Initialized);
    });
}

}  // namespace Attribute

std::shared_ptr<GS::ILogger> Experiment::ExperimentModule::Provider() const {
    return GS::LogUtils::Provide("ExperimentModule", PackageSettings()->LogLevel);
}

UserValue::UserValueEventReporter::UserValueEventReporter(
    std::shared_ptr<UserValueEventSetting> settings)
    : StandAloneExtension(GS::LogUtils::Provide("UserValueEventReporter", settings->LogLevel)),
      settings_(std::move(settings)),
      attribute_(GS::GameContext::Resolve<Attribute::AttributeModule>()) {}

Core::CoreEventExtension::CoreEventExtension()
    : StandAloneExtension(GS::LogUtils::Provide("CoreEventExtension",
                                                CoreEventSetting::LoadSettings()->LogLevel)) {}

}  // namespace Kordane
