/*
 * Fetches the ad configuration over HTTPS, checks the reply and stores it in the cache file. A
 * refresh runs as a coroutine: it settles the address, sends the request, hands the reply to a
 * worker thread that validates and writes it, and ends in one analytics event for success or
 * failure. Two values shared by all callers, the running flag and the time of the last success,
 * decide whether TryRefreshMediationConfig starts another round. An endpoint set through
 * SetEndpoint takes the place of the built-in address and timeouts.
 */
#include "mediation/engine/refresh.h"

#include <mutex>
#include <shared_mutex>
#include <stdexcept>

#include "kinet/application.h"
#include "kinet/async.h"
#include "kinet/filesystem.h"
#include "kinet/threads.h"
#include "mediation/clients/platform_clients.h"
#include "mediation/clients/plugin_bridge.h"
#include "mediation/core/analytics_gate.h"
#include "mediation/core/mediation.h"
#include "mediation/core/prefs.h"
#include "mediation/core/utils.h"

#ifndef ZORRIN_MEDIATION_CONFIG_HOST
#define ZORRIN_MEDIATION_CONFIG_HOST ""
#endif

namespace Vendrix::Core {

using Utils::L;

namespace {
// Guards g_endpoint. Endpoint returns a copy, so no caller holds the lock while a coroutine is
// suspended.
std::mutex g_endpointMutex;
std::optional<RefreshEndpoint> g_endpoint;

std::optional<RefreshEndpoint> Endpoint() {
    std::lock_guard lock(g_endpointMutex);
    return g_endpoint;
}

std::string RegionCode() {
    const std::string culture = Kinet::Application::cultureName();
    const auto dash = culture.find_first_of("-_");
    // "en-US" and "en_US" both give "US"; a culture without a separator, such as "en", gives an
    // empty region.
    return dash == std::string::npos ? "" : culture.substr(dash + 1, 2);
}

// Depth of nested arrays and objects, outside strings.
int NestingDepth(const std::string& text) {
    // For {"a":[1,{"b":2}]} the depth climbs to 3 and that is returned. Whether the brackets match
    // is not checked.
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the escaped character, so a \" does not end the string and brackets after it
            // are still not counted.
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            deepest = std::max(deepest, ++depth);
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return deepest;
}

void SendAdConfigStatistical(const std::optional<Model::ResponseData>& data, std::int64_t loadTime, const std::string& failure) {
    std::vector<Extension::Analytics::EventParameter> params;
    params.emplace_back("load_time", loadTime);
    const bool firstSend = !Storage::AdPrefs::AdConfigStatisticalHasSend();
    // Marked before the event is sent, so the first attempt carries "true" and later ones "false",
    // whether or not the attempt succeeded.
    if (firstSend) Storage::AdPrefs::SetAdConfigStatisticalSend();
    params.emplace_back("firstSend", std::string(firstSend ? "true" : "false"));
    params.emplace_back("isSuccess", std::string(data ? "true" : "false"));
    if (data && !data->ip_country.empty()) params.emplace_back("cc", data->ip_country);
    // Exception texts can be long; the reason is cut to its first 100 bytes.
    if (!data && !failure.empty()) params.emplace_back("reason", failure.substr(0, 100));
    Extension::Analytics::AnalysisModule::SendEvent("lib_ad_config_result", std::move(params));
}
}  // namespace

Kinet::Net::HttpClient::Query MediationParameter::ToGetParameters() const {
    using Plugins::AppInfo;
    // Read once and used for both the country and the language entry: language "en" with region
    // "US" is sent as "en_US".
    const std::string region = RegionCode();
    return {
        {"app_id", _appId},
        {"with_ecpm", "1"},
        {"ad_app_pkg", Kinet::Application::identifier()},
        {"ad_app_code", std::to_string(AppInfo::GetAppVersionCode())},
        {"sdk_version_name", Mediation::VersionName},
        {"sdk_version_code", std::to_string(Mediation::VersionCode)},
        {"first_open_time", std::to_string(AppInfo::GetAppFirstInstallTime())},
        {"ad_app_uid", AppInfo::GetDeviceId().value_or("")},
        {"ad_app_brand", AppInfo::GetDeviceBrand().value_or("")},
        {"ad_app_model", AppInfo::GetDeviceModel().value_or("")},
        {"ad_app_os", AppInfo::GetDeviceVersionName().value_or("")},
        {"ad_app_os_i", std::to_string(AppInfo::GetDeviceVersionCode())},
        {"phone_width", std::to_string(Kinet::Application::screenWidth())},
        {"phone_height", std::to_string(Kinet::Application::screenHeight())},
        {"ad_app_ver", Kinet::Application::version()},
        {"ad_app_cc", region},
        {"ad_app_lang", _appLanguage + "_" + region},
        {"ad_app_net_status", Utils::NetworkUtils::GetNetworkStatus()},
        {"lib_ad_id", AppInfo::GetAdID().value_or("")},
        {"test_mode", Mediation::Instance().TestMode ? "1" : "0"},
    };
}

// The settings do not influence the result, which is why RefreshMediationConfig can ask with
// nullptr before they have been read.
std::string DomainDistribution::DistributeDomain(const MediationSettings*) { return ZORRIN_MEDIATION_CONFIG_HOST; }

bool ConfigRefresh::ShouldRefresh() { return ShouldRefresh(Utils::GameTime::GetTimestamps()); }

bool ConfigRefresh::ShouldRefresh(std::int64_t nowMs) {
    // The interval must be exceeded, not just reached: with a last time of 1000 and an interval of
    // 500, 1500 is refused and 1501 passes. A failed refresh leaves the last time alone, so the
    // next call may try again at once.
    return !_refreshing.load() && nowMs - _lastRefreshTime.load() > IntervalTime;
}

Kinet::Task<std::string> ConfigRefresh::GetRuntimeAdsConfigUrl() {
    // With an endpoint set there is no wait for the settings.
    if (auto endpoint = Endpoint()) co_return endpoint->url;
    Kinet::WaitUntil settingsRead([] { return Mediation::Instance()._mediationSettings != nullptr; });
    // Suspends until the settings exist, since the next line reads through that pointer.
    co_await settingsRead;
    const std::string host = DomainDistribution::DistributeDomain(Mediation::Instance()._mediationSettings.get());
    if (host.empty()) throw std::runtime_error("no configuration host is set for this build");
    co_return "https://" + host + "/Api/getConfigList";
}

// Runs on a worker thread. Any failed check throws before the write, so the previous cache file
// and the last refresh time stay as they were.
Model::ResponseData ConfigRefresh::StoreReply(const Kinet::Net::HttpResponse& response, const std::string& appId,
                                              const std::string& cachePath) {
    if (!response.Ok()) {
        throw std::runtime_error(std::string(Kinet::Net::ToString(response.error)) + ": " + response.message);
    }
    if (response.status < 200 || response.status >= 300) {
        throw std::runtime_error("HTTP status " + std::to_string(response.status));
    }
    if (response.body.size() > MaxReplyBytes) throw std::runtime_error("Response too large");
    std::string body;
    body.reserve(response.body.size());
    // Drops line breaks. In JSON a break inside a string is written as an escape, so only layout
    // is lost.
    for (char c : response.body) {
        if (c != '\n' && c != '\r') body += c;
    }
    // Held until the return, so code taking the same lock cannot run between the parse and the end
    // of the write.
    std::unique_lock lock(MediationConfigManager::Lock());
    if (body.empty()) throw std::runtime_error("Response content is null");
    // Checked before parsing, so that a reply nested too deeply never reaches the parser.
    if (NestingDepth(body) > MaxReplyDepth) throw std::runtime_error("Response parse failed!");
    std::optional<Model::Response> parsed;
    // A parser exception is swallowed here and shows up below as an empty result, which gives
    // every parse failure the same message.
    try {
        parsed = Model::ParseResponse(body);
    } catch (const std::exception&) {
    }
    if (!parsed) throw std::runtime_error("Response parse failed!");
    if (parsed->status != "ok") throw std::runtime_error("Error happened!errno:" + std::to_string(parsed->errno_));
    // A reply that would leave the next start without placements of this app is not kept.
    if (!parsed->data || !parsed->data->controller || parsed->data->controller->empty() || parsed->data->app_id != appId) {
        throw std::runtime_error("Response data invalid");
    }
    // Writes the received text without its line breaks, not a new rendering of the parsed object.
    Kinet::FileSystem::WriteAllBytesAtomic(cachePath, body.data(), body.size());
    L::D("成功刷新Mediation默认配置：" + cachePath);
    // Set after the write, so a write that throws does not start the waiting interval.
    _lastRefreshTime = Utils::GameTime::GetTimestamps();
    return *parsed->data;
}

Kinet::Task<Model::ResponseData> ConfigRefresh::RefreshControllerFromServer() {
    // While this is set ShouldRefresh returns false, and TryRefreshMediationConfig starts no
    // second fetch.
    _refreshing = true;
    std::string url;
    try {
        auto address = GetRuntimeAdsConfigUrl();
        url = co_await address;
    } catch (const std::exception& e) {
        _refreshing = false;
        L::D(std::string("刷新Mediation默认配置失败，原因如下：") + e.what());
        // Rethrown so that Report can send the failure event with the reason.
        throw;
    }
    L::D("开始刷新Mediation本地配置-MediationURL: " + Kinet::Net::HttpClient::LoggableUrl(url));
    const auto endpoint = Endpoint();
    Kinet::Net::HttpRequestOptions options;
    // Redirects are not followed, and a 3xx status would fail the 200 to 299 check in StoreReply.
    options.maxRedirects = 0;
    // Without an endpoint the limits are 10 seconds to connect and 30 seconds in total.
    options.connectTimeout = endpoint ? endpoint->connectTimeout : std::chrono::milliseconds(10000);
    options.totalTimeout = endpoint ? endpoint->totalTimeout : std::chrono::milliseconds(30000);
    options.maxBodyBytes = MaxReplyBytes;
    if (endpoint) options.caFile = endpoint->caFile;
    // Copied before the request goes out, so the reply is checked against the id it was asked for,
    // even if the global value changes meanwhile.
    const std::string appId = Mediation::Instance().AppId;
    const std::string cachePath = Mediation::CacheFilePath();
    const auto query = MediationParameter(appId, Utils::LanguageUtil::GetLanguageCode()).ToGetParameters();
    try {
        auto fetch = Kinet::Net::HttpClient::Get(url, query, options);
        const auto response = co_await fetch;
        // Parsing and file access are moved to the worker pool. The lambda captures copies because
        // it runs on another thread.
        auto store = Kinet::WorkerPool::Run([response, appId, cachePath] { return StoreReply(response, appId, cachePath); });
        auto data = co_await store;
        _refreshing = false;
        co_return data;
    } catch (const std::exception& e) {
        _refreshing = false;
        L::D(std::string("刷新Mediation默认配置失败，原因如下：") + e.what());
        throw;
    }
}

namespace {
// Nobody awaits this coroutine, so the failures caught here end as an event. The clock starts
// before the address is known, so the load time includes any wait for the settings.
Kinet::FireAndForget Report() {
    const auto start = Utils::GameTime::GetTimestamps();
    try {
        auto refresh = ConfigRefresh::RefreshControllerFromServer();
        auto data = co_await refresh;
        SendAdConfigStatistical(data, Utils::GameTime::GetTimestamps() - start, "");
    } catch (const std::exception& e) {
        SendAdConfigStatistical(std::nullopt, Utils::GameTime::GetTimestamps() - start, e.what());
    }
}
}  // namespace

void ConfigRefresh::RefreshMediationConfig() {
    // Checked up front so that a build without an address logs one line and sends no failure
    // event. The interval is not looked at, so a direct call refreshes even shortly after a
    // success.
    if (!Endpoint() && DomainDistribution::DistributeDomain(nullptr).empty()) {
        L::D("No configuration host in this build: the configuration is not refreshed");
        return;
    }
    Report();
}

void ConfigRefresh::TryRefreshMediationConfig() {
    if (ShouldRefresh()) RefreshMediationConfig();
}

// Passing nullopt goes back to the built-in address.
void ConfigRefresh::SetEndpoint(std::optional<RefreshEndpoint> endpoint) {
    std::lock_guard lock(g_endpointMutex);
    g_endpoint = std::move(endpoint);
}

void ConfigRefresh::ResetForTests() {
    _refreshing = false;
    _lastRefreshTime = 0;
    SetEndpoint(std::nullopt);
}

}  // namespace Vendrix::Core
