/*
 * Turns the mediation settings resource into platform entries, then into started ad networks and
 * their ad clients. MediationSettings parses the JSON and filters the entries for the current
 * target, PlatformExtension maps a platform to a client that is built once and cached, and
 * PlatformClient starts the network and checks each ad request before handing it to that
 * platform's CreateAdClientImpl. The target reported by Mediation decides which keys, version
 * names and app ids apply. The client cache and the shared Applovin objects are process-wide, each
 * behind its own mutex, and both stay filled until their ResetForTests runs.
 */
#include "mediation/clients/platform_clients.h"

#include "mediation/clients/editor_ads.h"

#include <cstdio>
#include <mutex>

#include "kinet/application.h"
#include "kinet/assets.h"
#include "kinet/json.h"
#include "kinet/random.h"
#include "mediation/core/flags.h"
#include "mediation/core/mediation.h"

namespace Vendrix::Core {
namespace {

using Api::Model::AdFormat;
using Api::Model::Platform;

// A missing member and a member of another type both read as empty text, so a number in a text
// field gives "" instead of the type exception that get would throw.
std::string Text(const nlohmann::json& root, const char* name) {
    auto it = root.find(name);
    return it != root.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Unlike Text, this keeps "not given" apart from "given as empty": "appId": "" comes back as an
// empty string, while a missing, null or numeric appId comes back as nullopt.
std::optional<std::string> OptText(const nlohmann::json& root, const char* name) {
    auto it = root.find(name);
    if (it == root.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

// Takes the first usable key in the order test id, key configured in Mediation, meta key for the
// target. The last step is returned as it stands, so a caller can receive an empty string when
// nothing is configured.
std::string PlatformInfo::GetAppKey() const {
    const auto platform = static_cast<Platform>(platformId);
    if (MediationFlags::TestMode()) {
        // A platform may have no test app id. A null or blank one does not end the lookup: the
        // normal keys are then used even in test mode.
        auto test = Platforms::PlatformExtension::GetTestAppId(platform);
        if (!Utils::Extensions::IsNullOrWhiteSpace(test)) return *test;
    }
    auto configured = Mediation::Instance().MediationApiImplInstance.FindAppKeyForPlatform(platform);
    // An empty configured key counts as absent; without the second test it would hide a filled
    // meta key.
    if (configured && !configured->empty()) return *configured;
    const std::string& meta = Mediation::Target() == Utils::Target::IOS ? metaKeys.iOS : metaKeys.android;
    return meta;
}

// An entry counts for a target only if it names a version there. With androidVersionName "1.2" and
// an empty iosVersionName, it is valid on Android and dropped on iOS.
bool PlatformInfo::IsRuntimeValid() const {
    switch (Mediation::Target()) {
        case Utils::Target::IOS: return !iosVersionName.empty();
        case Utils::Target::Android: return !androidVersionName.empty();
    }
    return false;
}

std::vector<UserTrackingUsageDescription> UserTrackingUsageDescription::Defaults() {
    using K = Key;
    // Rows are filled by position: key, localization name, display name, content. The last three
    // are plain text, so changing the order of those fields in the struct would still compile but
    // would swap the values.
    return {
        {K::En, "en", "User Tracking Usage Description (en)", "This uses device info for more personalized ads and content"},
        {K::ZhHans, "zh-Hans", "Chinese, Simplified (zh-Hans)", "我们使用设备信息来提供个性化的广告和内容。"},
        {K::ZhHant, "zh-Hant", "Chinese, Traditional (zh-Hant)", "我們使用設備信息來提供個性化的廣告和內容。"},
        {K::Fr, "fr", "French (fr)",
         "Cela permet d'utiliser les informations du téléphone pour afficher des contenus publicitaires plus pertinents."},
        {K::De, "de", "German (de)", "Dies benutzt Gerätinformationen für relevantere Werbeinhalte"},
        {K::Ja, "ja", "Japanese (ja)", "これはユーザーデータをもとに、より関連性の高い広告コンテンツをお客様に提供します"},
        {K::Ko, "ko", "Korean (ko)", "보다 개인화된 광고 및 콘텐츠를 위해 기기 정보를 사용합니다."},
        {K::Es, "es", "Spanish (es)",
         "Esto utiliza la información del dispositivo para anuncios y contenido más personalizados"},
    };
}

// A null resource means that there is no settings asset, while blank text means that the asset
// exists but holds nothing; each has its own message. With throwOnFailure these cases and a parse
// error raise runtime_error, otherwise the caller gets default settings and never a null pointer.
std::shared_ptr<MediationSettings> MediationSettings::Retrieve(const std::optional<std::string>& resource, bool throwOnFailure) {
    auto defaults = std::make_shared<MediationSettings>();
    if (!resource) {
        const std::string message = std::string("Mediation ") + ResourceName +
                                    ".json 不存在, 请按照集成文档在Mediation设置面板配置所有必要信息";
        if (throwOnFailure) throw std::runtime_error(message);
        Utils::L::E(message);
        return defaults;
    }
    if (Utils::Extensions::IsNullOrWhiteSpace(resource)) {
        const std::string message = std::string("Mediation ") + ResourceName + ".json content is null or empty or white space";
        if (throwOnFailure) throw std::runtime_error(message);
        Utils::L::E(message);
        return defaults;
    }
    nlohmann::json root;
    try {
        root = Kinet::Json::Parse(*resource);
    } catch (const std::exception& e) {
        // The parser's own message is wrapped so that the error names the settings asset, and
        // callers have just one exception type to expect from these failures.
        if (throwOnFailure) throw std::runtime_error(std::string("Mediation ") + ResourceName + ".json: " + e.what());
        return defaults;
    }
    if (!root.is_object()) return defaults;
    // Each member is read independently, so one that is absent or of the wrong type keeps the
    // value the constructor gave it and does not cost the others.
    auto settings = std::make_shared<MediationSettings>();
    settings->appId = OptText(root, "appId");
    settings->appStoreUrl = OptText(root, "appStoreUrl");
    if (auto it = root.find("localizeUserTrackingUsageDescriptionSetting"); it != root.end() && it->is_boolean()) {
        settings->localizeUserTrackingUsageDescriptionSetting = it->get<bool>();
    }
    if (auto it = root.find("userTrackingUsageDescriptions"); it != root.end() && it->is_array()) {
        // A present array replaces the built-in list instead of adding to it. An empty array
        // therefore leaves no descriptions, while a missing member leaves the defaults untouched.
        settings->userTrackingUsageDescriptions.clear();
        for (const auto& row : *it) {
            if (!row.is_object()) continue;
            UserTrackingUsageDescription d;
            if (auto n = row.find("Name"); n != row.end() && n->is_number_integer()) {
                d.Name = static_cast<UserTrackingUsageDescription::Key>(n->get<int>());
            }
            d.localizationName = Text(row, "localizationName");
            d.DisplayName = Text(row, "DisplayName");
            d.content = Text(row, "content");
            settings->userTrackingUsageDescriptions.push_back(std::move(d));
        }
    }
    if (auto it = root.find("platforms"); it != root.end() && it->is_array()) {
        // The list is assigned only after the whole array is read, so platforms is set even for an
        // empty array and is left alone when the member is missing. SupportedRuntimePlatforms and
        // SearchPlatform test for that unset state.
        std::vector<PlatformInfo> list;
        for (const auto& entry : *it) {
            // Rows that are not objects are skipped, so the resulting list can be shorter than the
            // array and its indexes need not match the JSON.
            if (!entry.is_object()) continue;
            PlatformInfo info;
            if (auto id = entry.find("platformId"); id != entry.end() && id->is_number_integer()) {
                info.platformId = id->get<std::int32_t>();
            }
            info.androidVersionName = Text(entry, "androidVersionName");
            info.iosVersionName = Text(entry, "iosVersionName");
            if (auto meta = entry.find("metaKeys"); meta != entry.end() && meta->is_object()) {
                info.metaKeys.android = Text(*meta, "android");
                info.metaKeys.iOS = Text(*meta, "iOS");
                info.metaKeys.extraArguments = Text(*meta, "extraArguments");
            }
            list.push_back(std::move(info));
        }
        settings->platforms = std::move(list);
    }
    return settings;
}

// Text stays null if the asset does not exist, which leads Retrieve into its missing-asset branch;
// an existing but empty asset reaches the blank-content branch instead.
std::shared_ptr<MediationSettings> MediationSettings::RetrieveSync(bool throwOnFailure) {
    const std::string address = std::string("Resources/") + ResourceName + ".json";
    std::optional<std::string> text;
    if (Kinet::Assets::Exists(address)) text = Kinet::Assets::LoadText(address);
    return Retrieve(text, throwOnFailure);
}

// The load runs on the calling thread and is finished when the task is returned. Failures,
// including missing settings because of the true argument, travel inside the task, so callers must
// look at its result rather than catch around this call.
Kinet::Task<std::shared_ptr<MediationSettings>> MediationSettings::RetrieveAsync() {
    try {
        return Kinet::Task<std::shared_ptr<MediationSettings>>::FromResult(RetrieveSync(true));
    } catch (...) {
        return Kinet::Task<std::shared_ptr<MediationSettings>>::FromException(std::current_exception());
    }
}

std::string MediationSettings::TargetAppId() const { return TargetAppId(Mediation::Target()); }

// Never returns a blank id: a missing or whitespace one throws, with the target's name in the
// message, so callers that can do without an app id have to catch.
std::string MediationSettings::TargetAppId(Utils::Target target) const {
    auto id = Utils::AppIdParser::GetAppId(target, appId);
    if (Utils::Extensions::IsNullOrWhiteSpace(id)) {
        throw std::runtime_error(std::string("请在Mediation设置面板配置 ") + Utils::TargetName(target) + " AppId");
    }
    return *id;
}

// Keeps the order of the settings and does not merge duplicates: two valid entries with the same
// platformId both come out. Unset platforms give an empty list.
std::vector<PlatformInfo> MediationSettings::SupportedRuntimePlatforms() const {
    std::vector<PlatformInfo> out;
    if (!platforms) return out;
    for (const auto& entry : *platforms) {
        // Id 0 is treated as "no platform chosen", so such a row is dropped quietly, as is one
        // without a version for this target. Only ids that pass this test can reach the warning
        // below.
        if (entry.platformId == 0 || !entry.IsRuntimeValid()) continue;
        // An entry the library cannot start is left out rather than ending every start.
        if (!Platforms::PlatformExtension::Marks(static_cast<Platform>(entry.platformId))) {
            Utils::L::W("MediationSettings: platformId " + std::to_string(entry.platformId) + " is not supported, skipped");
            continue;
        }
        out.push_back(entry);
    }
    return out;
}

// Looks through the raw list without the filters of SupportedRuntimePlatforms, so it can return an
// entry that is not valid on this target. The first of several duplicates wins, and a miss gives a
// default-constructed entry, not an error.
PlatformInfo MediationSettings::SearchPlatform(Platform platform) const {
    if (platforms) {
        for (const auto& entry : *platforms) {
            if (entry.platformId == static_cast<std::int32_t>(platform)) return entry;
        }
    }
    return PlatformInfo{};
}

}  // namespace Vendrix::Core

namespace Vendrix::Platforms {
namespace {

using Api::Model::AdFormat;
using Api::Model::Platform;
using Core::Utils::L;

// Allocated once and never deleted, so the mutex remains usable by code that runs during static
// destruction. The same holds for the map in Clients.
std::mutex& ClientsMutex() {
    static auto* m = new std::mutex();
    return *m;
}
// Hands out the bare map without locking; callers must hold ClientsMutex for as long as they use
// the reference.
std::map<Platform, std::shared_ptr<IPlatformClient>>& Clients() {
    static auto* clients = new std::map<Platform, std::shared_ptr<IPlatformClient>>();
    return *clients;
}

// The pointer form of dynamic_cast yields null when the request is of another type, so a banner
// format on a plain RequestParameter is handled as a case instead of throwing.
const Core::Model::BannerRequestParameter* AsBanner(const Core::Model::RequestParameter& reqParam) {
    return dynamic_cast<const Core::Model::BannerRequestParameter*>(&reqParam);
}

}  // namespace

// Puts a logging callback between the native initializer and the caller's callback. The outcome
// arrives through that callback, so the return of this method says nothing about success.
void PlatformClient::Initialize(const Core::PlatformInfo& platformInfo, std::shared_ptr<Plugins::IInitializedCallback> callback) {
    const std::string name = Api::Model::PlatformName(static_cast<Platform>(platformInfo.platformId));
    L::I(name + "平台初始化 => 开始");
    auto start = std::make_shared<Plugins::InitializedCallback>();
    // Subscribed before the native call, because an initializer that answers at once would
    // otherwise raise the event with nobody listening. The name and callback are captured by value
    // since both must outlive this method; the callback may be null.
    start->InitializeEvent().Subscribe([name, callback](bool success) {
        L::I(name + "平台初始化 => 结束, success=" + (success ? "True" : "False"));
        if (callback) callback->OnInitialized(success);
    });
    Plugins::NativeClients::Factory()->BuildPlatformInitializer()->Initialize(platformInfo, start);
}

// Common gate in front of the platform-specific factory. Null is a normal answer, both for a
// rejected banner size and for a format or runtime the platform does not serve, so callers must
// test the result.
std::shared_ptr<Core::Styles::IAdClient> PlatformClient::CreateAdClient(const Core::Model::RequestParameter& reqParam,
                                                                        const Core::Model::AdParameter& adParam) {
    if (reqParam.AdFormat == AdFormat::Banner) {
        const auto* banner = AsBanner(reqParam);
        // A request that is not a BannerRequestParameter falls back to the standard banner size,
        // but one that carries a null AdSize_ is rejected. Binding to a const reference keeps a
        // temporary alive if the conditional yields one.
        const auto& size = banner ? banner->AdSize_ : Core::AdSize::Banner();
        if (!size || !size->Supported()) {
            L::W("Do not support " + (size ? size->ToString() : std::string("null")));
            return nullptr;
        }
    }
    return CreateAdClientImpl(reqParam, adParam);
}

// Serves as the list of supported platforms: nullopt makes SupportedRuntimePlatforms skip the
// entry. A platform added here also needs a case in CreateNativePlatformClient, or it passes the
// filter and then throws when its client is requested on a device.
std::optional<PlatformMarks> PlatformExtension::Marks(Platform platform) {
    switch (platform) {
        case Platform::Facebook: return PlatformMarks{false, true, false};
        case Platform::Admob: return PlatformMarks{false, false, false};
        case Platform::Adx: return PlatformMarks{true, false, false};
        case Platform::Applovin: return PlatformMarks{true, true, true};
        case Platform::Aps: return PlatformMarks{true, true, true};
        default: return std::nullopt;
    }
}

// Throws for a platform without marks, whereas GetMatchKeys answers such a platform with false for
// both systems.
bool PlatformExtension::IsInitSucceedRequired(Platform platform) {
    auto marks = Marks(platform);
    if (!marks) {
        throw std::runtime_error("Don't found PlatformConfiguration Annotation for platform " + Api::Model::PlatformName(platform));
    }
    return marks->InitSucceedRequired;
}

std::pair<bool, bool> PlatformExtension::GetMatchKeys(Platform platform) {
    auto marks = Marks(platform);
    return marks ? std::make_pair(marks->Android, marks->IOS) : std::make_pair(false, false);
}

std::shared_ptr<IPlatformClient> PlatformExtension::CreateNativePlatformClient(Platform platform) {
    switch (platform) {
        case Platform::Facebook: return std::make_shared<Facebook::FaceBookPlatformClient>();
        case Platform::Admob: return std::make_shared<Google::GooglePlatformClient>();
        case Platform::Adx: return std::make_shared<Adx::AdxPlatformClient>();
        case Platform::Applovin: return std::make_shared<Applovin::ApplovinPlatformClient>();
        case Platform::Aps: return std::make_shared<Amazon::AmazonPlatformClient>();
        default: throw std::invalid_argument("Dot support for platform " + Api::Model::PlatformName(platform));
    }
}

// Only the two mobile runtimes reach the native factory. Elsewhere every platform gets an editor
// client, so an unsupported id throws on a device but not on a desktop run.
std::shared_ptr<IPlatformClient> PlatformExtension::CreatePlatformClient(Platform platform) {
    const auto runtime = Kinet::Application::platform();
    if (runtime == Kinet::RuntimePlatform::Android || runtime == Kinet::RuntimePlatform::IPhonePlayer) {
        return CreateNativePlatformClient(platform);
    }
    return Core::Styles::Editor::CreateEditorPlatformClient();
}

// Lookup and creation share one lock, so two threads asking for the same platform get the same
// client. The client is constructed while the mutex is held; a constructor that called back into
// this method would deadlock.
std::shared_ptr<IPlatformClient> PlatformExtension::GetPlatformClient(Platform platform) {
    std::lock_guard lock(ClientsMutex());
    auto& clients = Clients();
    auto it = clients.find(platform);
    if (it != clients.end()) return it->second;
    // Stored only after creation succeeds: if this throws, no null entry stays behind and the next
    // call tries again.
    auto client = CreatePlatformClient(platform);
    clients[platform] = client;
    return client;
}

std::optional<std::string> PlatformExtension::GetTestAppId(Platform platform) {
    // This build never runs inside an editor building a player, so the runtime's client answers.
    return CreatePlatformClient(platform)->GetTestAppId();
}

// Drops only the map's references; a client still held elsewhere lives on, while the next
// GetPlatformClient builds a new one.
void PlatformExtension::ResetForTests() {
    std::lock_guard lock(ClientsMutex());
    Clients().clear();
}

}  // namespace Vendrix::Platforms

namespace Vendrix::Platforms::Google {

using Api::Model::AdFormat;

// Both known targets return inside the switch, so the throw is reached only by a value outside
// them.
std::optional<std::string> GooglePlatformClient::GetTestAppId() {
    switch (Core::Mediation::Target()) {
        case Core::Utils::Target::Android: return std::string(TestAppIdAndroid);
        case Core::Utils::Target::IOS: return std::string(TestAppIdIOS);
    }
    throw std::out_of_range("target");
}

// The caller's unit id is ignored: two different banner units both get the same test unit. Formats
// other than these three throw.
std::optional<std::string> GooglePlatformClient::GetTestUnitId(AdFormat format, const std::string&) {
    switch (format) {
        case AdFormat::Banner: return std::string("ca-app-pub-3940256099942544/6300978111");
        case AdFormat::Interstitial: return std::string("ca-app-pub-3940256099942544/1033173712");
        case AdFormat::Reward: return std::string("ca-app-pub-3940256099942544/5224354917");
        default: throw std::out_of_range("adFormat");
    }
}

std::shared_ptr<Core::Styles::IAdClient> GooglePlatformClient::CreateAdClientImpl(const Core::Model::RequestParameter& reqParam,
                                                                                  const Core::Model::AdParameter&) {
    // Tested before the format, so on iOS every request gets null. The Facebook and Adx factories
    // apply the same rule.
    if (Kinet::Application::platform() == Kinet::RuntimePlatform::IPhonePlayer) return nullptr;
    switch (reqParam.AdFormat) {
        case AdFormat::Banner: return std::make_shared<Core::Styles::Banner::Client::TimesBannerClient>();
        case AdFormat::Interstitial:
        // Interstitial and reward share one full-screen client class, and each request gets its
        // own new instance.
        case AdFormat::Reward: return std::make_shared<Core::Styles::FullScreen::Client::TimesFullScreenClient>();
        default: return nullptr;
    }
}

}  // namespace Vendrix::Platforms::Google

namespace Vendrix::Platforms::Facebook {

using Api::Model::AdFormat;

// Puts the kind of test creative in front of the real unit id, so the unit stays recognisable: a
// banner unit "12_34" becomes "IMG_16_9_APP_INSTALL#12_34". Reward units get the video prefix
// instead.
std::optional<std::string> FaceBookPlatformClient::GetTestUnitId(AdFormat format, const std::string& unitId) {
    switch (format) {
        case AdFormat::Banner:
        case AdFormat::Interstitial: return "IMG_16_9_APP_INSTALL#" + unitId;
        case AdFormat::Reward: return "VID_HD_9_16_39S_APP_INSTALL#" + unitId;
        default: throw std::out_of_range("adFormat");
    }
}

std::shared_ptr<Core::Styles::IAdClient> FaceBookPlatformClient::CreateAdClientImpl(const Core::Model::RequestParameter& reqParam,
                                                                                    const Core::Model::AdParameter&) {
    if (Kinet::Application::platform() == Kinet::RuntimePlatform::IPhonePlayer) return nullptr;
    switch (reqParam.AdFormat) {
        case AdFormat::Banner: return std::make_shared<Core::Styles::Banner::Client::RevenueTimesBannerClient>();
        case AdFormat::Interstitial:
        case AdFormat::Reward: return std::make_shared<Core::Styles::FullScreen::Client::RevenueTimesFullScreenClient>();
        default: return nullptr;
    }
}

}  // namespace Vendrix::Platforms::Facebook

namespace Vendrix::Platforms::Adx {

std::shared_ptr<Core::Styles::IAdClient> AdxPlatformClient::CreateAdClientImpl(const Core::Model::RequestParameter& reqParam,
                                                                               const Core::Model::AdParameter&) {
    using Api::Model::AdFormat;
    if (Kinet::Application::platform() == Kinet::RuntimePlatform::IPhonePlayer) return nullptr;
    switch (reqParam.AdFormat) {
        case AdFormat::Banner: return std::make_shared<Core::Styles::Banner::Client::RevenueTimesBannerClient>();
        case AdFormat::Interstitial:
        case AdFormat::Reward: return std::make_shared<Core::Styles::FullScreen::Client::RevenueTimesFullScreenClient>();
        default: return nullptr;
    }
}

}  // namespace Vendrix::Platforms::Adx

namespace Vendrix::Platforms::Applovin {
namespace {

using Api::Model::AdFormat;

// State common to all ApplovinPlatformClient instances. The banner and mrec members have the same
// class but are separate objects, so the two sizes do not share one client.
struct Shared {
    std::shared_ptr<MaxBannerClient> banner = std::make_shared<MaxBannerClient>();
    std::shared_ptr<MaxBannerClient> mrec = std::make_shared<MaxBannerClient>();
    std::shared_ptr<MaxRewardClient> reward = std::make_shared<MaxRewardClient>();
    std::map<std::string, std::string> testUnitIdMapping;
};

std::mutex& SharedMutex() {
    static auto* m = new std::mutex();
    return *m;
}
std::unique_ptr<Shared>& SharedSlot() {
    static auto* slot = new std::unique_ptr<Shared>();
    return *slot;
}
// Creates the shared state on first use. The lock covers only that creation: the returned
// reference is used after it is released and stops being valid once ResetForTests runs.
Shared& TheShared() {
    std::lock_guard lock(SharedMutex());
    auto& slot = SharedSlot();
    if (!slot) slot = std::make_unique<Shared>();
    return *slot;
}

std::string RandomHex32() {
    std::string out;
    static const char* digits = "0123456789abcdef";
    // The table has 16 digits, so the index must stay within 0 to 15; this relies on Range leaving
    // out its upper bound.
    for (int i = 0; i < 32; ++i) out.push_back(digits[Kinet::Random::Range(0, 16)]);
    return out;
}

}  // namespace

// Keeps one ad object per unit id, so code holding the pointer from an earlier payload sees the
// newer data through it. The map is not locked here, and entries stay until the processor itself
// goes.
Core::Styles::PluginAdPtr SingleInstancePluginProcessor::Process(const std::string& unitId,
                                                                 const Plugins::Core::Payload& mediationAd) {
    auto fresh = Core::Plugin::RevenuePluginAd::FromPayload(mediationAd);
    auto it = _dictionary.find(unitId);
    if (it != _dictionary.end()) {
        // The id tells whether the payload describes another ad. If it holds "a" and "b" arrives,
        // the stored object takes over the new data; if "a" arrives again, the stored object stays
        // unchanged and the fresh one is discarded.
        if (it->second->GetId() != fresh->GetId()) it->second->OverrideData(*fresh);
        return it->second;
    }
    _dictionary[unitId] = fresh;
    return fresh;
}

// Banners and interstitials get a new object for every payload; only MaxRewardClient goes through
// the single-instance processor.
Core::Styles::PluginAdPtr MaxBannerClient::ToPluginAdImpl(const std::string&, const Plugins::Core::Payload& mediationAd) {
    return Core::Plugin::RevenuePluginAd::FromPayload(mediationAd);
}

Core::Styles::PluginAdPtr MaxInterstitialClient::ToPluginAdImpl(const std::string&, const Plugins::Core::Payload& mediationAd) {
    return Core::Plugin::RevenuePluginAd::FromPayload(mediationAd);
}

Core::Styles::PluginAdPtr MaxRewardClient::ToPluginAdImpl2(const std::string& unitId, const Plugins::Core::Payload& mediationAd) {
    return _singleInstancePluginProcessor.Process(unitId, mediationAd);
}

// These three return references into the shared state. Copy the pointer to keep a client beyond a
// ResetForTests, as CreateAdClientImpl does by returning by value.
const std::shared_ptr<MaxBannerClient>& ApplovinPlatformClient::MaxBanner() { return TheShared().banner; }
const std::shared_ptr<MaxBannerClient>& ApplovinPlatformClient::MaxMRec() { return TheShared().mrec; }
const std::shared_ptr<MaxRewardClient>& ApplovinPlatformClient::MaxReward() { return TheShared().reward; }

void ApplovinPlatformClient::ResetForTests() {
    std::lock_guard lock(SharedMutex());
    SharedSlot().reset();
}

std::string ApplovinPlatformClient::GetMaxCustomData(const Api::Model::Params::LocalExtraParams* localExtras) {
    // Without extras, a default LocalExtraParams builds the data, so the result has the same
    // format in both cases.
    return localExtras ? localExtras->BuildDataForCustomData() : Api::Model::Params::LocalExtraParams().BuildDataForCustomData();
}

// Gives each pair of format and unit id a random test id that stays the same for later calls. Unit
// "x" is kept under "Banner_x" and "Reward_x" separately, so the same unit in two formats gets two
// ids. The ids are lost on ResetForTests.
std::optional<std::string> ApplovinPlatformClient::GetTestUnitId(AdFormat format, const std::string& unitId) {
    const char* name = format == AdFormat::Banner         ? "Banner"
                       : format == AdFormat::Interstitial ? "Interstitial"
                       : format == AdFormat::Reward       ? "Reward"
                                                          : "UnKnown";
    const std::string key = std::string(name) + "_" + unitId;
    // TheShared takes and releases the same non-recursive mutex, so it has to be called before the
    // lock below; swapping the two lines would deadlock.
    auto& shared = TheShared();
    std::lock_guard lock(SharedMutex());
    auto it = shared.testUnitIdMapping.find(key);
    if (it != shared.testUnitIdMapping.end()) return it->second;
    // Half of the 32 generated digits are kept, which makes the id 16 hex characters long.
    const std::string id = RandomHex32().substr(0, 16);
    shared.testUnitIdMapping[key] = id;
    return id;
}

// Banner, medium rectangle and reward requests return long-lived shared clients, so several
// requests can end up with the same object. Only interstitials get a new client each time.
std::shared_ptr<Core::Styles::IAdClient> ApplovinPlatformClient::CreateAdClientImpl(const Core::Model::RequestParameter& reqParam,
                                                                                    const Core::Model::AdParameter&) {
    switch (reqParam.AdFormat) {
        case AdFormat::Banner: {
            const auto* banner = dynamic_cast<const Core::Model::BannerRequestParameter*>(&reqParam);
            // A request of another type or without a size is not an error here; it falls through
            // to the ordinary banner client.
            if (banner && banner->AdSize_ && banner->AdSize_->IsMediumRectangle()) return MaxMRec();
            return MaxBanner();
        }
        case AdFormat::Interstitial: return std::make_shared<MaxInterstitialClient>();
        case AdFormat::Reward: return MaxReward();
        default: return nullptr;
    }
}

}  // namespace Vendrix::Platforms::Applovin
