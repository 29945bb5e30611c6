#pragma once
// Testers' tools (forced logging, ad monitor mode, paused placements, a dump of the
// library's state and configuration) and the exception catcher of test builds.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "kinet/event.h"
#include "kinet/task.h"
#include "mediation/core/config.h"

namespace Vendrix::Core::Debugger {

enum class AdMonitorMode : std::int32_t { None = 0, PrefabAd = 1, NormalAd = 2 };

class AdMonitorHelper {
public:
    static AdMonitorMode GetAdMonitorMode();
    // A different mode is stored and persisted; the same mode does nothing.
    static void SetAdMonitorMode(AdMonitorMode mode);
    static bool IsMonitorAdOn();
    static bool UsePrefabAd();
    // Tests: the mode is read from the preference again at the next use.
    static void ResetForTests();
};

class MediationDebugger {
public:
    static void ForceShowLog();
    static void ChangeAdMonitorMode(AdMonitorMode monitorMode);
    // The library's state and its three configurations as one JSON text.
    static std::string ReadMediationConfig();
    static std::optional<Model::Response> GetPhoneMonitorConfig();
    // Completed with none when the monitor file does not exist; else read on a worker.
    static Kinet::Task<std::optional<std::string>> GetPhoneMonitorConfigAsync();

    // The library app id shown in the dump (set by the core start-up).
    static void SetAppId(std::string appId);

    class PlacementRequestStateControl {
    public:
        enum class State { Pause = 0, ResumeOnce = 1, ResumeForever = 2 };
        static void ChangeToPauseState(const std::string& placementId);
        static void ChangeToResumeState(const std::string& placementId, bool forever);
        static bool IsPauseState(const std::string& placementId);
        static bool IsResumeState(const std::string& placementId) { return !IsPauseState(placementId); }
        static bool IsResumeOnceState(const std::string& placementId);
        static void ResetForTests();
    };
};

}  // namespace Vendrix::Core::Debugger

namespace Vendrix::Core::Exception2 {

enum class ExceptionType { Observed = 0, Unobserved = 1 };
const char* ExceptionTypeName(ExceptionType type);

class ExceptionHandler {
public:
    using ExceptionEvent = Kinet::Event<ExceptionType, const std::string&, const std::string&>;
    static ExceptionEvent& Event();
    // The first call listens to exception log lines and unobserved task failures.
    static void Install();
    static bool Installed();
    // Continues on the main thread; a repeat of the immediately preceding exception is dropped.
    static void DispatchException(ExceptionType type, std::string condition, std::string stackTrace);
    static void ResetForTests();
};

}  // namespace Vendrix::Core::Exception2
