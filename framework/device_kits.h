#pragma once
// The haptics and Android 13 compatibility kits: thin calls into the app's
// Android-side classes through the Java interop bridge. A failing Java call is
// logged once per method and answered false, so a device without the classes
// only loses the effect.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "framework/awaitables.h"
#include "kinet/java_interop.h"

namespace Terravel::Kits {

inline constexpr const char* kVibrateClientClass = "com.kinet3d.vibration.VibrateClient";
inline constexpr const char* kCompatHandlerClass = "com.target33.compat.CompatHandler";
inline constexpr const char* kPermissionCallbackInterface =
    "com.target33.compat.RequestPermissionCallback";

class AndroidVibrator {
public:
    enum class PredefineEffect : std::int32_t {
        Click = 0,
        DoubleClick = 1,
        Tick = 2,
        HeavyClick = 5
    };

    AndroidVibrator();
    bool Vibrate(PredefineEffect effect);
    // Light 6, Medium 1, Heavy 0 through "HapticFeedback"; Heavier tries the double click first.
    bool Haptic(std::int32_t mode);
    void Cancel();

private:
    Kinet::Java::JavaClass client_;
};

class AppleVibrator {};

class Vibrator {
public:
    enum class HapticMode : std::int32_t { Light = 0, Medium = 1, Heavy = 2, Heavier = 3 };

    static bool Haptic(HapticMode mode);
    static void Cancel();
    static AndroidVibrator& Android();
    static AppleVibrator& IPhone();
};

class Target33CompatHandler {
public:
    static void StartChecked();
};

class Target33CompatModule {
public:
    virtual ~Target33CompatModule() = default;
    virtual void OnInitialized();
};

enum class PermissionResult : std::int32_t { Granted = 0, Denied = 1, DeniedWithNeverRemind = 2 };

// The program's side of the Android-side interface "com.target33.compat.RequestPermissionCallback".
// The Java side answers on a thread of its own; Awaitable completes on the context of the
// thread that made the callback (the main thread when made there), once.
class RequestPermissionCallback final : public Kinet::Java::JavaProxy {
public:
    RequestPermissionCallback();
    const std::shared_ptr<Async::Dispatcher::CallbackOperation<PermissionResult>>& Awaitable()
        const {
        return awaitable_;
    }
    void OnGranted();
    void OnDenied(bool neverRemind);

protected:
    Kinet::Java::Value OnInvoke(std::string_view method, const Kinet::Java::Args& args) override;

private:
    void Answer(PermissionResult result);
    std::shared_ptr<Async::Dispatcher::CallbackOperation<PermissionResult>> awaitable_;
    std::atomic<bool> answered_{false};
};

namespace Detail {
// A static Java call answered false (or nothing) when it fails; each failing
// class and method is logged once per process.
bool CallBool(const Kinet::Java::JavaClass& javaClass, std::string_view method,
              const Kinet::Java::Args& args);
void CallVoid(const Kinet::Java::JavaClass& javaClass, std::string_view method,
              const Kinet::Java::Args& args);
void ResetLoggedFailuresForTests();
}  // namespace Detail

}  // namespace Terravel::Kits
