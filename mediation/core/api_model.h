#pragma once
// The value types the mediation library shows the game: formats, networks, banner
// positions, revenue values and records, trigger options and the show context.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mediation/core/analytics_gate.h"

namespace Vendrix::Api::Model {

enum class AdFormat : std::int32_t { UnKnown = -1, Banner = 0, Interstitial = 1, Reward = 2 };
const char* AdFormatName(AdFormat format);

enum class Platform : std::int32_t {
    CoreFramework = 0,
    Facebook = 50001,
    Admob = 50002,
    Adx = 50025,
    Applovin = 50027,
    Aps = 50030,
};
// The member's name, or the decimal number for a value that is not a member.
std::string PlatformName(Platform platform);

enum class AdPosition : std::int32_t { Top = 0, Bottom = 1, Center = 6 };

class AdValue {
public:
    AdValue() = default;
    AdValue(std::int64_t value, std::string currencyCode) : Value(value), CurrencyCode(std::move(currencyCode)) {}
    std::int64_t Value = 0;  // micros of the currency
    std::string CurrencyCode;
    std::string ToString() const;
};

class AdInfo final {
public:
    AdInfo(AdFormat format, Platform platform, std::string unitId, std::shared_ptr<AdValue> adValue)
        : Format(format), Platform_(platform), UnitId(std::move(unitId)), Value(std::move(adValue)) {}
    AdFormat Format;
    Platform Platform_;
    std::string UnitId;
    std::shared_ptr<AdValue> Value;
    std::optional<std::string> PlacementName;
    std::int32_t NetworkId = -1;
    std::optional<std::string> NetworkName;
    std::optional<std::string> NetworkPlacement;
    std::string ToString() const;
};

}  // namespace Vendrix::Api::Model

namespace Vendrix::Api::Model::Params {

struct TriggerParams {
    bool IgnoreBackgroundTriggerCheck = false;
};

class LocalExtraParams {
public:
    struct BiEventsKey {
        static constexpr const char* ActivityName = "activity_name";
        static constexpr const char* ActivityId = "activity_id";
        static constexpr const char* LevelId = "levelid";
        static constexpr const char* RankId = "rank_lid";
    };

    static std::shared_ptr<LocalExtraParams> Create() { return std::make_shared<LocalExtraParams>(); }

    LocalExtraParams& ActivityName(std::string name) { _activityName = std::move(name); return *this; }
    LocalExtraParams& ActivityId(std::int64_t id) { _activityId = id; return *this; }
    LocalExtraParams& LevelId(std::int64_t id) { _levelId = id; return *this; }
    LocalExtraParams& RankId(std::int64_t id) { _rankId = id; return *this; }

    std::shared_ptr<LocalExtraParams> Copy() const { return std::make_shared<LocalExtraParams>(*this); }
    std::vector<Vendrix::Extension::Analytics::EventParameter> BuildDataForAnalytics() const;
    // Compact JSON: the set fields, then the pseudo user id, the app version and the
    // network status.
    std::string BuildDataForCustomData() const;

    const std::optional<std::string>& activityName() const { return _activityName; }
    const std::optional<std::int64_t>& activityId() const { return _activityId; }
    const std::optional<std::int64_t>& levelId() const { return _levelId; }
    const std::optional<std::int64_t>& rankId() const { return _rankId; }

private:
    std::optional<std::string> _activityName;
    std::optional<std::int64_t> _activityId;
    std::optional<std::int64_t> _levelId;
    std::optional<std::int64_t> _rankId;
};

}  // namespace Vendrix::Api::Model::Params
