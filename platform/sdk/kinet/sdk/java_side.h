#pragma once
// The app's simulated Java classes (network monitor, version code, device id and the
// package times), answering as SimConfig::Current().java says.
#include <cstdint>
#include <string>

namespace Kinet::Sdk {

inline constexpr const char* kNetworkMonitorClass = "com.kordane.bi.NetworkMonitor";
inline constexpr const char* kAppVersionClass = "com.kordane.analysis.appusage.AppVersion";
inline constexpr const char* kDeviceIdClass = "com.kordane.analysis.appusage.DeviceId";
inline constexpr const char* kAppPackageHelperClass = "com.util.kit.AppPackageHelper";
inline constexpr const char* kReferrerManagerClass = "com.game.util.firebase.referrer.Manager";
inline constexpr const char* kCampaignClientClass = "com.game.util.firebase.referrer.CampaignClient";
inline constexpr const char* kMetaInstallReferrerClass = "com.game.util.firebase.referrer.MetaInstallReferrer";

// Defines the classes on the Java bridge.
// - NetworkMonitor.Register(observer): reports java.network from the Java thread, then
//   each of java.network_changes at its unscaled time since boot (main thread only).
// - AppVersion.getAppVersionCode: java.version_code, else Application::versionCode().
// - DeviceId.getDeviceId: java.device_id.
// - AppPackageHelper.getFirstInstallTime / getLastUpdateTime: java's times, else the ones
//   kept in Sdk/package.json of the data folder (set on the first run, the update time
//   again on a run whose version code changed).
void DefineAppJavaSide();
// The install-referrer classes (part of DefineAppJavaSide):
// - Manager.getReferrer(callback): java.referrer's text (onSuccess) or error (onError) after
//   its delay_ms, from the Java thread; neither: no answer.
// - CampaignClient.getCampaign: java.install_campaign, or null.
// - MetaInstallReferrer.getInstallReferrer(appId): accepted; the answer stays in Java.
void DefineReferrerJavaSide();

// The package times as Sdk/package.json gives them for this run (tests).
struct PackageTimes {
    std::int64_t firstInstallTime = 0;
    std::int64_t lastUpdateTime = 0;
};
PackageTimes StoredPackageTimes();
void ResetJavaSideForTests();

}  // namespace Kinet::Sdk
