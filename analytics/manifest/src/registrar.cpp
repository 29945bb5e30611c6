/*
 * Pairs each package class with a registration name, an order number and a factory, and hands the
 * entries to PackageInjectors. Building an entry constructs no package: the object comes into
 * being when its factory is called.
 */
#include "analytics/manifest/registrar.h"

#include "analytics/analysis/analysis_module.h"
#include "analytics/analysis/crash.h"
#include "analytics/analysis/privacy.h"
#include "analytics/attribution/attribution.h"
#include "analytics/experiment/experiment.h"
#include "analytics/notifications/notifications.h"
#include "analytics/packages.h"
#include "analytics/remoteconfig/remote_config.h"
#include "analytics/uservalue/reporter.h"
#include "framework/static_registry.h"

namespace Kordane {
namespace {

namespace GS = Terravel::GameServices;

template <typename T>
GS::PackageInjectorEntry entry(const char* name, std::int32_t order) {
    // The lambda needs T to be default-constructible, and the explicit conversion makes its return
    // type a pointer to IPackageAPI whatever T is.
    return {name, order, [] { return std::shared_ptr<GS::IPackageAPI>(std::make_shared<T>()); }};
}

}  // namespace

void RegisterPackageInjectors() {
    // Equal orders keep this order.
    GS::PackageInjectors::Register(entry<RemoteConfig::Module::RemoteConfigModule>("RemoteConfigModule", 10));
    GS::PackageInjectors::Register(entry<Analysis::Module::AnalysisModule>("AnalysisModule", 20));
    // Three entries share order 30, so the sequence of these calls decides theirs; the start-up
    // test expects attribution, crash, privacy.
    GS::PackageInjectors::Register(entry<Analysis::AttributeModule>("AttributeModule", 30));
    GS::PackageInjectors::Register(entry<Analysis::CrashModule>("CrashModule", 30));
    GS::PackageInjectors::Register(entry<Analysis::PrivacyModule>("PrivacyModule", 30));
    GS::PackageInjectors::Register(entry<Terravel::Experiment::ExperimentModule>("ExperimentModule", 40));
    // This registration name differs from the package's own Id(), which is "Notifications".
    GS::PackageInjectors::Register(entry<Notifications::NotificationsModule>("NotificationsModule", 50));
    GS::PackageInjectors::Register(entry<Extension::UserValueEvent::UserValueEventReporter>("UserValueEventReporter", 60));
    GS::PackageInjectors::Register(entry<Core::CoreEventExtension>("CoreEventExtension", 70));
}

}  // namespace Kordane
