#pragma once
// The simulated Firebase SDK: the app core's dependency check and fix, Analytics and
// Crashlytics. What it is sent is journaled; how it answers comes from SimConfig.
// Main thread.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "kinet/task.h"

namespace Kinet::Sdk::Firebase {

enum class DependencyStatus {
    Available,
    UnavailableDisabled,
    UnavailableInvalid,
    UnavailableMissing,
    UnavailablePermission,
    UnavailableUpdaterequired,
    UnavailableUpdating,
    UnavailableOther,
};

const char* ToString(DependencyStatus status);
// Available for a name that is none of the above.
DependencyStatus ParseDependencyStatus(const std::string& name);

class FirebaseApp {
public:
    // Answers after firebase.check_delay_ms of unscaled time (never for -1), journaling
    // "ready"; fails when firebase.throw is set. After a fix the status is Available.
    static Task<DependencyStatus> CheckDependenciesAsync();
    static Task<void> FixDependenciesAsync();

    // Ends the checks and fixes still unanswered (those that never answer and those on
    // their timer) with a cancellation, as the process's end would (before the host shuts
    // down, so their waiters finish).
    static void CancelPending();

    static int CheckCount();  // checks asked for in this run
    static int FixCount();
    static void ResetForTests();
};

struct Parameter {
    Parameter(std::string name, std::int64_t value) : Name(std::move(name)), Value(value) {}
    Parameter(std::string name, double value) : Name(std::move(name)), Value(value) {}
    Parameter(std::string name, std::string value) : Name(std::move(name)), Value(std::move(value)) {}
    std::string Name;
    std::variant<std::int64_t, double, std::string> Value;
};

class FirebaseAnalytics {
public:
    // The parameters are taken whole: a caller that moves them in makes no copy.
    static void LogEvent(const std::string& name, std::vector<Parameter> parameters);
    static void SetUserProperty(const std::string& name, const std::string& value);
};

class FirebaseCrashlytics {
public:
    static void SetCustomKey(const std::string& key, const std::string& value);
    static void SetUserId(const std::string& identifier);
};

}  // namespace Kinet::Sdk::Firebase
