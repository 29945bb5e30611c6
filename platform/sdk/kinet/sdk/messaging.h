#pragma once
// The simulated Firebase Messaging registration token (SimConfig's messaging section).
#include <functional>
#include <optional>
#include <string>

namespace Kinet::Sdk::Firebase {

class FirebaseMessaging {
public:
    // Answers messaging.token_delay_ms (unscaled) later on the main thread with the token,
    // or with none when messaging.token_error is set. A run that ends first never answers.
    static void GetToken(std::function<void(std::optional<std::string> token)> done);
};

}  // namespace Kinet::Sdk::Firebase
