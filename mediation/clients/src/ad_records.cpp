/*
 * Turns ad payloads and extra-parameter JSON into records that can be queried, and decides which
 * revenue an ad reports. A payload is read once into a revenue ad, and a revenue that is negative
 * or not finite leaves that ad marked as having none. In test mode a random figure can take the
 * place of the real revenue. That figure and the dispatch source are guarded by the ad's mutex;
 * the other fields are read and written without it, so threads that share an ad must order their
 * own access.
 */
#include "mediation/clients/ad_records.h"

#include <cmath>

#include "kinet/json.h"
#include "kinet/random.h"
#include "mediation/core/debugger.h"
#include "mediation/core/flags.h"
#include "mediation/core/json_members.h"

namespace Vendrix::Core::Styles {

// The pointer is allocated once and never freed, so the reference stays valid even while other
// statics are destroyed at exit.
const std::shared_ptr<Reward>& Reward::KReward() {
    static const auto* reward = new std::shared_ptr<Reward>(std::make_shared<Reward>());
    return *reward;
}

// Gives null both for malformed text and for valid JSON that is not an object, so callers have one
// result to test. An empty object gives a non-null result without members.
std::shared_ptr<ExtraParams> ExtraParams::Parse(const std::string& json) {
    nlohmann::json root;
    try {
        root = Kinet::Json::Parse(json);
    } catch (const std::exception&) {
        return nullptr;
    }
    if (!root.is_object()) return nullptr;
    auto params = std::make_shared<ExtraParams>();
    for (auto it = root.begin(); it != root.end(); ++it) params->_dictionary[it.key()] = it.value();
    return params;
}

// An absent member and a JSON null look the same to the caller. Strings come back without quotes
// and other kinds as JSON text, so the number 5 gives 5 and a boolean gives true or false.
std::optional<std::string> ExtraParams::Member(const std::string& name) const {
    auto it = _dictionary.find(name);
    if (it == _dictionary.end() || it->second.is_null()) return std::nullopt;
    return it->second.is_string() ? it->second.get<std::string>() : it->second.dump();
}

int ExtraParams::NetworkId(Api::Model::Platform mediationPlatform) const {
    return Utils::NetworkMapping::TransformNetworkId(static_cast<int>(mediationPlatform), NetworkId(), NetworkName());
}

std::string AdFormatName::Name(Api::Model::AdFormat format) {
    switch (format) {
        case Api::Model::AdFormat::Banner: return "banner";
        case Api::Model::AdFormat::Interstitial: return "interstitial";
        case Api::Model::AdFormat::Reward: return "reward";
        default: return "";
    }
}

}  // namespace Vendrix::Core::Styles

namespace Vendrix::Core::Plugin {
namespace {

std::string Shown(const std::optional<std::string>& text) { return text ? *text : ""; }

}  // namespace

RevenuePluginAd::RevenuePluginAd(double value) { SetRevenue(value); }

void RevenuePluginAd::SetRevenue(double value) {
    if (std::isfinite(value) && value >= 0) {
        revenue = value;
        _hasRevenue = true;
        return;
    }
    // A revenue that cannot rank or floor anything: the ad falls back to its eCPM.
    Utils::L::W("RevenuePluginAd: unusable revenue " + std::to_string(value) + ", using the configured eCPM");
    revenue = 0;
    _hasRevenue = false;
}

// The result is never null: missing, empty, malformed or non-object payloads give a default
// record. Members are gathered in locals first, so a payload that breaks off halfway leaves
// nothing half-filled in the ad.
std::shared_ptr<RevenuePluginAd> RevenuePluginAd::FromPayload(const std::optional<std::string>& json) {
    auto ad = std::make_shared<RevenuePluginAd>();
    if (!json || json->empty()) return ad;
    // Every fill brings one: its members are read without building a document. A later
    // member of the same name replaces the earlier one, whatever its kind.
    std::optional<std::string> id, networkId, networkName, networkPlacement;
    std::optional<double> revenue;
    const auto read = Utils::ReadTopLevelMembers(*json, [&](std::string_view key, Utils::JsonMember& value) {
        if (key == "id") id = value.TakeText();
        else if (key == "revenue") revenue = value.IsNumber() ? value.AsDouble() : std::nan("");
        else if (key == "network_id") networkId = value.TakeText();
        else if (key == "network_name") networkName = value.TakeText();
        else if (key == "network_placement") networkPlacement = value.TakeText();
    });
    if (read == Utils::JsonRead::NotJson) Utils::L::W("RevenuePluginAd: the ad record is not JSON");
    if (read != Utils::JsonRead::Object) return ad;
    ad->json_ = *json;
    ad->_hasRevenue = true;  // a record without the member is worth 0
    ad->id = std::move(id);
    if (revenue) ad->SetRevenue(*revenue);
    ad->network_id = std::move(networkId);
    ad->network_name = std::move(networkName);
    ad->network_placement = std::move(networkPlacement);
    return ad;
}

// The dispatch source and the random test value are not carried over, so a copy draws its own
// figure in test mode.
std::shared_ptr<RevenuePluginAd> RevenuePluginAd::Copy(const RevenuePluginAd& other) {
    auto ad = std::make_shared<RevenuePluginAd>();
    ad->json_ = other.json_;
    ad->id = other.id;
    ad->revenue = other.revenue;
    ad->_hasRevenue = other._hasRevenue;
    ad->network_id = other.network_id;
    ad->network_name = other.network_name;
    ad->network_placement = other.network_placement;
    return ad;
}

double RevenuePluginAd::GetRevenue() {
    if (!MediationFlags::TestMode()) return revenue;
    if (Debugger::AdMonitorHelper::UsePrefabAd()) {
        Utils::L::I("Call method GetRevenue().Real value is " + std::to_string(revenue));
        return revenue;
    }
    double kept;
    {
        std::lock_guard lock(_mutex);
        // Values of -1 or below mean that nothing is drawn yet. Drawing under the lock and keeping
        // the result makes repeated and concurrent reads agree on one figure.
        if (_randomValue <= -1) _randomValue = Kinet::Random::Range(1, 100);
        kept = _randomValue;
    }
    Utils::L::I("Call method GetRevenue().Real value is " + std::to_string(revenue) + ",random value is " +
                std::to_string(kept));
    return kept;
}

std::string RevenuePluginAd::GetNetworkId(Api::Model::Platform mediationPlatform) const {
    return std::to_string(
        Utils::NetworkMapping::TransformNetworkId(static_cast<int>(mediationPlatform), network_id, network_name));
}

// A value of -1 or below makes the next test-mode read draw again; a higher one is reported as it
// is.
void RevenuePluginAd::SetRandomValue(double value) {
    std::lock_guard lock(_mutex);
    _randomValue = value;
}

void RevenuePluginAd::OverrideData(RevenuePluginAd& newAd) {
    id = newAd.id;
    // GetRevenue takes and releases the other ad's mutex before this ad's is locked below, so the
    // two are not held together and ads overriding each other cannot deadlock.
    const double value = newAd.GetRevenue();
    revenue = value;
    _hasRevenue = newAd._hasRevenue;
    network_id = newAd.network_id;
    network_name = newAd.network_name;
    network_placement = newAd.network_placement;
    json_ = newAd.json_;
    std::lock_guard lock(_mutex);
    _dispatchSource = DispatchSource::Unknown;
    _randomValue = -1;
}

DispatchSource RevenuePluginAd::GetDispatchSource() const {
    std::lock_guard lock(_mutex);
    return _dispatchSource;
}

void RevenuePluginAd::SetDispatchSource(DispatchSource source) {
    std::lock_guard lock(_mutex);
    _dispatchSource = source;
}

std::string RevenuePluginAd::ToString() const {
    // The JSON dump prints the shortest exact form, so 0.25 stays 0.25 where std::to_string would
    // give 0.250000.
    return "id: " + Shown(id) + ", revenue: " + nlohmann::json(revenue).dump() +
           ", network_id: " + Shown(network_id) + ", network_name: " + Shown(network_name) +
           ", network_placement: " + Shown(network_placement);
}

}  // namespace Vendrix::Core::Plugin
