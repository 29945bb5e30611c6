#pragma once
// The console's captured-log store. Two feeds: lines the logging package pushes
// (PushLog with a priority) and the engine console's log-message callback.
// Pushes arrive from whatever thread logs, so every operation is guarded.
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
// g++ 12 reports a false maybe-uninitialized inside <regex> at -O1 and above.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#include <string>
#include <string_view>
#include <vector>

#include "kinet/console.h"
#include "kinet/event.h"

namespace JXB::Box {

// A search expression that does not parse; what() is the parser's message (code() carries no
// meaning of its own).
class RegexError : public std::regex_error {
public:
    explicit RegexError(std::string message);
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

enum class LogLevel : std::int32_t {
    Verbose = 1,
    Debug = 2,
    Info = 4,
    Warning = 8,
    Error = 16,
    Assert = 32
};

constexpr std::int32_t kAllLogLevelsMask = 63;

// The logging priorities PushLog accepts.
struct Log {
    static constexpr std::int32_t Verbose = 2;
    static constexpr std::int32_t Debug = 3;
    static constexpr std::int32_t Info = 4;
    static constexpr std::int32_t Warn = 5;
    static constexpr std::int32_t Error = 6;
    static constexpr std::int32_t Assert = 7;
};

// Qualified-name beginnings of the logging pipeline's own functions (the logging package
// and this store), left out of the stacks captured for its lines.
inline constexpr std::array<std::string_view, 2> kPipelineFrames = {"Terravel::IO::", "JXB::Box::LogCache::"};

struct LevelColor {
    float r, g, b, a;
    bool operator==(const LevelColor&) const = default;
};

// Throw std::out_of_range naming "level" for anything but a single level.
LevelColor Color(LogLevel level);
std::string_view Mark(LogLevel level);

struct LogEntry {
    LogLevel level = LogLevel::Debug;
    std::string tag;
    std::string datetime;  // local "HH:mm:ss.fff"
    std::string message;
    std::optional<std::string> stacktrace;
    bool debugLog = false;  // true: from the engine callback
    std::uint64_t seq = 0;  // set by the store: grows with every stored line
};

class LogCache {
public:
    static const std::array<LogLevel, 6>& AllLogLevels();

    static bool IsEnable();
    static void SetIsEnable(bool enable);
    // 0 or less: no cap.
    static std::int32_t MaxCacheSize();
    static void SetMaxCacheSize(std::int32_t size);

    // The logging package's feed. Throws std::out_of_range naming "priority" outside 2..7;
    // a refused line trims nothing.
    static void PushLog(std::int32_t priority, std::string_view tag, std::string_view message,
                        const std::optional<std::string>& stackTrace = std::nullopt);
    static void PushLog(LogEntry entry);

    // The engine feed; throws std::out_of_range naming "type" for an unknown log type.
    static void LogCallback(const std::string& message, const std::string& stackTrace,
                            Kinet::LogType type);
    static void Start();
    static void Stop();
    // First call switches capture on and subscribes the engine feed once; later calls do nothing.
    static void Initialized();
    static void Clear();

    // Fills `out` with the stored lines whose level is in `levelMask` and whose source is
    // switched on, matching `searchFilter` (blank: all). With `isRegex` a line passes when the
    // expression matches its tag or message, or when either contains the text literally.
    // Expressions are Perl-compatible, matched as UTF-8 (bad bytes in a line do not stop it) with
    // a bounded effort per line: a line that needs more does not match by expression.
    // An invalid expression throws RegexError (a std::regex_error with the parser's message)
    // after `out` was emptied.
    // `lastSeq`, when given, receives the seq of the newest stored line seen.
    static void GetLogEntries(std::vector<LogEntry>& out, std::int32_t levelMask, bool isRegex,
                              std::string_view searchFilter, bool virtualLog, bool debugLog,
                              std::uint64_t* lastSeq = nullptr);
    // Brings `out`, the result of an earlier GetLogEntries with the same filter that had seen
    // lines up to `lastSeq`, up to date: drops from its front the lines the store has trimmed or
    // cleared since, and appends the matching lines stored after `lastSeq` (which it advances).
    // Returns how many were dropped. Only the new lines are copied and matched.
    static std::size_t AppendLogEntries(std::vector<LogEntry>& out, std::uint64_t& lastSeq, std::int32_t levelMask,
                                        bool isRegex, std::string_view searchFilter, bool virtualLog, bool debugLog);

    static std::size_t Count();
    // Lines of `level` pushed since the last Clear; trimming does not lower it.
    static std::int64_t LogsCount(LogLevel level);

    // Raised after every stored line, on the pushing thread, outside the store's lock.
    static Kinet::Event<>& DataChanged();

    // The local time text used for entries.
    static std::string NowText();

    // Back to the start state, engine feed unsubscribed (tests).
    static void ResetForTests();
};

}  // namespace JXB::Box
