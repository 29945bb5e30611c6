#pragma once
// Load entry records: the record of one load and of one unit of a load, the request
// key, the load API with its decorator base, the tablet test, and the seams through
// which the ad clients and the decision engine join the load road.
#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mediation/core/api_model.h"
#include "mediation/core/config.h"
#include "mediation/core/trace.h"
#include "mediation/core/utils.h"

namespace Vendrix::Platforms {
class IPlatformClient;  // a network's platform client (the clients library)
}

namespace Vendrix::Core {
class MediationApiImpl;
namespace Model {
class AdParameter;
}

// A loaded ad, as far as the core needs it; the clients library extends it.
class IMediationAd {
public:
    virtual ~IMediationAd() = default;
    // Set once, at construction: what a caller keeps past the object's life it copies.
    virtual const std::shared_ptr<Model::RequestParameter>& ReqParam() const = 0;
    virtual const std::shared_ptr<Model::AdParameter>& AdParam() const = 0;
    virtual double GetValue() const = 0;
};

}  // namespace Vendrix::Core

namespace Vendrix::Core::Model {

class IRequestKeyGenerator {
public:
    virtual ~IRequestKeyGenerator() = default;
    virtual std::string GenerateRequestKey() = 0;
};

// MD5 of the time in milliseconds, the application id, a random number below 100 and a
// process-wide counter (so keys made in one millisecond do not collide), as 32
// upper-case hex digits.
class DefaultRequestKeyGenerator final : public IRequestKeyGenerator {
public:
    DefaultRequestKeyGenerator();
    ~DefaultRequestKeyGenerator() override;
    std::string GenerateRequestKey() override;

private:
    struct Hasher;
    std::unique_ptr<Hasher> _md5;
};

class RequestParameter {
public:
    static constexpr const char* KeyCallByUser = "CallByUser";
    static IRequestKeyGenerator& Generator();

    RequestParameter(Api::Model::AdFormat format, std::optional<std::string> scene, std::string placementId,
                     const MediationApiImpl& api);
    virtual ~RequestParameter() = default;

    std::string RequestKey;
    std::string PlacementId;
    Api::Model::AdFormat AdFormat;
    MediationController Controller;
    AdsGlobalConfig AdsGlobalConfig_;
    std::atomic<double> FloorPrice{0};
    std::atomic<bool> AdSlotConsumed{false};

    void MergeExtraParams(const std::map<std::string, std::any>* extras);
    std::string GetScene() const;
    std::string ToString() const;

private:
    std::optional<std::string> _scene;
    bool _callByUser = false;
};

class BannerRequestParameter final : public RequestParameter {
public:
    BannerRequestParameter(std::optional<std::string> scene, std::string placementId, Api::Model::AdPosition position,
                           std::shared_ptr<AdSize> size, const MediationApiImpl& api)
        : RequestParameter(Api::Model::AdFormat::Banner, std::move(scene), std::move(placementId), api),
          AdPosition(position), AdSize_(size ? std::move(size) : AdSize::Banner()) {}
    Api::Model::AdPosition AdPosition;
    std::shared_ptr<AdSize> AdSize_;
};

class AdParameter {
public:
    AdParameter(std::shared_ptr<Platforms::IPlatformClient> platformClient, PlatformMedium medium,
                std::string reqSdkUnitId)
        : PlatformClient(std::move(platformClient)), Medium(std::move(medium)), AdStep(Medium.Index),
          ReqSdkUnitId(std::move(reqSdkUnitId)) {}

    std::shared_ptr<Platforms::IPlatformClient> PlatformClient;
    PlatformMedium Medium;
    int AdStep;
    std::string ReqSdkUnitId;
    std::string RequestType;
    int DownwardTimes = 0;

    Api::Model::Platform Platform() const { return Medium.Platform(); }
    const std::string& SdkUnitId() const { return Medium.placement_id; }
    const std::string& SdkAppID() const { return Medium.placement_app_id; }
    float ECpm() const { return Medium.extra_data.ecpm; }
    // Sorting by it puts the higher eCPM first; any unit comes before none.
    int CompareTo(const AdParameter* other) const;
    std::string ToString() const;
    std::string ToSimpleString() const;
};

}  // namespace Vendrix::Core::Model

namespace Vendrix::Core {

// The decision engine's pieces, as the load entry sees them.
class IControllerLogic {
public:
    virtual ~IControllerLogic() = default;
};
class IRequestTransformer {
public:
    virtual ~IRequestTransformer() = default;
};
class IMediationAdSession {
public:
    virtual ~IMediationAdSession() = default;
    virtual void AddSingleLoaded(std::function<void(std::shared_ptr<IMediationAd>)> handler) = 0;
    virtual void AddSessionCallback(std::function<void(std::shared_ptr<Trace::SessionResult>)> handler) = 0;
    virtual void Open() = 0;
    virtual void Close() = 0;
};

// Answers the one concurrency mode it serves.
class ILogicProducer {
public:
    virtual ~ILogicProducer() = default;
    virtual int Mode() const = 0;
    virtual std::shared_ptr<IControllerLogic> Create(std::shared_ptr<Model::RequestParameter> reqParam,
                                                     std::shared_ptr<IRequestTransformer> transformer) = 0;
    std::shared_ptr<IControllerLogic> Produce(const std::shared_ptr<Model::RequestParameter>& reqParam,
                                              const std::shared_ptr<IRequestTransformer>& transformer) {
        return reqParam && reqParam->Controller.concurrent == Mode() ? Create(reqParam, transformer) : nullptr;
    }
};

// Makes a load's request transformer and its session; installed by the ad-client and
// engine libraries.
class ILoadSessionFactory {
public:
    virtual ~ILoadSessionFactory() = default;
    virtual std::shared_ptr<IRequestTransformer> CreateTransformer(const std::shared_ptr<Model::RequestParameter>& reqParam) = 0;
    virtual std::shared_ptr<IMediationAdSession> CreateSession(Api::Model::AdFormat format,
                                                               std::shared_ptr<IControllerLogic> logic) = 0;
};

using SessionCallback = std::function<void(std::shared_ptr<Trace::SessionResult>)>;
using SingleLoadedCallback = std::function<void(std::shared_ptr<IMediationAd>)>;

class IMediationApi {
public:
    virtual ~IMediationApi() = default;
    virtual void LoadBanner(std::shared_ptr<Model::BannerRequestParameter> reqParam, SessionCallback onSessionCallback) = 0;
    virtual void LoadInterstitial(std::shared_ptr<Model::RequestParameter> reqParam, SingleLoadedCallback onSingleLoadedEvent,
                                  SessionCallback onSessionCallback) = 0;
    virtual void LoadReward(std::shared_ptr<Model::RequestParameter> reqParam, SingleLoadedCallback onSingleLoadedEvent,
                            SessionCallback onSessionCallback) = 0;
};

// A decorator of the load API; OriginApi is the API in use when it is made.
class MergeMediationApi : public IMediationApi {
public:
    explicit MergeMediationApi(IMediationApi* originApi) : OriginApi(originApi) {}
    IMediationApi* OriginApi;
};

class IDeviceRecognizer {
public:
    virtual ~IDeviceRecognizer() = default;
    virtual bool IsPadDevice() = 0;
};

class DefaultDeviceRecognizer final : public IDeviceRecognizer {
public:
    // Android: the shorter side holds at least 600 dp (an unknown dpi is not a tablet);
    // iPhone runtime: the model starts with "ipad"; elsewhere false.
    bool IsPadDevice() override;
};

class MediationApiImpl final : public IMediationApi {
public:
    using ProvideLogicFn = std::function<std::shared_ptr<IControllerLogic>(std::shared_ptr<Model::RequestParameter>,
                                                                           std::shared_ptr<IRequestTransformer>)>;
    explicit MediationApiImpl(ProvideLogicFn provideLogic = nullptr) : _provideLogic(std::move(provideLogic)) {}

    void LoadBanner(std::shared_ptr<Model::BannerRequestParameter> reqParam, SessionCallback onSessionCallback) override;
    void LoadInterstitial(std::shared_ptr<Model::RequestParameter> reqParam, SingleLoadedCallback onSingleLoadedEvent,
                          SessionCallback onSessionCallback) override;
    void LoadReward(std::shared_ptr<Model::RequestParameter> reqParam, SingleLoadedCallback onSingleLoadedEvent,
                    SessionCallback onSessionCallback) override;

    // Installs the session configuration; every unit gets its position as Index.
    void SetSessionData(std::vector<Model::MediationController> controllers, std::optional<Model::AdsGlobalConfig> global);
    Model::MediationController FindControllerForPlacementId(const std::string& placementId) const;
    std::optional<std::string> FindAppKeyForPlatform(Api::Model::Platform platform) const;
    Model::AdsGlobalConfig SessionAdsGlobalConfig() const;
    const std::vector<Model::MediationController>& SessionControllers() const { return _sessionControllers; }

    std::function<Model::MediationController(const std::string&)> TestMediationControllerProvider;
    std::function<Model::AdsGlobalConfig()> TestAdsGlobalConfigProvider;

    void SetSessionFactory(std::shared_ptr<ILoadSessionFactory> factory) { _sessionFactory = std::move(factory); }
    // The refresh that a load may start (installed with the configuration refresh).
    static void SetRefreshHook(std::function<void()> tryRefresh);
    static void TryRefreshMediationConfig();

private:
    void Load(std::shared_ptr<Model::RequestParameter> reqParam, SingleLoadedCallback onSingleLoadedEvent,
              SessionCallback onSessionCallback);

    std::vector<Model::MediationController> _sessionControllers;
    Model::AdsGlobalConfig _sessionAdsGlobalConfig;
    ProvideLogicFn _provideLogic;
    std::shared_ptr<ILoadSessionFactory> _sessionFactory;
};

}  // namespace Vendrix::Core
