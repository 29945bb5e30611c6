/*
 * Carries vibration, compatibility and permission calls between C++ and Java. Outgoing calls go
 * through Detail::CallBool and Detail::CallVoid, which absorb a JavaException and log each failing
 * class and method once. Permission answers come the other way: Java invokes
 * RequestPermissionCallback by method name, and the first answer completes its awaitable.
 */
#include "framework/device_kits.h"

#include <mutex>
#include <set>

#include "kinet/console.h"

namespace Terravel::Kits {
namespace Detail {
namespace {

struct Logged {
    std::mutex mutex;
    std::set<std::string> keys;
};

Logged& logged() {
    // Never deleted, so a call that fails during static destruction still finds the set.
    static auto* l = new Logged();
    return *l;
}

void logOnce(const Kinet::Java::JavaClass& javaClass, std::string_view method,
             const std::exception& e) {
    std::string key = javaClass.Name() + "." + std::string(method);
    {
        auto& l = logged();
        std::lock_guard lock(l.mutex);
        // insert reports false for a key already present, so later failures of the same method
        // stay silent even when the message differs.
        if (!l.keys.insert(key).second) return;
    }
    Kinet::Debug::LogError("Java call " + key + " failed: " + e.what());
}

}  // namespace

// False means either that Java answered false or that the call threw; the caller cannot tell
// which. Exceptions other than JavaException pass through.
bool CallBool(const Kinet::Java::JavaClass& javaClass, std::string_view method,
              const Kinet::Java::Args& args) {
    try {
        return javaClass.CallStatic<bool>(method, args);
    } catch (const Kinet::Java::JavaException& e) {
        logOnce(javaClass, method, e);
        return false;
    }
}

void CallVoid(const Kinet::Java::JavaClass& javaClass, std::string_view method,
              const Kinet::Java::Args& args) {
    try {
        javaClass.CallStatic(method, args);
    } catch (const Kinet::Java::JavaException& e) {
        logOnce(javaClass, method, e);
    }
}

void ResetLoggedFailuresForTests() {
    auto& l = logged();
    std::lock_guard lock(l.mutex);
    l.keys.clear();
}

}  // namespace Detail

AndroidVibrator::AndroidVibrator() : client_(kVibrateClientClass) {}

bool AndroidVibrator::Vibrate(PredefineEffect effect) {
    return Detail::CallBool(client_, "VibratePredefined", {static_cast<std::int32_t>(effect)});
}

bool AndroidVibrator::Haptic(std::int32_t mode) {
    auto feedback = [this](std::int32_t number) {
        return Detail::CallBool(client_, "HapticFeedback", {number});
    };
    // The cast takes any integer, so a mode outside the four cases leaves the switch and gets the
    // same feedback as Heavy.
    switch (static_cast<Vibrator::HapticMode>(mode)) {
        case Vibrator::HapticMode::Light:
            return feedback(6);
        case Vibrator::HapticMode::Medium:
            return feedback(1);
        case Vibrator::HapticMode::Heavy:
            return feedback(0);
        case Vibrator::HapticMode::Heavier:
            // Tries the double-click effect first; a false, including one from a failed Java call,
            // falls back to Heavy's feedback.
            if (Vibrate(PredefineEffect::DoubleClick)) return true;
            return feedback(0);
    }
    return feedback(0);
}

void AndroidVibrator::Cancel() { Detail::CallVoid(client_, "Cancel", {}); }

AndroidVibrator& Vibrator::Android() {
    static auto* vibrator = new AndroidVibrator();
    return *vibrator;
}

AppleVibrator& Vibrator::IPhone() {
    static AppleVibrator vibrator;
    return vibrator;
}

bool Vibrator::Haptic(HapticMode mode) { return Android().Haptic(static_cast<std::int32_t>(mode)); }

void Vibrator::Cancel() { Android().Cancel(); }

void Target33CompatHandler::StartChecked() {
    // Built on the first call and reused by later ones.
    static const Kinet::Java::JavaClass handler(kCompatHandlerClass);
    Detail::CallVoid(handler, "startCompat", {});
}

RequestPermissionCallback::RequestPermissionCallback()
    : JavaProxy(kPermissionCallbackInterface),
      awaitable_(Async::Dispatcher::CallbackOperation<PermissionResult>::Create(true)) {}

void RequestPermissionCallback::Answer(PermissionResult result) {
    // One request, one answer: a second callback from the Java side is ignored.
    if (answered_.exchange(true)) return;
    awaitable_->NotifyCompleted(result);
}

void RequestPermissionCallback::OnGranted() { Answer(PermissionResult::Granted); }

void RequestPermissionCallback::OnDenied(bool neverRemind) {
    Answer(neverRemind ? PermissionResult::DeniedWithNeverRemind : PermissionResult::Denied);
}

Kinet::Java::Value RequestPermissionCallback::OnInvoke(std::string_view method,
                                                       const Kinet::Java::Args& args) {
    if (method == "OnGranted") {
        OnGranted();
        return {};
    }
    if (method == "OnDenied") {
        // A missing argument and one that is not a boolean both give a null pointer. The throw
        // then comes before answered_ is set, so a later valid callback can still complete the
        // request.
        const bool* neverRemind = args.empty() ? nullptr : std::get_if<bool>(&args[0]);
        if (neverRemind == nullptr) throw Kinet::Java::JavaException("OnDenied expects a boolean");
        OnDenied(*neverRemind);
        return {};
    }
    throw Kinet::Java::JavaException("No method \"" + std::string(method) + "\" in " +
                                     InterfaceName());
}

void Target33CompatModule::OnInitialized() { Target33CompatHandler::StartChecked(); }

}  // namespace Terravel::Kits
