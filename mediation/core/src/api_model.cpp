/*
 * Turns ad values and enums into log text, and packs the caller's optional activity, level and
 * rank fields into two forms: a parameter list for analytics and a JSON string for custom data.
 * Unset fields are left out of both forms, but the JSON also carries user, version and network
 * entries.
 */
#include "mediation/core/api_model.h"

#include <nlohmann/json.hpp>

#include "kinet/application.h"
#include "kinet/numbers.h"
#include "mediation/core/prefs.h"
#include "mediation/core/utils.h"

namespace Vendrix::Api::Model {

const char* AdFormatName(AdFormat format) {
    switch (format) {
        case AdFormat::UnKnown: return "UnKnown";
        case AdFormat::Banner: return "Banner";
        case AdFormat::Interstitial: return "Interstitial";
        case AdFormat::Reward: return "Reward";
    }
    // The switch has no default, so a number cast to AdFormat that matches no case ends here.
    return "UnKnown";
}

std::string PlatformName(Platform platform) {
    switch (platform) {
        case Platform::CoreFramework: return "CoreFramework";
        case Platform::Facebook: return "Facebook";
        case Platform::Admob: return "Admob";
        case Platform::Adx: return "Adx";
        case Platform::Applovin: return "Applovin";
        case Platform::Aps: return "Aps";
    }
    // A platform without a case is shown by its number, so the result is never empty.
    return Kinet::Numbers::ToString(static_cast<int>(platform));
}

std::string AdValue::ToString() const {
    return "Value: " + Kinet::Numbers::ToString(Value) + ", CurrencyCode: " + CurrencyCode;
}

std::string AdInfo::ToString() const {
    // The platform is printed as its number, not through PlatformName. Missing optional fields
    // print as empty text, so every label is present.
    return std::string("AdInfo => AdFormat: ") + AdFormatName(Format) +
           ", Platform: " + Kinet::Numbers::ToString(static_cast<int>(Platform_)) + ", UnitId: " + UnitId +
           ", AdValue: " + (Value ? Value->ToString() : std::string()) + ", PlacementName: " + PlacementName.value_or("") +
           ", NetworkId: " + Kinet::Numbers::ToString(NetworkId) + ", NetworkName: " + NetworkName.value_or("") +
           ", NetworkPlacement: " + NetworkPlacement.value_or("");
}

}  // namespace Vendrix::Api::Model

namespace Vendrix::Api::Model::Params {

std::vector<Vendrix::Extension::Analytics::EventParameter> LocalExtraParams::BuildDataForAnalytics() const {
    std::vector<Vendrix::Extension::Analytics::EventParameter> out;
    if (_activityName) out.emplace_back(BiEventsKey::ActivityName, *_activityName);
    if (_activityId) out.emplace_back(BiEventsKey::ActivityId, *_activityId);
    if (_levelId) out.emplace_back(BiEventsKey::LevelId, *_levelId);
    if (_rankId) out.emplace_back(BiEventsKey::RankId, *_rankId);
    return out;
}

std::string LocalExtraParams::BuildDataForCustomData() const {
    // ordered_json keeps keys in insertion order, so the text follows the order of the lines
    // below.
    nlohmann::ordered_json data = nlohmann::ordered_json::object();
    if (_activityName) data[BiEventsKey::ActivityName] = *_activityName;
    if (_activityId) data[BiEventsKey::ActivityId] = *_activityId;
    if (_levelId) data[BiEventsKey::LevelId] = *_levelId;
    if (_rankId) data[BiEventsKey::RankId] = *_rankId;
    data["user_pseudo_id"] = Vendrix::Core::Storage::AdPrefs::UserPseudoId();
    data["version"] = Kinet::Application::version();
    data["lib_net_status"] = Vendrix::Core::Utils::NetworkUtils::GetNetworkStatus();
    // An indent of -1 gives one compact line. With the replace handler, invalid UTF-8 in a
    // caller's text becomes U+FFFD; the default handler would throw.
    return data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace Vendrix::Api::Model::Params
