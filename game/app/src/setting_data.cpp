/*
 * Changes the settings record and saves through DataManager after each change, so callers need no
 * save of their own.
 */
#include "game/app/setting_data.h"

#include "game/app/data_manager.h"

const SettingData& SettingData::DefaultSettingData() {
    static const SettingData defaults;
    return defaults;
}

void SettingData::EnableSound(bool value) {
    SoundEnabled = value;
    Save();
}

void SettingData::EnableVibration(bool value) {
    VibrationEnabled = value;
    Save();
}

void SettingData::AgreePrivacy(bool value) {
    PrivacyAgreed = value;
    Save();
}

// Stores the three topics with a single save; NotificationManager::Init reads them back to know
// what to unsubscribe.
void SettingData::SetNotificationInfo(std::string ver, std::string lang, std::string zone) {
    NotificationVersion = std::move(ver);
    NotificationLang = std::move(lang);
    NotificationZone = std::move(zone);
    Save();
}

void SettingData::Save() { DataManager::Instance().SaveSettingData(); }
