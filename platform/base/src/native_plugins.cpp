/*
 * Keeps an in-process record of native functions marked missing, one registered command handler
 * and a bounded log of Android-style lines. SetHandles and _android_println first consult that
 * record and throw EntryPointNotFound when their own entry is marked missing. DeliverCommand hands
 * a command to the registered handler on the calling thread, and its plugin-thread variant does so
 * on a short-lived thread. One mutex guards the record and the log, while the handler, the call
 * count and the echo flag are atomics.
 */
#include "kinet/native_plugins.h"

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

namespace Kinet::Native {
namespace {

struct State {
    std::mutex mutex;
    std::set<std::string, std::less<>> missing;  // "library/function"
    std::atomic<CommandHandler> handler{nullptr};
    std::atomic<int> setHandlesCalls{0};
    std::deque<AndroidLogLine> androidLog;
    std::atomic<bool> echo{false};
};

State& state() {
    // Allocated once and not freed, so it stays usable while other static objects are destroyed at
    // exit.
    static auto* s = new State();
    return *s;
}

std::string key(std::string_view library, std::string_view function) {
    std::string k(library);
    k.append("/").append(function);
    return k;
}

// IsFunctionAvailable locks the mutex, which is not recursive, so a caller must not hold it here.
void require(std::string_view library, std::string_view function) {
    if (!IsFunctionAvailable(library, function)) {
        throw EntryPointNotFound("Unable to find an entry point named '" + std::string(function) +
                                 "' in '" + std::string(library) + "'");
    }
}

char priorityLetter(std::int32_t priority) {
    switch (priority) {
        case 2:
            return 'V';
        case 3:
            return 'D';
        case 4:
            return 'I';
        case 5:
            return 'W';
        case 6:
            return 'E';
        case 7:
            return 'F';
        default:
            return '?';
    }
}

}  // namespace

void SetFunctionAvailable(std::string_view library, std::string_view function, bool available) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (available) {
        s.missing.erase(key(library, function));
    } else {
        s.missing.insert(key(library, function));
    }
}

bool IsFunctionAvailable(std::string_view library, std::string_view function) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // The set holds exceptions only, so a name that was never marked counts as available.
    return s.missing.find(key(library, function)) == s.missing.end();
}

void SetHandles(CommandHandler handler) {
    require("runtime", "SetHandles");
    // Counted after the check, so a call that throws is not counted, while one that passes a null
    // handler is.
    state().setHandlesCalls.fetch_add(1);
    state().handler.store(handler);
}

int SetHandlesCallCount() { return state().setHandlesCalls.load(); }

std::int32_t DeliverCommand(const std::string& command) {
    // Loaded once, so the null test and the call use the same pointer even if SetHandles runs in
    // between. No lock is held during the call, so the handler may use this module itself.
    CommandHandler handler = state().handler.load();
    if (!handler) return 0;
    return handler(command.c_str());
}

std::int32_t DeliverCommandFromPluginThread(const std::string& command) {
    std::int32_t result = 0;
    std::thread plugin([&] {
        pthread_setname_np(pthread_self(), "runtime-plugin");
        result = DeliverCommand(command);
    });
    plugin.join();
    return result;
}

void _android_println(std::int32_t priority, const char* tag, const char* message) {
    require("logger", "_android_println");
    AndroidLogLine line{priority, tag ? tag : "", message ? message : ""};
    auto& s = state();
    if (s.echo.load()) {
        std::fprintf(stderr, "%c/%s: %s\n", priorityLetter(priority), line.tag.c_str(),
                     line.message.c_str());
    }
    std::lock_guard lock(s.mutex);
    // Dropping the oldest line before the push keeps the log within kAndroidLogCapacity.
    if (s.androidLog.size() >= kAndroidLogCapacity) s.androidLog.pop_front();
    s.androidLog.push_back(std::move(line));
}

std::vector<AndroidLogLine> AndroidLog() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return {s.androidLog.begin(), s.androidLog.end()};
}

void ClearAndroidLog() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.androidLog.clear();
}

void SetAndroidLogEcho(bool echo) { state().echo.store(echo); }
bool AndroidLogEcho() { return state().echo.load(); }

void ResetForTests() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.missing.clear();
    s.handler.store(nullptr);
    s.setHandlesCalls.store(0);
    s.androidLog.clear();
    s.echo.store(false);
}

}  // namespace Kinet::Native
