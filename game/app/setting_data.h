#pragma once
// The player's settings: sound, haptics, the privacy agreement and the push topics
// last subscribed. Every setter saves the record through the store. Main thread only.
#include <string>
#include <tuple>
#include <vector>

class SettingData {
public:
    static constexpr const char* Key = "SettingData";
    static constexpr const char* FileName = "SettingData.bin";
    static const SettingData& DefaultSettingData();
    static SettingData DefaultValue() { return DefaultSettingData(); }

    bool SoundEnabled = true;
    bool VibrationEnabled = true;
    bool PrivacyAgreed = false;
    std::string NotificationVersion;
    std::string NotificationLang;
    std::string NotificationZone;

    template <typename V>
    static void VisitFields(V&& visit) {
        visit("SoundEnabled", &SettingData::SoundEnabled);
        visit("VibrationEnabled", &SettingData::VibrationEnabled);
        visit("PrivacyAgreed", &SettingData::PrivacyAgreed);
        visit("NotificationVersion", &SettingData::NotificationVersion);
        visit("NotificationLang", &SettingData::NotificationLang);
        visit("NotificationZone", &SettingData::NotificationZone);
    }
    void Sanitize(std::vector<std::string>&) {}

    void EnableSound(bool value);
    void EnableVibration(bool value);
    bool IsPrivacyAgreed() const { return PrivacyAgreed; }
    void AgreePrivacy(bool value);
    void SetNotificationInfo(std::string ver, std::string lang, std::string zone);
    // (version, language, zone)
    std::tuple<std::string, std::string, std::string> GetNotificationInfo() const {
        return {NotificationVersion, NotificationLang, NotificationZone};
    }

    // SaveSettingData of the store.
    void Save();
};
