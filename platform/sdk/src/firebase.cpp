/*
 * Simulates Firebase's dependency check and repair, and journals analytics and crash-report calls.
 * A check or a fix hands back a task at once and completes it from a host timer; a finished fix
 * makes later checks report Available. Unfinished tasks are remembered in the shared state so that
 * CancelPending can end their waiters. A test reset cancels them first and then moves the
 * generation on, which silences timers still running.
 */
#include "kinet/sdk/firebase.h"

#include <array>
#include <stdexcept>

#include "kinet/host.h"
#include "kinet/sdk/journal.h"
#include "kinet/sdk/sim_config.h"

namespace Kinet::Sdk::Firebase {
namespace {

// The order must match the values of DependencyStatus, because the two functions below convert by
// casting between enum value and array index.
constexpr std::array<const char*, 8> kNames = {
    "Available",           "UnavailableDisabled",        "UnavailableInvalid",
    "UnavailableMissing",  "UnavailablePermission",      "UnavailableUpdaterequired",
    "UnavailableUpdating", "UnavailableOther"};

struct State {
    int checks = 0;
    int fixes = 0;
    bool fixed = false;
    std::uint64_t generation = 1;  // timers of an earlier test run do nothing
    std::vector<TaskCompletionSource<DependencyStatus>> neverAnswered;
    // Answers still on their timer: a reset cancels them, so no waiter is left hanging.
    std::vector<TaskCompletionSource<DependencyStatus>> onTimer;
    std::vector<TaskCompletionSource<void>> fixesOnTimer;
};

State& state() {
    static State s;
    return s;
}

double seconds(std::int64_t ms) { return static_cast<double>(ms) / 1000.0; }

}  // namespace

const char* ToString(DependencyStatus status) {
    // A negative value becomes a very large index through the cast, so the single bounds check
    // covers both ends.
    const auto i = static_cast<std::size_t>(status);
    return i < kNames.size() ? kNames[i] : "UnavailableOther";
}

// An unknown or empty name counts as Available, so a misspelt setting behaves like a healthy
// device.
DependencyStatus ParseDependencyStatus(const std::string& name) {
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (name == kNames[i]) return static_cast<DependencyStatus>(i);
    }
    return DependencyStatus::Available;
}

Task<DependencyStatus> FirebaseApp::CheckDependenciesAsync() {
    auto& s = state();
    ++s.checks;
    const auto& config = SimConfig::Current().firebase;
    TaskCompletionSource<DependencyStatus> answer;
    // Kept, so that the process's end cancels a check still unanswered (its waiters end).
    s.neverAnswered.push_back(answer);
    if (config.check_delay_ms < 0) return answer.GetTask();  // never answers
    const bool fail = config.throw_;
    const DependencyStatus status =
        s.fixed ? DependencyStatus::Available : ParseDependencyStatus(config.dependency_status);
    const std::uint64_t generation = s.generation;
    s.onTimer.push_back(answer);
    Host::AddTimer(seconds(config.check_delay_ms), true, [answer, status, fail, generation]() mutable {
        // After a reset the answer has already been cancelled and the new state belongs to another
        // test, so nothing is journaled or completed.
        if (state().generation != generation) return;
        if (fail) {
            answer.TrySetException(std::make_exception_ptr(
                std::runtime_error("Firebase: the dependency check failed (simulated)")));
            return;
        }
        Journal::Append("firebase", {{"ready", std::string(ToString(status))}});
        answer.TrySetResult(status);
    });
    return answer.GetTask();
}

// The fix is not in place when this returns, even with a zero delay: the flag changes when the
// timer runs. It is set before the task completes, so a waiter that checks again at once gets
// Available.
Task<void> FirebaseApp::FixDependenciesAsync() {
    auto& s = state();
    ++s.fixes;
    TaskCompletionSource<void> done;
    const std::uint64_t generation = s.generation;
    s.fixesOnTimer.push_back(done);
    Host::AddTimer(0.0, true, [done, generation]() mutable {
        if (state().generation != generation) return;
        state().fixed = true;
        done.TrySetResult();
    });
    return done.GetTask();
}

int FirebaseApp::CheckCount() { return state().checks; }
int FirebaseApp::FixCount() { return state().fixes; }

// The lists are moved out before anything is cancelled, so a check or fix started meanwhile goes
// into the emptied lists and does not disturb the loops. A check on a timer is in two lists, and
// finished ones stay listed too, so this relies on TrySetCanceled leaving a completed task alone.
void FirebaseApp::CancelPending() {
    auto& s = state();
    auto pending = std::move(s.neverAnswered);
    s.neverAnswered.clear();
    auto onTimer = std::move(s.onTimer);
    s.onTimer.clear();
    auto fixes = std::move(s.fixesOnTimer);
    s.fixesOnTimer.clear();
    for (auto& answer : pending) answer.TrySetCanceled();
    for (auto& answer : onTimer) answer.TrySetCanceled();
    for (auto& fix : fixes) fix.TrySetCanceled();
}

void FirebaseApp::ResetForTests() {
    // Must come before the state is replaced, as the assignment below discards the lists of
    // waiting tasks.
    CancelPending();
    auto& s = state();
    const auto next = s.generation + 1;
    s = State{};
    s.generation = next;
}

void FirebaseAnalytics::LogEvent(const std::string& name, std::vector<Parameter> parameters) {
    JournalParams params;
    params.reserve(parameters.size());
    for (auto& p : parameters) {
        // Each parameter holds one of several value types, and the visit turns whichever it is
        // into a journal scalar. Names and values can be moved because the vector was taken by
        // value. Order and repeated names are kept.
        std::visit([&](auto& v) { params.emplace_back(std::move(p.Name), JournalScalar(std::move(v))); }, p.Value);
    }
    Journal::Append("firebase", {{"event", name}, {"params", std::move(params)}});
}

void FirebaseAnalytics::SetUserProperty(const std::string& name, const std::string& value) {
    Journal::Append("firebase", {{"user_property", name}, {"value", value}});
}

void FirebaseCrashlytics::SetCustomKey(const std::string& key, const std::string& value) {
    Journal::Append("crashlytics", {{"crash_key", key}, {"value", value}});
}

void FirebaseCrashlytics::SetUserId(const std::string& identifier) {
    Journal::Append("crashlytics", {{"user_id", identifier}});
}

}  // namespace Kinet::Sdk::Firebase
