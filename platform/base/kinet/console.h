#pragma once
// The engine console: log calls, log-message callbacks and a capture sink for tests.
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace Kinet {

enum class LogType { Error = 0, Assert = 1, Warning = 2, Log = 3, Exception = 4 };

const char* LogTypeName(LogType type);

// Untrusted text made safe for one log line: control characters shown as \n, \r, \t, \0
// or \xNN.
std::string EscapeForLog(std::string_view text);

struct LogEntry {
    std::string condition;
    std::string stackTrace;
    LogType type = LogType::Log;
    int threadId = 0;
};

using LogCallback = std::function<void(const std::string& condition, const std::string& stackTrace, LogType type)>;

class Debug {
public:
    static void Log(std::string_view message);
    static void LogWarning(std::string_view message);
    static void LogError(std::string_view message);
    static void LogAssertion(std::string_view message);
    static void LogException(const std::exception& e);
    static void LogException(std::string_view message);
    // Tagged calls, rendered "tag: message".
    static void Log(LogType type, std::string_view tag, std::string_view message);
    static void Write(LogType type, std::string_view message, std::string_view stackTrace = {});

    // Delivered on the main thread; a line logged on another thread is posted there.
    static int AddLogMessageReceived(LogCallback callback);
    static void RemoveLogMessageReceived(int token);
    // Delivered on the logging thread, whichever it is.
    static int AddLogMessageReceivedThreaded(LogCallback callback);
    static void RemoveLogMessageReceivedThreaded(int token);

    // Echo every line to stdout (Log) or stderr (the rest). On by default.
    static void SetEcho(bool echo);
    static bool Echo();
};

// Records every console line while it lives (for tests). Captures nest.
class ConsoleCapture {
public:
    ConsoleCapture();
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    std::vector<LogEntry> Entries() const;
    std::vector<std::string> Lines() const;  // conditions only
    bool Contains(std::string_view text) const;
    std::size_t Count(std::string_view text) const;
    std::size_t CountOf(LogType type) const;
    void Clear();

    void Add(const LogEntry& entry);

private:
    mutable std::mutex mutex_;
    std::vector<LogEntry> entries_;
};

}  // namespace Kinet
