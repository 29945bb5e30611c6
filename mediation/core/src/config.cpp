/*
 * Reads the mediation configuration from JSON, writes it back, and chooses which copy a session
 * uses. ParseResponse builds the model through small typed readers that keep a field's default
 * when its key is absent or null and throw ConfigParseError when the type is wrong. For a session,
 * LoadSessionConfigAsync first tries the cache file on a worker thread, under a shared lock, and
 * then ChooseSessionConfig either accepts it or falls back to the default configuration in the
 * assets. A bad cache only causes that fallback, while a bad default throws.
 */
#include "mediation/core/config.h"

#include <filesystem>
#include <mutex>

#include <nlohmann/json.hpp>

#include "kinet/application.h"
#include "kinet/assets.h"
#include "kinet/filesystem.h"
#include "kinet/numbers.h"
#include "kinet/threads.h"
#include "mediation/core/analytics_gate.h"
#include "mediation/core/debugger.h"
#include "mediation/core/utils.h"

namespace Vendrix::Core::Model {

using Json = nlohmann::json;

std::string ConcurrentModeName(int mode) {
    switch (mode) {
        case 1024: return "BiddingNonBidding";
        case 1025: return "CsMax";
        case 1026: return "CsV10";
        case 1028: return "CsV11";
        case 1030: return "CsMaxV5";
        case 1031: return "CsMaxV6";
        case 1032: return "CsMaxV7";
        case 1033: return "Parallel";
        // An unlisted mode is shown as its number: 1027 gives "1027".
        default: return Kinet::Numbers::ToString(mode);
    }
}

namespace {
std::string Bool(bool value) { return value ? "True" : "False"; }
std::string Num(float value) { return Kinet::Numbers::ToString(value); }
}  // namespace

std::string MediumExtras::ToString() const {
    // With the ad monitor off, only ecpm is printed; the other fields appear only while it is on.
    if (!Debugger::AdMonitorHelper::IsMonitorAdOn()) return "ecpm: " + Num(ecpm);
    return "ecpm: " + Num(ecpm) + ", biddingLoadTime: " + Num(biddingLoadTime) +
           ", biddingMonitorSuccess: " + Bool(biddingMonitorSuccess) + ", loadTime: " + Num(loadTime) +
           ", monitorSuccess: " + Bool(monitorSuccess) + ", returnECpm: " + Num(returnECpm) +
           ", showSuccess: " + Bool(showSuccess);
}

// Returns a changed copy and leaves this medium alone. The placement ids and ecpm carry over; the
// platform becomes Adx and Index restarts at 0.
PlatformMedium PlatformMedium::Clone2Adx() const {
    PlatformMedium clone = *this;
    clone.platform_id = static_cast<int>(Api::Model::Platform::Adx);
    clone.Index = 0;
    if (Debugger::AdMonitorHelper::IsMonitorAdOn()) clone.extra_data.monitorSuccess = false;
    return clone;
}

// Orders by ecpm, highest first: a medium at 2.0 compared with one at 5.0 gives 1, so it sorts
// after it. Equal values give 0, whatever their platform or placement.
int PlatformMedium::CompareTo(const PlatformMedium& other) const {
    if (other.extra_data.ecpm > extra_data.ecpm) return 1;
    if (other.extra_data.ecpm < extra_data.ecpm) return -1;
    return 0;
}

std::string PlatformMedium::ToString() const {
    return "platform_id: " + Kinet::Numbers::ToString(platform_id) + ", placement_app_id: " + placement_app_id +
           ", placement_id: " + placement_id + ", extra_data: " + extra_data.ToString();
}

// The style codes are texts compared exactly, so " 1" or an empty style gives UnKnown.
Api::Model::AdFormat MediationController::AdFormat() const {
    if (ad_style == "2") return Api::Model::AdFormat::Banner;
    if (ad_style == "1") return Api::Model::AdFormat::Interstitial;
    if (ad_style == "3") return Api::Model::AdFormat::Reward;
    return Api::Model::AdFormat::UnKnown;
}

MediationController MediationController::OverrideMediums(std::vector<PlatformMedium> mediums) const {
    MediationController copy = *this;
    // Assigning to the optional makes it present even for an empty list, so the copy's ad is then
    // an empty list, not a missing one.
    copy.ad = std::move(mediums);
    return copy;
}

std::string MediationController::ToString() const {
    std::string mediums = "[";
    // A missing list and an empty one both print as "[]".
    if (ad) {
        for (std::size_t i = 0; i < ad->size(); ++i) {
            if (i > 0) mediums += ", ";
            mediums += "{" + (*ad)[i].ToString() + "}";
        }
    }
    mediums += "]";
    return "timeout: " + Kinet::Numbers::ToString(timeout) + ", PlacementId: " + app_placement_id +
           ", Mediums: " + mediums + ", Concurrent: " + ConcurrentModeName(concurrent) + ", ConfId: " + conf_id +
           ", AdFormat: " + Api::Model::AdFormatName(AdFormat());
}

double CsIdValue::Value() const {
    // The server writes invariant numbers; the device's number format must not matter.
    const auto parsed = Kinet::Numbers::ParseDouble(value);
    // Text that does not parse gives -1.0, which a caller cannot tell from a server value of "-1".
    return parsed.value_or(-1.0);
}

AdxSwitch AdsGlobalConfig::GetAdxSwitch() const {
    if (adx_switch == "on") return AdxSwitch::ON;
    if (adx_switch == "off") return AdxSwitch::OFF;
    return AdxSwitch::NONE;
}

void AdsGlobalConfig::SetAdxSwitch(AdxSwitch value) {
    switch (value) {
        case AdxSwitch::ON: adx_switch = "ON"; break;
        case AdxSwitch::OFF: adx_switch = "OFF"; break;
        case AdxSwitch::NONE: adx_switch = "NONE"; break;
    }
}

std::string AdsGlobalConfig::ToString() const {
    std::string cs = "[";
    for (const auto& item : CsIdValues()) {
        // The text starts as "[", so a size above 1 means an entry is already written and a comma
        // is due. Two entries give "[a=1, b=2]".
        if (cs.size() > 1) cs += ", ";
        cs += item.id + "=" + item.value;
    }
    cs += "]";
    std::string aps = "[";
    for (const auto& item : ApsUnitId()) {
        if (aps.size() > 1) aps += ", ";
        aps += item.unit_id + "=" + item.aps_unit_id;
    }
    aps += "]";
    return "cs_id_value: " + cs + ", applovin_2_aps_mapping: " + aps + ", adx_switch: " + adx_switch.value_or("");
}

namespace {

// Every type error from the member readers goes through here and names the key: Wrong("ad", "an
// array") reads "ad" is not an array, with the key in quotes. It never returns, so callers need no
// else branch after it.
[[noreturn]] void Wrong(const std::string& key, const char* kind) {
    throw ConfigParseError("\"" + key + "\" is not " + kind);
}

// Treats an absent key and an explicit null alike, which is what lets the readers below leave
// their output untouched in both cases. The pointer leads into the given object and is valid only
// while that object lives unchanged.
const Json* Member(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

void ReadString(const Json& object, const char* key, std::string& out) {
    if (const Json* value = Member(object, key)) {
        if (!value->is_string()) Wrong(key, "a text");
        out = value->get<std::string>();
    }
}

// The optional keeps the difference between a missing key (still empty) and an empty text
// (present, "").
void ReadOptionalString(const Json& object, const char* key, std::optional<std::string>& out) {
    if (const Json* value = Member(object, key)) {
        if (!value->is_string()) Wrong(key, "a text");
        out = value->get<std::string>();
    }
}

// Reads an integer of the width of the target field. A fraction such as 5.0 is refused even though
// its value is whole, because the parser stores it as floating point.
template <typename I>
void ReadInt(const Json& object, const char* key, I& out) {
    if (const Json* value = Member(object, key)) {
        if (value->is_number_integer()) {
            const auto number = value->get<std::int64_t>();
            // The range is checked on the 64-bit value before the cast narrows it. For a 32-bit
            // field, 3000000000 throws here; cast first, it would no longer be the number sent.
            if (number < std::numeric_limits<I>::min() || number > std::numeric_limits<I>::max()) Wrong(key, "in range");
            out = static_cast<I>(number);
        } else if (value->is_number_unsigned()) {
            Wrong(key, "in range");
        } else {
            Wrong(key, "an integer");
        }
    }
}

void ReadFloat(const Json& object, const char* key, float& out) {
    if (const Json* value = Member(object, key)) {
        // Integers are accepted too, so an ecpm written as 3 reads as 3.0.
        if (!value->is_number()) Wrong(key, "a number");
        out = value->get<float>();
    }
}

void ReadBool(const Json& object, const char* key, bool& out) {
    if (const Json* value = Member(object, key)) {
        // Only JSON true and false pass; 0, 1 and "true" throw.
        if (!value->is_boolean()) Wrong(key, "true or false");
        out = value->get<bool>();
    }
}

// Returns null for a missing or null member, so callers can test and read in one if statement; a
// member of another kind throws.
const Json* ReadObject(const Json& object, const char* key) {
    const Json* value = Member(object, key);
    if (value != nullptr && !value->is_object()) Wrong(key, "an object");
    return value;
}

const Json* ReadArray(const Json& object, const char* key) {
    const Json* value = Member(object, key);
    if (value != nullptr && !value->is_array()) Wrong(key, "an array");
    return value;
}

// Checks array entries, which have no default to fall back on: a null entry throws here, while a
// null member is simply skipped.
void RequireObject(const Json& value, const char* what) {
    if (!value.is_object()) throw ConfigParseError(std::string("an entry of \"") + what + "\" is not an object");
}

// A key that is absent keeps the default of PlatformMedium, and without "extra_data" so do all the
// extras. One wrong type throws and so rejects the whole document, not just this medium.
PlatformMedium ReadMedium(const Json& json) {
    RequireObject(json, "ad");
    PlatformMedium medium;
    ReadInt(json, "platform_id", medium.platform_id);
    ReadString(json, "placement_app_id", medium.placement_app_id);
    ReadString(json, "placement_id", medium.placement_id);
    if (const Json* extras = ReadObject(json, "extra_data")) {
        auto& e = medium.extra_data;
        ReadFloat(*extras, "ecpm", e.ecpm);
        ReadFloat(*extras, "biddingLoadTime", e.biddingLoadTime);
        ReadBool(*extras, "biddingMonitorSuccess", e.biddingMonitorSuccess);
        ReadFloat(*extras, "loadTime", e.loadTime);
        ReadBool(*extras, "monitorSuccess", e.monitorSuccess);
        ReadFloat(*extras, "returnECpm", e.returnECpm);
        ReadBool(*extras, "showSuccess", e.showSuccess);
    }
    return medium;
}

MediationController ReadController(const Json& json) {
    RequireObject(json, "controller");
    MediationController controller;
    ReadString(json, "app_placement_id", controller.app_placement_id);
    ReadString(json, "ad_style", controller.ad_style);
    if (const Json* units = ReadArray(json, "ad")) {
        // The list is created before the loop, so "ad": [] gives an empty list while a missing or
        // null "ad" leaves the optional empty. ToJson writes the two back as [] and null.
        controller.ad.emplace();
        for (const auto& unit : *units) controller.ad->push_back(ReadMedium(unit));
    }
    ReadInt(json, "concurrent", controller.concurrent);
    ReadInt(json, "timeout", controller.timeout);
    ReadString(json, "conf_id", controller.conf_id);
    return controller;
}

// Both lists follow the rule used for "ad": present but empty is kept apart from missing.
AdsGlobalConfig ReadGlobal(const Json& json) {
    AdsGlobalConfig global;
    if (const Json* values = ReadArray(json, "cs_id_value")) {
        global.cs_id_value.emplace();
        for (const auto& item : *values) {
            RequireObject(item, "cs_id_value");
            CsIdValue value;
            ReadString(item, "id", value.id);
            ReadString(item, "value", value.value);
            global.cs_id_value->push_back(value);
        }
    }
    if (const Json* rows = ReadArray(json, "applovin_2_aps_mapping")) {
        global.applovin_2_aps_mapping.emplace();
        for (const auto& item : *rows) {
            RequireObject(item, "applovin_2_aps_mapping");
            ApsUnitIdForApplovin row;
            ReadString(item, "unit_id", row.unit_id);
            ReadString(item, "aps_unit_id", row.aps_unit_id);
            global.applovin_2_aps_mapping->push_back(row);
        }
    }
    ReadOptionalString(json, "adx_switch", global.adx_switch);
    return global;
}

}  // namespace

// Has three outcomes: a Response, nullopt when the whole document is the JSON value null, or
// ConfigParseError for malformed text, another top-level type or a wrong field. Unknown keys are
// ignored. A document without "data" still yields a Response, so callers must check data as well.
std::optional<Response> ParseResponse(std::string_view text) {
    Json document;
    try {
        document = Json::parse(text);
    } catch (const Json::exception& e) {
        // Library parse errors are rethrown as ConfigParseError, so callers can catch one type for
        // bad syntax and bad fields alike.
        throw ConfigParseError(e.what());
    }
    if (document.is_null()) return std::nullopt;
    if (!document.is_object()) throw ConfigParseError("the document is not an object");
    Response response;
    ReadString(document, "status", response.status);
    ReadInt(document, "errno", response.errno_);
    if (const Json* data = ReadObject(document, "data")) {
        ResponseData out;
        ReadString(*data, "app_id", out.app_id);
        if (const Json* controllers = ReadArray(*data, "controller")) {
            out.controller.emplace();
            for (const auto& item : *controllers) out.controller->push_back(ReadController(item));
        }
        if (const Json* global = ReadObject(*data, "config_global")) out.config_global = ReadGlobal(*global);
        ReadString(*data, "ip_country", out.ip_country);
        response.data = std::move(out);
    }
    return response;
}

namespace {
using OJson = nlohmann::ordered_json;
// These helpers use the same key names that the readers above look for, so a key renamed in one
// place must be renamed in the other. Each inner pair begins with a string, which is why nlohmann
// builds an object from the braces and not an array.
OJson ToJson(const MediumExtras& e) {
    return OJson{{"ecpm", e.ecpm}, {"biddingLoadTime", e.biddingLoadTime}, {"biddingMonitorSuccess", e.biddingMonitorSuccess},
                 {"loadTime", e.loadTime}, {"monitorSuccess", e.monitorSuccess}, {"returnECpm", e.returnECpm},
                 {"showSuccess", e.showSuccess}};
}
OJson ToJson(const MediationController& c) {
    // Starts as null and becomes an array only if the list is present, so a missing list is
    // written as null, which Member reads back as missing.
    OJson units = nullptr;
    if (c.ad) {
        units = OJson::array();
        for (const auto& m : *c.ad) {
            units.push_back(OJson{{"platform_id", m.platform_id}, {"placement_app_id", m.placement_app_id},
                                  {"placement_id", m.placement_id}, {"extra_data", ToJson(m.extra_data)}});
        }
    }
    return OJson{{"app_placement_id", c.app_placement_id}, {"ad_style", c.ad_style}, {"ad", units},
                 {"concurrent", c.concurrent}, {"timeout", c.timeout}, {"conf_id", c.conf_id}};
}
OJson ToJson(const AdsGlobalConfig& g) {
    OJson cs = nullptr;
    if (g.cs_id_value) {
        cs = OJson::array();
        for (const auto& v : *g.cs_id_value) cs.push_back(OJson{{"id", v.id}, {"value", v.value}});
    }
    OJson aps = nullptr;
    if (g.applovin_2_aps_mapping) {
        aps = OJson::array();
        for (const auto& r : *g.applovin_2_aps_mapping) aps.push_back(OJson{{"unit_id", r.unit_id}, {"aps_unit_id", r.aps_unit_id}});
    }
    OJson adx = nullptr;
    if (g.adx_switch) adx = *g.adx_switch;
    return OJson{{"cs_id_value", cs}, {"applovin_2_aps_mapping", aps}, {"adx_switch", adx}};
}
}  // namespace

// Writes every key even when its value is missing, using null, and keeps the keys in the order
// given here.
nlohmann::ordered_json ToJson(const Response& response) {
    OJson data = nullptr;
    if (response.data) {
        const auto& d = *response.data;
        OJson controllers = nullptr;
        if (d.controller) {
            controllers = OJson::array();
            for (const auto& c : *d.controller) controllers.push_back(ToJson(c));
        }
        data = OJson{{"app_id", d.app_id}, {"controller", controllers},
                     {"config_global", d.config_global ? ToJson(*d.config_global) : OJson(nullptr)},
                     {"ip_country", d.ip_country}};
    }
    return OJson{{"status", response.status}, {"errno", response.errno_}, {"data", data}};
}

}  // namespace Vendrix::Core::Model

namespace Vendrix::Core {

std::string MediationConfigManager::ControllerFileName() {
    // Any platform other than iPhone, an editor or desktop included, uses the android name. The
    // name has no extension; the error texts in ChooseSessionConfig add ".json" themselves.
    const bool ios = Kinet::Application::platform() == Kinet::RuntimePlatform::IPhonePlayer;
    return std::string("mediation_default_controller_") + (ios ? "ios" : "android");
}

using Utils::L;

// The mutex is created on first use, which C++ makes thread-safe. Reading the cache takes it
// shared, so code that writes the file must take it exclusively to keep a reader from seeing half
// a file.
std::shared_mutex& MediationConfigManager::Lock() {
    static std::shared_mutex lock;
    return lock;
}

std::string MediationConfigManager::CacheFilePath() {
    return (std::filesystem::path(Kinet::Application::PersistentDataPath()) / "_cache_m").string();
}

std::string MediationConfigManager::PhoneMonitorConfigFilePath() {
    return (std::filesystem::path(Kinet::Application::PersistentDataPath()) / "_monitor_config_m.json").string();
}

// Takes no lock itself; GetCachedConfig holds Lock() around the call. A missing file, a null
// document and a response without data all give nullopt, while a failed read or parse is reported
// and thrown on.
std::optional<Model::ResponseData> MediationConfigManager::GetCachedAdsConfig() {
    const std::string path = CacheFilePath();
    if (!Kinet::FileSystem::FileExists(path)) return std::nullopt;
    // Declared outside the try so that the handler can report the content; it is still empty if
    // the read itself failed.
    std::string text;
    try {
        text = Kinet::FileSystem::ReadAllText(path);
        auto response = Model::ParseResponse(text);
        if (!response) return std::nullopt;
        return response->data;
    } catch (const std::exception& e) {
        L::E(e.what());
        Extension::Analytics::AnalysisModule::SendEvent(
            "lib_ad_cached_config_parse_fail",
            {{"content", Utils::Extensions::ToAnalysisEventValue(text)},
             {"err", Utils::Extensions::ToAnalysisEventValue(std::string(e.what()))}});
        throw;
    }
}

// Reads the file on a worker, so the caller does not wait on the disk. Any failure of the read
// becomes nullopt here, since GetCachedAdsConfig has already logged and reported it.
Kinet::Task<std::optional<Model::ResponseData>> MediationConfigManager::GetCachedConfig() {
    auto read = Kinet::WorkerPool::Run([] {
        std::shared_lock lock(Lock());
        return GetCachedAdsConfig();
    });
    try {
        co_return co_await read;
    } catch (...) {
        co_return std::nullopt;
    }
}

// Picks the cache only if it has at least one controller and belongs to this app; otherwise it
// loads the default from the assets. The default must exist, hold text, parse and match the app
// id, and each failure throws a message telling the developer to import it again.
SessionConfig MediationConfigManager::ChooseSessionConfig(const std::optional<Model::ResponseData>& cached,
                                                          const std::string& appId,
                                                          const std::string& controllerFileName) {
    // A cache of another app is ignored like an empty one.
    if (cached && cached->controller && !cached->controller->empty() && cached->app_id == appId) {
        // The cached global part is passed on as it is and may be missing, unlike the default path
        // below, which always fills it.
        return SessionConfig{*cached->controller, cached->config_global, true};
    }
    L::D("未发现Mediation缓存配置,读取缺省配置");
    const std::string& name = controllerFileName;
    const std::string address = ResourceAddress(name);
    if (!Kinet::Assets::Exists(address)) {
        throw std::runtime_error("Mediation " + name + ".json 不存在, 请在Mediation设置面板 导入最新缺省广告配置");
    }
    std::string text = Kinet::Assets::LoadText(address);
    // Checked before parsing so that a blank file gets its own message; the parser would reject it
    // as broken data.
    if (Utils::Extensions::IsNullOrWhiteSpace(text)) {
        throw std::runtime_error("Mediation " + name + ".json 内容为空, 请在Mediation设置面板 重新 导入最新缺省广告配置");
    }
    L::D("开始解析缺省Mediation配置");
    const std::string broken = "Mediation " + name + ".json 数据异常, 请在Mediation设置面板 重新 导入最新缺省广告配置";
    std::optional<Model::Response> response;
    try {
        response = Model::ParseResponse(text);
    } catch (const Model::ConfigParseError&) {
        throw std::runtime_error(broken);
    }
    // A file holding just null, or one without "data", parses without an error, so it is caught
    // here and reported as broken.
    if (!response || !response->data) throw std::runtime_error(broken);
    const auto& data = *response->data;
    // A different app id in the cache only means falling back, but here nothing is left to fall
    // back to, so it stops the load and names both ids.
    if (data.app_id != appId) {
        throw std::runtime_error("quellis_mediation_config.json中AppId为" + appId + "," + name + ".json中AppId为" +
                                 data.app_id + " 两者不一致，请在Mediation设置面板 重新 导入最新缺省广告配置");
    }
    SessionConfig config;
    // A missing controller list becomes an empty one and is not an error, so the session may start
    // with no controllers.
    config.controllers = data.controller.value_or(std::vector<Model::MediationController>{});
    config.global = data.config_global.value_or(Model::AdsGlobalConfig{});
    // Replaces whatever adx_switch the default file contains, so that file cannot turn the switch
    // on or off. It must follow the line above, which gives the optional its value.
    config.global->SetAdxSwitch(Model::AdxSwitch::NONE);
    return config;
}

// The strings are taken by value because they are used after the co_await: the coroutine then owns
// them, while references could outlive the caller's strings. Cache problems end as a fallback, but
// errors about the default file are not caught here.
Kinet::Task<SessionConfig> MediationConfigManager::LoadSessionConfigAsync(std::string appId, std::string controllerFileName) {
    auto cached = co_await GetCachedConfig();
    co_return ChooseSessionConfig(cached, appId, controllerFileName);
}

}  // namespace Vendrix::Core
