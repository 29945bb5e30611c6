#include "analytics/settings.h"

#include <algorithm>
#include <cctype>

namespace Kordane::Analysis::Setting {

bool AdjustSetting::IsValid() const {
    return std::any_of(AppToken.begin(), AppToken.end(),
                       [](unsigned char c) { return !std::isspace(c); });
}

std::string AdjustSetting::ToString() const {
    return std::string("AdjustSetting (AppToken: ") + (IsValid() ? "set, masked" : "not set") + ")";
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
