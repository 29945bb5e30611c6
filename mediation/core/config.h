#pragma once
// The mediation configuration: per placement the network units, concurrency mode,
// time-out and configuration id, plus a small global section. One JSON format, read
// from the cache file, the built-in default resource or the monitor file.
#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kinet/task.h"
#include "mediation/core/api_model.h"

namespace Vendrix::Core::Model {

enum class ConcurrentMode : std::int32_t {
    BiddingNonBidding = 1024,
    CsMax = 1025,
    CsV10 = 1026,
    CsV11 = 1028,
    CsMaxV5 = 1030,
    CsMaxV6 = 1031,
    CsMaxV7 = 1032,
    Parallel = 1033,
};
// The member's name, or the number for a mode outside the list.
std::string ConcurrentModeName(int mode);

struct MediumExtras {
    float ecpm = 0;
    float biddingLoadTime = 0;
    bool biddingMonitorSuccess = false;
    float loadTime = 0;
    bool monitorSuccess = false;
    float returnECpm = 0;
    bool showSuccess = false;
    bool operator==(const MediumExtras&) const = default;
    std::string ToString() const;
};

struct PlatformMedium {
    int platform_id = 0;
    std::string placement_app_id;
    std::string placement_id;
    MediumExtras extra_data;
    int Index = 0;  // position in its controller's list, set when installed

    Api::Model::Platform Platform() const { return static_cast<Api::Model::Platform>(platform_id); }
    PlatformMedium Clone2Adx() const;
    // Orders by eCPM, highest first: negative when this unit comes first.
    int CompareTo(const PlatformMedium& other) const;
    void SetPlatform(int platform) { platform_id = platform; }
    void SetPlacementId(std::string id) { placement_id = std::move(id); }
    void SetPlacementAppId(std::string id) { placement_app_id = std::move(id); }
    void SetExtraData(MediumExtras extras) { extra_data = extras; }
    bool operator==(const PlatformMedium&) const = default;
    std::string ToString() const;
};

struct MediationController {
    std::string app_placement_id;
    std::string ad_style;
    std::optional<std::vector<PlatformMedium>> ad;
    int concurrent = 0;
    int timeout = 0;
    std::string conf_id;

    Api::Model::AdFormat AdFormat() const;
    int Count() const { return ad ? static_cast<int>(ad->size()) : 0; }
    MediationController OverrideMediums(std::vector<PlatformMedium> mediums) const;
    bool operator==(const MediationController&) const = default;
    std::string ToString() const;
};

struct CsIdValue {
    std::string id;
    std::string value;
    const std::string& Id() const { return id; }
    // Read culture-invariant ("1.5" is one and a half on every device); -1 when not a number.
    double Value() const;
    bool operator==(const CsIdValue&) const = default;
};

struct ApsUnitIdForApplovin {
    std::string unit_id;
    std::string aps_unit_id;
    const std::string& PlacementId() const { return unit_id; }
    const std::string& ApsUnitId() const { return aps_unit_id; }
    bool operator==(const ApsUnitIdForApplovin&) const = default;
};

enum class AdxSwitch { ON = 0, OFF = 1, NONE = 2 };

struct AdsGlobalConfig {
    std::optional<std::vector<CsIdValue>> cs_id_value;
    std::optional<std::vector<ApsUnitIdForApplovin>> applovin_2_aps_mapping;
    std::optional<std::string> adx_switch;

    std::vector<CsIdValue> CsIdValues() const { return cs_id_value.value_or(std::vector<CsIdValue>{}); }
    std::vector<ApsUnitIdForApplovin> ApsUnitId() const {
        return applovin_2_aps_mapping.value_or(std::vector<ApsUnitIdForApplovin>{});
    }
    AdxSwitch GetAdxSwitch() const;
    void SetAdxSwitch(AdxSwitch value);
    bool operator==(const AdsGlobalConfig&) const = default;
    std::string ToString() const;
};

struct ResponseData {
    std::string app_id;
    std::optional<std::vector<MediationController>> controller;
    std::optional<AdsGlobalConfig> config_global;
    std::string ip_country;
};

struct Response {
    std::string status;
    std::int64_t errno_ = 0;
    std::optional<ResponseData> data;
};

// A document that does not fit the format (bad JSON, or a value of the wrong kind).
class ConfigParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Missing keys take their defaults and unknown keys are ignored; a JSON null reads as
// missing. None for a document that is null; ConfigParseError otherwise.
std::optional<Response> ParseResponse(std::string_view text);
// The document as the engine's JSON writer gives it (absent values as null).
nlohmann::ordered_json ToJson(const Response& response);

}  // namespace Vendrix::Core::Model

namespace Vendrix::Core {

// The session configuration chosen at start-up.
struct SessionConfig {
    std::vector<Model::MediationController> controllers;
    std::optional<Model::AdsGlobalConfig> global;
    bool fromCache = false;
};

class MediationConfigManager {
public:
    // Guards the cache file: read under the shared lock, written under the exclusive one.
    static std::shared_mutex& Lock();

    // The cache's data on a worker, under the read lock; none on any failure.
    static Kinet::Task<std::optional<Model::ResponseData>> GetCachedConfig();
    // The same on the calling thread (call it under the read lock). An unparsable file
    // logs, sends "lib_ad_cached_config_parse_fail" and gives none.
    static std::optional<Model::ResponseData> GetCachedAdsConfig();

    // The cached data when it holds a placement of this app, otherwise the built-in
    // default resource (whose "adx_switch" is forced to NONE). Throws std::runtime_error
    // with the start-up's message when the default is missing, blank, without data,
    // unparsable or of another app.
    static SessionConfig ChooseSessionConfig(const std::optional<Model::ResponseData>& cached, const std::string& appId,
                                             const std::string& controllerFileName);
    static Kinet::Task<SessionConfig> LoadSessionConfigAsync(std::string appId, std::string controllerFileName);

    // "_cache_m" and "_monitor_config_m.json" in the persistent data folder.
    static std::string CacheFilePath();
    static std::string PhoneMonitorConfigFilePath();

    // "mediation_default_controller_" and the native target in lower case.
    static std::string ControllerFileName();

    // The asset address of a text resource of the given name.
    static std::string ResourceAddress(const std::string& name) { return "Resources/" + name + ".json"; }
};

}  // namespace Vendrix::Core
