#pragma once
// The product facts a profile file may carry beside the device's ("productName",
// "companyName", "isDebugBuild"): read with Application::LoadProfile, reset with its
// ResetProfile, and kept apart from DeviceProfile.
#include <string>

namespace Kinet {

class ProjectInfo {
public:
    static std::string productName();   // default "Zorrin"
    static std::string companyName();   // default "Zorrin"
    static bool isDebugBuild();         // a development build; default false
    static std::string kinetVersion();  // the engine host's version text
    static void Set(std::string productName, std::string companyName, bool isDebugBuild);
};

}  // namespace Kinet
