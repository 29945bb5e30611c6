#include "mediation/core/remote_config.h"

#include <memory>
#include <mutex>

namespace Vendrix::Core::RemoteConfig {

namespace {
std::mutex g_mutex;
std::shared_ptr<URemoteConfig::Source> g_override;
}  // namespace

void URemoteConfig::SetSourceOverride(Source source) {
    std::lock_guard lock(g_mutex);
    g_override = source ? std::make_shared<Source>(std::move(source)) : nullptr;
}

std::optional<std::string> URemoteConfig::GetValue(const std::string& key) {
    std::shared_ptr<Source> source;
    {
        std::lock_guard lock(g_mutex);
        source = g_override;
    }
    if (source) return (*source)(key);
    return std::nullopt;
}

}  // namespace Vendrix::Core::RemoteConfig
