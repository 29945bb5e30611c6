#pragma once
// The ad-client contract: what an ad client does by unit id, the plugin's answers
// (ad and error payloads still untyped JSON text), the win notices and the creative
// gate of bidding networks, and the bridge a client talks through.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "mediation/core/api_model.h"
#include "mediation/core/utils.h"

namespace Vendrix::Core::Styles {

class ImmutableConf;  // a loaded ad's fixed record (format, network)

class IAdClient {
public:
    virtual ~IAdClient() = default;
    virtual std::int64_t UniqueId() const = 0;
    virtual void OnInit(std::shared_ptr<ImmutableConf> immutableConf) = 0;
    // The banner form.
    virtual void LoadAd(const std::string& unitId, std::shared_ptr<AdSize> adSize, Api::Model::AdPosition adPosition) = 0;
    // The full-screen form.
    virtual void LoadAd(const std::string& unitId) = 0;
    virtual void SetExtraParameter(const std::string& unitId, const std::string& key, const std::string& value) = 0;
    virtual bool IsReady(const std::string& unitId) = 0;
    virtual void Show(const std::string& unitId) = 0;
    virtual void Hide(const std::string& unitId) = 0;
    virtual void Destroy(const std::string& unitId) = 0;
    virtual bool IsDestroyed() const = 0;
};

}  // namespace Vendrix::Core::Styles

namespace Vendrix::Plugins::Core {

// An untyped payload from the platform side: JSON text, or null.
using Payload = std::optional<std::string>;

class IAdMappingCallback {
public:
    virtual ~IAdMappingCallback() = default;
    virtual void OnAdBiddingSuccess(const std::string& unitId, const Payload& mediationAd) = 0;
    virtual void OnAdBiddingFailure(const std::string& unitId, const Payload& errorClient) = 0;
    virtual void OnAdLoaded(const std::string& unitId, const Payload& mediationAd) = 0;
    virtual void OnAdFailedToLoad(const std::string& unitId, const Payload& errorClient) = 0;
    virtual void OnAdFailedToShow(const std::string& unitId, const Payload& errorClient) = 0;
    virtual void OnAdImpression(const std::string& unitId) = 0;
    virtual void OnAdPaid(const std::string& unitId, std::int64_t valueInMicros, const std::string& currencyCode,
                          const Payload& jsonExtraParams) = 0;
    virtual void OnAdClicked(const std::string& unitId) = 0;
    virtual void OnUserEarnedReward(const std::string& unitId) = 0;
    virtual void OnAdClosed(const std::string& unitId) = 0;
    virtual void OnBannerDetailOpened(const std::string& unitId) = 0;
    virtual void OnBannerDetailClosed(const std::string& unitId) = 0;
};

}  // namespace Vendrix::Plugins::Core

namespace Vendrix::Core {

class IAdNotifier {
public:
    virtual ~IAdNotifier() = default;
    virtual void NotifyWin(const std::string& unitId) = 0;
    virtual void NotifyLoss(const std::string& unitId) = 0;
};

}  // namespace Vendrix::Core

namespace Vendrix::Core::Bidding {

class IBiddingAdApi {
public:
    virtual ~IBiddingAdApi() = default;
    virtual void SetInterceptAdCreativeRequest(const std::string& unitId, bool isIntercept) = 0;
    virtual bool IsInterceptAdCreativeRequest(const std::string& unitId) = 0;
    virtual void NotifyLoadAdCreative(const std::string& unitId) = 0;
    virtual void NotifyNotLoadAdCreative(const std::string& unitId) = 0;
};

}  // namespace Vendrix::Core::Bidding

namespace Vendrix::Core::Styles {

// What a bridge needs of the client it serves: its handle, format and network, its
// destroyed flag and its callback receiver. The ad clients' base implements it.
class IBridgedClient : public IAdClient, public Plugins::Core::IAdMappingCallback {
public:
    virtual Api::Model::AdFormat ClientAdFormat() const = 0;
    virtual Api::Model::Platform ClientPlatform() const = 0;
};

// The platform side of one ad client.
class IAdClientBridge : public IAdClient, public Core::IAdNotifier, public Bidding::IBiddingAdApi {
public:
    // Whether the platform side accepted the client.
    virtual bool AdClientCreated() const = 0;
};

}  // namespace Vendrix::Core::Styles
