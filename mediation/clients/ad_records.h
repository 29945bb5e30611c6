#pragma once
// The small records that travel with loaded ads: the client's fixed configuration, the
// reward, the paid-event extras, the plugin's revenue-bearing ad record, the dispatch
// source and the format names.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "mediation/core/api_model.h"
#include "mediation/core/utils.h"

namespace Vendrix::Core::Styles {

class ImmutableConf {
public:
    ImmutableConf() = default;
    ImmutableConf(Api::Model::AdFormat format, Api::Model::Platform platform) : AdFormat(format), Platform(platform) {}
    Api::Model::AdFormat AdFormat = Api::Model::AdFormat::Banner;
    Api::Model::Platform Platform = Api::Model::Platform::CoreFramework;
};

class Reward {
public:
    std::optional<std::string> Type;
    double Amount = 0;
    // Every earned reward is reported with this one object.
    static const std::shared_ptr<Reward>& KReward();
    static std::shared_ptr<Reward> Create() { return KReward(); }
};

// The paid callback's JSON object, member name -> value.
class ExtraParams {
public:
    // None for a text that is not a JSON object.
    static std::shared_ptr<ExtraParams> Parse(const std::string& json);
    std::optional<std::string> PlacementName() const { return Member("placement_name"); }
    std::optional<std::string> NetworkId() const { return Member("network_id"); }
    std::optional<std::string> NetworkName() const { return Member("network_name"); }
    std::optional<std::string> NetworkPlacement() const { return Member("network_placement"); }
    int NetworkId(Api::Model::Platform mediationPlatform) const;
    std::optional<std::string> Member(const std::string& name) const;

private:
    std::map<std::string, nlohmann::json> _dictionary;
};

class AdFormatName {
public:
    // "banner", "interstitial", "reward"; "" for any other value.
    static std::string Name(Api::Model::AdFormat format);
};

}  // namespace Vendrix::Core::Styles

namespace Vendrix::Core {

enum class DispatchSource : std::int32_t { Unknown = 0, Result = 1 };

}  // namespace Vendrix::Core

namespace Vendrix::Core::Plugin {

class IRevenuePluginAd {
public:
    virtual ~IRevenuePluginAd() = default;
    virtual double GetRevenue() = 0;
    // False when the network reported no usable revenue (missing, NaN, infinite or
    // negative): the ad is then worth its configured eCPM.
    virtual bool HasRevenue() const = 0;
};

class RevenuePluginAd final : public PluginAd, public IRevenuePluginAd {
public:
    RevenuePluginAd() = default;
    // Only a revenue (the simulator's records).
    explicit RevenuePluginAd(double value);
    // The plugin's ad JSON; members missing or of the wrong kind stay empty.
    static std::shared_ptr<RevenuePluginAd> FromPayload(const std::optional<std::string>& json);
    static std::shared_ptr<RevenuePluginAd> Copy(const RevenuePluginAd& other);

    const std::optional<std::string>& GetId() const { return id; }
    double GetRevenue() override;
    bool HasRevenue() const override { return _hasRevenue; }
    std::string GetNetworkId(Api::Model::Platform mediationPlatform) const;
    const std::optional<std::string>& GetNetworkName() const { return network_name; }
    const std::optional<std::string>& GetNetworkPlacement() const { return network_placement; }
    void SetRandomValue(double value);
    void OverrideData(RevenuePluginAd& newAd);
    DispatchSource GetDispatchSource() const;
    void SetDispatchSource(DispatchSource source);
    std::string ToString() const;

    std::optional<std::string> id;
    double revenue = 0;
    std::optional<std::string> network_id;
    std::optional<std::string> network_name;
    std::optional<std::string> network_placement;

private:
    void SetRevenue(double value);
    mutable std::mutex _mutex;
    double _randomValue = -1;
    bool _hasRevenue = false;
    DispatchSource _dispatchSource = DispatchSource::Unknown;
};

}  // namespace Vendrix::Core::Plugin
