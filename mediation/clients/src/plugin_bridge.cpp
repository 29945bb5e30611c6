/*
 * Carries ad calls from C++ to static methods of one Java class and brings Java's callbacks back
 * to C++ objects. NativeClientFactory hands out the service objects, which forward to
 * AndroidAdBridge, where arguments are packed and replies unpacked. For ads,
 * AndroidAdClientBridge::Create registers a proxy under the client's unique id; later calls send
 * that id as the handle, and Java answers through OnInvoke, which dispatches by method name. Most
 * outgoing calls must come from the main thread and throw otherwise. Create has to run before any
 * other call for a client, since it introduces the handle to Java.
 */
#include "mediation/clients/plugin_bridge.h"

#include "mediation/clients/command_bridge.h"

#include <charconv>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "framework/skrivo_adapters.h"
#include "framework/sync_context.h"
#include "kinet/application.h"
#include "kinet/json.h"

namespace Vendrix::Plugins::Android {
namespace {

using Kinet::Java::Args;
using Kinet::Java::Value;
using Terravel::GameServices::KinetSyncContext;

// Performs no thread check itself; callers that need one use CallChecked or run the check first.
Value CallJava(std::string_view method, const Args& args) {
    return AndroidAdBridge::SAndroidAdBridgeJClass().CallStatic(method, args);
}

// Main-thread calls: the check throws before anything reaches Java.
Value CallChecked(std::string_view method, const Args& args) {
    KinetSyncContext::CheckKinetContext();
    return CallJava(method, args);
}

// Anything that is not a string, including the empty value of a void or null reply, becomes
// nullopt rather than an error.
std::optional<std::string> AsText(const Value& v) {
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    return std::nullopt;
}

// Unlike AsText this has no "absent" result; the method name is passed along to identify the call
// being converted.
bool AsBool(const Value& v, std::string_view method) { return Kinet::Java::JavaClass::As<bool>(v, method); }

// A proxy is returned even for a null callback, so the Java side is always given an object to
// call. The lambda holds the callback by shared pointer, which keeps it alive as long as the
// proxy.
std::shared_ptr<AndroidAdBridge::InitializedCallback> NewStartProxy(std::shared_ptr<IInitializedCallback> callback) {
    auto proxy = std::make_shared<AndroidAdBridge::InitializedCallback>();
    if (callback) {
        proxy->InitializeEvent.Subscribe([callback](bool succeed) { callback->OnInitialized(succeed); });
    }
    return proxy;
}

// Reads the unit id that comes first in every ad callback. The result refers into args, so it may
// be used only while args exists. No arguments and a first argument of another type raise
// different Java exceptions.
const std::string& UnitArg(const Args& args, std::string_view method) {
    if (args.empty()) throw Kinet::Java::JavaException("java.lang.IllegalArgumentException: " + std::string(method));
    if (const auto* s = std::get_if<std::string>(&args[0])) return *s;
    throw Kinet::Java::JavaException("java.lang.ClassCastException: unit id of " + std::string(method));
}

// A callback may leave out its payload: an index past the end and a value that is not text both
// give an empty payload, so the client is still notified.
Plugins::Core::Payload PayloadArg(const Args& args, std::size_t index) {
    return index < args.size() ? AsText(args[index]) : std::nullopt;
}

// Makes a factory used on the wrong runtime fail at once with the operation's name, before any
// object that depends on Java is built.
void CheckAndroid(const char* operation) {
    if (Kinet::Application::platform() != Kinet::RuntimePlatform::Android) {
        throw std::logic_error(std::string("Called ") + operation + " on non-Android runtime");
    }
}

}  // namespace

Value AndroidAdBridge::InitializedCallback::OnInvoke(std::string_view method, const Args& args) {
    // Java calls arrive by name with an untyped argument list, so name and count are both checked
    // before args[0] is read.
    if (method != "OnInitialized" || args.size() != 1) {
        throw Kinet::Java::JavaException("java.lang.NoSuchMethodError: " + std::string(method));
    }
    InitializeEvent.Raise(AsBool(args[0], method));
    return {};
}

void AndroidAdBridge::MessageBridgeCallback::SetHandler(Handler handler) {
    std::lock_guard lock(_mutex);
    _handler = std::move(handler);
}

// Handles a text command sent by Java. The installed handler answers it, or CommandBridge if none
// is set, and a null reply goes back as an empty value.
Value AndroidAdBridge::MessageBridgeCallback::OnInvoke(std::string_view method, const Args& args) {
    if (method != "SendMessage2Kinet" || args.size() != 1) {
        throw Kinet::Java::JavaException("java.lang.NoSuchMethodError: " + std::string(method));
    }
    Handler handler;
    {
        // The handler is copied under the lock and called after it is released. Calling it inside
        // would deadlock a handler that uses SetHandler and would block other threads while a
        // command runs.
        std::lock_guard lock(_mutex);
        handler = _handler;
    }
    const auto cmd = AsText(args[0]);
    // An argument that is not text is answered with an empty value, and neither the handler nor
    // CommandBridge is called.
    if (!cmd) return {};
    auto reply = handler ? handler(*cmd) : CommandBridge::ExecuteCmdFromNative(*cmd);
    return reply ? Value(*reply) : Value();
}

const Kinet::Java::JavaClass& AndroidAdBridge::SAndroidAdBridgeJClass() {
    // The class object is built on first use and then shared; initialisation of a local static is
    // thread-safe in C++.
    static const Kinet::Java::JavaClass cls(JavaClassName);
    return cls;
}

// One proxy serves the whole process, so a handler set later through SetHandler also reaches the
// object already given to Java in Plugin_Initialize. It is never deleted, so late calls from Java
// still find it.
const std::shared_ptr<AndroidAdBridge::MessageBridgeCallback>& AndroidAdBridge::SMessageBridgeCallback() {
    static const auto* proxy = new std::shared_ptr<MessageBridgeCallback>(std::make_shared<MessageBridgeCallback>());
    return *proxy;
}

void AndroidAdBridge::Plugin_Initialize(bool testMode, bool debugMode, std::shared_ptr<IInitializedCallback> callback) {
    // Checked first so that a call from the wrong thread fails before a proxy is created or the
    // callback is moved away.
    KinetSyncContext::CheckKinetContext();
    auto proxy = NewStartProxy(std::move(callback));
    // The casts to the JavaProxy base give both objects the pointer type that an argument value
    // holds.
    CallJava("Plugin_Initialize", {testMode, debugMode, std::static_pointer_cast<Kinet::Java::JavaProxy>(SMessageBridgeCallback()),
                                   std::static_pointer_cast<Kinet::Java::JavaProxy>(proxy)});
}

std::optional<std::string> AndroidAdBridge::Plugin_SendMessageToAndroid(const std::string& cmd) {
    return AsText(CallChecked("Plugin_SendMessageToAndroid", {cmd}));
}

std::optional<std::string> AndroidAdBridge::Plugin_SendMessageToKinet(const std::string& cmd) {
    return AsText(CallChecked("Plugin_SendMessageToKinet", {cmd}));
}

void AndroidAdBridge::Plugin_SetExtraParameter(const std::string& groupId, const std::string& key, const std::string& value) {
    CallChecked("Plugin_SetExtraParameter", {groupId, key, value});
}

std::optional<std::string> AndroidAdBridge::Plugin_GetExtraParameter(const std::string& groupId, const std::string& key) {
    return AsText(CallChecked("Plugin_GetExtraParameter", {groupId, key}));
}

// The app key is read at the moment of the call, so it reflects the settings in force when the
// platform starts. The result of the start arrives later or at once through the proxy, not as a
// return value.
void AndroidAdBridge::Platform_Initialize(const IPlatformStartInfo& platformInfo, std::shared_ptr<IInitializedCallback> callback) {
    KinetSyncContext::CheckKinetContext();
    auto proxy = NewStartProxy(std::move(callback));
    CallJava("Platform_Initialize",
             {platformInfo.PlatformId(), platformInfo.GetAppKey(), std::static_pointer_cast<Kinet::Java::JavaProxy>(proxy)});
}

// Registers handle and proxy with Java and reports whether Java accepted them. It goes through
// CallJava, so no main-thread check happens here.
bool AndroidAdBridge::Platform_CreateClient(std::int64_t handle, Api::Model::Platform platform, Api::Model::AdFormat adFormat,
                                            std::shared_ptr<Kinet::Java::JavaProxy> proxy) {
    return AsBool(CallJava("Platform_CreateClient", {handle, static_cast<std::int32_t>(platform),
                                                     static_cast<std::int32_t>(adFormat), std::move(proxy)}),
                  "Platform_CreateClient");
}

void AndroidAdBridge::Client_SetExtraParameter(std::int64_t handle, const std::string& unitId, const std::string& key,
                                               const std::string& value) {
    CallChecked("Client_SetExtraParameter", {handle, unitId, key, value});
}

bool AndroidAdBridge::Client_IsReady(std::int64_t handle, const std::string& unitId) {
    // This has to come before the static buffer is touched: the buffer has no lock and relies on a
    // single thread using it. Both slots are overwritten on each call, so nothing from the
    // previous query is sent.
    KinetSyncContext::CheckKinetContext();
    // Every cached ad is asked at every load: the arguments reuse one buffer of the main
    // thread (the call runs nothing that asks again).
    static Args args(2);
    args[0] = handle;
    args[1] = unitId;
    return AsBool(CallJava("Client_IsReady", args), "Client_IsReady");
}

// Overload for ads with a size and position; enum values cross to Java as 32-bit integers, so
// their numbers must match on both sides. The overload below sends only handle and unit id.
void AndroidAdBridge::Client_Load(std::int64_t handle, const std::string& unitId, std::int32_t width, std::int32_t height,
                                  Api::Model::AdPosition adPosition) {
    CallChecked("Client_Load", {handle, unitId, width, height, static_cast<std::int32_t>(adPosition)});
}

void AndroidAdBridge::Client_Load(std::int64_t handle, const std::string& unitId) {
    CallChecked("Client_Load", {handle, unitId});
}

void AndroidAdBridge::Client_Show(std::int64_t handle, const std::string& unitId) { CallChecked("Client_Show", {handle, unitId}); }
void AndroidAdBridge::Client_Hide(std::int64_t handle, const std::string& unitId) { CallChecked("Client_Hide", {handle, unitId}); }
void AndroidAdBridge::Client_Destroy(std::int64_t handle, const std::string& unitId) {
    CallChecked("Client_Destroy", {handle, unitId});
}

void AndroidAdBridge::Client_NotifyWinOrLoss(std::int64_t handle, const std::string& unitId, bool win) {
    CallChecked("Client_NotifyWinOrLoss", {handle, unitId, win});
}

void AndroidAdBridge::Client_SetInterceptAdCreativeRequest(std::int64_t handle, const std::string& unitId, bool isIntercept) {
    CallChecked("Client_SetInterceptAdCreativeRequest", {handle, unitId, isIntercept});
}

bool AndroidAdBridge::Client_IsInterceptAdCreativeRequest(std::int64_t handle, const std::string& unitId) {
    return AsBool(CallChecked("Client_IsInterceptAdCreativeRequest", {handle, unitId}), "Client_IsInterceptAdCreativeRequest");
}

void AndroidAdBridge::Client_NotifyLoadAdCreativeOrNot(std::int64_t handle, const std::string& unitId, bool isLoad) {
    CallChecked("Client_NotifyLoadAdCreativeOrNot", {handle, unitId, isLoad});
}

// ---- service objects

void PluginManager::Initialize(bool testMode, bool debugMode, std::shared_ptr<IInitializedCallback> initializedCallback) {
    AndroidAdBridge::Plugin_Initialize(testMode, debugMode, std::move(initializedCallback));
}

void PluginManager::SetExtraParameter(const std::string& groupId, const std::string& key, const std::string& value) {
    AndroidAdBridge::Plugin_SetExtraParameter(groupId, key, value);
}

std::optional<std::string> PluginManager::GetExtraParameter(const std::string& groupId, const std::string& key) {
    return AndroidAdBridge::Plugin_GetExtraParameter(groupId, key);
}

void PlatformInitializer::Initialize(const IPlatformStartInfo& platformInfo, std::shared_ptr<IInitializedCallback> callback) {
    AndroidAdBridge::Platform_Initialize(platformInfo, std::move(callback));
}

namespace {

// Returns strings unquoted and any other value as its JSON text, so 29 gives "29" and true gives
// "true". Null is treated like a missing member.
std::optional<std::string> MemberText(const nlohmann::json& record, const char* name) {
    auto it = record.find(name);
    if (it == record.end() || it->is_null()) return std::nullopt;
    return it->is_string() ? it->get<std::string>() : it->dump();
}

template <typename N>
N MemberNumber(const nlohmann::json& record, const char* name) {
    auto text = MemberText(record, name);
    N value = 0;
    if (!text) return 0;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    return ec == std::errc() && end == text->data() + text->size() ? value : 0;
}

}  // namespace

DeviceMirror::DeviceMirror() : DeviceMirror(PluginManagerHelper::GetDeviceInfo()) {}

// Fills the mirror from a JSON record and does not throw on bad input: null, empty or unparsable
// text and a root that is not an object leave the member defaults in place.
DeviceMirror::DeviceMirror(const std::optional<std::string>& deviceInfo) {
    if (!deviceInfo || deviceInfo->empty()) return;
    nlohmann::json record;
    try {
        record = Kinet::Json::Parse(*deviceInfo);
    } catch (const std::exception&) {
        return;  // not JSON: the defaults stand
    }
    if (!record.is_object()) return;
    _deviceBrand = MemberText(record, "device_brand");
    _deviceModel = MemberText(record, "device_model");
    _deviceVName = MemberText(record, "device_vname");
    _deviceVCode = MemberNumber<std::int32_t>(record, "device_vcode");
    _deviceId = MemberText(record, "device_id");
    _adId = MemberText(record, "ad_id");
    _appVCode = MemberNumber<std::int32_t>(record, "app_vcode");
    _appFirstInstallTime = MemberNumber<std::int64_t>(record, "app_first_install_time");
    _appLastUpdateTime = MemberNumber<std::int64_t>(record, "app_last_update_time");
}

// ---- the client bridge

const char* AndroidAdClientBridge::InterfaceFor(Api::Model::AdFormat format) {
    switch (format) {
        case Api::Model::AdFormat::Banner: return BannerCallbackInterface;
        case Api::Model::AdFormat::Interstitial: return InterstitialCallbackInterface;
        case Api::Model::AdFormat::Reward: return RewardCallbackInterface;
        default: return nullptr;
    }
}

// Needs a non-null client, which Create checks beforehand. The client is held weakly, so the
// bridge does not keep it alive, and its id is copied so that calls such as Destroy still have
// their handle after the client is gone.
AndroidAdClientBridge::AndroidAdClientBridge(const char* interfaceName, std::shared_ptr<::Vendrix::Core::Styles::IBridgedClient> adClient)
    : JavaProxy(interfaceName), _adClient(adClient), _uniqueId(adClient->UniqueId()) {}

// Construction and registration are separate steps because Java needs a shared pointer to the
// finished bridge, which a constructor cannot supply. A false answer from Java is only recorded in
// _adClientCreated; the bridge is returned either way.
std::shared_ptr<AndroidAdClientBridge> AndroidAdClientBridge::Create(std::shared_ptr<::Vendrix::Core::Styles::IBridgedClient> adClient) {
    if (!adClient) throw std::invalid_argument("adClient can not be null.");
    const auto format = adClient->ClientAdFormat();
    const char* interfaceName = InterfaceFor(format);
    if (!interfaceName) throw std::invalid_argument(std::string("Do not support ") + Api::Model::AdFormatName(format));
    auto bridge = std::make_shared<AndroidAdClientBridge>(interfaceName, adClient);
    bridge->_adClientCreated = AndroidAdBridge::Platform_CreateClient(bridge->_uniqueId, adClient->ClientPlatform(), format,
                                                                      std::static_pointer_cast<Kinet::Java::JavaProxy>(bridge));
    return bridge;
}

void AndroidAdClientBridge::LoadAd(const std::string& unitId, std::shared_ptr<::Vendrix::Core::AdSize> adSize,
                                   Api::Model::AdPosition adPosition) {
    // Tested here because width and height are read from the object on the next line.
    if (!adSize) throw std::invalid_argument("adSize can not be null.");
    AndroidAdBridge::Client_Load(_uniqueId, unitId, adSize->Width, adSize->Height, adPosition);
}

void AndroidAdClientBridge::LoadAd(const std::string& unitId) { AndroidAdBridge::Client_Load(_uniqueId, unitId); }

void AndroidAdClientBridge::SetExtraParameter(const std::string& unitId, const std::string& key, const std::string& value) {
    AndroidAdBridge::Client_SetExtraParameter(_uniqueId, unitId, key, value);
}

bool AndroidAdClientBridge::IsReady(const std::string& unitId) { return AndroidAdBridge::Client_IsReady(_uniqueId, unitId); }
void AndroidAdClientBridge::Show(const std::string& unitId) { AndroidAdBridge::Client_Show(_uniqueId, unitId); }
void AndroidAdClientBridge::Hide(const std::string& unitId) { AndroidAdBridge::Client_Hide(_uniqueId, unitId); }
void AndroidAdClientBridge::Destroy(const std::string& unitId) { AndroidAdBridge::Client_Destroy(_uniqueId, unitId); }

// A client that no longer exists counts as destroyed, so callers need not tell the two cases
// apart.
bool AndroidAdClientBridge::IsDestroyed() const {
    auto client = _adClient.lock();
    return !client || client->IsDestroyed();
}

// Win and loss go through the same Java method and differ only in the flag; the two creative
// notifications further down are built the same way.
void AndroidAdClientBridge::NotifyWin(const std::string& unitId) { AndroidAdBridge::Client_NotifyWinOrLoss(_uniqueId, unitId, true); }
void AndroidAdClientBridge::NotifyLoss(const std::string& unitId) {
    AndroidAdBridge::Client_NotifyWinOrLoss(_uniqueId, unitId, false);
}
void AndroidAdClientBridge::SetInterceptAdCreativeRequest(const std::string& unitId, bool isIntercept) {
    AndroidAdBridge::Client_SetInterceptAdCreativeRequest(_uniqueId, unitId, isIntercept);
}
bool AndroidAdClientBridge::IsInterceptAdCreativeRequest(const std::string& unitId) {
    return AndroidAdBridge::Client_IsInterceptAdCreativeRequest(_uniqueId, unitId);
}
void AndroidAdClientBridge::NotifyLoadAdCreative(const std::string& unitId) {
    AndroidAdBridge::Client_NotifyLoadAdCreativeOrNot(_uniqueId, unitId, true);
}
void AndroidAdClientBridge::NotifyNotLoadAdCreative(const std::string& unitId) {
    AndroidAdBridge::Client_NotifyLoadAdCreativeOrNot(_uniqueId, unitId, false);
}

// Turns a Java callback into the matching call on the client. A known event returns an empty
// value, and an unknown name throws as long as the client exists.
Value AndroidAdClientBridge::OnInvoke(std::string_view method, const Args& args) {
    // The lock yields a shared pointer held to the end of the method, so the client cannot be
    // destroyed halfway through its own callback.
    auto client = _adClient.lock();
    // Read before the client is tested, so a call without a usable unit id throws even when the
    // client is already gone.
    const std::string& unitId = UnitArg(args, method);
    if (!client) return {};  // the client is gone: nobody is left to answer
    if (method == "OnAdBiddingSuccess") client->OnAdBiddingSuccess(unitId, PayloadArg(args, 1));
    else if (method == "OnAdBiddingFailure") client->OnAdBiddingFailure(unitId, PayloadArg(args, 1));
    else if (method == "OnAdLoaded") client->OnAdLoaded(unitId, PayloadArg(args, 1));
    else if (method == "OnAdFailedToLoad") client->OnAdFailedToLoad(unitId, PayloadArg(args, 1));
    else if (method == "OnAdFailedToShow") client->OnAdFailedToShow(unitId, PayloadArg(args, 1));
    else if (method == "OnAdImpression") client->OnAdImpression(unitId);
    else if (method == "OnAdPaid") {
        // The amount may arrive as a 64-bit or a 32-bit integer, and both are widened to 64 bits.
        // A missing or differently typed amount becomes 0, and the paid event is still delivered.
        std::int64_t micros = 0;
        if (args.size() > 1) {
            if (const auto* l = std::get_if<std::int64_t>(&args[1])) micros = *l;
            else if (const auto* i = std::get_if<std::int32_t>(&args[1])) micros = *i;
        }
        // The trailing arguments are optional: with just ("u", 1500) the client receives 1500, an
        // empty text and an empty payload.
        client->OnAdPaid(unitId, micros, args.size() > 2 ? AsText(args[2]).value_or("") : "", PayloadArg(args, 3));
    } else if (method == "OnAdClicked") client->OnAdClicked(unitId);
    else if (method == "OnUserEarnedReward") client->OnUserEarnedReward(unitId);
    else if (method == "OnAdClosed") client->OnAdClosed(unitId);
    else if (method == "OnBannerDetailOpened") client->OnBannerDetailOpened(unitId);
    else if (method == "OnBannerDetailClosed") client->OnBannerDetailClosed(unitId);
    else throw Kinet::Java::JavaException("java.lang.NoSuchMethodError: " + std::string(method));
    return {};
}

// ---- the factory

std::vector<std::shared_ptr<Terravel::IO::ILogAdapter>> NativeClientFactory::BuildLogAdapters(const std::string& baseTag,
                                                                                              const std::string& separator) {
    // The runtime is checked first in each Build method, so calling one elsewhere throws
    // logic_error instead of returning an object that cannot work.
    CheckAndroid("BuildLogAdapters");
    return {std::make_shared<Terravel::IO::LogCatAdapter2>(baseTag, separator)};
}

std::shared_ptr<IDeviceMirror> NativeClientFactory::BuildDeviceMirror() {
    CheckAndroid("BuildDeviceMirror");
    // The default constructor asks for the device info right away, so each mirror is a snapshot
    // taken when it is built and does not follow later changes.
    return std::make_shared<DeviceMirror>();
}

std::shared_ptr<CommandBridge> NativeClientFactory::BuildCommandBridge() {
    CheckAndroid("BuildCommandBridge");
    return std::make_shared<CommandBridgeImpl>();
}

std::shared_ptr<IPluginManager> NativeClientFactory::BuildPluginManager() {
    CheckAndroid("BuildPluginManager");
    return std::make_shared<PluginManager>();
}

std::shared_ptr<IPlatformInitializer> NativeClientFactory::BuildPlatformInitializer() {
    CheckAndroid("BuildPlatformInitializer");
    return std::make_shared<PlatformInitializer>();
}

std::shared_ptr<::Vendrix::Core::Styles::IAdClientBridge> NativeClientFactory::BuildAdClientBridge(
    std::shared_ptr<::Vendrix::Core::Styles::IBridgedClient> adClient) {
    CheckAndroid("BuildAdClientBridge");
    // Registration with Java happens inside Create, so this can also throw invalid_argument for a
    // null client or an unsupported format.
    return AndroidAdClientBridge::Create(std::move(adClient));
}

}  // namespace Vendrix::Plugins::Android
