#pragma once
// The attribution package: starts the install-campaign services and the Adjust service,
// collects the campaign each reports, answers which campaign brought the user, and fans
// the revenue calls out to the tracking service.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analytics/attribution_api.h"
#include "framework/package.h"
#include "kinet/event.h"

namespace Kordane::Analysis {

namespace Service {

enum class AttributionPlatform : std::int32_t { AppsFlyer = 1, Adjust = 2, Firebase = 3, Facebook = 4 };
enum class CampaignState : std::int32_t { Cached = 0, SdkReturned = 1 };
const char* ToString(AttributionPlatform platform);

struct CampaignObj {
    CampaignObj(AttributionPlatform platform, CampaignState state, std::optional<std::string> campaign)
        : Platform(platform), CampaignState(state), Campaign(std::move(campaign)) {}
    AttributionPlatform Platform;
    Service::CampaignState CampaignState;
    std::optional<std::string> Campaign;  // none or empty: no campaign
    bool HasCampaign() const { return Campaign && !Campaign->empty(); }
};

using CampaignCallback = std::function<void(const CampaignObj&)>;

class ICampaignService : public virtual GS::IService {
public:
    virtual Kinet::Event<const CampaignObj&>::Token AddCampaignEvent(CampaignCallback callback) = 0;
    virtual void RemoveCampaignEvent(Kinet::Event<const CampaignObj&>::Token token) = 0;
};

// The campaign members of the stored record "K_ANALYSIS_CAMPAIGN" (the analytics package
// keeps its client id there too).
class CampaignRecords {
public:
    // The stored member, or none when it is empty.
    static std::optional<std::string> GetCampaign(AttributionPlatform platform);
    // An empty campaign is ignored; otherwise stored and saved in the background. A platform
    // outside 1 to 4 throws std::out_of_range naming "platform".
    static void SetCampaign(AttributionPlatform platform, const std::optional<std::string>& campaign);
};

class CampaignExtensions {
public:
    // Reports the stored campaign of `platform` as Cached, when there is one.
    static void Cached(const Kinet::Event<const CampaignObj&>& callback, AttributionPlatform platform);
    // Stores a non-empty campaign, then reports it as SdkReturned (also an empty one);
    // without subscribers nothing happens at all.
    static void Return(const Kinet::Event<const CampaignObj&>& callback, AttributionPlatform platform,
                       const std::optional<std::string>& campaign);
};

// The referrer in pieces of at most 100 UTF-16 units, cut at code points (a surrogate pair
// is never split), bad UTF-8 read as U+FFFD, at most kMaxReferrerPieces pieces.
inline constexpr std::size_t kReferrerPieceUnits = 100;
inline constexpr std::size_t kMaxReferrerPieces = 23;  // with the two added parameters, Firebase's 25
struct ReferrerPieces {
    std::vector<std::string> pieces;
    std::size_t units = 0;  // the whole referrer's length in UTF-16 units
    bool truncated = false;
};
ReferrerPieces CutReferrer(std::string_view referrer);

// Deep links longer than this count as none.
inline constexpr std::size_t kMaxDeepLinkBytes = 8 * 1024;

}  // namespace Service

class AttributeModule final : public GS::Benchmark::PackageExtension,
                              public IAttribution,
                              public std::enable_shared_from_this<AttributeModule> {
public:
    AttributeModule();
    ~AttributeModule() override;
    std::string Id() const override { return "AttributeModule"; }
    std::optional<std::string> PackageId() const override { return std::nullopt; }
    std::shared_ptr<GS::ILogger> Logger() const override { return logger_; }

    void TrackEvent(const std::string& eventToken, const std::string& eventName) override;
    void TrackTransaction(const std::string& eventName, const std::string& eventToken,
                          const std::string& transactionId, double revenue, const std::string& currency) override;
    void TrackRevenue(const std::string& eventName, const std::string& eventToken, double revenue,
                      const std::string& currency) override;
    void TrackAdRevenue(std::shared_ptr<const IAdRevenue> adRevenue) override;
    Kinet::Task<std::optional<std::string>> GetCampaign() override;
    std::optional<std::string> GetCampaignDirectly() const override;

    Token AddOnTrackEvent(TrackEventHandler handler) override { return onTrackEvent_.Subscribe(std::move(handler)); }
    void RemoveOnTrackEvent(Token token) override { onTrackEvent_.Unsubscribe(token); }
    Token AddOnTrackTransaction(TrackTransactionHandler handler) override {
        return onTrackTransaction_.Subscribe(std::move(handler));
    }
    void RemoveOnTrackTransaction(Token token) override { onTrackTransaction_.Unsubscribe(token); }
    Token AddOnTrackRevenueEvent(TrackRevenueHandler handler) override {
        return onTrackRevenueEvent_.Subscribe(std::move(handler));
    }
    void RemoveOnTrackRevenueEvent(Token token) override { onTrackRevenueEvent_.Unsubscribe(token); }
    Token AddOnTrackAdjustAdRevenue(TrackAdRevenueHandler handler) override {
        return onTrackAdjustAdRevenue_.Subscribe(std::move(handler));
    }
    void RemoveOnTrackAdjustAdRevenue(Token token) override { onTrackAdjustAdRevenue_.Unsubscribe(token); }

    // Every report of this run, in arrival order (tests, the debug console).
    const std::vector<Service::CampaignObj>& CampaignObjs() const { return campaignObjs_; }
    const std::vector<std::shared_ptr<GS::IService>>& Services() const { return services_; }

protected:
    void OnInit() override;

private:
    friend class AttributeModuleAccess;
    void Start();
    void OnCampaign(const Service::CampaignObj& campaign) { campaignObjs_.push_back(campaign); }

    std::shared_ptr<GS::ILogger> logger_;
    std::vector<std::shared_ptr<GS::IService>> services_;
    std::vector<Service::CampaignObj> campaignObjs_;
    std::vector<std::pair<std::shared_ptr<Service::ICampaignService>, std::uint64_t>> campaignTokens_;
    Kinet::Event<IAttribution&, const EventToken&> onTrackEvent_;
    Kinet::Event<IAttribution&, const Transaction&> onTrackTransaction_;
    Kinet::Event<IAttribution&, const RevenueEvent&> onTrackRevenueEvent_;
    Kinet::Event<IAttribution&, const std::shared_ptr<const IAdRevenue>&> onTrackAdjustAdRevenue_;
};

}  // namespace Kordane::Analysis
