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

}  // namespace Kordane::Analysis::Setting

namespace Kordane::Core {

std::string CoreEventSetting::ToString() const {
    return PackageModuleSettings<CoreEventSetting>::ToString() + "\n RemoteConfigKey: " + RemoteConfigKey +
           "\n CoreEventRecordStoragePath: " + CoreEventRecordStoragePath +
           "\n CoreEventConditionsStoragePath: " + CoreEventConditionsStoragePath;
}

}  // namespace Kordane::Core
