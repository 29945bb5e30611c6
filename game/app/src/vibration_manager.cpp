/*
 * Gates haptic feedback behind one on/off flag copied from the saved settings. Init has to run
 * before Vibrate can follow the saved choice, and EnableVibration changes flag and setting
 * together. Cancel ignores the flag, so a vibration already running can still be stopped after
 * switching off.
 */
#include "game/app/vibration_manager.h"

#include "game/app/data_manager.h"
#include "kinet/trace.h"

namespace {
const char* ModeName(VibrationManager::HapticMode mode) {
    switch (mode) {
        case VibrationManager::HapticMode::Light: return "Light";
        case VibrationManager::HapticMode::Medium: return "Medium";
        case VibrationManager::HapticMode::Heavy: return "Heavy";
        case VibrationManager::HapticMode::Heavier: return "Heavier";
    }
    return "Unknown";
}
}  // namespace

void VibrationManager::Init() { _isEnabled = DataManager::Instance().SettingData().VibrationEnabled; }

void VibrationManager::EnableVibration(bool on) {
    // An unchanged value returns here, before the settings are touched.
    if (on == _isEnabled) return;
    _isEnabled = on;
    DataManager::Instance().SettingData().EnableVibration(on);
}

void VibrationManager::Vibrate(HapticMode mode) {
    if (!_isEnabled) return;
    Kinet::Trace::Line("haptic", ModeName(mode));
    Terravel::Kits::Vibrator::Haptic(mode);
}

void VibrationManager::Cancel() {
    Kinet::Trace::Line("haptic", "cancel");
    Terravel::Kits::Vibrator::Cancel();
}
