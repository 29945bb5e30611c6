/*
 * Carries log records to three kinds of output: the Kinet console, an in-process event with the
 * log cache, and the native Android logger. Each adapter joins its base tag to the caller's tag
 * through JoinTag, then hands the record to its output. A stack trace gets as far as VirtualLogCat
 * and is dropped on the other paths. A missing native logger is remembered twice, once for the
 * process in LogCat and once in each LogCatAdapter2, so later calls return early.
 */
#include "framework/skrivo_adapters.h"

#include "debugconsole/logcache/log_cache.h"
#include "kinet/console.h"
#include "kinet/native_plugins.h"

namespace Terravel::IO {

std::string JoinTag(std::string_view base, std::string_view separator, std::string_view tag,
                    bool emptyBaseKeepsTag) {
    // A tag equal to the base is not repeated: base "App" with tag "App" gives "App", not
    // "App-App".
    if (tag.empty() || tag == base) return std::string(base);
    // With an empty base, separator "-" and tag "Net", the flag gives "Net"; without it the result
    // is "-Net".
    if (base.empty() && emptyBaseKeepsTag) return std::string(tag);
    std::string out(base);
    out.append(separator).append(tag);
    return out;
}

void KinetLogStrategy::Log(std::int32_t priority, std::string_view tag, std::string_view message) {
    switch (priority) {
        case Priority::Verbose:
        case Priority::Debug:
        case Priority::Info:
            Kinet::Debug::Log(Kinet::LogType::Log, tag, message);
            break;
        case Priority::Warn:
            Kinet::Debug::Log(Kinet::LogType::Warning, tag, message);
            break;
        case Priority::Error:
        case Priority::Assert:
            Kinet::Debug::Log(Kinet::LogType::Error, tag, message);
            break;
        // A priority outside the six named values is dropped without a trace.
        default:
            break;
    }
}

KinetFormatStrategy::KinetFormatStrategy(std::string baseTag)
    : baseTag_(std::move(baseTag)), strategy_(std::make_unique<KinetLogStrategy>()) {}

std::string KinetFormatStrategy::FormatTag(std::string_view tag) const {
    return JoinTag(baseTag_, "-", tag);
}

void KinetFormatStrategy::Log(std::int32_t priority, std::string_view tag,
                              const std::optional<std::string_view>& message, const StackTrace&,
                              const std::optional<ThreadInfo>&) {
    const std::string_view checked = Utils::CheckNotNull(message);
    // The joined tag is a temporary that lives until this call ends, so the strategy must not keep
    // the view.
    strategy_->Log(priority, FormatTag(tag), checked);
}

KinetPlayerLogAdapter::KinetPlayerLogAdapter(std::string baseTag) : format_(std::move(baseTag)) {}

void KinetPlayerLogAdapter::Log(std::int32_t priority, std::string_view tag,
                                std::string_view message, const StackTrace& stack,
                                const std::optional<ThreadInfo>& thread) {
    format_.Log(priority, tag, message, stack, thread);
}

Kinet::Event<std::int32_t, std::string, std::string, StackTrace>&
VirtualLogCat::OnMessageReceivedThreaded() {
    // Never deleted, so the returned reference stays valid even for logging done while other
    // statics are being destroyed.
    static auto* e = new Kinet::Event<std::int32_t, std::string, std::string, StackTrace>();
    return *e;
}

void VirtualLogCat::Log(std::string_view tag, std::int32_t priority, std::string_view message,
                        const StackTrace& stack) {
    auto& event = OnMessageReceivedThreaded();
    // The count is tested first to spare the string copies when nobody listens.
    if (event.Count() > 0) event.Raise(priority, std::string(tag), std::string(message), stack);
    if (JXB::Box::LogCache::IsEnable()) JXB::Box::LogCache::PushLog(priority, tag, message, stack);
}

std::string VirtualConsoleAdapter::FormatTag(std::string_view tag) const {
    return JoinTag(baseTag_, "-", tag, true);
}

void VirtualConsoleAdapter::Log(std::int32_t priority, std::string_view tag,
                                std::string_view message, const StackTrace& stack,
                                const std::optional<ThreadInfo>&) {
    VirtualLogCat::Log(FormatTag(tag), priority, message, stack);
}

namespace Dumps {

Kinet::Event<std::int32_t, std::string, std::string>& LogHandler::LogMessageReceived() {
    static auto* e = new Kinet::Event<std::int32_t, std::string, std::string>();
    return *e;
}

void LogHandler::Call(std::int32_t priority, std::string_view tag, std::string_view message) {
    auto& event = LogMessageReceived();
    if (event.Count() > 0) event.Raise(priority, std::string(tag), std::string(message));
    // The cache is fed whether or not the event has listeners; this path has no stack to give it.
    if (JXB::Box::LogCache::IsEnable())
        JXB::Box::LogCache::PushLog(priority, tag, message, std::nullopt);
}

}  // namespace Dumps

namespace {
// Once set, every later native call returns false without trying the entry point again, until
// ResetForTests.
std::atomic<bool> g_nativeLoggerMissing{false};
std::atomic<bool> g_nativeLoggerWarned{false};
}  // namespace

bool LogCat::_android_println(std::int32_t priority, std::string_view tag,
                              std::string_view message) {
    if (g_nativeLoggerMissing.load()) return false;
    try {
        // A string_view need not end in a NUL, so both texts are copied before c_str() is taken.
        const std::string t(tag);
        const std::string m(message);
        Kinet::Native::_android_println(priority, t.c_str(), m.c_str());
        return true;
    } catch (const Kinet::Native::EntryPointNotFound& e) {
        g_nativeLoggerMissing.store(true);
        // exchange returns the old value, so when several threads fail together just one of them
        // prints the warning.
        if (!g_nativeLoggerWarned.exchange(true)) {
            Kinet::Debug::LogWarning(
                std::string("The native Android logger is missing; Android log output is off: ") +
                e.what());
        }
        return false;
    }
}

// Listeners and the cache see the record only after the native call went through.
bool LogCat::Println(std::int32_t priority, std::string_view tag, std::string_view message) {
    if (!_android_println(priority, tag, message)) return false;
    Dumps::LogHandler::Call(priority, tag, message);
    return true;
}

// Clears the process-wide flags only; a LogCatAdapter2 that has switched itself off stays off.
void LogCat::ResetForTests() {
    g_nativeLoggerMissing.store(false);
    g_nativeLoggerWarned.store(false);
}

namespace {
const std::shared_ptr<const LogCatAdapter2::Filter>& acceptAll() {
    static const auto* filter = new std::shared_ptr<const LogCatAdapter2::Filter>(
        std::make_shared<const LogCatAdapter2::Filter>(
            [](std::int32_t, std::string_view) { return true; }));
    return *filter;
}
}  // namespace

// An empty filter is replaced by the shared accept-all one, so IsLoggable can call through filter_
// without a null test.
LogCatAdapter2::LogCatAdapter2(std::string baseTag, std::string separator, Filter filter)
    : baseTag_(std::move(baseTag)),
      separator_(std::move(separator)),
      filter_(filter ? std::make_shared<const Filter>(std::move(filter)) : acceptAll()) {}

std::string LogCatAdapter2::FormatTag(std::string_view tag) const {
    return JoinTag(baseTag_, separator_, tag);
}

bool LogCatAdapter2::IsLoggable(std::int32_t priority, std::string_view tag) {
    if (off_.load()) return false;
    // The filter sees the caller's tag, before the base tag is joined to it.
    return (*filter_)(priority, tag);
}

// Does not consult the filter; a caller that wants it applied asks IsLoggable first.
void LogCatAdapter2::Log(std::int32_t priority, std::string_view tag, std::string_view message,
                         const StackTrace&, const std::optional<ThreadInfo>&) {
    if (off_.load()) return;
    const std::string written = FormatTag(tag);
    if (!LogCat::_android_println(priority, written, message)) {
        // From here on this adapter reports nothing as loggable and skips even the tag formatting.
        off_.store(true);
        return;
    }
    Dumps::LogHandler::Call(priority, written, message);
}

}  // namespace Terravel::IO
