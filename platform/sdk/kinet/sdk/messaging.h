#pragma once
// The simulated Firebase Messaging (SimConfig's messaging section): the registration
// token and the messages the app receives.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Kinet::Sdk::Firebase {

class FirebaseMessaging {
public:
    // Answers messaging.token_delay_ms (unscaled) later on the main thread with the token,
    // or with none when messaging.token_error is set. A run that ends first never answers.
    static void GetToken(std::function<void(std::optional<std::string> token)> done);

    // One message as the SDK hands it over; a data-only message has no notification part.
    struct Notification {
        std::string Title, Body;
        std::optional<std::string> Badge;
    };
    struct RemoteMessage {
        std::string MessageId;
        std::optional<Notification> NotificationPart;
        std::vector<std::pair<std::string, std::string>> Data;  // in the sender's order
    };
    using Token = std::uint64_t;
    // messaging.messages, each at its at_ms of unscaled time, and the registration token
    // after messaging.token_delay_ms: both from the messaging thread, not the main thread,
    // as the device SDK does. The first subscription schedules them.
    static Token AddMessageReceived(std::function<void(const RemoteMessage&)> handler);
    static void RemoveMessageReceived(Token token);
    static Token AddTokenReceived(std::function<void(const std::string&)> handler);
    static void RemoveTokenReceived(Token token);
    static void ResetForTests();
};

}  // namespace Kinet::Sdk::Firebase
