#include "analytics/packages.h"

#include "framework/manifest.h"
#include "framework/static_registry.h"

namespace Kordane {

namespace {

// Until the package's services exist, starting it means saying so and being done. The
// line is informational, but a logger that shows only warnings still shows it.
void startWithoutServices(const std::shared_ptr<GS::ILogger>& logger) {
    if (!logger) return;
    logger->Log(kNoServiceYet, GS::Passes(GS::LogLevel::Info, logger->Mask()) ? GS::LogLevel::Info : GS::LogLevel::Warn);
}

template <typename T>
GS::PackageInjectorEntry entry(const char* name, std::int32_t order) {
    return {name, order, [] { return std::shared_ptr<GS::IPackageAPI>(std::make_shared<T>()); }};
}

}  // namespace

void RegisterPackageInjectors() {
    // Equal orders keep this order.
    GS::PackageInjectors::Register(entry<RemoteConfig::RemoteConfigModule>("RemoteConfigModule", 10));
    GS::PackageInjectors::Register(entry<Analysis::Module::AnalysisModule>("AnalysisModule", 20));
    GS::PackageInjectors::Register(entry<Attribute::AttributeModule>("AttributeModule", 30));
    GS::PackageInjectors::Register(entry<Crash::CrashModule>("CrashModule", 30));
    GS::PackageInjectors::Register(entry<Privacy::PrivacyModule>("PrivacyModule", 30));
    GS::PackageInjectors::Register(entry<Experiment::ExperimentModule>("ExperimentModule", 40));
    GS::PackageInjectors::Register(entry<Notifications::NotificationsModule>("NotificationsModule", 40));
    GS::PackageInjectors::Register(entry<UserValue::UserValueEventReporter>("UserValueEventReporter", 40));
    GS::PackageInjectors::Register(entry<Core::CoreEventExtension>("CoreEventExtension", 40));
}

void RemoteConfig::RemoteConfigModule::OnInit() {
    startWithoutServices(Logger());
    SetStatus(GS::Status::Initialized);
}

void Analysis::Module::AnalysisModule::OnInit() {
    startWithoutServices(Logger());
    SetStatus(GS::Status::Initialized);
}

namespace Attribute {

AttributeModule::AttributeModule() : logger_(GS::LogUtils::Provide("AttributeModule", GS::LogLevel::Warn | GS::LogLevel::Error)) {}

namespace {
Kinet::FireAndForget startAfterFirstFrame(std::weak_ptr<AttributeModule> module,
                                          std::function<void(AttributeModule&)> finish) {
    co_await Terravel::Initializer::InitializerUtils::WaitForMonoFirstStarted();
    if (auto alive = module.lock()) finish(*alive);
}
}  // namespace

void AttributeModule::OnInit() {
    startAfterFirstFrame(weak_from_this(), [](AttributeModule& self) {
        startWithoutServices(self.Logger());
        self.SetStatus(GS::Status::Initialized);
    });
}

}  // namespace Attribute

Crash::CrashModule::CrashModule()
    : logger_(GS::LogUtils::Provide("Firebase", Analysis::Setting::AnalysisSetting::LoadSettings()->FirebaseSetting->LogLevel)) {}

void Crash::CrashModule::OnInit() {
    startWithoutServices(Logger());
    SetStatus(GS::Status::Initialized);
}

Privacy::PrivacyModule::PrivacyModule() {
    auto analysis = Analysis::Setting::AnalysisSetting::LoadSettings();
    privacySetting_ = analysis->PrivacySetting;
    logger_ = GS::LogUtils::Provide("PrivacyModule", analysis->LogLevel);
}

void Privacy::PrivacyModule::OnInit() {
    startWithoutServices(Logger());
    SetStatus(GS::Status::Initialized);
}

std::shared_ptr<GS::ILogger> Experiment::ExperimentModule::Provider() const {
    return GS::LogUtils::Provide("ExperimentModule", PackageSettings()->LogLevel);
}

void Experiment::ExperimentModule::OnInit() {
    startWithoutServices(Logger());
    SetStatus(GS::Status::Initialized);
}

void Notifications::NotificationsModule::OnInit() {
    startWithoutServices(Logger());
    SetStatus(GS::Status::Initialized);
}

UserValue::UserValueEventReporter::UserValueEventReporter()
    : settings_(UserValueEventSetting::LoadSettings()),
      attribute_(K::Resolve<Attribute::AttributeModule>()),
      logger_(GS::LogUtils::Provide("UserValueEventReporter", settings_->LogLevel)) {}

void UserValue::UserValueEventReporter::OnInit() {
    startWithoutServices(Logger());
    SetStatus(GS::Status::Initialized);
}

Core::CoreEventExtension::CoreEventExtension()
    : settings_(CoreEventSetting::LoadSettings()),
      logger_(GS::LogUtils::Provide("CoreEventExtension", settings_->LogLevel)) {}

void Core::CoreEventExtension::OnInit() {
    startWithoutServices(Logger());
    SetStatus(GS::Status::Initialized);
}

}  // namespace Kordane
