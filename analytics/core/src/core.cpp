/*
 * Backs the logging facade, the millisecond clock and the Firebase gate. The facade reads the
 * application identifier and builds its logger together on first use, keeping both in one
 * replaceable state object. The gate uses two completion sources: the first frame completes one,
 * which the dependency check awaits, and the check completes the other, which callers of
 * Initialize await.
 */
#include <mutex>

#include "analytics/core/core_logger.h"
#include "analytics/core/firebase_util.h"
#include "analytics/core/k.h"
#include "analytics/core/time_util.h"
#include "analytics/settings.h"
#include "framework/manifest.h"
#include "kinet/application.h"
#include "kinet/console.h"
#include "kinet/sdk/firebase.h"
#include "kinet/time.h"

namespace Kordane::Core {

namespace {
// A once_flag cannot be rearmed, so a reset replaces the whole object.
struct KState {
    std::once_flag once;
    bool innerDebug = false;
    std::shared_ptr<GS::ILogger> logger;
};
std::unique_ptr<KState>& kState() {
    static auto state = std::make_unique<KState>();
    return state;
}
KState& k() {
    auto& s = *kState();
    // Concurrent first callers wait here until both fields are set. If the setup throws, the flag
    // stays open and the next call tries again.
    std::call_once(s.once, [&s] {
        s.innerDebug = K::IsInnerIdentifier(Kinet::Application::identifier());
        s.logger = std::make_shared<Log::CoreLogger>();
    });
    return s;
}
}  // namespace

bool K::IsInnerIdentifier(std::string_view identifier) {
    constexpr std::string_view suffix = "inner";
    // The size test comes first because the subtraction is unsigned and would wrap for a short
    // identifier. The match is case-sensitive, and "inner" alone passes.
    return identifier.size() >= suffix.size() &&
           identifier.substr(identifier.size() - suffix.size()) == suffix;
}

bool K::IsInnerDebug() { return k().innerDebug; }
std::shared_ptr<GS::ILogger> K::Logger() { return k().logger; }
void K::Log(std::string_view message, GS::LogLevel level) { k().logger->Log(message, level); }
void K::ResetForTests() { kState() = std::make_unique<KState>(); }

Log::CoreLogger::CoreLogger() : logger_(kTag, CoreSetting::LoadSettings()->LogLevel) {}

void Log::CoreLogger::Log(std::string_view message, GS::LogLevel level) { logger_.Log(message, level); }

namespace Utils {

std::int64_t TimeUtil::RoundMicrosToMillis(std::int64_t micros) {
    std::int64_t q = micros / 1000;
    std::int64_t r = micros % 1000;
    // C++ division truncates toward zero: -2500 gives q = -2 and r = -500, turned here into q = -3
    // and r = 500.
    if (r < 0) {  // floor division
        r += 1000;
        --q;
    }
    // Ties go to the even millisecond: 1500 gives 2, 2500 gives 2, and -2500 gives -2. The test is
    // != 0 because an odd negative q has remainder -1.
    if (r > 500 || (r == 500 && (q % 2 != 0))) ++q;
    return q;
}

std::int64_t TimeUtil::TimeMilliseconds() { return RoundMicrosToMillis(Kinet::Time::UtcNowMicros()); }

namespace {
std::unique_ptr<FirebaseUtil>& instanceSlot() {
    static std::unique_ptr<FirebaseUtil> slot;
    return slot;
}

// Both sources are taken by value so that the coroutine keeps its own copies when the instance is
// reset while it is suspended.
Kinet::FireAndForget runCheck(Kinet::TaskCompletionSource<bool> environment,
                              Kinet::TaskCompletionSource<GS::InitResult> result) {
    using Kinet::Sdk::Firebase::DependencyStatus;
    using Kinet::Sdk::Firebase::FirebaseApp;
    try {
        co_await environment.GetTask();
        const DependencyStatus status = co_await FirebaseApp::CheckDependenciesAsync();
        if (status == DependencyStatus::Available) {
            result.TrySetResult(GS::InitResult::Success);
        } else {
            // Set before the fix is awaited, so waiters are not held up by it. A throw from the
            // fix then reaches a catch whose TrySet call finds the result already settled.
            result.TrySetResult(GS::InitResult::Failure);
            // The fix does not change this run's result.
            co_await FirebaseApp::FixDependenciesAsync();
        }
    } catch (const Kinet::OperationCanceledException&) {
        result.TrySetCanceled();  // the process ends: waiters stop without a result
    } catch (const std::exception& e) {
        Kinet::Debug::LogException(e);
        result.TrySetResult(GS::InitResult::Failure);
    } catch (...) {
        Kinet::Debug::LogError("Firebase dependency check failed");
        result.TrySetResult(GS::InitResult::Failure);
    }
}
}  // namespace

FirebaseUtil& FirebaseUtil::Instance() {
    auto& slot = instanceSlot();
    if (!slot) slot.reset(new FirebaseUtil());
    return *slot;
}

void FirebaseUtil::ResetForTests() {
    // Waiters end with a cancellation rather than hang on a source nobody holds.
    if (auto& slot = instanceSlot()) {
        // Copies are taken first because the reset destroys the members. The slot is emptied
        // before cancelling, so resumed code that calls Instance gets a new object.
        auto result = slot->FirebaseInitTaskCompletionSource;
        auto environment = slot->EnvironmentTask;
        slot.reset();
        environment.TrySetCanceled();
        result.TrySetCanceled();
    }
}

FirebaseUtil::FirebaseUtil() {
    auto environment = EnvironmentTask;
    // Runs at once when the first frame has passed.
    Terravel::Initializer::IContext::KinetContext::Instance().AddFirstFrameEvent(
        [environment]() mutable { environment.TrySetResult(true); });
}

Kinet::Task<GS::InitResult> FirebaseUtil::Initialize() {
    // With the check switched off, a player build reports success without asking the SDK, and
    // IsInitialized stays false. The editor runs the check regardless.
    if (!CoreSetting::LoadSettings()->CheckDependencies && !Kinet::Application::isEditor()) {
        FirebaseInitTaskCompletionSource.TrySetResult(GS::InitResult::Success);
        return FirebaseInitTaskCompletionSource.GetTask();
    }
    if (!isInitialized_) {
        // Set before the start, because the coroutine may run code before this call returns and a
        // nested Initialize must not start a second check.
        isInitialized_ = true;
        runCheck(EnvironmentTask, FirebaseInitTaskCompletionSource);
    }
    return FirebaseInitTaskCompletionSource.GetTask();
}

}  // namespace Utils
}  // namespace Kordane::Core
