#pragma once
// The archives' thread rule: entry points run where a synchronization context is
// current, which the host installs on the main thread only.
namespace Terravel::Archive {

class RuntimeChecker {
public:
    // AssertionError "Method Called required on main thread." unless a context is current.
    static void CheckMainThread();
    static bool IsMainThread();
};

}  // namespace Terravel::Archive
