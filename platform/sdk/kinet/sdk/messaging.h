#pragma once
// The simulated Firebase Messaging registration token (SimConfig's messaging section).
#include <string>

#include "kinet/task.h"

namespace Kinet::Sdk::Firebase {

class FirebaseMessaging {
public:
    // Completes messaging.token_delay_ms (unscaled) later with the token, or faults with
    // messaging.token_error.
    static Task<std::string> GetTokenAsync();
};

}  // namespace Kinet::Sdk::Firebase
