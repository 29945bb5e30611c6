#pragma once
// Skrivo, the logging package: the Log facade, printers that fan lines out to
// their adapters on the calling thread or on "Logger-Thread", builders, and the
// fallback printer used until the logging module installs its own.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "kinet/format.h"

namespace Terravel::IO {

// Android log priorities.
namespace Priority {
inline constexpr std::int32_t Verbose = 2;
inline constexpr std::int32_t Debug = 3;
inline constexpr std::int32_t Info = 4;
inline constexpr std::int32_t Warn = 5;
inline constexpr std::int32_t Error = 6;
inline constexpr std::int32_t Assert = 7;
}  // namespace Priority

// The thread a line was logged on, for adapters that ask for it.
struct ThreadInfo {
    int id = 0;
    std::string name;
};

using StackTrace = std::optional<std::string>;
// Arguments keep their values, so "{0:F2}" and alignment format them as the kernel's
// formatter does.
using FormatArgs = std::vector<Kinet::FormatArg>;

template <typename T>
Kinet::FormatArg ToFormatArg(const T& value) {
    return Kinet::FormatArg(value);
}

class ILogAdapter {
public:
    virtual ~ILogAdapter() = default;
    virtual bool IsLoggable(std::int32_t priority, std::string_view tag) = 0;
    virtual void Log(std::int32_t priority, std::string_view tag, std::string_view message,
                     const StackTrace& stack, const std::optional<ThreadInfo>& thread) = 0;
    virtual bool StacktraceRequired() const = 0;
    virtual bool ThreadInfoRequired() const = 0;
};

using AdapterList = std::vector<std::shared_ptr<ILogAdapter>>;

class IPrinter {
public:
    virtual ~IPrinter() = default;
    virtual void Printf(std::int32_t priority, std::string_view tag, std::string_view message,
                        const StackTrace& stack) = 0;
    virtual std::int32_t LoggableLevel() const = 0;
    virtual void SetLoggableLevel(std::int32_t level) = 0;
    virtual bool RequiredStacktrace() const = 0;
};

// Runs posted actions one at a time, in posting order, on "Logger-Thread".
class AsyncDispatcher {
public:
    static AsyncDispatcher& Default();

    void Prepare();
    bool IsPrepared() const;
    // Dropped when empty or before Prepare.
    void Post(std::function<void()> action);
    // Closes the queue after what is already in it has run and stops the thread.
    void Dispose();

    static bool IsLoggerThread();

private:
    AsyncDispatcher() = default;
    void Run();

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    bool prepared_ = false;
    bool closing_ = false;
    bool stopped_ = false;
    std::condition_variable stoppedCv_;
};

class LoggerPrinter final : public IPrinter {
public:
    LoggerPrinter(AdapterList adapters, bool async);

    void Printf(std::int32_t priority, std::string_view tag, std::string_view message,
                const StackTrace& stack) override;
    std::int32_t LoggableLevel() const override { return loggableLevel_.load(); }
    void SetLoggableLevel(std::int32_t level) override { loggableLevel_.store(level); }
    void SetLogPriority(std::int32_t priority) { SetLoggableLevel(priority); }
    bool RequiredStacktrace() const override { return requiredStacktrace_; }
    bool IsAsync() const { return async_; }
    const AdapterList& Adapters() const { return adapters_; }

private:
    static void Dispatch(const AdapterList& adapters, std::int32_t priority, std::string_view tag,
                         std::string_view message, const StackTrace& stack,
                         const std::optional<ThreadInfo>& thread);

    const AdapterList adapters_;
    const bool threadInfo_;
    const bool async_;
    std::atomic<std::int32_t> loggableLevel_{Priority::Verbose};
    const bool requiredStacktrace_;
};

class ILogger {
public:
    virtual ~ILogger() = default;
    virtual void D(std::string_view tag, std::string_view message, const FormatArgs& args = {}) = 0;
    virtual void I(std::string_view tag, std::string_view message, const FormatArgs& args = {}) = 0;
    virtual void E(std::string_view tag, std::string_view message, const FormatArgs& args = {}) = 0;
    virtual void W(std::string_view tag, std::string_view message, const FormatArgs& args = {}) = 0;
};

class LoggerImpl final : public ILogger {
public:
    explicit LoggerImpl(std::shared_ptr<IPrinter> printer) : printer_(std::move(printer)) {}
    void D(std::string_view tag, std::string_view message, const FormatArgs& args = {}) override;
    void I(std::string_view tag, std::string_view message, const FormatArgs& args = {}) override;
    void E(std::string_view tag, std::string_view message, const FormatArgs& args = {}) override;
    void W(std::string_view tag, std::string_view message, const FormatArgs& args = {}) override;
    const std::shared_ptr<IPrinter>& Printer() const { return printer_; }

private:
    std::shared_ptr<IPrinter> printer_;
};

// Makes the adapters of a builder. Shared: one factory can serve several builders.
using AdapterFactory = std::function<AdapterList()>;

class INewBuilder {
public:
    virtual ~INewBuilder() = default;
    virtual const std::optional<AdapterList>& Output() const = 0;
};

// Holds what the factory produced; the factory is called once, when made.
class ConfigBuilderImpl final : public INewBuilder {
public:
    explicit ConfigBuilderImpl(const std::shared_ptr<const AdapterFactory>& factory);
    const std::optional<AdapterList>& Output() const override { return output_; }

private:
    std::optional<AdapterList> output_;
};

class LogBuilder {
public:
    explicit LogBuilder(std::shared_ptr<const AdapterFactory> factory);
    virtual ~LogBuilder() = default;

    // Installs the built printer as the facade's default; nothing when none results.
    virtual void InstallAsDefault();
    // Throws std::invalid_argument "Please configure at least one LogAdapter instance" without
    // adapters.
    virtual std::shared_ptr<ILogger> BuildLogger();

    LogBuilder& SetLogPriority(std::int32_t priority);
    LogBuilder& SetAsyncLogMode(bool async);
    // A new printer over the builder's adapters; none when there are none.
    std::shared_ptr<LoggerPrinter> BuildOnly() const;

    std::int32_t Priority() const { return priority_; }
    bool AsyncMode() const { return async_; }
    const std::shared_ptr<const AdapterFactory>& Factory() const { return factory_; }

private:
    std::shared_ptr<const AdapterFactory> factory_;
    ConfigBuilderImpl source_;
    bool async_ = false;
    std::int32_t priority_ = Priority::Verbose;
};

class LoggerObjects {
public:
    // The installed printer, else the fallback printer (built once, on first need).
    static std::shared_ptr<IPrinter> Default();
    static void InstallDefault(std::shared_ptr<IPrinter> printer);
    static void SetDefaultLogLevel(std::int32_t priority);
    static bool InEditor();

    // Drops lines below the printer's level; fills "{n}" from args (a pattern that does
    // not fit its arguments is printed as written, the arguments appended); appends the
    // failure after a line feed; throws "object checked is null." for a missing message.
    static void Echo(IPrinter* printer, std::int32_t priority, std::string_view tag,
                     const std::optional<std::string_view>& message, const std::exception* failure,
                     const FormatArgs& args);

    // The fallback printer: the in-app console adapter under "KinetLog", synchronous, level 2.
    static std::shared_ptr<IPrinter> DefaultGenerator();

    // Back to no installed printer (tests).
    static void ResetForTests();
};

// The kernel's composite formatting ("{0}", "{1,5}", "{0:F2}", "{{" and "}}"). No value
// when the pattern is malformed or names an argument that is not there; nothing is logged.
std::optional<std::string> FormatMessage(std::string_view pattern, const FormatArgs& args);
// FormatMessage, or, when the pattern does not fit, the pattern as written with the
// arguments appended after blanks: a log call never fails on its own pattern.
std::string FormatOrAppend(std::string_view pattern, const FormatArgs& args);

// The stack of the calling thread, one frame a line, without the logging pipeline's frames.
std::string CaptureStackTrace();

class Utils {
public:
    // Throws std::invalid_argument "object checked is null." when missing.
    template <typename T>
    static const T& CheckNotNull(const std::optional<T>& value) {
        if (!value) throw std::invalid_argument("object checked is null.");
        return *value;
    }
};

// The logging package's static facade.
class Log {
public:
    template <typename... A>
    static void V(std::string_view tag, std::string_view message, const A&... args) {
        Write(Priority::Verbose, tag, message, {ToFormatArg(args)...});
    }
    template <typename... A>
    static void D(std::string_view tag, std::string_view message, const A&... args) {
        Write(Priority::Debug, tag, message, {ToFormatArg(args)...});
    }
    template <typename... A>
    static void I(std::string_view tag, std::string_view message, const A&... args) {
        Write(Priority::Info, tag, message, {ToFormatArg(args)...});
    }
    template <typename... A>
    static void W(std::string_view tag, std::string_view message, const A&... args) {
        Write(Priority::Warn, tag, message, {ToFormatArg(args)...});
    }
    template <typename... A>
    static void E(std::string_view tag, std::string_view message, const A&... args) {
        Write(Priority::Error, tag, message, {ToFormatArg(args)...});
    }
    template <typename... A>
    static void Wtf(std::string_view tag, std::string_view message, const A&... args) {
        Write(Priority::Assert, tag, message, {ToFormatArg(args)...});
    }

    static void Write(std::int32_t priority, std::string_view tag, std::string_view message,
                      const FormatArgs& args);
    static LogBuilder Builder(std::shared_ptr<const AdapterFactory> factory);
    static void SetDefaultLogLevel(std::int32_t priority);

    // The facade's first use installs the host command channel and its log-console receiver.
    static void EnsureStarted();
};

}  // namespace Terravel::IO
