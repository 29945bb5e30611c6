/*
 * Builds the request records for ad loads, gives each a hashed key, and runs the built-in load
 * path. Constructing a RequestParameter generates its key and takes the matching controller and
 * global config from MediationApiImpl, so session data must be set before the record is made. Load
 * then compares the placement, has the session factory and the logic provider build a session,
 * opens it and logs the outcome before passing it on. The log formatter, tablet detection and
 * refresh hook support that path.
 */
#include "mediation/core/request.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>

#include <openssl/evp.h>

#include "kinet/application.h"
#include "kinet/numbers.h"
#include "kinet/random.h"

namespace Vendrix::Core::Model {

// Member order matters: ready is initialized last because it uses initial and, through Digest(),
// md5. Moving it up would read members that aren't set yet.
struct DefaultRequestKeyGenerator::Hasher {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // Set up once and copied for each key: a fresh start looks the digest up each time,
    // which costs more than hashing the short text.
    EVP_MD_CTX* initial = EVP_MD_CTX_new();
    EVP_MD* md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    bool ready = initial != nullptr && EVP_DigestInit_ex2(initial, Digest(), nullptr) == 1;
    // The OpenSSL free functions accept null, so a partly failed setup needs no checks here.
    ~Hasher() {
        EVP_MD_free(md5);
        EVP_MD_CTX_free(initial);
        EVP_MD_CTX_free(context);
    }
    // Readies context for one new digest. It copies the prepared state when there is one, falls
    // back to a full init otherwise, and returns false on failure for the caller to turn into an
    // exception.
    bool Start() {
        if (context == nullptr) return false;
        if (ready) return EVP_MD_CTX_copy_ex(context, initial) == 1;
        return EVP_DigestInit_ex2(context, Digest(), nullptr) == 1;
    }
    // If the fetch failed, the built-in EVP_md5() is used instead; that pointer isn't owned and
    // must not be freed.
    const EVP_MD* Digest() const { return md5 ? md5 : EVP_md5(); }
};

DefaultRequestKeyGenerator::DefaultRequestKeyGenerator() : _md5(std::make_unique<Hasher>()) {}
// Defaulted here rather than in the header because unique_ptr needs the complete Hasher to delete
// it.
DefaultRequestKeyGenerator::~DefaultRequestKeyGenerator() = default;

namespace {
// Shared by the whole process, so two keys made within the same timestamp and with the same random
// number still hash different text.
std::atomic<std::uint64_t> g_keyCounter{0};
}

// Not safe to call concurrently on one generator, since the hash context is reused for each key;
// the RequestParameter constructor holds g_generatorMutex around it.
std::string DefaultRequestKeyGenerator::GenerateRequestKey() {
    // The # keeps the random number and the counter apart: 1 with 23 and 12 with 3 would both read
    // 123 without it, but become 1#23 and 12#3.
    const std::string text = Kinet::Numbers::ToString(Utils::GameTime::GetTimestamps()) + Kinet::Application::identifier() +
                             Kinet::Numbers::ToString(Kinet::Random::Range(0, 100)) + "#" +
                             Kinet::Numbers::ToString(static_cast<std::uint64_t>(g_keyCounter.fetch_add(1)));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!_md5->Start() ||
        EVP_DigestUpdate(_md5->context, text.data(), text.size()) != 1 ||
        EVP_DigestFinal_ex(_md5->context, digest, &length) != 1) {
        throw std::runtime_error("MD5 digest failed");
    }
    static const char* hex = "0123456789ABCDEF";
    std::string key;
    key.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // High four bits first: byte 0xA7 gives index 10, A, then index 7, 7. MD5's 16 bytes make
        // a 32-character uppercase key.
        key.push_back(hex[digest[i] >> 4]);
        key.push_back(hex[digest[i] & 0x0F]);
    }
    return key;
}

IRequestKeyGenerator& RequestParameter::Generator() {
    // Loads are made on the main thread; the lock keeps a stray caller safe.
    static DefaultRequestKeyGenerator generator;
    return generator;
}

namespace {
std::mutex g_generatorMutex;
}

// The placementId argument has been moved from by the time the body runs, so the body uses the
// member.
RequestParameter::RequestParameter(Api::Model::AdFormat format, std::optional<std::string> scene, std::string placementId,
                                   const MediationApiImpl& api)
    : PlacementId(std::move(placementId)), AdFormat(format), _scene(std::move(scene)) {
    {
        std::lock_guard lock(g_generatorMutex);
        RequestKey = Generator().GenerateRequestKey();
    }
    // Taken at construction; a later SetSessionData replaces the API's list but doesn't re-resolve
    // this record. Without a match it is a default controller, which Load detects.
    Controller = api.FindControllerForPlacementId(PlacementId);
    AdsGlobalConfig_ = api.SessionAdsGlobalConfig();
}

void RequestParameter::MergeExtraParams(const std::map<std::string, std::any>* extras) {
    bool callByUser = false;
    // The flag changes just when the key is found as a bool; otherwise it keeps its earlier value.
    if (Utils::Extensions::TryGetValue<bool>(extras, KeyCallByUser, callByUser)) _callByUser = callByUser;
}

// A load not made by the user reports cache whatever scene was passed. With scene level_end, the
// result is cache when the flag is false and level_end when it is true; a user load without a
// scene gives an empty string.
std::string RequestParameter::GetScene() const {
    if (!_callByUser) return "cache";
    return _scene.value_or("");
}

std::string RequestParameter::ToString() const {
    return "RequestKey: " + RequestKey + ", Scene: " + GetScene() + ", PlacementId: " + PlacementId +
           ", AdFormat: " + Api::Model::AdFormatName(AdFormat) + ", Controller: " + Controller.ToString() +
           ", AdsGlobalConfig: " + AdsGlobalConfig_.ToString();
}

// Orders higher eCPM first, the reverse of plain numeric order: comparing 2.0 with 5.0 returns 1,
// so an ascending sort puts 5.0 in front. Null compares as smaller, also giving 1.
int AdParameter::CompareTo(const AdParameter* other) const {
    if (other == nullptr) return 1;
    if (other->ECpm() > ECpm()) return 1;
    if (other->ECpm() < ECpm()) return -1;
    return 0;
}

std::string AdParameter::ToString() const {
    // Shows just whether a client is present, not which one; the Platform field in L::Do serves
    // that need.
    return std::string("PlatformClient: ") + (PlatformClient ? "IPlatformClient" : "") + ", Medium: " + Medium.ToString() +
           ", AdStep: " + Kinet::Numbers::ToString(AdStep) + ", ReqSdkUnitId: " + ReqSdkUnitId;
}

std::string AdParameter::ToSimpleString() const {
    return "AdStep: " + Kinet::Numbers::ToString(AdStep) + ", " + Medium.ToString() + ", ReqSdkUnitId: " + ReqSdkUnitId;
}

}  // namespace Vendrix::Core::Model

namespace Vendrix::Core::Utils {

// Writes one log line for a load event, adding the ad, value and error parts when they are given.
// Without a request record it writes a short line and stops, because the rest is built from that
// record.
void L::Do(std::string_view action, std::string_view behavior, const Model::RequestParameter* reqParam,
           const Model::AdParameter* adParam, double value, const Api::Model::AdValue* adValue,
           const Trace::IAdErrorClient* errorClient) {
    if (!ShowLog()) return;
    std::string line(action);
    line += ": ==> ";
    line += behavior;
    if (reqParam == nullptr) {
        line += " request param is null.";
        Logger()->I(Tag2, line);
        return;
    }
    line += " # { Id=" + reqParam->RequestKey + ", PlacementId=" + reqParam->PlacementId +
            ", AdFormat=" + Api::Model::AdFormatName(reqParam->AdFormat);
    // A default controller means none was matched, so its load method would tell nothing.
    if (!(reqParam->Controller == Model::MediationController{})) {
        line += ", LoadMethod=" + Kinet::Numbers::ToString(reqParam->Controller.concurrent);
    }
    if (adParam != nullptr) {
        line += ", Step=" + Kinet::Numbers::ToString(adParam->AdStep) + ", Platform=" +
                Api::Model::PlatformName(adParam->Platform()) + ", SdkAppId=" + adParam->SdkAppID() +
                ", SdkUnitId=" + adParam->SdkUnitId() + ", ReqSdkUnitId=" + adParam->ReqSdkUnitId;
        // Falls back to the configured eCPM when no positive value was passed. Writing it as a
        // negated comparison also catches NaN, which a test for value <= 0 would let through.
        if (!(value > 0)) value = adParam->ECpm();
    }
    line += ", Value=" + Kinet::Numbers::ToString(value);
    if (adValue != nullptr) line += ", AdValue=[" + adValue->ToString() + "]";
    if (errorClient != nullptr) line += ", Error=[" + errorClient->ToString() + "]";
    line += ". }";
    Logger()->I(Tag2, line);
}

}  // namespace Vendrix::Core::Utils

namespace Vendrix::Core {

bool DefaultDeviceRecognizer::IsPadDevice() {
    const auto platform = Kinet::Application::platform();
    if (platform == Kinet::RuntimePlatform::IPhonePlayer) {
        std::string model = Kinet::Application::deviceModel();
        // The unsigned char parameter matters, as std::tolower is undefined for negative char
        // values.
        std::transform(model.begin(), model.end(), model.begin(), [](unsigned char c) { return std::tolower(c); });
        const auto first = model.find_first_not_of(" \t\r\n");
        // A prefix match after leading blanks, so a model such as iPad13,1 counts. The npos check
        // comes first because compare would throw on a blank model name.
        return first != std::string::npos && model.compare(first, 4, "ipad") == 0;
    }
    if (platform == Kinet::RuntimePlatform::Android) {
        const float dpi = Kinet::Application::dpi();
        if (!(dpi > 0)) return false;  // an unknown density says nothing about the size
        const int shorter = std::min(Kinet::Application::screenWidth(), Kinet::Application::screenHeight());
        // Converts 600 density-independent pixels to real ones, rounded to the nearest: 320 dpi
        // gives 1200, and 161 dpi gives 603.75, which becomes 604. At 320 dpi a shorter side of
        // 1080 is a phone and 1200 a tablet. Using the shorter side makes the answer independent
        // of rotation.
        const double threshold = std::floor(dpi / 160.0 * 600.0 + 0.5);
        return shorter >= threshold;
    }
    return false;
}

namespace {
std::mutex g_refreshMutex;
std::function<void()> g_refreshHook;
}  // namespace

void MediationApiImpl::SetRefreshHook(std::function<void()> tryRefresh) {
    std::lock_guard lock(g_refreshMutex);
    g_refreshHook = std::move(tryRefresh);
}

void MediationApiImpl::TryRefreshMediationConfig() {
    std::function<void()> hook;
    {
        std::lock_guard lock(g_refreshMutex);
        // Copied under the lock and called outside it, so the hook may itself call SetRefreshHook
        // without deadlock.
        hook = g_refreshHook;
    }
    if (hook) hook();
}

void MediationApiImpl::SetSessionData(std::vector<Model::MediationController> controllers,
                                      std::optional<Model::AdsGlobalConfig> global) {
    // Indexes are put in before the move, so stored controllers already have them and lookups can
    // return plain copies. A controller without an ad list passes null.
    for (auto& controller : controllers) Utils::Extensions::InjectIndex(controller.ad ? &*controller.ad : nullptr);
    _sessionControllers = std::move(controllers);
    _sessionAdsGlobalConfig = global.value_or(Model::AdsGlobalConfig{});
}

Model::MediationController MediationApiImpl::FindControllerForPlacementId(const std::string& placementId) const {
    // The test provider replaces the session list entirely, with no fallback to it. Its
    // controllers get their indexes here because they never pass through SetSessionData.
    if (TestMediationControllerProvider) {
        auto controller = TestMediationControllerProvider(placementId);
        Utils::Extensions::InjectIndex(controller.ad ? &*controller.ad : nullptr);
        return controller;
    }
    for (const auto& controller : _sessionControllers) {
        // The first match wins, so a later duplicate of the same placement id has no effect.
        if (controller.app_placement_id == placementId) return controller;
    }
    return Model::MediationController{};
}

// Returns the app id of the first ad unit for the platform, in controller order; later units with
// a different id are ignored. Nullopt means no unit uses the platform.
std::optional<std::string> MediationApiImpl::FindAppKeyForPlatform(Api::Model::Platform platform) const {
    for (const auto& controller : _sessionControllers) {
        if (!controller.ad) continue;
        for (const auto& unit : *controller.ad) {
            if (unit.platform_id == static_cast<int>(platform)) return unit.placement_app_id;
        }
    }
    return std::nullopt;
}

Model::AdsGlobalConfig MediationApiImpl::SessionAdsGlobalConfig() const {
    if (TestAdsGlobalConfigProvider) return TestAdsGlobalConfigProvider();
    return _sessionAdsGlobalConfig;
}

void MediationApiImpl::LoadBanner(std::shared_ptr<Model::BannerRequestParameter> reqParam, SessionCallback onSessionCallback) {
    // Banners pass no single-loaded callback; their outcome arrives through the session callback.
    Load(std::move(reqParam), nullptr, std::move(onSessionCallback));
}

void MediationApiImpl::LoadInterstitial(std::shared_ptr<Model::RequestParameter> reqParam,
                                        SingleLoadedCallback onSingleLoadedEvent, SessionCallback onSessionCallback) {
    Load(std::move(reqParam), std::move(onSingleLoadedEvent), std::move(onSessionCallback));
}

void MediationApiImpl::LoadReward(std::shared_ptr<Model::RequestParameter> reqParam, SingleLoadedCallback onSingleLoadedEvent,
                                  SessionCallback onSessionCallback) {
    Load(std::move(reqParam), std::move(onSingleLoadedEvent), std::move(onSessionCallback));
}

// Needs a non-null reqParam, which is read at once. Failures found here reach the callback before
// Load returns, so callers must be ready for it to run inside their own call.
void MediationApiImpl::Load(std::shared_ptr<Model::RequestParameter> reqParam, SingleLoadedCallback onSingleLoadedEvent,
                            SessionCallback onSessionCallback) {
    // Holds its own copy of the callback because the session keeps the wrapper beyond this call.
    // It logs first, then forwards the result unchanged, even a null one.
    auto wrapper = [onSessionCallback](std::shared_ptr<Trace::SessionResult> result) {
        if (result && result->Success && result->GetResult()) {
            auto ad = result->GetResult();
            auto adParam = ad->AdParam();
            Utils::L::Do("Out", "onAdLoaded", result->ReqParam.get(), adParam.get(), ad->GetValue(), nullptr, nullptr);
        } else {
            auto error = result ? result->GetError() : nullptr;
            Utils::L::Do("Out", "onAdFailedToLoad", result ? result->ReqParam.get() : nullptr, nullptr, 0, nullptr,
                         error.get());
        }
        if (onSessionCallback) onSessionCallback(result);
    };
    // Catches the default controller left when no session entry matched: a record for placement A
    // with just B configured ends here as NoMatchedController.
    if (reqParam->Controller.app_placement_id != reqParam->PlacementId) {
        wrapper(Trace::SessionResult::WithFailed(Trace::MediationError::NoMatchedController, reqParam));
    } else {
        std::shared_ptr<IRequestTransformer> transformer;
        std::shared_ptr<IControllerLogic> logic;
        std::shared_ptr<IMediationAdSession> session;
        if (_sessionFactory) {
            // Each step needs the one before: the logic is built from the transformer and the
            // session from the logic. A missing factory, provider or logic leaves session null and
            // is reported below as one failure.
            transformer = _sessionFactory->CreateTransformer(reqParam);
            if (_provideLogic) logic = _provideLogic(reqParam, transformer);
            if (logic) session = _sessionFactory->CreateSession(reqParam->AdFormat, logic);
        }
        if (!session) {
            // Without the decision engine there is no logic to run for the load.
            Utils::L::E("No decision logic is installed for " + reqParam->PlacementId);
            wrapper(Trace::SessionResult::WithFailed(Trace::MediationError::ByEmptyAdConfig, reqParam));
        } else {
            if (onSingleLoadedEvent && reqParam->AdFormat != Api::Model::AdFormat::Banner) {
                session->AddSingleLoaded(onSingleLoadedEvent);
            }
            // Callbacks are attached before Open, so a result produced during Open isn't missed.
            session->AddSessionCallback(wrapper);
            session->Open();
        }
    }
    // Runs after failed loads as well, so a missing controller can still prompt a config refresh.
    TryRefreshMediationConfig();
}

}  // namespace Vendrix::Core
