#pragma once
// The Android notification centre's operations the game's push topics and analytics
// reporter call: the remote notification id kept by the centre's Java manager, and the
// topic requests and time-zone offset of the app's messaging-topic class.
//
// The centre initialises and binds its Java side on first need; when it cannot (the
// platform's centre fails to initialise, or a class is missing),
// the calls do nothing, the id reads "" and the offset 0, and it tries again next time.
// Main thread.
#include <cstdint>
#include <string>

namespace Kordane::Notifications {

class AndroidNotificationCenter {
public:
    // Binds the Java manager and the topic class; false when the centre is unavailable.
    static bool Initialize();

    static std::string GetLastRemoteNotificationId();
    static void ClearLastRemoteNotificationId();
    // Requests only: the Java side applies them asynchronously and reports nothing back.
    static void SubscribeTopic(const std::string& topic);
    static void UnsubscribeTopic(const std::string& topic);
    static std::int32_t GetTimeZoneOffset();
    static void CancelAllDisplayedNotifications();

    static void ResetForTests();
};

}  // namespace Kordane::Notifications
