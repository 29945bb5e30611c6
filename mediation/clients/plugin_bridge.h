#pragma once
// The boundary to the Android plugin: the per-runtime factory, the plugin's static
// Java calls, the callback proxies the plugin calls back, the handle that ties one
// Java ad client to one library client, and the plugin's key-value store and device
// record.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/skrivo.h"
#include "kinet/application.h"
#include "kinet/event.h"
#include "kinet/task.h"
#include "kinet/java_interop.h"
#include "mediation/clients/ad_client.h"
#include "mediation/core/config.h"

namespace Vendrix::Plugins {

class IInitializedCallback {
public:
    virtual ~IInitializedCallback() = default;
    virtual Kinet::Event<bool>& InitializeEvent() = 0;
    virtual void OnInitialized(bool succeed) = 0;
    virtual void Dispose() = 0;
};

// The plain start callback: raises its event with the flag.
class InitializedCallback final : public IInitializedCallback {
public:
    Kinet::Event<bool>& InitializeEvent() override { return _event; }
    void OnInitialized(bool succeed) override { _event.Raise(succeed); }
    void Dispose() override {}

private:
    Kinet::Event<bool> _event;
};

// What a network start needs of its settings record: the network and its app key.
class IPlatformStartInfo {
public:
    virtual ~IPlatformStartInfo() = default;
    virtual std::int32_t PlatformId() const = 0;
    virtual std::string GetAppKey() const = 0;
};

class IPluginManager {
public:
    virtual ~IPluginManager() = default;
    virtual void Initialize(bool testMode, bool debugMode, std::shared_ptr<IInitializedCallback> initializedCallback) = 0;
    virtual void SetExtraParameter(const std::string& groupId, const std::string& key, const std::string& value) = 0;
    // Null when unset.
    virtual std::optional<std::string> GetExtraParameter(const std::string& groupId, const std::string& key) = 0;
};

class IPlatformInitializer {
public:
    virtual ~IPlatformInitializer() = default;
    virtual void Initialize(const IPlatformStartInfo& platformInfo, std::shared_ptr<IInitializedCallback> callback) = 0;
};

class IDeviceMirror {
public:
    virtual ~IDeviceMirror() = default;
    virtual std::optional<std::string> GetDeviceBrand() const = 0;
    virtual std::optional<std::string> GetDeviceModel() const = 0;
    virtual std::optional<std::string> GetDeviceVName() const = 0;
    virtual std::int32_t GetDeviceVCode() const = 0;
    virtual std::int32_t GetAppVCode() const = 0;
    virtual std::optional<std::string> GetDeviceID() const = 0;
    virtual std::optional<std::string> GetAdID() const = 0;
    virtual std::int64_t GetAppFirstInstallTime() const = 0;
    virtual std::int64_t GetAppLastUpdateTime() const = 0;
};

class CommandBridge;

class INativeClientFactory {
public:
    virtual ~INativeClientFactory() = default;
    virtual ::Vendrix::Core::Utils::Target Target() const = 0;
    virtual std::vector<std::shared_ptr<Terravel::IO::ILogAdapter>> BuildLogAdapters(const std::string& baseTag,
                                                                                     const std::string& separator) = 0;
    virtual std::shared_ptr<IDeviceMirror> BuildDeviceMirror() = 0;
    virtual std::shared_ptr<CommandBridge> BuildCommandBridge() = 0;
    virtual std::shared_ptr<IPluginManager> BuildPluginManager() = 0;
    virtual std::shared_ptr<IPlatformInitializer> BuildPlatformInitializer() = 0;
    virtual std::shared_ptr<::Vendrix::Core::Styles::IAdClientBridge> BuildAdClientBridge(
        std::shared_ptr<::Vendrix::Core::Styles::IBridgedClient> adClient) = 0;
};

}  // namespace Vendrix::Plugins

namespace Vendrix::Plugins::Android {

// One static method per static of the Java class; nothing else calls that class.
// Every call but Platform_CreateClient checks the main thread before reaching Java.
class AndroidAdBridge {
public:
    static constexpr const char* JavaClassName = "com.kinet3d.ads.plugins.AndroidBridge";
    static constexpr const char* MessageBridgeInterface = "com.kinet3d.ads.plugins.bridge.IMessageBridge";
    static constexpr const char* InitializedCallbackInterface = "com.kinet3d.ads.plugins.InitializedCallback";

    // The start proxy: "OnInitialized"(boolean) raises its event on the calling thread.
    class InitializedCallback final : public Kinet::Java::JavaProxy {
    public:
        InitializedCallback() : JavaProxy(InitializedCallbackInterface) {}
        Kinet::Event<bool> InitializeEvent;

    protected:
        Kinet::Java::Value OnInvoke(std::string_view method, const Kinet::Java::Args& args) override;
    };

    // The command channel's receiver: "SendMessage2Kinet"(String) → String.
    class MessageBridgeCallback final : public Kinet::Java::JavaProxy {
    public:
        using Handler = std::function<std::optional<std::string>(const std::string& cmd)>;
        MessageBridgeCallback() : JavaProxy(MessageBridgeInterface) {}
        void SetHandler(Handler handler);

    protected:
        Kinet::Java::Value OnInvoke(std::string_view method, const Kinet::Java::Args& args) override;

    private:
        std::mutex _mutex;
        Handler _handler;
    };

    static const Kinet::Java::JavaClass& SAndroidAdBridgeJClass();
    static const std::shared_ptr<MessageBridgeCallback>& SMessageBridgeCallback();

    static void Plugin_Initialize(bool testMode, bool debugMode, std::shared_ptr<IInitializedCallback> callback);
    static std::optional<std::string> Plugin_SendMessageToAndroid(const std::string& cmd);
    static std::optional<std::string> Plugin_SendMessageToKinet(const std::string& cmd);
    static void Plugin_SetExtraParameter(const std::string& groupId, const std::string& key, const std::string& value);
    static std::optional<std::string> Plugin_GetExtraParameter(const std::string& groupId, const std::string& key);
    static void Platform_Initialize(const IPlatformStartInfo& platformInfo, std::shared_ptr<IInitializedCallback> callback);
    static bool Platform_CreateClient(std::int64_t handle, Api::Model::Platform platform, Api::Model::AdFormat adFormat,
                                      std::shared_ptr<Kinet::Java::JavaProxy> proxy);
    static void Client_SetExtraParameter(std::int64_t handle, const std::string& unitId, const std::string& key,
                                         const std::string& value);
    static bool Client_IsReady(std::int64_t handle, const std::string& unitId);
    static void Client_Load(std::int64_t handle, const std::string& unitId, std::int32_t width, std::int32_t height,
                            Api::Model::AdPosition adPosition);
    static void Client_Load(std::int64_t handle, const std::string& unitId);
    static void Client_Show(std::int64_t handle, const std::string& unitId);
    static void Client_Hide(std::int64_t handle, const std::string& unitId);
    static void Client_Destroy(std::int64_t handle, const std::string& unitId);
    static void Client_NotifyWinOrLoss(std::int64_t handle, const std::string& unitId, bool win);
    static void Client_SetInterceptAdCreativeRequest(std::int64_t handle, const std::string& unitId, bool isIntercept);
    static bool Client_IsInterceptAdCreativeRequest(std::int64_t handle, const std::string& unitId);
    static void Client_NotifyLoadAdCreativeOrNot(std::int64_t handle, const std::string& unitId, bool isLoad);
};

class PluginManager final : public IPluginManager {
public:
    void Initialize(bool testMode, bool debugMode, std::shared_ptr<IInitializedCallback> initializedCallback) override;
    void SetExtraParameter(const std::string& groupId, const std::string& key, const std::string& value) override;
    std::optional<std::string> GetExtraParameter(const std::string& groupId, const std::string& key) override;
};

class PlatformInitializer final : public IPlatformInitializer {
public:
    void Initialize(const IPlatformStartInfo& platformInfo, std::shared_ptr<IInitializedCallback> callback) override;
};

// The device record the plugin publishes, read once.
class DeviceMirror final : public IDeviceMirror {
public:
    // Reads the record from the plugin store.
    DeviceMirror();
    // Reads the given record text (null or empty: defaults).
    explicit DeviceMirror(const std::optional<std::string>& deviceInfo);

    std::optional<std::string> GetDeviceBrand() const override { return _deviceBrand; }
    std::optional<std::string> GetDeviceModel() const override { return _deviceModel; }
    std::optional<std::string> GetDeviceVName() const override { return _deviceVName; }
    std::int32_t GetDeviceVCode() const override { return _deviceVCode; }
    std::int32_t GetAppVCode() const override { return _appVCode; }
    std::optional<std::string> GetDeviceID() const override { return _deviceId; }
    std::optional<std::string> GetAdID() const override { return _adId; }
    std::int64_t GetAppFirstInstallTime() const override { return _appFirstInstallTime; }
    std::int64_t GetAppLastUpdateTime() const override { return _appLastUpdateTime; }

private:
    std::optional<std::string> _deviceBrand;
    std::optional<std::string> _deviceModel;
    std::optional<std::string> _deviceVName;
    std::int32_t _deviceVCode = 0;
    std::optional<std::string> _deviceId;
    std::optional<std::string> _adId;
    std::int32_t _appVCode = 0;
    std::int64_t _appFirstInstallTime = 0;
    std::int64_t _appLastUpdateTime = 0;
};

// One per ad client, and itself the Java callback proxy of the client's format. The
// twelve ad callbacks pass on at once, on the calling Java thread; the client hops.
class AndroidAdClientBridge final : public Kinet::Java::JavaProxy, public ::Vendrix::Core::Styles::IAdClientBridge {
public:
    static constexpr const char* BannerCallbackInterface = "com.kinet3d.ads.plugins.transform.KinetBannerCallback2";
    static constexpr const char* InterstitialCallbackInterface =
        "com.kinet3d.ads.plugins.transform.KinetInterstitialCallback2";
    static constexpr const char* RewardCallbackInterface = "com.kinet3d.ads.plugins.transform.KinetRewardCallback2";

    // Throws std::invalid_argument "Do not support {0}" for a format without an interface;
    // creates the plugin-side client under the client's handle.
    static std::shared_ptr<AndroidAdClientBridge> Create(std::shared_ptr<::Vendrix::Core::Styles::IBridgedClient> adClient);
    // The callback interface of a format; none for an unsupported one.
    static const char* InterfaceFor(Api::Model::AdFormat format);

    std::int64_t UniqueId() const override { return _uniqueId; }
    bool AdClientCreated() const override { return _adClientCreated; }
    void OnInit(std::shared_ptr<::Vendrix::Core::Styles::ImmutableConf>) override {}
    void LoadAd(const std::string& unitId, std::shared_ptr<::Vendrix::Core::AdSize> adSize, Api::Model::AdPosition adPosition) override;
    void LoadAd(const std::string& unitId) override;
    void SetExtraParameter(const std::string& unitId, const std::string& key, const std::string& value) override;
    bool IsReady(const std::string& unitId) override;
    void Show(const std::string& unitId) override;
    void Hide(const std::string& unitId) override;
    void Destroy(const std::string& unitId) override;
    // The client's own flag; true once the client is gone.
    bool IsDestroyed() const override;
    void NotifyWin(const std::string& unitId) override;
    void NotifyLoss(const std::string& unitId) override;
    void SetInterceptAdCreativeRequest(const std::string& unitId, bool isIntercept) override;
    bool IsInterceptAdCreativeRequest(const std::string& unitId) override;
    void NotifyLoadAdCreative(const std::string& unitId) override;
    void NotifyNotLoadAdCreative(const std::string& unitId) override;

    AndroidAdClientBridge(const char* interfaceName, std::shared_ptr<::Vendrix::Core::Styles::IBridgedClient> adClient);

protected:
    Kinet::Java::Value OnInvoke(std::string_view method, const Kinet::Java::Args& args) override;

private:
    // The client owns its bridge and Java keeps the proxy: the bridge only watches the client.
    std::weak_ptr<::Vendrix::Core::Styles::IBridgedClient> _adClient;
    std::int64_t _uniqueId = 0;
    bool _adClientCreated = false;
};

class NativeClientFactory final : public INativeClientFactory {
public:
    static constexpr const char* TypeName = "Vendrix.Plugins.Android.NativeClientFactory,Vendrix.Android";
    ::Vendrix::Core::Utils::Target Target() const override { return ::Vendrix::Core::Utils::Target::Android; }
    std::vector<std::shared_ptr<Terravel::IO::ILogAdapter>> BuildLogAdapters(const std::string& baseTag,
                                                                             const std::string& separator) override;
    std::shared_ptr<IDeviceMirror> BuildDeviceMirror() override;
    std::shared_ptr<CommandBridge> BuildCommandBridge() override;
    std::shared_ptr<IPluginManager> BuildPluginManager() override;
    std::shared_ptr<IPlatformInitializer> BuildPlatformInitializer() override;
    std::shared_ptr<::Vendrix::Core::Styles::IAdClientBridge> BuildAdClientBridge(
        std::shared_ptr<::Vendrix::Core::Styles::IBridgedClient> adClient) override;
};

}  // namespace Vendrix::Plugins::Android

namespace Vendrix::Plugins {

// The runtime's native client factory, made once by its registration name.
class NativeClients {
public:
    static constexpr const char* EditorTypeName = "Vendrix.Plugins.Kinet.Core.NativeClientFactory,Vendrix.Kinet";
    static constexpr const char* IOSTypeName = "Vendrix.Plugins.IOS.NativeClientFactory,Vendrix.iOS";
    // Android's and the desktop editors' factories in the type registry (idempotent).
    static void RegisterFactories();
    // The registration name for a runtime; throws "Do not support {0}" for other runtimes.
    static std::string TypeNameFor(Kinet::RuntimePlatform platform);
    // The one factory: the installed one, else the runtime's registered factory.
    static std::shared_ptr<INativeClientFactory> Factory();
    static void SetFactory(std::shared_ptr<INativeClientFactory> factory);
    // The library's one command bridge, built by the factory.
    static std::shared_ptr<CommandBridge> Commands();
};

// The device and app record, read once, and the user pseudo id.
class AppInfo {
public:
    static std::optional<std::string> GetDeviceVersionName();
    static std::int32_t GetDeviceVersionCode();
    static std::int32_t GetAppVersionCode();
    static std::optional<std::string> GetDeviceBrand();
    static std::optional<std::string> GetDeviceModel();
    static std::optional<std::string> GetDeviceId();
    static std::optional<std::string> GetAdID();
    static std::int64_t GetAppFirstInstallTime();
    static std::int64_t GetAppLastUpdateTime();
    static std::string GetAppVersionName();
    // "" until the id has arrived; a read of "" starts another fetch.
    static std::string GetUserPseudoId();
    // Where the pseudo id comes from when none is stored (the analytics package's
    // installation id); without one the id stays "".
    using PseudoIdSource = std::function<Kinet::Task<std::optional<std::string>>()>;
    static void SetPseudoIdSource(PseudoIdSource source);
    // Tests: the record is read again at the next use.
    static void ResetForTests();

private:
    static void InitUserPseudoId();
};

// The plugin's key-value store with its fixed groups and keys.
class PluginManagerHelper {
public:
    static constexpr const char* GroupId4Configuration = "configuration";
    static constexpr const char* GroupId4BannerMargins = "banner_margins";
    static constexpr const char* GroupIdDeviceInfo = "group_id_device_info";
    static constexpr const char* KeyAdaptiveBanner = "adaptive_banner";
    static constexpr const char* KeyAdaptiveBannerHeightInPx = "adaptive_banner_height_in_px";
    static constexpr const char* KeyAppResumedTime = "app_resumed_time";
    static constexpr const char* KeyIOSAttAllowed = "key_ios_att_allowed";
    static constexpr const char* KeyDeviceInfo = "key_device_info";
    static constexpr const char* KeyPrefixPlacementIds = "key_placement_ids_";

    // The one plugin manager: the Android factory's unless one was set.
    static std::shared_ptr<IPluginManager> Manager();
    static void SetManager(std::shared_ptr<IPluginManager> manager);

    static void Initialize(bool testMode, bool debugMode, std::shared_ptr<IInitializedCallback> callback);
    static bool AdaptiveBanner();
    static void SetAdaptiveBanner(bool value);
    static void SetIOSAttAllowedStatus(bool allowed);
    static std::optional<std::string> GetDeviceInfo();
    // Whole seconds; 0 when missing or unparsable.
    static std::int64_t GetAppResumedTime();
    // In the editor the standard banner in canvas units; on a device the stored pixels.
    static std::int32_t GetAdaptiveBannerHeightInPx(bool padDevice);
    static std::string BannerMarginsKey(const ::Vendrix::Core::AdSize& adSize);
    static void SetVerticalMargins(const ::Vendrix::Core::AdSize& adSize, std::int32_t top, std::int32_t bottom);
    // (top, bottom); (0, 0) when missing or malformed.
    static std::pair<std::int32_t, std::int32_t> GetVerticalMargins(const ::Vendrix::Core::AdSize& adSize);
    // Stores the AppLovin unit ids per format (a JSON object of format number → ids).
    // testUnitId answers the network's test unit id of a format and unit (test mode only).
    static std::string SetApplovinPlacementIds(
        const std::vector<::Vendrix::Core::Model::MediationController>& controllers, bool testMode,
        const std::function<std::optional<std::string>(Api::Model::AdFormat, const std::string&)>& testUnitId);
};

}  // namespace Vendrix::Plugins
