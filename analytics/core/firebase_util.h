#pragma once
// The one readiness gate of the Firebase SDK. Every Firebase-backed service awaits
// Initialize before it calls the SDK; all callers share one result, which is final:
// no second check and no time-out.
#include "framework/package_api.h"
#include "kinet/task.h"

namespace Kordane::Core::Utils {

namespace GS = Terravel::GameServices;

class FirebaseUtil {
public:
    static FirebaseUtil& Instance();

    // Starts the check when needed; every caller gets the same task.
    Kinet::Task<GS::InitResult> Initialize();
    // The check has been started.
    bool IsInitialized() const { return isInitialized_; }

    // Forgets the instance (tests; the next Instance makes a new one).
    static void ResetForTests();

private:
    FirebaseUtil();
    Kinet::TaskCompletionSource<GS::InitResult> FirebaseInitTaskCompletionSource;
    Kinet::TaskCompletionSource<bool> EnvironmentTask;
    bool isInitialized_ = false;
};

}  // namespace Kordane::Core::Utils
