#pragma once
// Skrivo's output adapters: the engine console, the in-app console (VirtualLogCat)
// and the Android log, with the sinks that feed the captured-log store.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "framework/skrivo.h"
#include "kinet/event.h"

namespace Terravel::IO {

// The written tag: the base alone for an empty tag or the base itself, otherwise
// base + separator + tag; with `emptyBaseKeepsTag` an empty base writes the tag alone.
std::string JoinTag(std::string_view base, std::string_view separator, std::string_view tag,
                    bool emptyBaseKeepsTag = false);

class ILogStrategy {
public:
    virtual ~ILogStrategy() = default;
    virtual void Log(std::int32_t priority, std::string_view tag, std::string_view message) = 0;
};

// 2 to 4: plain log; 5: warning; 6 and 7: error; anything else: nothing.
class KinetLogStrategy final : public ILogStrategy {
public:
    void Log(std::int32_t priority, std::string_view tag, std::string_view message) override;
};

class IFormatStrategy {
public:
    virtual ~IFormatStrategy() = default;
    virtual void Log(std::int32_t priority, std::string_view tag,
                     const std::optional<std::string_view>& message, const StackTrace& stack,
                     const std::optional<ThreadInfo>& thread) = 0;
};

class KinetFormatStrategy final : public IFormatStrategy {
public:
    explicit KinetFormatStrategy(std::string baseTag);
    std::string FormatTag(std::string_view tag) const;
    // Throws "object checked is null." for a missing message.
    void Log(std::int32_t priority, std::string_view tag,
             const std::optional<std::string_view>& message, const StackTrace& stack,
             const std::optional<ThreadInfo>& thread) override;

private:
    std::string baseTag_;
    std::unique_ptr<ILogStrategy> strategy_;
};

// Writes to the engine console under base + "-" + tag.
class KinetPlayerLogAdapter final : public ILogAdapter {
public:
    explicit KinetPlayerLogAdapter(std::string baseTag);
    bool IsLoggable(std::int32_t, std::string_view) override { return true; }
    void Log(std::int32_t priority, std::string_view tag, std::string_view message,
             const StackTrace& stack, const std::optional<ThreadInfo>& thread) override;
    bool StacktraceRequired() const override { return false; }
    bool ThreadInfoRequired() const override { return false; }

private:
    KinetFormatStrategy format_;
};

// The in-app console's sink.
class VirtualLogCat {
public:
    // (priority, tag, message, stack trace), raised on the logging thread.
    static Kinet::Event<std::int32_t, std::string, std::string, StackTrace>&
    OnMessageReceivedThreaded();
    // Raises the event, then pushes into the captured-log store while it is enabled.
    static void Log(std::string_view tag, std::int32_t priority, std::string_view message,
                    const StackTrace& stack);
};

class VirtualConsoleAdapter final : public ILogAdapter {
public:
    explicit VirtualConsoleAdapter(std::string baseTag) : baseTag_(std::move(baseTag)) {}
    std::string FormatTag(std::string_view tag) const;
    bool IsLoggable(std::int32_t, std::string_view) override { return true; }
    void Log(std::int32_t priority, std::string_view tag, std::string_view message,
             const StackTrace& stack, const std::optional<ThreadInfo>& thread) override;
    bool StacktraceRequired() const override { return false; }
    bool ThreadInfoRequired() const override { return false; }

private:
    std::string baseTag_;
};

namespace Dumps {
class LogHandler {
public:
    // (priority, tag, message) for every Android log line.
    static Kinet::Event<std::int32_t, std::string, std::string>& LogMessageReceived();
    // Raises the event, then pushes into the captured-log store (no stack) while it is enabled.
    static void Call(std::int32_t priority, std::string_view tag, std::string_view message);
};
}  // namespace Dumps

class LogCat {
public:
    // The native "_android_println", then LogHandler. Answers false when the native
    // function is missing (warned about once per process).
    static bool Println(std::int32_t priority, std::string_view tag, std::string_view message);
    static bool _android_println(std::int32_t priority, std::string_view tag,
                                 std::string_view message);
    static void ResetForTests();
};

class LogCatAdapter2 final : public ILogAdapter {
public:
    using Filter = std::function<bool(std::int32_t priority, std::string_view tag)>;

    // Without a filter one shared accept-all filter is used.
    LogCatAdapter2(std::string baseTag, std::string separator, Filter filter = nullptr);
    std::string FormatTag(std::string_view tag) const;
    // The filter's answer; false for good once the native logger turned out to be missing.
    bool IsLoggable(std::int32_t priority, std::string_view tag) override;
    void Log(std::int32_t priority, std::string_view tag, std::string_view message,
             const StackTrace& stack, const std::optional<ThreadInfo>& thread) override;
    bool StacktraceRequired() const override { return false; }
    bool ThreadInfoRequired() const override { return false; }
    bool SwitchedOff() const { return off_.load(); }

private:
    std::string baseTag_;
    std::string separator_;
    std::shared_ptr<const Filter> filter_;
    std::atomic<bool> off_{false};
};

}  // namespace Terravel::IO
