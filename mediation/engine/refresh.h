#pragma once
// The configuration refresh: asks the configuration server over verified HTTPS and
// writes a checked reply whole into the cache file, for the next start.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "kinet/net/http_client.h"
#include "kinet/task.h"
#include "mediation/core/config.h"

namespace Vendrix::Core {

class MediationSettings;

class MediationParameter {
public:
    MediationParameter(std::string appId, std::string appLanguage)
        : _appId(std::move(appId)), _appLanguage(std::move(appLanguage)) {}
    // The pairs in the server's order; the HTTPS client percent-encodes every name and value.
    Kinet::Net::HttpClient::Query ToGetParameters() const;

private:
    std::string _appId;
    std::string _appLanguage;
};

class DomainDistribution {
public:
    // The build's configuration host (ZORRIN_MEDIATION_CONFIG_HOST); "" when none is set.
    static std::string DistributeDomain(const MediationSettings* settings);
};

// Where a refresh goes when a test or tool names the server itself.
struct RefreshEndpoint {
    std::string url;     // https://host:port/Api/getConfigList
    std::string caFile;  // trust file; the system store when empty
    std::chrono::milliseconds connectTimeout{10000};
    std::chrono::milliseconds totalTimeout{30000};
};

class ConfigRefresh {
public:
    static constexpr std::int64_t IntervalTime = 1800000;
    static constexpr std::size_t MaxReplyBytes = 1024 * 1024;
    static constexpr int MaxReplyDepth = 64;

    static bool ShouldRefresh();
    static bool ShouldRefresh(std::int64_t nowMs);
    // The request address without its query (https, the host, "Api/getConfigList").
    static Kinet::Task<std::string> GetRuntimeAdsConfigUrl();
    static Kinet::Task<Model::ResponseData> RefreshControllerFromServer();
    // Starts a refresh and its "lib_ad_config_result" report; returns at once.
    static void RefreshMediationConfig();
    static void TryRefreshMediationConfig();

    // Checks a reply and writes it over the cache file under the write lock; throws
    // std::runtime_error with the reason and leaves the file as it was.
    static Model::ResponseData StoreReply(const Kinet::Net::HttpResponse& response, const std::string& appId,
                                          const std::string& cachePath);

    static void SetEndpoint(std::optional<RefreshEndpoint> endpoint);
    static std::int64_t LastRefreshTime() { return _lastRefreshTime.load(); }
    static bool Refreshing() { return _refreshing.load(); }
    static void SetLastRefreshTimeForTests(std::int64_t ms) { _lastRefreshTime = ms; }
    static void ResetForTests();

private:
    static inline std::atomic<bool> _refreshing{false};
    static inline std::atomic<std::int64_t> _lastRefreshTime{0};
};

}  // namespace Vendrix::Core
