/*
 * Holds one process-wide consent platform and one startup object, both null until set. A single
 * mutex guards both, and getters return a shared_ptr copy, so an object in use survives being
 * replaced by a later setter call.
 */
#include "mediation/core/consent.h"

#include <mutex>

namespace Vendrix::Core::Consent {

namespace {
std::mutex g_mutex;
std::shared_ptr<IConsentPlatform> g_platform;
std::shared_ptr<IStartup> g_startup;
}  // namespace

void SetConsentPlatform(std::shared_ptr<IConsentPlatform> platform) {
    std::lock_guard lock(g_mutex);
    g_platform = std::move(platform);
}

std::shared_ptr<IConsentPlatform> ConsentPlatform() {
    std::lock_guard lock(g_mutex);
    return g_platform;
}

void SetStartup(std::shared_ptr<IStartup> startup) {
    std::lock_guard lock(g_mutex);
    g_startup = std::move(startup);
}

std::shared_ptr<IStartup> Startup() {
    std::lock_guard lock(g_mutex);
    return g_startup;
}

}  // namespace Vendrix::Core::Consent
