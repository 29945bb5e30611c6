/*
 * Sends each operation to a static Java method by name through call(), which binds first and turns
 * a JavaException into an error line and an empty Value. The getters then test the type of the
 * Value, so a failed bind, an exception and an unexpected result type all end in the same default.
 */
#include "analytics/notifications/android_notification_center.h"

#include "kinet/console.h"
#include "kinet/java_interop.h"
#include "kinet/sdk/java_side.h"
#include "kinet/sdk/notification_centre.h"

namespace Kordane::Notifications {
namespace {

using Kinet::Java::Args;
using Kinet::Java::Bridge;
using Kinet::Java::JavaException;
using Kinet::Java::Value;
using Kinet::Sdk::kMessagingTopicUtilClass;
using Kinet::Sdk::kNotificationManagerClass;

bool g_bound = false;
// Stays set even after a later bind succeeds, so repeated attempts warn once; ResetForTests clears
// it.
bool g_failureLogged = false;

// Unlike a failed bind, an exception is logged on each call, with the method's name.
Value call(const char* className, const char* method, const Args& args = {}) {
    if (!AndroidNotificationCenter::Initialize()) return {};
    try {
        return Bridge::CallStatic(className, method, args);
    } catch (const JavaException& e) {
        Kinet::Debug::LogError(std::string("AndroidNotificationCenter: ") + method + " failed: " + e.what());
        return {};
    }
}

}  // namespace

bool AndroidNotificationCenter::Initialize() {
    // Only success is remembered. The checks below stop at the first failure, so the classes are
    // not looked up until the centre has initialised.
    if (g_bound) return true;
    // The platform's own initialisation first (the Android service's channel registration
    // normally runs it at start-up), then the app's Java classes.
    g_bound = Kinet::Sdk::NotificationCentre::Initialize() && Bridge::Has(kNotificationManagerClass) &&
              Bridge::Has(kMessagingTopicUtilClass);
    if (!g_bound && !g_failureLogged) {
        g_failureLogged = true;
        Kinet::Debug::LogWarning("AndroidNotificationCenter: the notification centre is unavailable");
    }
    return g_bound;
}

std::string AndroidNotificationCenter::GetLastRemoteNotificationId() {
    const Value id = call(kNotificationManagerClass, "getLastRemoteNotificationId");
    const auto* text = std::get_if<std::string>(&id);
    // text points into the local id, so the string is copied out before id is destroyed.
    return text ? *text : std::string();
}

void AndroidNotificationCenter::ClearLastRemoteNotificationId() {
    call(kNotificationManagerClass, "clearLastRemoteNotificationId");
}

void AndroidNotificationCenter::SubscribeTopic(const std::string& topic) {
    call(kMessagingTopicUtilClass, "subscribeAsync", {topic});
}

void AndroidNotificationCenter::UnsubscribeTopic(const std::string& topic) {
    call(kMessagingTopicUtilClass, "unsubscribeAsync", {topic});
}

std::int32_t AndroidNotificationCenter::GetTimeZoneOffset() {
    const Value offset = call(kMessagingTopicUtilClass, "GetTimeZoneOffset");
    // Only a 32-bit integer is accepted; a result of another type gives 0.
    const auto* hours = std::get_if<std::int32_t>(&offset);
    return hours ? *hours : 0;
}

void AndroidNotificationCenter::CancelAllDisplayedNotifications() {
    call(kNotificationManagerClass, "cancelAllDisplayedNotifications");
}

void AndroidNotificationCenter::ResetForTests() {
    g_bound = false;
    g_failureLogged = false;
}

}  // namespace Kordane::Notifications
