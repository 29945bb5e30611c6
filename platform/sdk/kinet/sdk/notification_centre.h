#pragma once
// The simulated Android notification centre (SimConfig's notifications section): the
// app's channels, the notification permission, the notification that opened the app and
// the notifications that arrive while it runs. Journal lines: {"sdk":"notifications",
// "channel":{...}} and {"sdk":"notifications","permission_request":"<permission>"}.
// Main thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace Kinet::Sdk {

class NotificationCentre {
public:
    struct Channel {
        std::string Id, Name, Description;
        std::int32_t Importance = 3;  // Default
        bool CanShowBadge = true, EnableVibration = true, EnableLights = false, CanBypassDnd = false;
        std::int32_t LockScreenVisibility = 1;  // Public
    };
    struct Notification {
        std::int32_t Id = 0;
        std::string Channel, Title, Text, IntentData;
        std::int32_t Number = 0;
        std::int64_t FireTimeMs = 0;  // UTC
    };
    using Token = std::uint64_t;

    // False when notifications.init_fails; asked again each time.
    static bool Initialize();
    static bool IsInitialized();
    // Initialises the centre, then registers (or keeps) the channel.
    static void RegisterNotificationChannel(const Channel& channel);
    // notifications.permission_granted.
    static bool HasUserPermission(const std::string& permission);
    // Journals the request; the simulated user never answers.
    static void RequestUserPermission(const std::string& permission);
    // The notification whose tap opened the app (notifications.launch), if any.
    static std::optional<Notification> GetLastNotificationIntent();
    // notifications.received, each at its at_ms of unscaled time, on the main thread.
    static Token AddNotificationReceived(std::function<void(const Notification&)> handler);
    static void RemoveNotificationReceived(Token token);
    static void ResetForTests();
};

}  // namespace Kinet::Sdk
