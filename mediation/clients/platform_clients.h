#pragma once
// The per-network platform clients (network start through the plugin, the network's ad
// clients for a load, test ids), their registry with the per-network marks, and the
// settings resource that names the app id and the networks the app ships.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kinet/task.h"
#include "mediation/clients/ad_clients.h"
#include "mediation/clients/plugin_bridge.h"

namespace Vendrix::Core {

class MetaKey {
public:
    std::string android;
    std::string iOS;
    std::string extraArguments;
};

// One network of the settings resource.
class PlatformInfo : public Plugins::IPlatformStartInfo {
public:
    std::int32_t platformId = 0;
    std::string androidVersionName;
    std::string iosVersionName;
    MetaKey metaKeys;

    std::int32_t PlatformId() const override { return platformId; }
    // Test app id (test mode), else the configuration's app id of the network, else the
    // target's meta key, else "".
    std::string GetAppKey() const override;
    bool IsRuntimeValid() const;
};

class UserTrackingUsageDescription {
public:
    enum class Key : std::int32_t { En = 0, ZhHans = 1, ZhHant = 2, De = 3, Es = 4, Fr = 5, Ja = 6, Ko = 7 };
    Key Name = Key::En;
    std::string localizationName;
    std::string DisplayName;
    std::string content;
    static std::vector<UserTrackingUsageDescription> Defaults();
};

class MediationSettings {
public:
    static constexpr const char* ResourceName = "quellis_mediation_config";

    std::optional<std::string> appId;
    std::optional<std::string> appStoreUrl;
    bool localizeUserTrackingUsageDescriptionSetting = true;
    std::vector<UserTrackingUsageDescription> userTrackingUsageDescriptions = UserTrackingUsageDescription::Defaults();
    std::optional<std::vector<PlatformInfo>> platforms;

    static Kinet::Task<std::shared_ptr<MediationSettings>> RetrieveAsync();
    static std::shared_ptr<MediationSettings> RetrieveSync(bool throwOnFailure);
    // resource: the text, none when the resource is missing.
    static std::shared_ptr<MediationSettings> Retrieve(const std::optional<std::string>& resource, bool throwOnFailure);

    std::string TargetAppId() const;
    std::string TargetAppId(Utils::Target target) const;
    // Entries with a network id that is a marked member and a version name for the target.
    std::vector<PlatformInfo> SupportedRuntimePlatforms() const;
    PlatformInfo SearchPlatform(Api::Model::Platform platform) const;
};

}  // namespace Vendrix::Core

namespace Vendrix::Platforms {

class IPlatformClient {
public:
    virtual ~IPlatformClient() = default;
    virtual std::optional<std::string> GetTestAppId() = 0;
    virtual void Initialize(const Core::PlatformInfo& platformInfo, std::shared_ptr<Plugins::IInitializedCallback> callback) = 0;
    // None when the network makes no client for the request.
    virtual std::shared_ptr<Core::Styles::IAdClient> CreateAdClient(const Core::Model::RequestParameter& reqParam,
                                                                     const Core::Model::AdParameter& adParam) = 0;
    virtual std::optional<std::string> GetTestUnitId(Api::Model::AdFormat format, const std::string& unitId) = 0;
};

class PlatformClient : public IPlatformClient {
public:
    std::optional<std::string> GetTestAppId() override { return std::nullopt; }
    void Initialize(const Core::PlatformInfo& platformInfo, std::shared_ptr<Plugins::IInitializedCallback> callback) final;
    // An unsupported banner size answers none (logged), so the request fails on its own.
    std::shared_ptr<Core::Styles::IAdClient> CreateAdClient(const Core::Model::RequestParameter& reqParam,
                                                             const Core::Model::AdParameter& adParam) final;
    std::optional<std::string> GetTestUnitId(Api::Model::AdFormat, const std::string& unitId) override { return unitId; }

protected:
    virtual std::shared_ptr<Core::Styles::IAdClient> CreateAdClientImpl(const Core::Model::RequestParameter&,
                                                                         const Core::Model::AdParameter&) {
        return nullptr;
    }
};

struct PlatformMarks {
    bool InitSucceedRequired = false;
    bool Android = false;
    bool IOS = false;
};

class PlatformExtension {
public:
    static std::shared_ptr<IPlatformClient> GetPlatformClient(Api::Model::Platform platform);
    static std::shared_ptr<IPlatformClient> CreatePlatformClient(Api::Model::Platform platform);
    // Throws "Dot support for platform {0}" for a value without a client.
    static std::shared_ptr<IPlatformClient> CreateNativePlatformClient(Api::Model::Platform platform);
    // None for a value without the start mark.
    static std::optional<PlatformMarks> Marks(Api::Model::Platform platform);
    // Throws "Don't found PlatformConfiguration Annotation for platform {0}" without a mark.
    static bool IsInitSucceedRequired(Api::Model::Platform platform);
    static std::pair<bool, bool> GetMatchKeys(Api::Model::Platform platform);
    static std::optional<std::string> GetTestAppId(Api::Model::Platform platform);
    static void ResetForTests();
};

}  // namespace Vendrix::Platforms

namespace Vendrix::Platforms::Google {

class GooglePlatformClient final : public PlatformClient {
public:
    static constexpr const char* TestAppIdAndroid = "ca-app-pub-3940256099942544~3347511713";
    static constexpr const char* TestAppIdIOS = "ca-app-pub-3940256099942544~1458002511";
    std::optional<std::string> GetTestAppId() override;
    std::optional<std::string> GetTestUnitId(Api::Model::AdFormat format, const std::string& unitId) override;

protected:
    std::shared_ptr<Core::Styles::IAdClient> CreateAdClientImpl(const Core::Model::RequestParameter& reqParam,
                                                                 const Core::Model::AdParameter& adParam) override;
};

}  // namespace Vendrix::Platforms::Google

namespace Vendrix::Platforms::Facebook {

class FaceBookPlatformClient : public PlatformClient {
public:
    std::optional<std::string> GetTestUnitId(Api::Model::AdFormat format, const std::string& unitId) override;

protected:
    std::shared_ptr<Core::Styles::IAdClient> CreateAdClientImpl(const Core::Model::RequestParameter& reqParam,
                                                                 const Core::Model::AdParameter& adParam) override;
};

}  // namespace Vendrix::Platforms::Facebook

namespace Vendrix::Platforms::Adx {

class AdxPlatformClient final : public PlatformClient {
protected:
    std::shared_ptr<Core::Styles::IAdClient> CreateAdClientImpl(const Core::Model::RequestParameter& reqParam,
                                                                 const Core::Model::AdParameter& adParam) override;
};

}  // namespace Vendrix::Platforms::Adx

namespace Vendrix::Platforms::Amazon {

class AmazonPlatformClient final : public PlatformClient {};

}  // namespace Vendrix::Platforms::Amazon

namespace Vendrix::Platforms::Applovin {

// Keeps one plug-in ad per unit of the shared rewarded client for the whole process.
class SingleInstancePluginProcessor {
public:
    Core::Styles::PluginAdPtr Process(const std::string& unitId, const Plugins::Core::Payload& mediationAd);

private:
    std::map<std::string, std::shared_ptr<Core::Plugin::RevenuePluginAd>> _dictionary;
};

class MaxBannerClient final : public Core::Styles::Banner::Client::SingleBannerClient {
protected:
    Core::Styles::PluginAdPtr ToPluginAdImpl(const std::string& unitId, const Plugins::Core::Payload& mediationAd) override;
};

class MaxInterstitialClient final : public Core::Styles::FullScreen::Client::TimesFullScreenClient {
protected:
    Core::Styles::PluginAdPtr ToPluginAdImpl(const std::string& unitId, const Plugins::Core::Payload& mediationAd) override;
};

class MaxRewardClient final : public Core::Styles::FullScreen::Client::SingleFullScreenClient {
protected:
    Core::Styles::PluginAdPtr ToPluginAdImpl2(const std::string& unitId, const Plugins::Core::Payload& mediationAd) override;

private:
    SingleInstancePluginProcessor _singleInstancePluginProcessor;
};

class ApplovinPlatformClient final : public PlatformClient {
public:
    static const std::shared_ptr<MaxBannerClient>& MaxBanner();
    static const std::shared_ptr<MaxBannerClient>& MaxMRec();
    static const std::shared_ptr<MaxRewardClient>& MaxReward();
    static std::string GetMaxCustomData(const Api::Model::Params::LocalExtraParams* localExtras);
    std::optional<std::string> GetTestUnitId(Api::Model::AdFormat format, const std::string& unitId) override;
    // Tests: new shared clients and an empty test-id map.
    static void ResetForTests();

protected:
    std::shared_ptr<Core::Styles::IAdClient> CreateAdClientImpl(const Core::Model::RequestParameter& reqParam,
                                                                 const Core::Model::AdParameter& adParam) override;
};

}  // namespace Vendrix::Platforms::Applovin

namespace Vendrix::Platforms {

// The editor's network client: shared clients for the pairs the library shares, a fresh
// client for every other request.
class PlatformClientEditor final : public PlatformClient {
public:
    static const std::shared_ptr<Core::Styles::Banner::Client::SingleBannerClient>& SingleBannerClient();
    static const std::shared_ptr<Core::Styles::Banner::Client::SingleBannerClient>& SingleMRecClient();
    static const std::shared_ptr<Core::Styles::FullScreen::Client::SingleFullScreenClient>& SingleInterstitialClient();
    static const std::shared_ptr<Core::Styles::FullScreen::Client::SingleFullScreenClient>& SingleRewardClient();
    static void ResetForTests();

protected:
    std::shared_ptr<Core::Styles::IAdClient> CreateAdClientImpl(const Core::Model::RequestParameter& reqParam,
                                                                 const Core::Model::AdParameter& adParam) override;
};

}  // namespace Vendrix::Platforms
