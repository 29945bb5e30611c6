#pragma once
// The app's simulated Java classes (network monitor, version code, device id and the
// package times), answering as SimConfig::Current().java says.
#include <cstdint>
#include <string>
#include <vector>

namespace Kinet::Sdk {

inline constexpr const char* kNetworkMonitorClass = "com.kordane.bi.NetworkMonitor";
inline constexpr const char* kAppVersionClass = "com.kordane.analysis.appusage.AppVersion";
inline constexpr const char* kDeviceIdClass = "com.kordane.analysis.appusage.DeviceId";
inline constexpr const char* kAppPackageHelperClass = "com.util.kit.AppPackageHelper";
inline constexpr const char* kReferrerManagerClass = "com.game.util.firebase.referrer.Manager";
inline constexpr const char* kCampaignClientClass = "com.game.util.firebase.referrer.CampaignClient";
inline constexpr const char* kMetaInstallReferrerClass = "com.game.util.firebase.referrer.MetaInstallReferrer";
inline constexpr const char* kMessagingTopicUtilClass = "com.olvar.FirebaseMessaging.FirebaseMessagingTopicUtil";
inline constexpr const char* kNotificationManagerClass = "com.kinet.notifications.KinetNotificationManager";

// Defines the classes on the Java bridge.
// - NetworkMonitor.Register(observer): reports java.network from the Java thread, then
//   each of java.network_changes at its unscaled time since boot (main thread only).
// - AppVersion.getAppVersionCode: java.version_code, else Application::versionCode().
// - DeviceId.getDeviceId: java.device_id.
// - AppPackageHelper.getFirstInstallTime / getLastUpdateTime: java's times, else the ones
//   kept in Sdk/package.json of the data folder (set on the first run, the update time
//   again on a run whose version code changed).
// - FirebaseMessagingTopicUtil.subscribeAsync / unsubscribeAsync(topic): applied to the
//   subscribed set on the Java thread, in request order; an empty topic is ignored.
//   GetTimeZoneOffset: the host's UTC offset in whole hours.
// - KinetNotificationManager.getLastRemoteNotificationId: the id of the push that opened
//   the app (SetLaunchRemoteNotificationId, --push-id), "" when none;
//   clearLastRemoteNotificationId forgets it; cancelAllDisplayedNotifications has no
//   status bar to clear.
void DefineAppJavaSide();
// The install-referrer classes (part of DefineAppJavaSide):
// - Manager.getReferrer(callback): java.referrer's text (onSuccess) or error (onError) after
//   its delay_ms, from the Java thread; neither: no answer.
// - CampaignClient.getCampaign: java.install_campaign, or null.
// - MetaInstallReferrer.getInstallReferrer(appId): accepted; the answer stays in Java.
void DefineReferrerJavaSide();

// A push notification with this id opened the app (--push-id).
void SetLaunchRemoteNotificationId(std::string id);
// The device's topics, in the order they were first subscribed; waits for the Java thread.
std::vector<std::string> SubscribedTopics();
// The host's offset from UTC at the host clock's time, in whole hours (towards zero).
std::int32_t HostUtcOffsetHours();

// The package times as Sdk/package.json gives them for this run (tests).
struct PackageTimes {
    std::int64_t firstInstallTime = 0;
    std::int64_t lastUpdateTime = 0;
};
PackageTimes StoredPackageTimes();
void ResetJavaSideForTests();

}  // namespace Kinet::Sdk
