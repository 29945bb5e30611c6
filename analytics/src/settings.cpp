/*
 * Checks the analysis settings and renders settings objects as readable text. AnalysisSetting sits
 * at the top: its validity needs both a Facebook app id and a usable Adjust token, and its text is
 * put together from the ToString of the parts it holds. Nothing here changes a setting, but the
 * Facebook id is read from the SDK at the moment of the call, so the same object can answer
 * differently later.
 */
#include "analytics/settings.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "kinet/console.h"
#include "kinet/sdk/facebook.h"

namespace Kordane::Analysis::Setting {

bool AdjustSetting::IsValid() const {
    // A token of blanks alone counts as missing. The unsigned char matters, because std::isspace
    // is undefined for the negative values a plain char can hold.
    return std::any_of(AppToken.begin(), AppToken.end(),
                       [](unsigned char c) { return !std::isspace(c); });
}

std::string AdjustSetting::ToString() const {
    // The token itself stays out of the text, so it cannot reach a log this way.
    return std::string("AdjustSetting (AppToken: ") + (IsValid() ? "set, masked" : "not set") + ")";
}

std::string PrivacySetting::ToString() const {
    char version[32];
    // %g drops trailing zeros: 1.0f prints as 1 and 1.5f as 1.5.
    std::snprintf(version, sizeof version, "%g", static_cast<double>(PrivacyVersion));
    return std::string("PrivacyType: ") + (PrivacyType == PrivacyType::AgreeOrRefused ? "AgreeOrRefused" : "DefaultAgree") +
           "\nPrivacyVersion: " + version + "\n TermsOfServiceUrl: " + TermsOfServiceUrl +
           "\n PrivacyPolicyUrl: " + PrivacyPolicyUrl;
}

std::string FirebaseSetting::ToString() const {
    std::string campaigns = "[";
    for (std::size_t i = 0; i < extraCampaigns.size(); ++i) {
        if (i > 0) campaigns += ",";
        campaigns += extraCampaigns[i];
    }
    campaigns += "]";
    return " LogLevel: " + GS::ToString(LogLevel) + ",extraCampaigns: " + campaigns;
}

std::string FacebookSetting::ToString() const {
    return " LogLevel: " + GS::ToString(LogLevel) + ",AppId: " + Kinet::Sdk::Facebook::FB::AppId();
}

bool AnalysisSetting::IsValid() const {
    const std::string appId = Kinet::Sdk::Facebook::FB::AppId();
    // The id "0" is treated like an empty one. This failure writes an error line, while a missing
    // or blank Adjust token below just returns false.
    if (appId.empty() || appId == "0") {
        Kinet::Debug::LogError("Facebook SDK has invalidate appId.");
        return false;
    }
    return AdjustSetting && AdjustSetting->IsValid();
}

std::string AnalysisSetting::ToString() const {
    // The qualified name calls the base version; a bare ToString() would call this method again
    // without end.
    std::string text = PackageModuleSettings<AnalysisSetting>::ToString();
    text += "\n PrivacySetting:\n " + (PrivacySetting ? PrivacySetting->ToString() : std::string("null")) + "\n";
    text += " FirebaseSetting:\n   " + (FirebaseSetting ? FirebaseSetting->ToString() : std::string("null")) + "\n";
    text += " FacebookSetting: " + (FacebookSetting ? FacebookSetting->ToString() : std::string("null")) + "\n";
    text += "AdjustSetting:\n" + (AdjustSetting ? AdjustSetting->ToString() : std::string("null")) + "\n";
    text += "PeriodicReportConfiguration:\n";
    for (const auto& entry : PeriodicReportConfiguration) text += entry.ToString() + "\n";
    return text;
}

const char* ToString(TickType type) {
    switch (type) {
        case TickType::FirstOpenTime: return "FirstOpenTime";
        case TickType::FirstInstallTime: return "FirstInstallTime";
        case TickType::LastUpdateTime: return "LastUpdateTime";
        case TickType::FirstSendTime: return "FirstSendTime";
    }
    return "Unknown";
}

std::string ConfigKeyValue::ToString() const {
    // The colon is the full-width one.
    return "Key\xEF\xBC\x9A" + Key + " Util " + Setting::ToString(TickType) + " " + std::to_string(Duration) +
           " hours.";
}

}  // namespace Kordane::Analysis::Setting

namespace Kordane::Core {

std::string CoreEventSetting::ToString() const {
    return PackageModuleSettings<CoreEventSetting>::ToString() + "\n RemoteConfigKey: " + RemoteConfigKey +
           "\n CoreEventRecordStoragePath: " + CoreEventRecordStoragePath +
           "\n CoreEventConditionsStoragePath: " + CoreEventConditionsStoragePath;
}

}  // namespace Kordane::Core
