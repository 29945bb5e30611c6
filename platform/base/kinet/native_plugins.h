#pragma once
// Stand-ins for the app's two native plugins: "runtime" (SetHandles: the host command
// callback) and "logger" (_android_println: the Android system log). The Android log
// is kept in memory, as a bounded ring like the system's, and can be echoed to stderr.
// A function can be marked missing, as on a build shipped without the plugin.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Kinet::Native {

// The plugin library or function is not there.
class EntryPointNotFound : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The plugin calls this with a NUL-terminated UTF-8 command and reads 1 (handled) or 0.
using CommandHandler = std::int32_t (*)(const char* command);

// Availability of a plugin function, "runtime"/"SetHandles" and "logger"/"_android_println".
void SetFunctionAvailable(std::string_view library, std::string_view function, bool available);
bool IsFunctionAvailable(std::string_view library, std::string_view function);

// "runtime": registers the command callback. Throws EntryPointNotFound when missing.
void SetHandles(CommandHandler handler);
int SetHandlesCallCount();

// The plugin's side: delivers a command to the registered callback on the calling
// thread and answers its result; 0 when nothing is registered.
std::int32_t DeliverCommand(const std::string& command);
// The same from a plugin thread of its own, waiting for the answer.
std::int32_t DeliverCommandFromPluginThread(const std::string& command);

// "logger": writes one line to the Android log. Throws EntryPointNotFound when missing.
void _android_println(std::int32_t priority, const char* tag, const char* message);

struct AndroidLogLine {
    std::int32_t priority = 0;
    std::string tag;
    std::string message;
    bool operator==(const AndroidLogLine&) const = default;
};

constexpr std::size_t kAndroidLogCapacity = 10000;  // oldest lines go first beyond this

std::vector<AndroidLogLine> AndroidLog();
void ClearAndroidLog();
// Echo each Android log line to stderr as "<P>/<tag>: <message>" (P one of V D I W E F).
void SetAndroidLogEcho(bool echo);
bool AndroidLogEcho();

// Everything available, nothing registered, empty log, no echo (tests).
void ResetForTests();

}  // namespace Kinet::Native
