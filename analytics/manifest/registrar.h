#pragma once
// Registers the service family's packages with the start-up manifest, in the
// manifest's order.
namespace Kordane {
void RegisterPackageInjectors();
}
