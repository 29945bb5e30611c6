#pragma once
// The simulated Facebook SDK: its initialisation (as SimConfig's facebook section
// says), app activation, app events and purchases, which are journaled. Main thread.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kinet/sdk/journal.h"

namespace Kinet::Sdk::Facebook {

// A parameter value: null, integer, number or text.
using Value = JournalScalar;
using Parameters = std::vector<std::pair<std::string, Value>>;

class FB {
public:
    static bool IsInitialized();
    // Throws when facebook.init_result is "throw". Otherwise answers onInitComplete after
    // facebook.init_delay_ms of unscaled time; onHideGame is kept (the simulation never hides the game).
    static void Init(std::function<void()> onInitComplete, std::function<void(bool isGameShown)> onHideGame);
    static void ActivateApp();
    // The parameters are taken whole: a caller that moves them in makes no copy.
    static void LogAppEvent(const std::string& name, std::optional<float> valueToSum, Parameters parameters);
    static void LogPurchase(float amount, std::optional<std::string> currency, Parameters parameters);
    // The application id from the SDK's own settings.
    static std::string AppId();

    static int ActivateCount();
    static int InitCount();
    static void ResetForTests();
};

}  // namespace Kinet::Sdk::Facebook
