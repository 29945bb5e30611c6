#pragma once
// The game's switchable entry to the haptics kit: pulses pass only while the player's
// vibration setting is on; cancelling always passes. Main thread only.
#include "framework/device_kits.h"
#include "game/app/base/singleton.h"

class VibrationManager : public Singleton<VibrationManager> {
public:
    using HapticMode = Terravel::Kits::Vibrator::HapticMode;

    void Init() override;
    bool IsEnabled() const { return _isEnabled; }
    void EnableVibration(bool on);
    void Vibrate(HapticMode mode);
    void Cancel();

private:
    bool _isEnabled = true;
};
