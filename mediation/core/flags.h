#pragma once
// The library's test mode, set once by the core object and read by the preference
// keys and the debugger (which sit below it).
namespace Vendrix::Core {

class MediationFlags {
public:
    static bool TestMode();
    static void SetTestMode(bool testMode);
};

}  // namespace Vendrix::Core
