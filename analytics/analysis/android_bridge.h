#pragma once
// The analytics package's calls into the app's Java part: version code, device id and
// the package times; and the application helpers built on them.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace Kordane::Analysis::Utils {

class AndroidCallBridge {
public:
    // Asked of Java anew each time.
    static std::int32_t GetAndroidVersionCode();
    // None for an empty or blank device id.
    static std::optional<std::string> GetAndroidClientId();
    static std::int64_t GetFirstInstallTime();
    static std::int64_t GetLastUpdateTime();
    // (first-install time, or 0 when not asked for; last-update time).
    static std::pair<std::int64_t, std::int64_t> GetAndroidMetaTime(bool retrieveFirst);
    // Whether the profile's first-install version code is the app's version code (read once).
    static bool IsNewUser(std::int32_t firstInstallVersionCode);
    // -1 until the first IsNewUser.
    static std::int32_t CurrentVersionCode();
    static void ResetForTests();
};

class ApplicationExtension {
public:
    static std::int32_t GetAppVersionCode();
    static std::optional<std::string> GetClientDirectly();
    // The client id kept in the campaign storage; else the device id, stored there when not blank.
    static std::optional<std::string> GetClientId();
};

}  // namespace Kordane::Analysis::Utils
